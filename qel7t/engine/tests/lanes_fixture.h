#pragma once
// Lane helpers shared by the oscillator and voice-source tests.

#include <qel7t-engine/qel_dsp/poly.h>

#include <cstring>

namespace lanes_fixture {

using qel7t_engine::qel_dsp::poly::Lanes;
using qel7t_engine::qel_dsp::poly::Wave;

inline constexpr Wave WAVES[] = {Wave::Sine, Wave::Triangle, Wave::Saw, Wave::Pulse};

inline Lanes splat(float v) {
  Lanes l;
  l.fill(v);
  return l;
}

// Bit-for-bit equality, so signed zeros and NaN payloads count.
inline bool same_bits(const Lanes& a, const Lanes& b) { return std::memcmp(a.data(), b.data(), sizeof(Lanes)) == 0; }

}  // namespace lanes_fixture
