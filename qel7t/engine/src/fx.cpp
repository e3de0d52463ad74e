#include "qel7t-engine/fx.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "qel7t-engine/qel_core_utils/sync.h"
#include "qel7t-engine/sync.h"
#include "tarsen-dsp/fx/rest.h"
#include "tarsen-dsp/simd.h"

namespace qel7t_engine::local_os {

namespace {

bool settled(const tarsen_dsp::fx::kernel::Smoothed& s) { return std::fabs(s.target - s.current) < 1e-4f; }

}  // namespace

bool Doubling<qel_core_dsp::dynamics::DynamicsBlock>::settled_silent(const K& k) {
  return k.on && k.prev_y[0] == 0.0f && k.prev_y[1] == 0.0f && settled(k.mix) && settled(k.threshold) &&
         settled(k.slope) && settled(k.makeup) && settled(k.drive);
}

bool Doubling<qel_core_dsp::phaser::StereoPhaser>::settled_silent(const K& k) {
  const bool mix_settled = k.wet.on ? std::fabs(k.wet.current - k.wet.param) < 1e-4f : k.wet.current == 0.0f;
  if (!mix_settled) return false;
  float largest = 0.0f;
  for (const auto* ch : {&k.left, &k.right}) {
    largest = std::fmax(largest, std::fabs(ch->fb));
    for (const auto& s : ch->stages) largest = std::fmax(largest, std::fmax(std::fabs(s.x1), std::fabs(s.y1)));
  }
  return largest < 1e-5f;
}

}  // namespace qel7t_engine::local_os

namespace qel7t_engine::fx {

namespace {

using params::ParamId;
namespace id = params::id;

float clampf(float v, float lo, float hi) { return std::fmin(std::fmax(v, lo), hi); }

// Beats of the subdivision a synced delay knob selects, as seconds at `tempo_bpm`.
float synced_delay_s(float knob, float tempo_bpm) {
  const float position = clampf((knob - 0.01f) / 1.99f, 0.0f, 1.0f);
  const std::size_t i = sync::subdivision_index(position);
  return clampf(qel_core_utils::sync::SUBDIVISIONS[i].beats / (tempo_bpm / 60.0f), 0.0f, 4.0f);
}

// Raises `peak` to |x|; a NaN sample leaves it.
void raise(float& peak, float x) {
  const float a = std::fabs(x);
  if (a > peak) peak = a;
}

// raise() over a block: `max` takes its second operand when the first is NaN, so NaN
// samples are passed over, and the lanes hold no NaN when they are joined.
void block_peaks(const float* left, const float* right, std::size_t n, float& peak_l, float& peak_r) {
  using tarsen_dsp::simd::F32x4;
  F32x4 pl(peak_l), pr(peak_r);
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    pl = max(abs(F32x4::loadu(left + i)), pl);
    pr = max(abs(F32x4::loadu(right + i)), pr);
  }
  for (; i < n; ++i) {
    raise(peak_l, left[i]);
    raise(peak_r, right[i]);
  }
  for (int lane = 0; lane < 4; ++lane) {
    peak_l = std::max(peak_l, pl.lane(lane));
    peak_r = std::max(peak_r, pr.lane(lane));
  }
}

}  // namespace

FxParams FxParams::from_params(std::span<const float, params::PARAM_COUNT> v, float tempo_bpm) {
  auto at = [&](ParamId p) { return v[p.index()]; };
  auto is_on = [&](ParamId p) { return at(p) >= 0.5f; };
  FxParams f;
  f.chorus_rate = at(id::CHORUS_RATE);
  f.chorus_depth = at(id::CHORUS_DEPTH);
  f.chorus_mix = at(id::CHORUS_MIX);
  f.phaser_rate = at(id::PHASER_RATE);
  f.phaser_depth = at(id::PHASER_DEPTH);
  f.phaser_fb = at(id::PHASER_FB);
  f.phaser_mix = at(id::PHASER_MIX);
  f.phaser_stereo = at(id::PHASER_STEREO) / 180.0f;
  f.delay_time = is_on(id::DELAY_SYNC) ? synced_delay_s(at(id::DELAY_TIME), tempo_bpm) : at(id::DELAY_TIME);
  f.delay_feedback = at(id::DELAY_FEEDBACK);
  f.delay_mix = at(id::DELAY_MIX);
  f.reverb_size = at(id::REVERB_SIZE);
  f.reverb_decay = at(id::REVERB_DECAY);
  f.reverb_damp = at(id::REVERB_DAMP);
  f.reverb_mix = at(id::REVERB_MIX);
  f.dynamics_threshold = at(id::DYNAMICS_THRESHOLD);
  f.dynamics_ratio = at(id::DYNAMICS_RATIO);
  f.dynamics_attack = at(id::DYNAMICS_ATTACK);
  f.dynamics_release = at(id::DYNAMICS_RELEASE);
  f.dynamics_makeup = at(id::DYNAMICS_MAKEUP);
  f.dynamics_drive = at(id::DYNAMICS_DRIVE);
  f.dynamics_mix = at(id::DYNAMICS_MIX);
  // std::round: halves away from zero.
  f.quality_high = std::round(at(id::QUALITY)) != 0.0f;
  f.chorus_on = is_on(id::CHORUS_ON);
  f.phaser_on = is_on(id::PHASER_ON);
  f.delay_on = is_on(id::DELAY_ON);
  f.delay_pingpong = is_on(id::DELAY_PINGPONG);
  f.reverb_on = is_on(id::REVERB_ON);
  f.dynamics_on = is_on(id::DYNAMICS_ON);
  return f;
}

FxChain::FxChain(float fs) : reverb(fs), phaser(fs), dynamics(fs), chorus(fs), delay(fs) {}

void FxChain::set_params_from(std::span<const float, params::PARAM_COUNT> values, float tempo_bpm) {
  // `from_params` reads "Quality" and the effects' rows, which lie together from there.
  static_assert(id::CHORUS_ON.index() == FIRST_FX_VALUE + 1 && id::DYNAMICS_MIX.index() == FIRST_FX_VALUE + 29);
  const float* fx_values = values.data() + FIRST_FX_VALUE;
  if (from_known_ && have_applied_ && std::bit_cast<std::uint32_t>(tempo_bpm) == std::bit_cast<std::uint32_t>(from_tempo_) &&
      std::memcmp(fx_values, from_values_.data(), sizeof(from_values_)) == 0)
    return;
  const FxParams p = FxParams::from_params(values, tempo_bpm);
  set_params(p);
  std::memcpy(from_values_.data(), fx_values, sizeof(from_values_));
  from_tempo_ = tempo_bpm;
  from_known_ = p == p;
}

void FxChain::set_params(const FxParams& p) {
  from_known_ = false;
  if (have_applied_ && p == applied_) return;
  applied_ = p;
  have_applied_ = true;

  tarsen_dsp::fx::chorus::ChorusParams c;
  c.rate_mode = 1;
  c.rate_hz = p.chorus_rate;
  c.rate_scale = 1.0f;
  c.depth = p.chorus_depth;
  c.mix = p.chorus_mix;
  c.noise = 0.0625f;
  c.drift = 0.3f;
  c.sweep = 0.0f;
  c.on = p.chorus_on;
  c.mode_two = false;
  c.adaa = true;
  chorus.set_params(c);

  const qel_core_dsp::phaser::PhaserParams ph{p.phaser_rate, p.phaser_depth, p.phaser_fb,
                                              p.phaser_stereo, p.phaser_mix, p.phaser_on};
  phaser.k1.set_params(ph);
  phaser.k2.set_params(ph);
  phaser.use_2x = p.quality_high;

  delay.set_params({p.delay_time * 1000.0f, p.delay_feedback, 0.3f, p.delay_mix, p.delay_on, p.delay_pingpong});
  reverb.set_params({p.reverb_size, p.reverb_decay, p.reverb_damp, p.reverb_mix, p.reverb_on});

  const qel_core_dsp::dynamics::DynamicsParams dy{p.dynamics_threshold, p.dynamics_ratio, p.dynamics_attack,
                                                  p.dynamics_release,   p.dynamics_makeup, p.dynamics_drive,
                                                  p.dynamics_mix,       p.dynamics_on};
  dynamics.k1.set_from(dy);
  dynamics.k2.set_from(dy);
  dynamics.use_2x = p.quality_high && p.dynamics_drive > 0.0f;
}

[[gnu::always_inline]] inline FxChain::Skips FxChain::rest_skips(bool input_silent, std::size_t n) {
  // Whole-block skips: the skipped instances still move on as if they had run.
  Skips skips;
  auto try_skip_phaser = [&] {
    if (chorus.active() || !phaser.can_skip()) return;
    skips.phaser = true;
    auto& k = phaser.active();
    k.skip(phaser.pos == 1.0f ? 2 * n : n);
    k.rest_memory();
  };
  if (input_silent && n > 0) {
    if (dynamics.can_skip()) {
      skips.dynamics = true;
      auto& k = dynamics.active();
      // Below the rest level the envelope is dropped; at 0 the decay leaves it there.
      if (k.env < tarsen_dsp::fx::rest::REST_LEVEL) k.env = 0.0f;
      const std::size_t steps = dynamics.pos == 1.0f ? 2 * n : n;
      for (std::size_t s = 0; s < steps && k.env != 0.0f; ++s) k.env = k.env + (0.0f - k.env) * k.release_coef;
      try_skip_phaser();
    } else if (!dynamics.live()) {
      try_skip_phaser();
    }
  }
  return skips;
}

[[gnu::always_inline]] inline void FxChain::raise_meters(float in_l, float in_r, float out_l, float out_r) {
  if (!meters) return;
  meters->raise_pair(telemetry::EngineMeters::DYNAMICS_IN, in_l, in_r);
  meters->raise_pair(telemetry::EngineMeters::DYNAMICS_OUT, out_l, out_r);
  // fmin: a NaN minimum yields the other.
  meters->lower_gain_reduction(std::fmin(dynamics.k1.take_gr_min(), dynamics.k2.take_gr_min()));
}

void FxChain::process_block(std::span<float> left, std::span<float> right, bool input_zero) {
  const std::size_t n = std::min(left.size(), right.size());
  // A sounding block mostly shows it on its first frame, before a scan of the whole.
  const bool input_silent =
      input_zero || n == 0 ||
      (left[0] == 0.0f && right[0] == 0.0f && tarsen_dsp::fx::rest::all_zero(left.data(), right.data(), n));
  const Skips skips = rest_skips(input_silent, n);

  // Stage after stage over the block: no stage reads another's state, so this is the
  // frame-by-frame order's result. No stage can wake inside a block (only `set_params`
  // switches one on), so a dynamics stage that does not run at the block's start passes
  // it unchanged and both meter pairs see its peaks.
  float in_l = 0.0f, in_r = 0.0f, out_l = 0.0f, out_r = 0.0f;
  float* l = left.data();
  float* r = right.data();
  if (skips.dynamics || !dynamics.live()) {
    // The peaks of a silent block are the 0 they start from.
    if (!input_silent) block_peaks(l, r, n, in_l, in_r);
    out_l = in_l;
    out_r = in_r;
  } else {
    for (std::size_t i = 0; i < n; ++i) {
      raise(in_l, l[i]);
      raise(in_r, r[i]);
      const auto y = dynamics.process(l[i], r[i]);
      l[i] = y.left;
      r[i] = y.right;
      raise(out_l, l[i]);
      raise(out_r, r[i]);
    }
  }
  chorus.process_block(l, r, n);
  if (!skips.phaser) phaser.process_block(l, r, n);
  delay.process_block(l, r, n);
  reverb.process_block(l, r, n);
  raise_meters(in_l, in_r, out_l, out_r);
}

void FxChain::pass_block(float* left, float* right, std::size_t n, bool input_silent, float peak_l, float peak_r) {
  (void)rest_skips(input_silent, n);
  // Switched off, the chorus and the phaser leave the block and themselves as they are;
  // the delay and the reverb only note that the block did not rest, if they had.
  if (delay.at_rest()) delay.process_block(left, right, n);
  if (reverb.at_rest()) reverb.process_block(left, right, n);
  const float in_l = input_silent ? 0.0f : peak_l;
  const float in_r = input_silent ? 0.0f : peak_r;
  raise_meters(in_l, in_r, in_l, in_r);
}

void FxChain::reset() {
  have_applied_ = false;
  chorus.reset();
  phaser.k1.reset();
  phaser.k2.reset();
  phaser.reset_path();
  reverb.reset();
  delay.reset();
  dynamics.reset_path();
  dynamics.k1.reset();
  dynamics.k2.reset();
}

}  // namespace qel7t_engine::fx
