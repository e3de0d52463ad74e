#pragma once
// The voice's sources besides the two oscillators, one oversampled sub-sample for the
// eight lanes of a render bank per call:
//
// Ring 1, a diode ring: ring = D(a + b/2) - D(a - b/2), a and b the two oscillators,
//   D(v) = pade_tanh(P(g |v|)) / g with g = +1 dB, P a fifth-order diode polynomial,
//   D(0) = 0.
// Ring 2: oscillator 1 times 0.47 times oscillator 2 squared up by a drive of 8. Sine and
//   Triangle go through the antiderivative tanh lane by lane; Saw and Pulse are squared
//   in closed form with their band-limited edges scaled to pade_tanh's level, and this
//   stage produces and advances oscillator 2 for them.
// Sub: a square one octave below its master increment, band-limited by step residuals at
//   both edges, optionally faded toward its 4/pi sine.
// Noise: per lane xorshift64* summed in four signed 16-bit pieces (a bell-shaped
//   -2..2 at gain 1), scaled by the factor's gain, low-passed by two biquads above factor
//   2, then white or through three one-pole sections into pink.
//
// Threads: audio thread; nothing allocates. The `scalar` twins are the reference that
// the four-lane code matches bit for bit.

#include "qel7t-engine/qel_dsp/noise.h"
#include "qel7t-engine/qel_dsp/poly.h"

#include <tarsen-dsp/fx/adaa.h>

#include <array>
#include <cstdint>

namespace qel7t_engine::qel_dsp {

namespace ring {

inline constexpr float DIODE_GAIN = 1.1220185f;
inline constexpr float DRIVE = 8.0f;
inline constexpr float EDGE = 0.999281526f;
inline constexpr float RING2_GAIN = 0.47f;

using Adaa = std::array<tarsen_dsp::fx::adaa::AdaaTanh, poly::LANES>;

void ring1(const poly::Lanes& out1, const poly::Lanes& out2, poly::Lanes& ring);
// Sine or Triangle modulator, out2 already produced by the oscillator. While `ready` is
// 0 the shapers first take this input as their previous one; then `ready` becomes 1.
void ring2_smooth(Adaa& adaa, std::uint8_t& ready, const poly::Lanes& out1, const poly::Lanes& out2,
                  poly::Lanes& ring);
// Saw or Pulse modulator: writes out2 and advances osc2's phases.
void ring2_saw(poly::PolyOscillator& osc2, const poly::Lanes& out1, poly::Lanes& out2, poly::Lanes& ring);
void ring2_pulse(poly::PolyOscillator& osc2, const poly::Lanes& width2, const poly::Lanes& out1,
                 poly::Lanes& out2, poly::Lanes& ring);

namespace scalar {
float diode(float v);
float ring1(float a, float b);
// One lane of Ring 2 with a Saw or Pulse modulator: returns (out2, modulator) and
// advances the phase.
struct Squared {
  float out2;
  float m;
};
Squared saw_square(float& phase, float inc);
Squared pulse_square(float& phase, float inc, float width);
}  // namespace scalar

}  // namespace ring

namespace sub {

// {mix, gain} per lane, as the oscillators' fade takes them.
using Fade = std::array<poly::Lanes, 2>;

// Advances each lane's phase by half its master increment, then writes the square.
void process(poly::Lanes& phase, const poly::Lanes& master_inc, poly::Lanes& out);
void process_faded(poly::Lanes& phase, const poly::Lanes& master_inc, const Fade& fade, poly::Lanes& out);

namespace scalar {
float tick(float& phase, float master_inc);
float tick_faded(float& phase, float master_inc, float mix, float gain);
}  // namespace scalar

}  // namespace sub

namespace noise {

enum class Colour : std::uint8_t { White = 0, Pink = 1 };

// The noise state's layout: four low-pass states per lane, then three pink per lane.
inline constexpr std::size_t LOWPASS_STATES = 32;
inline constexpr std::size_t STATES = 56;
using State = std::array<float, STATES>;

void process(Colour colour, const NoiseRate& rate, std::array<std::uint64_t, poly::LANES>& rng, State& state,
             poly::Lanes& out);
// `subs` eight-lane values in turn, each added times `level` to its eight floats of `x`
// (x + level * noise, as the sample loop mixes it); the colour and low-pass picked once.
void add_block(Colour colour, const NoiseRate& rate, std::array<std::uint64_t, poly::LANES>& rng, State& state,
               float level, float* x, std::size_t subs);

namespace scalar {
// The raw bell-shaped value before the gain: -2..2.
float raw(std::uint64_t& rng);
float tick(Colour colour, const NoiseRate& rate, std::uint64_t& rng, State& state, std::size_t lane);
}  // namespace scalar

}  // namespace noise

}  // namespace qel7t_engine::qel_dsp
