#pragma once
// Noise set-up for a layer's oversampling factor.
//
// At factor 2 the noise is white through three one-pole sections (pink) at full band. At
// higher factors the pink poles are re-derived so that the pink spectrum stays where it
// was at factor 2, a fourth-order Butterworth low-pass at 0.95 times the host sample rate
// keeps the band that factor 2 has, and the gain sqrt(factor / 2) restores the level
// the narrower band takes away.
//
// Threads: built on the audio thread when a layer's factor changes (no allocation; a
// cos, a sqrt and a tan per build).

#include <array>
#include <cstdint>
#include <optional>

namespace qel7t_engine::qel_dsp::noise {

struct PinkSection {
  float pole;
  float gain;
};

// The pink sections at factor 2.
inline constexpr std::array<PinkSection, 3> PINK{{{0.99765f, 0.0990460f}, {0.96300f, 0.2965164f}, {0.57000f, 1.0526913f}}};

struct Biquad {
  float b0, b1, b2, a1, a2;
};

struct NoiseRate {
  std::uint64_t factor = 2;
  std::array<PinkSection, 3> pink = PINK;
  // Present for factors above 2: the two sections of the low-pass.
  std::optional<std::array<Biquad, 2>> lowpass;
  float gain = 1.0f;

  // Factors up to 2 give the factor-2 set-up (with the factor recorded as given).
  static NoiseRate at(std::uint64_t factor);
};

}  // namespace qel7t_engine::qel_dsp::noise
