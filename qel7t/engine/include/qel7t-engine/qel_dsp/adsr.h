#pragma once
// The voice envelopes: attack, decay, sustain, release, one step per host-rate frame.
//
// Linear shape: constant steps. Exponential shape: one-pole moves, the attack aiming at
// 1.2 so that it reaches 1.0 after the attack's step count (1.2 (1 - 1/6) = 1), the decay
// and release covering all but e^-5 of their way in their step counts. Each step changes
// at most one stage and stores the boundary value it reached; a released gate in Attack,
// Decay or Sustain starts the release from the level reached. A decay step that cannot
// move the level any more (a long decay in float) ends the decay at the sustain level.
//
// `AdsrCore` is one envelope; `AdsrLanes` holds a bank's eight envelopes as structure of
// arrays and steps four at a time with stage masks, giving the bits of `AdsrCore`'s ticks.
//
// Threads: audio thread (set-up also on the main thread inside activate); no allocation.
// Starting a release in the exponential shape takes one exp per lane that starts it.

#include <array>
#include <cstddef>
#include <cstdint>

namespace qel7t_engine::qel_dsp::adsr {

enum class Stage : std::uint8_t { Idle = 0, Attack = 1, Decay = 2, Sustain = 3, Release = 4 };
enum class Shape : std::uint8_t { Linear = 0, Exponential = 1 };

struct AdsrCore {
  float level = 0.0f;         // output, 0..1
  float attack_step = 0.0f;   // linear: rise per step
  float decay_step = 0.0f;    // linear: fall per step
  float sustain = 0.0f;       // 0..1
  float release = 0.0f;       // seconds, spread and scaled, at least 0.0001
  float release_step = 0.0f;  // linear: fall per step, set when the release starts
  float attack_coef = 0.0f;   // exponential: one-pole coefficients
  float decay_coef = 0.0f;
  float release_coef = 0.0f;  // set when the release starts
  float rate = 0.0f;          // steps per second: the host sample rate
  Stage stage = Stage::Idle;
  Shape shape = Shape::Linear;

  void tick_linear(bool gate);
  void tick_exponential(bool gate);
  // The one that matches `shape`.
  void tick(bool gate) { shape == Shape::Exponential ? tick_exponential(gate) : tick_linear(gate); }
};

using Lanes = std::array<float, 8>;

// Eight envelopes, lane i in element i of every field.
struct AdsrLanes {
  alignas(32) Lanes level{};
  alignas(32) Lanes attack_step{};
  alignas(32) Lanes decay_step{};
  alignas(32) Lanes sustain{};
  alignas(32) Lanes release{};
  alignas(32) Lanes release_step{};
  alignas(32) Lanes attack_coef{};
  alignas(32) Lanes decay_coef{};
  alignas(32) Lanes release_coef{};
  alignas(32) Lanes rate{};
  std::array<Stage, 8> stage{};
  std::array<Shape, 8> shape{};

  AdsrCore get(std::size_t lane) const;
  void set(std::size_t lane, const AdsrCore& core);

  // One step of lanes 4 group .. 4 group + 3 (group 0 or 1) in the given shape, which
  // every lane of the bank shares; gate non-zero while the key is held.
  void tick_group(std::size_t group, Shape shape, const std::array<std::uint8_t, 8>& gate);
};

}  // namespace qel7t_engine::qel_dsp::adsr
