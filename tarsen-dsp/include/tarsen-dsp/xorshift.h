#pragma once
// The engine's random sources. Seeds are fixed constants, so every run of the engine
// draws the same values (presets and renders are reproducible).
//
// - Xorshift64 (13 left, 7 right, 17 left): noise, sample and hold, note randomness.
//   A state of zero stays zero; seeds are never zero.
// - Xorshift32 (13 left, 17 right, 5 left): the arpeggiator's random order.
// - Lcg32 (x * 1664525 + 1013904223, wrapping): slow random walks.
// - Xorshift64Star (12 right, 25 left, 27 right, scrambled by a product): the
//   oscillators' Sine profiles.
//
// Header only; plain arithmetic, safe on the audio thread.

#include <cmath>
#include <cstdint>

namespace tarsen_dsp::xorshift {

// The state read as a signed 64-bit integer times 2^-63: [-1, 1].
inline float signed_unit(std::uint64_t state) {
  return static_cast<float>(static_cast<std::int64_t>(state)) * 0x1p-63f;
}

// The fractional part of (signed_unit + 1) * 0.5: [0, 1). The float rounding of
// signed_unit can reach 1, which the fractional part folds back to 0.
inline float unit(std::uint64_t state) {
  const float v = (signed_unit(state) + 1.0f) * 0.5f;
  return v - std::floor(v);
}

// The 32-bit state read as a signed integer times 2^-31: [-1, 1).
inline float signed_unit32(std::uint32_t state) {
  return static_cast<float>(static_cast<std::int32_t>(state)) * 0x1p-31f;
}

struct Xorshift64 {
  std::uint64_t state;

  // Advances and returns the new state.
  std::uint64_t next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  }
  float next_signed() { return signed_unit(next()); }
  float next_unit() { return unit(next()); }
};

struct Xorshift32 {
  std::uint32_t state;

  std::uint32_t next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  }
};

struct Lcg32 {
  std::uint32_t state;

  std::uint32_t next() {
    state = state * 1664525u + 1013904223u;
    return state;
  }
  float next_signed() { return signed_unit32(next()); }
};

// Xorshift64* (12 right, 25 left, 27 right, then times 0x2545F4914F6CDD1D): the Sine
// profiles of the oscillators. A state of zero stays zero; seeds are never zero.
struct Xorshift64Star {
  std::uint64_t state;

  // Advances and returns the scrambled output.
  std::uint64_t next() {
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return state * 0x2545F4914F6CDD1Dull;
  }
  // The top 53 bits of the output as a double in [-1, 1).
  double next_signed() { return 2.0 * (double(next() >> 11) * 0x1p-53) - 1.0; }
};

}  // namespace tarsen_dsp::xorshift
