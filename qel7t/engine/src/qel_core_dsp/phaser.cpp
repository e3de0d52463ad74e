/*
 * Runs each stereo channel through four all-pass stages whose frequencies follow a triangle LFO,
 * and mixes the result with the input. Every 16 frames the sweep yields new coefficient targets,
 * which the chains approach in 16 equal steps. process works frame by frame; process_block takes a
 * faster wavefront when the mix is settled, feedback is zero and the ramp is in step with the
 * update counter. Both paths share phase, update counter, ramps and filter memory, so blocks may
 * alternate between them.
 */
#include "qel7t-engine/qel_core_dsp/phaser.h"

#include "tarsen-dsp/fx/adaa.h"
#include "tarsen-dsp/fx/rest.h"
#include "tarsen-dsp/min_max.h"
#include "tarsen-dsp/simd_isa.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <numbers>
#include <tuple>
#include <utility>

namespace qel7t_engine::qel_core_dsp::phaser {

namespace {

constexpr float REST_HZ = 600.0f;
// Factors on the swept frequency, one per stage. They differ between the channels, so left and
// right stay slightly apart even with a stereo setting of 0.
constexpr std::array<float, 4> SPREAD_LEFT = {0.998743594f, 1.02236152f, 1.02574837f, 1.00390434f};
constexpr std::array<float, 4> SPREAD_RIGHT = {0.978919029f, 0.991452754f, 0.976950169f, 0.988395572f};

float clampf(float v, float lo, float hi) { return tarsen_dsp::fmin(tarsen_dsp::fmax(v, lo), hi); }
float frac(float v) { return v - std::floor(v); }
// -1 at 0, +1 at 0.5.
float tri(float p) { return clampf(4.0f * std::fabs(p - std::floor(p + 0.5f)) - 1.0f, -1.0f, 1.0f); }

// Some sample is -0 or a negative subnormal. Without feedback a stage's input is x plus
// the feedback term, which is a zero whose sign follows the last output; only for these
// samples (a subnormal counts as zero where denormals are treated as zero) does that sign
// reach the sum.
bool any_negative_zero(const float* left, const float* right, std::size_t n) {
  // Keeps the sign and exponent bits. Only the sign remaining means a negative number with a zero
  // exponent: -0 or a negative subnormal.
  const __m128i high = _mm_set1_epi32(static_cast<std::int32_t>(0xFF800000u));
  const __m128i sign = _mm_set1_epi32(static_cast<std::int32_t>(0x80000000u));
  __m128i hit = _mm_setzero_si128();
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    for (const float* x : {left + i, right + i}) {
      const __m128i bits = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x));
      hit = _mm_or_si128(hit, _mm_cmpeq_epi32(_mm_and_si128(bits, high), sign));
    }
  }
  bool any = _mm_testz_si128(hit, hit) == 0;
  for (; !any && i < n; ++i) {
    for (float x : {left[i], right[i]}) any = any || (std::bit_cast<std::uint32_t>(x) & 0xFF800000u) == 0x80000000u;
  }
  return any;
}

AllpassChain make_chain(const std::array<float, 4>& spread, float fs) {
  // spread and fs must be set before set_now, which reads both.
  AllpassChain c;
  c.spread = spread;
  c.fs = fs;
  c.set_now(REST_HZ);
  return c;
}

}  // namespace

// First-order all-pass coefficient from the tangent of the normalised frequency: a quarter of the
// sample rate gives g = 1 and a coefficient of 0. The upper clamp stays short of 0.5, where the
// tangent has its pole.
float StereoPhaser::coef_of(float hz, float fs) {
  const float g = std::tan(std::numbers::pi_v<float> * clampf(hz / fs, 1e-4f, 0.49f));
  return (g - 1.0f) / (g + 1.0f);
}

// Jumps to the frequency without a ramp. coef_now and the stage's own coefficient are written
// together because the ramp advances one and the filter reads the other.
void AllpassChain::set_now(float hz) {
  for (int k = 0; k < 4; ++k) {
    coef_now[k] = StereoPhaser::coef_of(spread[k] * hz, fs);
    stages[k].coef = coef_now[k];
  }
  ramp_left = 0;
}

StereoPhaser::StereoPhaser(float fs_)
    : fs(fs_),
      f_max(0.45f * fs_),
      left(make_chain(SPREAD_LEFT, fs_)),
      right(make_chain(SPREAD_RIGHT, fs_)),
      wet(tarsen_dsp::fx::kernel::smoothing_coef(0.03f, fs_)) {}

void StereoPhaser::take_settings(float rate_, float depth_, float feedback_, float stereo_) {
  rate = clampf(rate_, 0.05f, 10.0f);
  depth = clampf(depth_, 0.0f, 1.0f);
  feedback = clampf(feedback_, -0.9f, 0.9f);
  stereo = clampf(stereo_, 0.0f, 1.0f);
  // Cycles per frame. With at most 10 cycles per second this stays far below 1 at audio rates, so
  // subtracting 1 once is enough to wrap the phase.
  phase_inc = rate / fs;
}

void StereoPhaser::set_params(const PhaserParams& p) {
  take_settings(p.rate, p.depth, p.feedback, p.stereo);
  wet.set(p.on, p.mix);
}

// Swings up to two octaves either side of 600 Hz: at full depth from 150 to 2400 Hz, before the
// clamp. A stereo setting of 1 puts the right channel half a cycle away from the left.
void StereoPhaser::sweep(float& fl, float& fr) const {
  const float pl = phase - std::floor(phase);
  const float pr = frac(phase + 0.5f * stereo);
  fl = clampf(REST_HZ * std::exp2(2.0f * depth * tri(pl)), 40.0f, f_max);
  fr = clampf(REST_HZ * std::exp2(2.0f * depth * tri(pr)), 40.0f, f_max);
}

// Always inlined, so the block loop keeps the filter state in registers.
[[gnu::always_inline]] inline StereoPhaser::Frame StereoPhaser::chains_step(float xl, float xr) {
  phase += phase_inc;
  if (phase >= 1.0f) phase -= 1.0f;

  // The count goes from 0 to 1 on an update and wraps after 15, giving one update per 16 frames.
  // The update frame already takes the first ramp step, so the sixteenth lands just before the
  // next update.
  if (update_count == 0) {
    float fl, fr;
    sweep(fl, fr);
    for (auto [chain, hz] : {std::pair{&left, fl}, std::pair{&right, fr}}) {
      // The step starts from the coefficient actually reached, not the previous target, so
      // rounding errors in the ramp don't build up.
      for (int k = 0; k < 4; ++k)
        chain->coef_step[k] = (coef_of(chain->spread[k] * hz, chain->fs) - chain->coef_now[k]) / 16.0f;
      chain->ramp_left = 16;
    }
    update_count = 1;
  } else {
    update_count = (update_count + 1) & 15;
  }

  AllpassChain* chains[2] = {&left, &right};
  for (AllpassChain* ch : chains) {
    if (ch->ramp_left > 0) {
      for (int k = 0; k < 4; ++k) {
        ch->coef_now[k] += ch->coef_step[k];
        ch->stages[k].coef = ch->coef_now[k];
      }
      --ch->ramp_left;
    }
  }
  // The two channels stage by stage side by side: each is a serial chain, and neither
  // waits for the other.
  float y[2] = {xl + tarsen_dsp::fx::adaa::pade_tanh_hard(feedback * left.fb),
                xr + tarsen_dsp::fx::adaa::pade_tanh_hard(feedback * right.fb)};
  for (int k = 0; k < 4; ++k) {
    for (int c = 0; c < 2; ++c) {
      AllpassStage& s = chains[c]->stages[k];
      // The stage must store its input in x1 before y[c] is overwritten with the output, which is
      // the next stage's input.
      const float out = s.coef * (y[c] - s.y1) + s.x1;
      s.x1 = y[c];
      s.y1 = out;
      y[c] = out;
    }
  }
  // Zero, subnormal, infinite and NaN results are not fed back.
  for (int c = 0; c < 2; ++c) chains[c]->fb = std::isnormal(y[c]) ? y[c] : 0.0f;
  return {y[0], y[1]};
}

StereoPhaser::Frame StereoPhaser::process(float xl, float xr) {
  if (!wet.on && wet.current <= 0.0f) return {xl, xr};
  const Frame y = chains_step(xl, xr);
  wet.step();
  const float m = wet.current;
  // Lifts the wet part in mid-mix: m = 0.5 gives 0.6875 instead of 0.5, while 0 and 1 stay as they
  // are.
  const float lift = m * (1.0f + 1.5f * m * (1.0f - m));
  return {(1.0f - m) * xl + lift * y.left, (1.0f - m) * xr + lift * y.right};
}

void StereoPhaser::process_block(float* left, float* right, std::size_t n) {
  if (!wet.on && wet.current <= 0.0f) return;
  // A gliding mix needs new gains on each frame, so the loops below, with their fixed gains, can't
  // be used.
  if (wet.current != wet.target) {
    tarsen_dsp::fx::rest::run_frames(*this, left, right, n);
    return;
  }
  // Settled, a frame's glide leaves the mix where it is.
  wet.step();
  const float m = wet.current;
  const float lift = m * (1.0f + 1.5f * m * (1.0f - m));
  // Without feedback the feedback term is a signed zero, which x + 0 matches outside the
  // samples `any_negative_zero` finds. The wavefront steps the ramp on every frame, as
  // frames leave it (targets every 16 frames, 16 steps to each).
  const std::uint32_t ramp = (16 - update_count) & 15;
  // The wavefront steps without checking ramp_left, so both ramps must match the counter: after an
  // update and four more frames the count is 5 and 11 steps remain. Any mismatch takes the scalar
  // loop.
  if (feedback == 0.0f && this->left.ramp_left == ramp && this->right.ramp_left == ramp &&
      tarsen_dsp::simd::active_isa() == tarsen_dsp::simd::Isa::Avx2 && !any_negative_zero(left, right, n)) {
    // Pieces are bounded by the wavefront's fixed buffers; each call stores the filter state for
    // the next.
    for (std::size_t at = 0; at < n; at += WAVE_FRAMES)
      wavefront_avx2(left + at, right + at, std::min(WAVE_FRAMES, n - at), 1.0f - m, lift);
    return;
  }
  for (std::size_t i = 0; i < n; ++i) {
    const float xl = left[i], xr = right[i];
    const Frame y = chains_step(xl, xr);
    left[i] = (1.0f - m) * xl + lift * y.left;
    right[i] = (1.0f - m) * xr + lift * y.right;
  }
}

// The same formula as coef_of for four stages at once, left in out[0..3] and right in out[4..7].
// The tangent is still taken one value at a time.
void StereoPhaser::targets_of(float fl, float fr, float* out) const {
  const __m128 pi = _mm_set1_ps(std::numbers::pi_v<float>), one = _mm_set1_ps(1.0f);
  const __m128 lo = _mm_set1_ps(1e-4f), hi = _mm_set1_ps(0.49f);
  for (auto [chain, hz, at] : {std::tuple{&left, fl, 0}, std::tuple{&right, fr, 4}}) {
    const __m128 ratio =
        _mm_div_ps(_mm_mul_ps(_mm_loadu_ps(chain->spread.data()), _mm_set1_ps(hz)), _mm_set1_ps(chain->fs));
    alignas(16) float arg[4], g[4];
    _mm_store_ps(arg, _mm_mul_ps(pi, tarsen_dsp::fmin4(tarsen_dsp::fmax4(ratio, lo), hi)));
    for (int k = 0; k < 4; ++k) g[k] = std::tan(arg[k]);
    const __m128 gv = _mm_load_ps(g);
    _mm_storeu_ps(out + at, _mm_div_ps(_mm_sub_ps(gv, one), _mm_add_ps(gv, one)));
  }
}

// Advances the LFO over n frames and records, for each update, its frame and eight targets. From a
// count of 5 the first update falls on frame 11. The caller provides room for every update; phase
// and counter are left as n single frames would leave them.
std::size_t StereoPhaser::lfo_run(std::size_t n, std::size_t* update_at, float* targets) {
  std::size_t updates = 0;
  float p = phase;
  std::uint32_t count = update_count;
  for (std::size_t t = 0; t < n;) {
    if (count == 0) {
      p += phase_inc;
      if (p >= 1.0f) p -= 1.0f;
      // sweep reads the member, so the local phase must be stored first.
      phase = p;
      float fl, fr;
      sweep(fl, fr);
      targets_of(fl, fr, targets + 8 * updates);
      update_at[updates++] = t++;
      count = 1;
      continue;
    }
    // The frames up to the next update only move the phase.
    const std::size_t run = std::min<std::size_t>(16 - count, n - t);
    // Adds once per frame instead of multiplying, so the phase rounds exactly as in chains_step.
    for (std::size_t k = 0; k < run; ++k) {
      p += phase_inc;
      if (p >= 1.0f) p -= 1.0f;
    }
    t += run;
    count = (count + std::uint32_t(run)) & 15;
  }
  phase = p;
  update_count = count;
  return updates;
}

// Moves the LFO on by n frames without audio, in double to limit rounding over long gaps.
// Coefficients jump to the new place and the next frame starts an update; the filter memory is
// kept.
void StereoPhaser::skip(std::uint64_t n) {
  const double p = double(phase) + double(phase_inc) * double(n);
  phase = float(p - std::floor(p));
  if (phase >= 1.0f) phase = 0.0f;  // a fraction just below 1 can round up to it
  float fl, fr;
  sweep(fl, fr);
  left.set_now(fl);
  right.set_now(fr);
  update_count = 0;
}

// Takes over another phaser's settings, LFO phase and mix state, but starts with empty filters.
// The phase increment is worked out from this object's own sample rate.
void StereoPhaser::follow(const StereoPhaser& other) {
  take_settings(other.rate, other.depth, other.feedback, other.stereo);
  phase = other.phase;
  wet.current = other.wet.current;
  wet.target = other.wet.target;
  wet.param = other.wet.param;
  wet.on = other.wet.on;
  wet.initialised = other.wet.initialised;
  wet.active = other.wet.active;
  for (auto* ch : {&left, &right}) {
    for (auto& s : ch->stages) s.x1 = s.y1 = 0.0f;
    ch->fb = 0.0f;
  }
  float fl, fr;
  sweep(fl, fr);
  left.set_now(fl);
  right.set_now(fr);
  update_count = 0;
}

void StereoPhaser::rest_memory() {
  using tarsen_dsp::fx::rest::REST_LEVEL;
  for (const auto* ch : {&left, &right}) {
    // Clears all or nothing: one value at or above the rest level keeps the whole memory. The
    // negated comparison also makes a NaN count as not at rest.
    if (!(std::fabs(ch->fb) < REST_LEVEL)) return;
    for (const auto& s : ch->stages)
      if (!(std::fabs(s.x1) < REST_LEVEL && std::fabs(s.y1) < REST_LEVEL)) return;
  }
  for (auto* ch : {&left, &right}) {
    for (auto& s : ch->stages) s.x1 = s.y1 = 0.0f;
    ch->fb = 0.0f;
  }
}

// Settings and mix survive. The coefficients return to 600 Hz, and the first frame starts a ramp
// from there to the sweep's position.
void StereoPhaser::clear() {
  phase = 0.0f;
  for (auto* ch : {&left, &right}) {
    for (auto& s : ch->stages) s.x1 = s.y1 = 0.0f;
    ch->fb = 0.0f;
    ch->set_now(REST_HZ);
  }
  update_count = 0;
}

void StereoPhaser::reset() {
  clear();
  wet.reset();
}

}  // namespace qel7t_engine::qel_core_dsp::phaser
