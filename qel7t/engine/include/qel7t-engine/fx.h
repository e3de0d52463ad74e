#pragma once
// The master effects chain: dynamics, chorus, phaser, delay and reverb on every frame,
// in that order, after both layers are summed. The dynamics and the phaser run inside
// `Local2x`, at twice the sample rate at High quality (the dynamics only with drive).
// The chain measures the dynamics stage for the editor's meters and skips whole blocks
// of exact silence once the stages are provably silent and settled.
//
// Threads: construction on the main thread (allocates the delay and reverb memories);
// `meters` is set right after it, before audio starts. Everything else runs on the
// audio thread and allocates nothing; the meter words are the only shared memory and
// change by compare-and-swap.

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "qel7t-engine/local_os.h"
#include "qel7t-engine/params.h"
#include "qel7t-engine/qel_core_dsp/delay.h"
#include "qel7t-engine/qel_core_dsp/dynamics.h"
#include "qel7t-engine/qel_core_dsp/phaser.h"
#include "qel7t-engine/qel_core_dsp/reverb.h"
#include "qel7t-engine/telemetry.h"
#include "tarsen-dsp/fx/chorus.h"

namespace qel7t_engine::local_os {

template <>
struct Doubling<qel_core_dsp::dynamics::DynamicsBlock> {
  using K = qel_core_dsp::dynamics::DynamicsBlock;
  static bool on(const K& k) { return k.on; }
  static float wet(const K& k) { return k.mix.current; }
  static void hand_over(K& to, const K& from) { to.take_over(from); }
  static bool settled_silent(const K& k);
  static bool settled_mix(const K& k) { return k.mix.current == k.mix.target; }
};

template <>
struct Doubling<qel_core_dsp::phaser::StereoPhaser> {
  using K = qel_core_dsp::phaser::StereoPhaser;
  static bool on(const K& k) { return k.wet.on; }
  static float wet(const K& k) { return k.wet.current; }
  static void hand_over(K& to, const K& from) { to.follow(from); }
  static bool settled_silent(const K& k);
  static bool settled_mix(const K& k) { return k.wet.current == k.wet.target; }
};

}  // namespace qel7t_engine::local_os

namespace qel7t_engine::fx {

// One control block's effect settings, from the engine values.
struct FxParams {
  float chorus_rate = 0.0f;  // Hz
  float chorus_depth = 0.0f;
  float chorus_mix = 0.0f;
  float phaser_rate = 0.0f;  // Hz
  float phaser_depth = 0.0f;
  float phaser_fb = 0.0f;
  float phaser_mix = 0.0f;
  float phaser_stereo = 0.0f;  // 0 .. 1 of half an LFO cycle
  float delay_time = 0.0f;     // seconds, tempo sync resolved
  float delay_feedback = 0.0f;
  float delay_mix = 0.0f;
  float reverb_size = 0.0f;
  float reverb_decay = 0.0f;  // seconds
  float reverb_damp = 0.0f;
  float reverb_mix = 0.0f;
  float dynamics_threshold = 0.0f;  // dB
  float dynamics_ratio = 0.0f;
  float dynamics_attack = 0.0f;   // ms
  float dynamics_release = 0.0f;  // ms
  float dynamics_makeup = 0.0f;   // dB
  float dynamics_drive = 0.0f;    // dB
  float dynamics_mix = 0.0f;
  bool quality_high = false;
  bool chorus_on = false;
  bool phaser_on = false;
  bool delay_on = false;
  bool delay_pingpong = false;
  bool reverb_on = false;
  bool dynamics_on = false;

  // Pure; the synced delay time is at most 4 s.
  static FxParams from_params(std::span<const float, params::PARAM_COUNT> values, float tempo_bpm);

  bool operator==(const FxParams&) const = default;
};

class FxChain {
 public:
  using DynamicsStage = local_os::Local2x<qel_core_dsp::dynamics::DynamicsBlock>;
  using PhaserStage = local_os::Local2x<qel_core_dsp::phaser::StereoPhaser>;

  // Main thread.
  explicit FxChain(float fs);

  // Once per control block, before `process_block`.
  void set_params(const FxParams& p);
  // `set_params(FxParams::from_params(values, tempo_bpm))`, skipped while the values it
  // reads and the tempo hold their bits since the last call.
  void set_params_from(std::span<const float, params::PARAM_COUNT> values, float tempo_bpm);
  // The settings the stages last took (none after construction or reset).
  const FxParams* applied() const { return have_applied_ ? &applied_ : nullptr; }
  // min(left, right) frames in place. `input_zero`: the caller knows every input sample is
  // zero, so the block is not scanned for it.
  void process_block(std::span<float> left, std::span<float> right, bool input_zero = false);
  // Every stage off with nothing left to fade: a block comes out as it went in.
  bool passes() const {
    return !dynamics.live() && !chorus.active() && !phaser.live() && !delay.active() && !reverb.active();
  }
  // `process_block` of a block while `passes()`, for a caller that took the block's
  // peaks (`max` of |sample| passing over NaN, from 0) and whether every sample is +-0
  // as it wrote the block. The samples may have moved on since: none is read.
  void pass_block(float* left, float* right, std::size_t n, bool input_silent, float peak_l, float peak_r);
  // From the engine's reset; the resampling filters are cleared when a path engages.
  void reset();

  // Pairs DYNAMICS_IN / DYNAMICS_OUT and the gain reduction word; none after construction.
  std::shared_ptr<telemetry::EngineMeters> meters;
  qel_core_dsp::reverb::FdnReverb reverb;
  PhaserStage phaser;
  DynamicsStage dynamics;
  tarsen_dsp::fx::chorus::StereoChorus chorus;
  qel_core_dsp::delay::StereoDelay delay;

 private:
  struct Skips {
    bool dynamics = false;
    bool phaser = false;
  };
  // The whole-block skips of a block, and the skipped stages moved on over it.
  Skips rest_skips(bool input_silent, std::size_t n);
  void raise_meters(float in_l, float in_r, float out_l, float out_r);

  // The settings the stages last took. Taking the same ones again changes nothing (each
  // stage derives its targets from them alone), so an unchanged block skips the work.
  FxParams applied_;
  bool have_applied_ = false;
  // The values and tempo `applied_` was made of by `set_params_from`, while it equals
  // itself (a NaN setting is taken again every time, as `set_params` does).
  static constexpr std::size_t FIRST_FX_VALUE = params::id::QUALITY.index();
  static constexpr std::size_t FX_VALUES = params::id::DYNAMICS_MIX.index() + 1 - FIRST_FX_VALUE;
  std::array<float, FX_VALUES> from_values_{};
  float from_tempo_ = 0.0f;
  bool from_known_ = false;
};

}  // namespace qel7t_engine::fx
