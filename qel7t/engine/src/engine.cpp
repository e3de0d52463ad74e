#include "qel7t-engine/engine.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

#include "quillframe-core/num.h"

namespace qel7t_engine::engine {

namespace id = params::id;
using qel_core_matrix::slot::CurveGroup;
using qel_core_matrix::slot::ModDest;
using qel_core_matrix::slot::ModSource;

namespace {

constexpr std::array<std::uint64_t, 5> SEEDS1 = {0x1B00000001, 0x1B00000002, 0x1B00000003,
                                                 0x1B00000004, 0x1B000000F2};
constexpr std::array<std::uint64_t, 5> SEEDS2 = {0x1B00000011, 0x1B00000012, 0x1B00000013,
                                                 0x1B00000014, 0x1B000001F2};
// Vibrato depth of the default LFO 1 to Pitch route.
const float LFO1_PITCH_DEPTH = std::bit_cast<float>(0x3E24C7B0u);

float gain_coef(float fs) { return 1.0f - std::exp(-1.0f / std::max(0.01f * fs, 1.0f)); }

float glide(float current, float target, float coef) {
  const float next = current + (target - current) * coef;
  return std::fabs(target - next) < 1e-6f ? target : next;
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
  if (quillframe_core::round_to<std::int64_t>(values[id::QUALITY.index()]) != 0) return 8;
  if (quillframe_core::round_to<std::int64_t>(values[id::CROSS_MOD_TYPE.index()]) == 2) return 4;
  return 2;
}

void HighPass::set_cutoff(float cutoff) {
  const float fc = std::fmin(std::fmax(cutoff, 20.0f), 0.45f * sample_rate);
  const float t = std::tan(std::numbers::pi_v<float> * fc / sample_rate);
  g = std::clamp(t / (1.0f + t), 1e-5f, 0.999f);
}

void HighPass::process(float* left, float* right, std::size_t n) {
  bool silent = std::fabs(state_left) < 1e-7f && std::fabs(state_right) < 1e-7f;
  for (std::size_t i = 0; silent && i < n; ++i) silent = left[i] == 0.0f && right[i] == 0.0f;
  if (silent) {
    state_left = 0.0f;
    state_right = 0.0f;
    return;
  }
  auto run = [&](float* x, float& s) {
    for (std::size_t i = 0; i < n; ++i) {
      const float v = (x[i] - s) * g;
      const float lp = s + v;
      s = lp + v;
      x[i] = x[i] - lp;
    }
  };
  run(left, state_left);
  run(right, state_right);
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
  const float coef = gain_coef(sample_rate);
  for (auto& g : gains_) g.coef = coef;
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
  limiter_.reset();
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
    if (!layer2_was_on_) stages_[1].restart(f2);
    else stages_[1].set_factor(f2);
    layer2_was_on_ = true;
  } else {
    layer2_was_on_ = false;
    if (arp2_.running() || arp2_.sounding()) arp2_.clear(callback2_);
  }

  const double b = (static_cast<double>(tempo_) / 60.0) / static_cast<double>(sample_rate_);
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
}

void Engine::render_control_block(float* left, float* right, std::size_t n, std::uint64_t f1,
                                  std::uint64_t f2) {
  for (std::size_t layer = 0; layer < 2; ++layer) {
    const synth::Values& v = synth(layer).values;
    const float level = v[id::LAYER_MUTE.index()] < 0.5f ? v[id::LAYER_LEVEL.index()] : 0.0f;
    const float angle = (std::clamp(v[id::LAYER_PAN.index()], -1.0f, 1.0f) + 1.0f) *
                        (std::numbers::pi_v<float> / 4.0f);
    gains_[layer].target_left = std::cos(angle) * std::numbers::sqrt2_v<float> * level;
    gains_[layer].target_right = std::sin(angle) * std::numbers::sqrt2_v<float> * level;
  }
  const bool silent1 = synth1_->is_silent();
  const bool silent2 = synth2_->is_silent();

  const std::size_t m1 = n * f1;
  render_layer(0, {scratch_[0].data(), m1}, {scratch_[1].data(), m1}, n, f1, std::nullopt);
  stages_[0].decimate_block({scratch_[0].data(), m1}, {scratch_[1].data(), m1}, {left, n}, {right, n}, f1,
                            silent1);
  hp_[0].set_cutoff(synth1_->values[id::HPF_CUTOFF.index()]);
  hp_[0].process(left, right, n);

  if (layer2_on) {
    const std::size_t m2 = n * f2;
    const auto linked = lfo2_link ? std::optional<float>(synth1_->lfo2_phase) : std::nullopt;
    render_layer(1, {scratch_[2].data(), m2}, {scratch_[3].data(), m2}, n, f2, linked);
    std::array<float, CONTROL_FRAMES> l2{};
    std::array<float, CONTROL_FRAMES> r2{};
    stages_[1].decimate_block({scratch_[2].data(), m2}, {scratch_[3].data(), m2}, {l2.data(), n},
                              {r2.data(), n}, f2, silent2);
    hp_[1].set_cutoff(synth2_->values[id::HPF_CUTOFF.index()]);
    hp_[1].process(l2.data(), r2.data(), n);
    for (std::size_t i = 0; i < n; ++i) {
      left[i] += l2[i];
      right[i] += r2[i];
    }
  } else {
    gains_[1].left = gains_[1].target_left;
    gains_[1].right = gains_[1].target_right;
    hp_[1].state_left = hp_[1].state_right = 0.0f;
  }

  fx_.set_params(fx::FxParams::from_params(synth1_->values, tempo_));
  fx_.process_block({left, n}, {right, n});

  const float volume = synth1_->values[id::MASTER_VOLUME.index()];
  for (std::size_t i = 0; i < n; ++i) {
    const float l = left[i] * volume;
    const float r = right[i] * volume;
    left[i] = std::isfinite(l) ? l : 0.0f;
    right[i] = std::isfinite(r) ? r : 0.0f;
  }

  limiter_.set(synth1_->values[id::LIMITER_ON.index()] >= 0.5f);
  limiter_.process_block({left, n}, {right, n});
}

void Engine::render_layer(std::size_t layer, std::span<float> left, std::span<float> right, std::size_t n,
                          std::uint64_t factor, std::optional<float> linked_phase) {
  std::fill(left.begin(), left.end(), 0.0f);
  std::fill(right.begin(), right.end(), 0.0f);
  synth(layer).render_control_block(left, right, linked_phase, factor);

  LayerGain& g = gains_[layer];
  for (std::size_t i = 0; i < n; ++i) {
    g.left = glide(g.left, g.target_left, g.coef);
    g.right = glide(g.right, g.target_right, g.coef);
    for (std::size_t k = i * factor; k < (i + 1) * factor; ++k) {
      left[k] *= g.left;
      right[k] *= g.right;
    }
  }

  float peak_left = 0.0f;
  float peak_right = 0.0f;
  for (std::size_t k = 0; k < left.size(); ++k) {
    // A NaN sample compares false and is passed over.
    const float l = std::fabs(left[k]);
    const float r = std::fabs(right[k]);
    peak_left = l > peak_left ? l : peak_left;
    peak_right = r > peak_right ? r : peak_right;
  }
  meters->raise_pair(layer, peak_left, peak_right);

  if (scope.mode() == layer + 1) {
    for (std::size_t i = 0; i < n; ++i) {
      const float s = (left[i * factor] + right[i * factor]) * 0.5f;
      scope.write(std::isfinite(s) ? s : 0.0f);
    }
  }
}

}  // namespace qel7t_engine::engine
