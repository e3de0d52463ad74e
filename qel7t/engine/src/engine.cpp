#include "qel7t-engine/engine.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>
#include <tuple>

#include "qel7t-engine/gain_glide.h"
#include "qel7t-engine/passed.h"
#include "tarsen-dsp/fx/rest.h"
#include "tarsen-dsp/min_max.h"
#include "tarsen-dsp/simd.h"

namespace qel7t_engine::engine {

namespace id = params::id;
using qel_core_matrix::slot::CurveGroup;
using qel_core_matrix::slot::ModDest;
using qel_core_matrix::slot::ModSource;
using tarsen_dsp::fx::rest::all_zero;

namespace {

constexpr std::array<std::uint64_t, 5> SEEDS1 = {0x1B00000001, 0x1B00000002, 0x1B00000003,
                                                 0x1B00000004, 0x1B000000F2};
constexpr std::array<std::uint64_t, 5> SEEDS2 = {0x1B00000011, 0x1B00000012, 0x1B00000013,
                                                 0x1B00000014, 0x1B000001F2};
// Vibrato depth of the default LFO 1 to Pitch route.
const float LFO1_PITCH_DEPTH = std::bit_cast<float>(0x3E24C7B0u);

// One frame of the high-pass per lane: v = (x - s) g, lp = s + v, s = lp + v, y = x - lp.
struct HighPassStep {
  __m128 g;
  __m128 s;
  __m128 operator()(__m128 x) {
    const __m128 v = _mm_mul_ps(_mm_sub_ps(x, s), g);
    const __m128 lp = _mm_add_ps(s, v);
    s = _mm_add_ps(lp, v);
    return _mm_sub_ps(x, lp);
  }
  // Four frames of left and right in place, one channel per register, one frame at a time
  // in lanes 0 and 1 (lanes 2 and 3 carry the next frame along and are dropped).
  void four(__m128& left, __m128& right) {
    const __m128 f01 = _mm_unpacklo_ps(left, right);  // l0 r0 l1 r1
    const __m128 f23 = _mm_unpackhi_ps(left, right);  // l2 r2 l3 r3
    const __m128 y0 = (*this)(f01);
    const __m128 y1 = (*this)(_mm_movehl_ps(f01, f01));
    const __m128 y2 = (*this)(f23);
    const __m128 y3 = (*this)(_mm_movehl_ps(f23, f23));
    const __m128 y01 = _mm_movelh_ps(y0, y1), y23 = _mm_movelh_ps(y2, y3);
    left = _mm_shuffle_ps(y01, y23, _MM_SHUFFLE(2, 0, 2, 0));
    right = _mm_shuffle_ps(y01, y23, _MM_SHUFFLE(3, 1, 3, 1));
  }
};

// What layer 1's high-pass, an effects chain that passes and a settled master volume make
// of a block, in one pass: the high-pass is a chain from frame to frame, and the rest
// waits beside it. The peaks and silence of the filtered block go to the chain's meters.
passed::Passed high_pass_and_volume(HighPass& hp, float* left, float* right, std::size_t n, float volume) {
  using tarsen_dsp::simd::F32x4;
  // As `HighPass::process` per frame, the peaks as the chain's `block_peaks`, the volume
  // as the loop at the end of `render_control_block` (settled, every step lands on it).
  HighPassStep step{_mm_set1_ps(hp.g), _mm_setr_ps(hp.state_left, hp.state_right, 0.0f, 0.0f)};
  passed::VolumePass pass(volume);
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    __m128 l = _mm_loadu_ps(left + i), r = _mm_loadu_ps(right + i);
    step.four(l, r);
    pass.four(F32x4(l), F32x4(r), left + i, right + i);
  }
  for (; i < n; ++i) {
    alignas(16) float y[4];
    _mm_store_ps(y, step(_mm_setr_ps(left[i], right[i], 0.0f, 0.0f)));
    pass.one(y[0], y[1], left + i, right + i);
  }
  alignas(16) float states[4];
  _mm_store_ps(states, step.s);
  hp.state_left = states[0];
  hp.state_right = states[1];
  return pass.finish();
}

void clear_voices(voice::Voices& v) {
  v.alive.fill(false);
  v.gate.fill(false);
  v.pressure.fill(0.0f);
  v.detune.fill(0.0f);
  v.stack_pos.fill(0.0f);
  v.held_keys.fill(0);
  v.held_count = 0;
  v.stack_gain = 1.0f;
}

}  // namespace

synth::Slots default_slots() {
  synth::Slots slots{};
  slots[0].source = ModSource::Env2;
  slots[0].dest = ModDest::Amp;
  slots[0].depth = 1.0f;
  slots[0].on = true;
  slots[1].source = ModSource::Lfo1;
  slots[1].dest = ModDest::Pitch;
  slots[1].depth = LFO1_PITCH_DEPTH;
  slots[1].on = true;
  slots[2].source = ModSource::Spread;
  slots[2].dest = ModDest::Pan;
  slots[2].depth = 1.0f;
  slots[2].on = true;
  return slots;
}

synth::Values default_values() {
  synth::Values v{};
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = params::PARAMS[i].default_value;
  const synth::Slots slots = default_slots();
  for (std::size_t s = 0; s < 3; ++s) v[params::ParamId::slot_depth(s)->index()] = slots[s].depth;
  return v;
}

std::uint64_t layer_factor(const synth::Values& values) {
  // The stepped values as rounded half away from zero, NaN as 0, without the rounding:
  // a value rounds to nonzero from a magnitude of 0.5 and to 2 on [1.5, 2.5).
  if (std::fabs(values[id::QUALITY.index()]) >= 0.5f) return 8;
  const float cross_mod = values[id::CROSS_MOD_TYPE.index()];
  if (cross_mod >= 1.5f && cross_mod < 2.5f) return 4;
  return 2;
}

void HighPass::work_out(float cutoff) {
  const float fc = tarsen_dsp::fmin(tarsen_dsp::fmax(cutoff, 20.0f), 0.45f * sample_rate);
  const float t = std::tan(std::numbers::pi_v<float> * fc / sample_rate);
  g = std::clamp(t / (1.0f + t), 1e-5f, 0.999f);
  cutoff_for_ = cutoff;
  rate_for_ = sample_rate;
  known_ = true;
}

bool HighPass::settled() const { return std::fabs(state_left) < 1e-7f && std::fabs(state_right) < 1e-7f; }

void HighPass::process(float* left, float* right, std::size_t n) {
  if (settled() && all_zero(left, right, n)) {
    state_left = 0.0f;
    state_right = 0.0f;
    return;
  }
  // Lanes 0 and 1 hold left and right, one frame at a time; per lane as `process_pair`.
  HighPassStep step{_mm_set1_ps(g), _mm_setr_ps(state_left, state_right, 0.0f, 0.0f)};
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    __m128 l = _mm_loadu_ps(left + i), r = _mm_loadu_ps(right + i);
    step.four(l, r);
    _mm_storeu_ps(left + i, l);
    _mm_storeu_ps(right + i, r);
  }
  for (; i < n; ++i) {
    alignas(16) float y[4];
    _mm_store_ps(y, step(_mm_setr_ps(left[i], right[i], 0.0f, 0.0f)));
    left[i] = y[0];
    right[i] = y[1];
  }
  alignas(16) float states[4];
  _mm_store_ps(states, step.s);
  state_left = states[0];
  state_right = states[1];
}

void HighPass::process_pair(HighPass& a, float* a_left, float* a_right, HighPass& b, float* b_left, float* b_right,
                            std::size_t n) {
  // A silent block with settled states is skipped with the states set to 0. Running the
  // filter there instead gives the same: from zero states a block of zeros (of either
  // sign) comes out as it went in and the states stay +0.
  bool skip = true;
  for (auto [hp, l, r] : {std::tuple{&a, a_left, a_right}, std::tuple{&b, b_left, b_right}}) {
    if (hp->settled() && all_zero(l, r, n)) {
      hp->state_left = 0.0f;
      hp->state_right = 0.0f;
    } else {
      skip = false;
    }
  }
  if (skip) return;

  // Lanes: a left, a right, b left, b right.
  HighPassStep step{_mm_setr_ps(a.g, a.g, b.g, b.g),
                    _mm_setr_ps(a.state_left, a.state_right, b.state_left, b.state_right)};
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    __m128 f0 = _mm_loadu_ps(a_left + i), f1 = _mm_loadu_ps(a_right + i);
    __m128 f2 = _mm_loadu_ps(b_left + i), f3 = _mm_loadu_ps(b_right + i);
    _MM_TRANSPOSE4_PS(f0, f1, f2, f3);  // now one frame per register
    f0 = step(f0);
    f1 = step(f1);
    f2 = step(f2);
    f3 = step(f3);
    _MM_TRANSPOSE4_PS(f0, f1, f2, f3);  // back to one channel per register
    _mm_storeu_ps(a_left + i, f0);
    _mm_storeu_ps(a_right + i, f1);
    _mm_storeu_ps(b_left + i, f2);
    _mm_storeu_ps(b_right + i, f3);
  }
  for (; i < n; ++i) {
    alignas(16) float y[4];
    _mm_store_ps(y, step(_mm_setr_ps(a_left[i], a_right[i], b_left[i], b_right[i])));
    a_left[i] = y[0];
    a_right[i] = y[1];
    b_left[i] = y[2];
    b_right[i] = y[3];
  }
  alignas(16) float states[4];
  _mm_store_ps(states, step.s);
  a.state_left = states[0];
  a.state_right = states[1];
  b.state_left = states[2];
  b.state_right = states[3];
}

Engine::Engine(float sample_rate)
    : meters(std::make_shared<telemetry::EngineMeters>()),
      sample_rate_(sample_rate),
      synth1_(std::make_unique<synth::Synth>(default_slots(), default_values(), SEEDS1, sample_rate)),
      synth2_(std::make_unique<synth::Synth>(default_slots(), default_values(), SEEDS2, sample_rate)),
      stages_{output::OutputStage(sample_rate), output::OutputStage(sample_rate)},
      limiter_(sample_rate),
      fx_(sample_rate) {
  fx_.meters = meters;
  const float coef = gain_glide::coef(sample_rate);
  for (auto& g : gains_) g.coef = coef;
  volume_coef_ = coef;
  for (auto& hp : hp_) {
    hp.sample_rate = sample_rate;
    hp.set_cutoff(20.0f);
  }
}

void Engine::reset() {
  for (auto& channel : sustained_) channel.fill(0);
  for (synth::Synth* s : {synth1_.get(), synth2_.get()}) {
    clear_voices(s->voices);
    for (auto& b : s->banks) b.reset();
  }
  arp1_.reset();
  arp2_.reset();
  fx_.reset();
  for (auto& hp : hp_) hp.state_left = hp.state_right = 0.0f;
  for (auto& stage : stages_) stage.reset();
  layer2_fading_ = false;
  layer2_glides_in_ = false;
  limiter_.reset();
  sounded_ = {};
  for (std::size_t w = 0; w < telemetry::EngineMeters::WORDS; ++w) (void)meters->take(w);
}

void Engine::set_tempo(float bpm) {
  tempo_ = bpm;
  synth1_->tempo = bpm;
  synth2_->tempo = bpm;
}

void Engine::play(std::size_t layer, std::uint64_t event) {
  const auto e = arp::NoteEvent::unpack(event);
  synth::Synth& s = synth(layer);
  if (e.release) {
    s.fire(s.voices.note_off_stack(e.channel, e.key, s.stack_params()));
  } else {
    s.note_on(e.channel, e.key, e.velocity);
  }
}

void Engine::release_in(std::size_t layer, std::uint8_t channel, std::uint8_t key) {
  arp::Arp& a = arp(layer);
  if (a.key_up(channel, key)) {
    if (!a.hold()) a.retain_down();
    return;
  }
  synth::Synth& s = synth(layer);
  s.fire(s.voices.note_off_stack(channel, key, s.stack_params()));
}

void Engine::release_key(std::uint8_t channel, std::uint8_t key) {
  release_in(0, channel, key);
  release_in(1, channel, key);
}

void Engine::note_on(std::uint8_t channel, std::uint8_t key, float velocity) {
  channel &= 0x0F;
  key &= 0x7F;
  std::uint8_t& bits = sustained_[channel][key / 8];
  const std::uint8_t bit = static_cast<std::uint8_t>(1u << (key % 8));
  if (bits & bit) {
    bits = static_cast<std::uint8_t>(bits & ~bit);
    release_key(channel, key);
  }
  const bool layer1 = !layer2_on || !split_on || key >= split_key;
  const bool layer2 = layer2_on && (!split_on || key < split_key);
  for (std::size_t layer = 0; layer < 2; ++layer) {
    if (layer == 0 ? !layer1 : !layer2) continue;
    arp::Arp& a = arp(layer);
    if (a.on()) {
      a.key_down(channel, key, playing_, velocity, beat_);
    } else {
      synth(layer).note_on(channel, key, velocity);
    }
  }
}

void Engine::note_off(std::uint8_t channel, std::uint8_t key, float) {
  channel &= 0x0F;
  key &= 0x7F;
  if (pedal_) {
    sustained_[channel][key / 8] |= static_cast<std::uint8_t>(1u << (key % 8));
    return;
  }
  release_key(channel, key);
}

void Engine::set_sustain(bool down) {
  pedal_ = down;
  if (down) return;
  for (std::uint8_t channel = 0; channel < 16; ++channel) {
    const auto bits = sustained_[channel];
    sustained_[channel].fill(0);
    for (std::uint8_t key = 0; key < 128; ++key) {
      if (bits[key / 8] & (1u << (key % 8))) release_key(channel, key);
    }
  }
}

void Engine::set_param(std::uint32_t row, float value) {
  const auto pid = params::param_id_of(row);
  if (!pid) return;
  // A value that is not a number keeps the previous one: it would stay in the voices'
  // filter and envelope states for good.
  if (std::isnan(value)) return;
  const auto& desc = params::desc(*pid);
  value = std::clamp(value, desc.min, desc.max);
  const bool to1 = row < params::LAYER_ROWS || row >= params::GLOBAL_FIRST_ROW;
  const bool to2 = row >= params::LAYER_ROWS;
  const std::size_t index = pid->index();
  const bool envelope = (index >= 27 && index <= 36) || *pid == id::MASTER_DRIFT;
  const bool depth = index >= 94 && index <= 109;
  for (std::size_t layer = 0; layer < 2; ++layer) {
    if (layer == 0 ? !to1 : !to2) continue;
    synth::Synth& s = synth(layer);
    s.values[index] = value;
    if (envelope) s.apply_envelopes();
    if (depth) s.slots[index - 94].depth = value;
  }
}

void Engine::set_transport(bool playing, double beat) {
  if (!playing) {
    playing_ = false;
    return;
  }
  const bool was = playing_;
  playing_ = true;
  if (!std::isfinite(beat)) return;
  const double previous = beat_;
  beat_ = beat;
  if (!was || std::fabs(beat - previous) > 0.001) {
    arp1_.resync(beat);
    arp2_.resync(beat);
  }
}

void Engine::process_block(std::span<float> left, std::span<float> right) {
  const std::size_t frames = left.size();
  cut_count_ = 0;
  if (frames == 0) return;
  const std::uint64_t f1 = layer_factor(synth1_->values);
  const std::uint64_t f2 = layer_factor(synth2_->values);
  stages_[0].set_factor(f1);
  if (layer2_on) {
    if (!layer2_was_on_ && !layer2_fading_) {
      stages_[1].restart(f2);
      if (layer2_glides_in_) {
        // Its voices kept their state while it rested: they glide in from silence, as
        // they faded out, and the layer counts as sounding so its gains do not jump.
        gains_[1].left = gains_[1].right = 0.0f;
        sounded_[1] = true;
      }
    } else {
      stages_[1].set_factor(f2);
    }
    layer2_was_on_ = true;
    layer2_fading_ = false;
    layer2_glides_in_ = false;
  } else {
    // Switched off while it sounded: it fades out as a muted layer does, not cut dead.
    if (layer2_was_on_) layer2_fading_ = true;
    if (layer2_fading_) stages_[1].set_factor(f2);
    layer2_was_on_ = false;
    if (arp2_.running() || arp2_.sounding()) arp2_.clear(callback2_);
  }

  // The values and the tempo hold for the whole call, and so do the effects' settings.
  fx_.set_params_from(synth1_->values, tempo_);

  const double b = (static_cast<double>(tempo_) / 60.0) / static_cast<double>(sample_rate_);
  synth1_->hold_values();
  synth2_->hold_values();
  // What the held values set for every control block of the call.
  work_out_gain_targets();
  if (layer2_fading_) {
    gains_[1].target_left = gains_[1].target_right = 0.0f;
    gain_inputs_known_[1] = false;  // the level and pan targets are worked out again when it is on
  }
  hp_[0].set_cutoff(synth1_->values[id::HPF_CUTOFF.index()]);
  limiter_.set(synth1_->values[id::LIMITER_ON.index()] >= 0.5f);
  std::size_t done = 0;
  while (done < frames) {
    std::size_t n = std::min(CONTROL_FRAMES, frames - done);
    if (arp1_.running() || arp1_.sounding() || arp2_.running() || arp2_.sounding()) {
      const double now = beat_ + b / 2.0;
      arp1_.advance(callback1_, now);
      double t = arp1_.next_event();
      if (layer2_on) {
        arp2_.advance(callback2_, now);
        t = std::min(t, arp2_.next_event());
      }
      const double d = std::ceil((t - now) / b);
      if (d < static_cast<double>(n)) n = static_cast<std::size_t>(std::max(d, 1.0));
    }
    render_control_block(left.data() + done, right.data() + done, n, f1, f2);
    if (cut_count_ < cuts_.size()) cuts_[cut_count_++] = static_cast<std::uint32_t>(n);
    beat_ += static_cast<double>(n) * b;
    done += n;
  }
  // The limiter last, over the whole call: nothing in the loop reads the frames it
  // changes, and its blocks equal its frames one by one.
  limiter_.process_block({left.data(), frames}, {right.data(), frames});
  synth1_->release_values();
  synth2_->release_values();
}

[[gnu::always_inline]] inline void Engine::render_output(float* left, float* right, float* l2, float* r2, std::size_t n,
                                                         bool both_zero, float volume, bool filtered) {
  using tarsen_dsp::simd::F32x4;
  if (both_zero) {
    // Both layers +0 throughout: the high-passes would only zero their states, and the sum
    // of +0s is the +0 already in place.
    for (auto& hp : hp_) hp.state_left = hp.state_right = 0.0f;
  } else {
    if (layer2_renders()) {
      // Both layers' high-passes in one pass; neither depends on the other's output.
      HighPass::process_pair(hp_[0], left, right, hp_[1], l2, r2, n);
      std::size_t i = 0;
      for (; i + 4 <= n; i += 4) {
        (F32x4::loadu(left + i) + F32x4::load(l2 + i)).storeu(left + i);
        (F32x4::loadu(right + i) + F32x4::load(r2 + i)).storeu(right + i);
      }
      for (; i < n; ++i) {
        left[i] += l2[i];
        right[i] += r2[i];
      }
    } else {
      // Layer 2's filter is settled on zeros, which it would pass unchanged.
      if (!filtered) hp_[0].process(left, right, n);
    }
  }

  fx_.process_block({left, n}, {right, n}, both_zero);

  std::size_t i = 0;
  if (volume_ == volume) {
    const F32x4 vol(volume);
    for (; i + 4 <= n; i += 4) {
      const F32x4 l = F32x4::loadu(left + i) * vol;
      const F32x4 r = F32x4::loadu(right + i) * vol;
      keep(is_finite(l), l).storeu(left + i);
      keep(is_finite(r), r).storeu(right + i);
    }
  }
  for (; i < n; ++i) {
    volume_ = gain_glide::step(volume_, volume, volume_coef_);
    const float l = left[i] * volume_;
    const float r = right[i] * volume_;
    left[i] = std::isfinite(l) ? l : 0.0f;
    right[i] = std::isfinite(r) ? r : 0.0f;
  }
}

void Engine::work_out_gain_targets() {
  for (std::size_t layer = 0; layer < 2; ++layer) {
    const synth::Values& v = synth(layer).values;
    const std::array<float, 3> inputs = {v[id::LAYER_LEVEL.index()], v[id::LAYER_MUTE.index()],
                                         v[id::LAYER_PAN.index()]};
    // The targets only move when their inputs do; cos and sin per block are dear.
    if (gain_inputs_known_[layer] && std::bit_cast<std::array<std::uint32_t, 3>>(inputs) ==
                                         std::bit_cast<std::array<std::uint32_t, 3>>(gain_inputs_[layer]))
      continue;
    gain_inputs_[layer] = inputs;
    gain_inputs_known_[layer] = true;
    const float level = inputs[1] < 0.5f ? inputs[0] : 0.0f;
    const float angle = (std::clamp(inputs[2], -1.0f, 1.0f) + 1.0f) * (std::numbers::pi_v<float> / 4.0f);
    gains_[layer].target_left = std::cos(angle) * std::numbers::sqrt2_v<float> * level;
    gains_[layer].target_right = std::sin(angle) * std::numbers::sqrt2_v<float> * level;
  }
}

void Engine::render_control_block(float* left, float* right, std::size_t n, std::uint64_t f1,
                                  std::uint64_t f2) {
  const bool silent1 = synth1_->is_silent();

  // Layer 1's high-pass as the block finds it (its cutoff set for the call): its loop may
  // run the filter.
  const bool settled1 = hp_[0].settled();
  // Master volume, gliding toward a new value per frame; a result that is not finite
  // becomes 0. The first block starts at the value it finds.
  const float volume = synth1_->values[id::MASTER_VOLUME.index()];
  if (!volume_known_) volume_ = volume;
  volume_known_ = true;
  // The block's way to the host rate, from what it finds.
  const output::OutputPath path1 =
      output::output_path({.layer1_alone = !layer2_renders(),
                           .factor = f1,
                           .frames = n,
                           .silent = silent1,
                           .fading = stages_[0].fading(),
                           .high_pass_settled = settled1,
                           .high_pass_left = hp_[0].state_left,
                           .high_pass_right = hp_[0].state_right,
                           .volume_settled = volume_ == volume,
                           .allowed = fastest_path},
                          [&] { return fx_.passes(); });
  tail_volume_.volume = volume;
  const std::size_t m1 = n * f1;
  const bool fed1 =
      render_layer(0, {scratch_[0].data(), m1}, {scratch_[1].data(), m1}, n, f1, std::nullopt, left, right, path1);
  const output::OutputPath ran1 = path1.ran(fed1);
  const bool zero1 = stages_[0].decimate_block({scratch_[0].data(), m1}, {scratch_[1].data(), m1}, {left, n},
                                               {right, n}, f1, silent1, fed1);

  // Layer 2's frames when it is on.
  alignas(16) std::array<float, CONTROL_FRAMES> l2;
  alignas(16) std::array<float, CONTROL_FRAMES> r2;
  bool zero2 = true;
  if (layer2_renders()) {
    // Layer 1's render leaves layer 2's voices as they were.
    const bool silent2 = synth2_->is_silent();
    const std::size_t m2 = n * f2;
    const auto linked = lfo2_link ? std::optional<float>(synth1_->lfo2_phase) : std::nullopt;
    const output::OutputPath path2 = output::output_path(
        {.factor = f2, .frames = n, .silent = silent2, .allowed = fastest_path}, [] { return false; });
    const bool fed2 =
        render_layer(1, {scratch_[2].data(), m2}, {scratch_[3].data(), m2}, n, f2, linked, l2.data(), r2.data(), path2);
    zero2 = stages_[1].decimate_block({scratch_[2].data(), m2}, {scratch_[3].data(), m2}, {l2.data(), n},
                                      {r2.data(), n}, f2, silent2, fed2);
    hp_[1].set_cutoff(synth2_->values[id::HPF_CUTOFF.index()]);
    // Faded out: the next block renders it no more.
    if (layer2_fading_ && gains_[1].left == 0.0f && gains_[1].right == 0.0f && hp_[1].settled()) {
      layer2_fading_ = false;
      layer2_glides_in_ = sounded_[1];
    }
  } else {
    gains_[1].left = gains_[1].target_left;
    gains_[1].right = gains_[1].target_right;
    sounded_[1] = false;
    hp_[1].state_left = hp_[1].state_right = 0.0f;
  }
  const bool both_zero = zero1 && zero2 && settled1 && hp_[1].settled();
  if (ran1.one_pass && !both_zero) {
    ++fused_blocks_;
    const passed::Passed passed =
        ran1.volume_in_ticks() ? tail_volume_.passed : high_pass_and_volume(hp_[0], left, right, n, volume);
    fx_.pass_block(left, right, n, passed.silent, passed.peak_left, passed.peak_right);
  } else {
    render_output(left, right, l2.data(), r2.data(), n, both_zero, volume, ran1.high_pass_in_ticks);
  }
}

namespace {

// A layer's per-frame gains for a block that renders: settled on finite targets every
// step lands on the target again, so the chain of steps is skipped.
[[gnu::always_inline]] inline void layer_gains(LayerGain& g, std::size_t n, GainRows& rows) {
  float* gain_left = rows.left.data();
  float* gain_right = rows.right.data();
  const bool settled =
      g.left == g.target_left && g.right == g.target_right && std::isfinite(g.left) && std::isfinite(g.right);
  if (settled) {
    // Four at a time: the buffers hold CONTROL_FRAMES + 1 and are 16-byte aligned. Rows
    // that hold these gains (bit for bit) from an earlier block are left as they are.
    const std::size_t frames = (n + 3) & ~std::size_t{3};
    const auto bits = [](float x) { return std::bit_cast<std::uint32_t>(x); };
    if (rows.held < frames || bits(rows.held_left) != bits(g.target_left) ||
        bits(rows.held_right) != bits(g.target_right)) {
      using tarsen_dsp::simd::F32x4;
      const F32x4 l(g.target_left), r(g.target_right);
      for (std::size_t i = 0; i < frames; i += 4) {
        l.store(gain_left + i);
        r.store(gain_right + i);
      }
      rows.held = frames;
      rows.held_left = g.target_left;
      rows.held_right = g.target_right;
    }
    g.left = g.target_left;
    g.right = g.target_right;
  } else {
    rows.held = 0;
    for (std::size_t i = 0; i < n; ++i) {
      g.left = gain_glide::step(g.left, g.target_left, g.coef);
      g.right = gain_glide::step(g.right, g.target_right, g.coef);
      gain_left[i] = g.left;
      gain_right[i] = g.right;
    }
  }
}

}  // namespace

bool Engine::render_layer(std::size_t layer, std::span<float> left, std::span<float> right, std::size_t n,
                          std::uint64_t factor, std::optional<float> linked_phase, float* out_left, float* out_right,
                          output::OutputPath path) {
  using tarsen_dsp::simd::F32x4;
  if (scratch_zero_[layer] < left.size()) {
    std::fill(left.begin(), left.end(), 0.0f);
    std::fill(right.begin(), right.end(), 0.0f);
  }
  scratch_zero_[layer] = 0;
  LayerGain& g = gains_[layer];
  GainRows& rows = gain_rows_[layer];
  float* gain_left = rows.left.data();
  float* gain_right = rows.right.data();

  // Where the frames are mixed, scaled and decimated while the ladder runs (one bank
  // rendering), the gains are those of a block that renders, taken ahead and kept only if
  // it renders.
  LayerGain ahead = g;
  synth::GainedMix gained{.out = {.gain_left = gain_left,
                                  .gain_right = gain_right,
                                  .decimator_left = &stages_[layer].steep_left(),
                                  .decimator_right = &stages_[layer].steep_right(),
                                  .out_left = out_left,
                                  .out_right = out_right,
                                  .peaks = gain_rows_[layer].peaks.data(),
                                  .delay_left = stages_[layer].delay_left().data(),
                                  .delay_right = stages_[layer].delay_right().data(),
                                  .last = stages_[layer].last().data()}};
  const bool offer = path.mix_in_ticks;
  qel_dsp::mix_tail::FrameHighPass tail_hp{};
  if (path.high_pass_in_ticks) {
    tail_hp = {.g = hp_[0].g, .state_left = &hp_[0].state_left, .state_right = &hp_[0].state_right};
    gained.out.high_pass = &tail_hp;
    if (path.volume_in_ticks()) gained.out.volume = &tail_volume_;
  }
  if (offer) {
    if (!sounded_[layer]) {
      ahead.left = ahead.target_left;
      ahead.right = ahead.target_right;
    }
    layer_gains(ahead, n, rows);
  }
  const bool rendered = synth(layer).render_control_block(left, right, linked_phase, factor, offer ? &gained : nullptr);

  float* l = left.data();
  float* r = right.data();
  F32x4 peak_l, peak_r;
  float peak_left = 0.0f;
  float peak_right = 0.0f;
  if (gained.mixed) {
    ++interleaved_blocks_;
    if (gained.out.high_pass) ++high_pass_tail_blocks_;
    g = ahead;
    sounded_[layer] = true;
    // The peaks the mix raised as it scaled (the largest of them all is the same); they
    // are magnitudes, so the zero lanes of the scaling below would not raise them.
    const std::array<float, 4>& peaks = gain_rows_[layer].peaks;
    peak_left = std::max(peaks[0], peaks[1]);
    peak_right = std::max(peaks[2], peaks[3]);
  } else {
    // A glide smooths a change in sound: a layer that was silent takes its targets at
    // once, so a note struck after a mute or a level change is not heard through the old
    // gain.
    const bool taken = offer && rendered;  // the gains taken ahead are this block's
    if (!rendered || !sounded_[layer]) {
      g.left = g.target_left;
      g.right = g.target_right;
    }
    sounded_[layer] = rendered;

    const bool settled =
        g.left == g.target_left && g.right == g.target_right && std::isfinite(g.left) && std::isfinite(g.right);
    if (!rendered && settled && !std::signbit(g.left) && !std::signbit(g.right)) {
      // +0 times a finite gain of sign + is +0: the buffers stay as they are, their peaks
      // are 0 (which raises no meter), and the next block need not clear them.
      scratch_zero_[layer] = left.size();
      write_scope(layer, left.data(), right.data(), n, factor);
      return false;
    }
    if (taken) g = ahead;
    else layer_gains(g, n, rows);

    // Each frame's sub-samples times its gains, and the peaks of the products: `max` takes
    // its second operand when the first is NaN, so a NaN sample is passed over.
    auto scale = [&](std::size_t k, F32x4 gl, F32x4 gr) {
      const F32x4 yl = F32x4::loadu(l + k) * gl;
      const F32x4 yr = F32x4::loadu(r + k) * gr;
      yl.storeu(l + k);
      yr.storeu(r + k);
      peak_l = max(abs(yl), peak_l);
      peak_r = max(abs(yr), peak_r);
    };
    std::size_t done = 0;
    if (factor % 4 == 0) {
      for (std::size_t i = 0; i < n; ++i) {
        const F32x4 gl(gain_left[i]), gr(gain_right[i]);
        for (std::size_t k = i * factor; k < (i + 1) * factor; k += 4) scale(k, gl, gr);
      }
      done = n;
    } else if (factor == 2) {
      for (; done + 2 <= n; done += 2) {
        // Frames i and i + 1: gains (g_i, g_i, g_i+1, g_i+1).
        const __m128 gl = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(gain_left + done)));
        const __m128 gr = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(gain_right + done)));
        scale(2 * done, F32x4(_mm_unpacklo_ps(gl, gl)), F32x4(_mm_unpacklo_ps(gr, gr)));
      }
    }
    for (std::size_t i = done; i < n; ++i) {
      for (std::size_t k = i * factor; k < (i + 1) * factor; ++k) {
        l[k] *= gain_left[i];
        r[k] *= gain_right[i];
        const float al = std::fabs(l[k]);
        const float ar = std::fabs(r[k]);
        peak_left = al > peak_left ? al : peak_left;
        peak_right = ar > peak_right ? ar : peak_right;
      }
    }
    // The largest of the lanes: no lane holds a NaN, so the order does not matter.
    for (int lane = 0; lane < 4; ++lane) {
      peak_left = std::max(peak_left, peak_l.lane(lane));
      peak_right = std::max(peak_right, peak_r.lane(lane));
    }
  }
  meters->raise_pair(layer, peak_left, peak_right);
  write_scope(layer, l, r, n, factor);
  return gained.mixed;
}

void Engine::write_scope_frames(const float* l, const float* r, std::size_t n, std::uint64_t factor) {
  for (std::size_t i = 0; i < n; ++i) {
    const float s = (l[i * factor] + r[i * factor]) * 0.5f;
    scope.write(std::isfinite(s) ? s : 0.0f);
  }
}

}  // namespace qel7t_engine::engine
