#pragma once
// One oscillator for the eight voice lanes of a render bank.
//
// All lanes share one wave per call; each lane has its own phase, increment, pulse width,
// drift walk and Sine profile. Saw, Pulse and Triangle are band-limited by polynomial
// residuals two samples wide on each side of every discontinuity (from the cubic
// B-spline), so no tables are needed:
//   step residual R(e), e = min(|t|, 2) samples from a step:
//     e < 1: 1 - 4/3 e + 2/3 e^3 - 1/4 e^4       1 <= e <= 2: (2 - e)^4 / 12
//   ramp residual Q(e), for a change of slope:
//     e < 1: e^5/40 - e^4/12 + e^2/3 - e/2 + 7/30  1 <= e <= 2: (2 - e)^5 / 120
// A step of height h adds (h/2) R before it and -(h/2) R from it on; a slope change of k
// per sample adds k Q.
//
// The Sine is a polynomial in s = sin(2 pi p): c0 + c1 s + c2 s^2 + c3 s^3 + c5 s^5, which
// equals dc + sin + a2 cos 2x + a3 sin 3x + a5 sin 5x, so each lane of a chord carries its
// own faint second, third and fifth harmonics (pure sine in FM mode).
//
// Call order, per control block: `tick_drift`; after writing a lane's `inc`, for a Sine,
// `set_sine_pitch` (or `set_pure_sine` in FM mode). Per oversampled sample: one of
// `process`, `process_sync`, `process_pm`, then `fade` where the bank applies it.
//
// Threads: built on the main thread inside activate; every other call on the audio thread.
// Nothing allocates; the record is plain data owned by its render bank. The eight-lane
// routines work as two groups of four (or one group of eight with AVX2, chosen once at
// start-up, same bits); `scalar::` holds their plain one-lane twins for tests.

#include <array>
#include <cstddef>
#include <cstdint>

namespace qel7t_engine::qel_dsp::poly {

inline constexpr std::size_t LANES = 8;
// One value per lane.
using Lanes = std::array<float, LANES>;

enum class Wave : std::uint8_t { Sine = 0, Triangle = 1, Saw = 2, Pulse = 3 };

struct SineProfile {
  float h2;  // second harmonic (cosine), about -50 dB, random sign
  float h3;  // third (sine), about -35 dB, positive
  float h5;  // fifth (sine), about -45 dB, negative
  float dc;  // +-0.002, the sign of h2

  // Fixed by seed and lane: the same chord always sounds the same.
  static SineProfile of(std::uint32_t seed, std::size_t lane);
};

// A lane's slow random walk (32-bit LCG).
struct DriftRng {
  std::uint32_t state;
  float walk;  // in [-1, 1]
  float step;  // largest change per drift step
};

struct PolyOscillator {
  std::array<SineProfile, LANES> profile;
  alignas(32) Lanes phase;  // cycles, [0, 1) while inc is in [0, 1)
  alignas(32) Lanes inc;    // per oversampled sample; written by the render bank
  // Sync only: the raw previous sample (output one sample late), step corrections due
  // with the next three outputs, and 1.0 once the lane has produced a synced sample.
  alignas(32) Lanes held;
  alignas(32) Lanes blep_1;
  alignas(32) Lanes blep_2;
  alignas(32) Lanes blep_3;
  alignas(32) Lanes primed;
  std::array<DriftRng, LANES> drift_rng;
  alignas(32) Lanes drift;  // semitones, added to the lane's pitch by the bank
  alignas(32) Lanes sine_c0;
  alignas(32) Lanes sine_c1;
  alignas(32) Lanes sine_c2;
  alignas(32) Lanes sine_c3;
  alignas(32) Lanes sine_c5;
  std::uint8_t drift_tick;  // the walk steps on every second call

  // Everything 0, then seeded with 0xD1F70001.
  PolyOscillator();

  // Profiles and drift walks of all lanes; phases and sync state stay.
  void set_drift_seed(std::uint32_t seed);
  // Once per control block with the Drift amount (0..1); at most 0.125 semitone.
  void tick_drift(float amount);
  // As `calls` calls of `tick_drift` with one amount, with the walks' steps in registers:
  // the same bits.
  void tick_drift_run(float amount, std::uint32_t calls);
  // Sine coefficients for the lane's frequency: the profile at full strength at 110 Hz,
  // 0.06 stronger per octave, each harmonic fading out between 16 and 20 kHz.
  void set_sine_pitch(std::size_t lane, float hz);
  void set_pure_sine(std::size_t lane);

  // One sample of `wave` per lane into out, then the phases advance. width (pulse width
  // per lane) is read only for Pulse.
  void process(Wave wave, const Lanes& width, Lanes& out);

  // Right after `process` with the same wave, width and out: each lane moves toward its
  // wave's fundamental by amounts[0] (mix, 0..1), scaled by amounts[1] (gain). A Sine is
  // left as it is.
  void fade(Wave wave, const Lanes& width, const std::array<Lanes, 2>& amounts, Lanes& out) const;

  // Hard sync, called on oscillator 1 (the slave) with oscillator 2 (the master): both
  // outputs, both advance. Once a lane is primed its outputs are one sample late, so the
  // restart's step can be corrected on both sides.
  void process_sync(PolyOscillator& osc2, Wave wave1, Wave wave2, const Lanes& width1, const Lanes& width2,
                    Lanes& out1, Lanes& out2);

  // Phase modulation, called on oscillator 1 (the carrier) with oscillator 2 (the
  // modulator): the carrier is read at its phase plus depth times the modulator's value
  // (Sines pure). Depth in cycles per unit of modulator output, per lane or one for all.
  void process_pm(PolyOscillator& osc2, const Lanes& depth, Wave wave1, Wave wave2, const Lanes& width1,
                  const Lanes& width2, Lanes& out1, Lanes& out2);
  void process_pm(PolyOscillator& osc2, float depth, Wave wave1, Wave wave2, const Lanes& width1,
                  const Lanes& width2, Lanes& out1, Lanes& out2);
};

// The carrier phase that `process_pm` read for the sample it has just produced, for the
// crossfade toward the fundamental. Built after the call from the same arguments.
class PmPhase {
 public:
  PmPhase(const PolyOscillator& osc1, const PolyOscillator& osc2, Wave wave2, const Lanes& width2,
          const Lanes& depth)
      : osc1_(osc1), osc2_(osc2), wave2_(wave2), width2_(width2), depth_(depth) {}
  PmPhase(const PolyOscillator& osc1, const PolyOscillator& osc2, Wave wave2, const Lanes& width2, float depth)
      : osc1_(osc1), osc2_(osc2), wave2_(wave2), width2_(width2) {
    depth_.fill(depth);
  }

  // lane 0..7; a larger index is a programming error (debug builds stop, else 0).
  float operator()(std::size_t lane) const;

 private:
  const PolyOscillator& osc1_;
  const PolyOscillator& osc2_;
  Wave wave2_;
  const Lanes& width2_;
  Lanes depth_;
};

// One-lane twins of the eight-lane routines, written plainly; the tests hold the fast
// code to their bits.
namespace scalar {
// sin(2 pi phase) by the oscillators' polynomial.
float sine(float phase);
float step_residual(float e);
float ramp_residual(float e);
void process(PolyOscillator& osc, Wave wave, const Lanes& width, Lanes& out);
void fade(const PolyOscillator& osc, Wave wave, const Lanes& width, const std::array<Lanes, 2>& amounts,
          Lanes& out);
void process_sync(PolyOscillator& osc1, PolyOscillator& osc2, Wave wave1, Wave wave2, const Lanes& width1,
                  const Lanes& width2, Lanes& out1, Lanes& out2);
void process_pm(PolyOscillator& osc1, PolyOscillator& osc2, const Lanes& depth, Wave wave1, Wave wave2,
                const Lanes& width1, const Lanes& width2, Lanes& out1, Lanes& out2);
}  // namespace scalar

}  // namespace qel7t_engine::qel_dsp::poly
