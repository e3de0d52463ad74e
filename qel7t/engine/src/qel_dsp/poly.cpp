/*
 * Holds the oscillator work done outside the wave kernels: each lane's slightly impure sine, its
 * slow random drift, and the phase that a modulated oscillator reads. One seed fixes both the
 * harmonic profiles and the drift generators, and the pitch then turns a profile into polynomial
 * coefficients. Reseeding overwrites those coefficients, so a lane's pitch or pure sine has to be
 * set again after it. The process calls just pick a kernel by wave from the active table.
 */
#include "qel7t-engine/qel_dsp/poly.h"

#include "poly_dispatch.h"

#include <quillframe-bridge/check.h>
#include <tarsen-dsp/simd.h>
#include <tarsen-dsp/xorshift.h>

#include <algorithm>
#include <cmath>

namespace qel7t_engine::qel_dsp::poly {

namespace check = quillframe_bridge::check;

// Seed and lane alone decide the profile, so the same pair gives the same sine again. The draws
// must keep their order, since each harmonic is tied to its own draw. A zero u4 puts `h2` at -50
// dB, about 0.0032; its sign and that of `dc` both come from u3.
SineProfile SineProfile::of(std::uint32_t seed, std::size_t lane) {
  const std::uint64_t state =
      std::uint64_t{seed} * 0x9E3779B97F4A7C15ull + std::uint64_t{lane} * 0x632BE59BD9B4E019ull + 1u;
  // Zero is out of reach for a 32-bit seed and lanes 0..7.
  check::holds(state != 0, "xorshift needs a non-zero seed");
  tarsen_dsp::xorshift::Xorshift64Star rng{state};
  const auto draw = [&rng] { return static_cast<float>(rng.next_signed()); };
  const float u1 = draw(), u2 = draw(), u3 = draw(), u4 = draw();
  const auto from_db = [](float decibels) { return std::pow(10.0f, decibels / 20.0f); };
  const float sign = u3 < 0.0f ? -1.0f : 1.0f;
  return SineProfile{
      .h2 = sign * from_db(6.0f * u4 - 50.0f),
      .h3 = from_db(2.5f * u1 - 35.0f),
      .h5 = -from_db(2.5f * u2 - 45.0f),
      .dc = sign * 0.002f,
  };
}

PolyOscillator::PolyOscillator()
    : profile{}, phase{}, inc{}, held{}, blep_1{}, blep_2{}, blep_3{}, primed{}, drift_rng{}, drift{},
      sine_c0{}, sine_c1{}, sine_c2{}, sine_c3{}, sine_c5{}, drift_tick(0) {
  set_drift_seed(0xD1F70001u);
}

void PolyOscillator::set_drift_seed(std::uint32_t seed) {
  // Setting the low bit makes an even seed and the odd one after it equal: 4 and 5 both give 5,
  // with lane states 5 to 12.
  const std::uint32_t s = seed | 1u;
  for (std::size_t n = 0; n < LANES; ++n) {
    drift_rng[n] = DriftRng{.state = s + static_cast<std::uint32_t>(n), .walk = 0.0f, .step = 0.005f};
    const SineProfile& pr = profile[n] = SineProfile::of(s, n);
    // The profile at frequency 0: full strength, no fade.
    sine_c0[n] = pr.dc + pr.h2;
    // With s = sin x, cos 2x = 1 - 2s^2, sin 3x = 3s - 4s^3 and sin 5x = 5s - 20s^3 + 16s^5.
    // Collecting powers of s gives these coefficients, so the harmonics need no further sine.
    sine_c1[n] = 1.0f + 3.0f * pr.h3 + 5.0f * pr.h5;
    sine_c2[n] = -2.0f * pr.h2;
    sine_c3[n] = -4.0f * pr.h3 - 20.0f * pr.h5;
    sine_c5[n] = 16.0f * pr.h5;
  }
  drift_tick = 0;
  drift.fill(0.0f);
}

void PolyOscillator::tick_drift(float amount) {
  // Written negated so that a NaN amount also lands here. The walks and the tick count stand still
  // meanwhile, so drift resumes from where it was.
  if (!(amount > 0.0f)) {
    drift.fill(0.0f);
    return;
  }
  if (++drift_tick < 2) return;
  drift_tick = 0;
  for (std::size_t n = 0; n < LANES; ++n) {
    DriftRng& d = drift_rng[n];
    tarsen_dsp::xorshift::Lcg32 lcg{d.state};
    const float r = lcg.next_signed();
    d.state = lcg.state;
    // The clamp keeps the walk within -1 to 1, so the drift stays within an eighth of `amount`.
    d.walk = std::clamp(d.walk + d.step * r, -1.0f, 1.0f);
    drift[n] = d.walk * amount * 0.125f;
  }
}

// Does the work of `calls` calls to `tick_drift` at one amount, four lanes at a time. Just the
// last step's drift is written, as the values between would be overwritten anyway.
void PolyOscillator::tick_drift_run(float amount, std::uint32_t calls) {
  using tarsen_dsp::simd::F32x4;
  if (calls == 0) return;
  if (!(amount > 0.0f)) {
    drift.fill(0.0f);
    return;
  }
  // The walk steps on every second call, counting on from the calls before the run.
  const std::uint32_t ticks = drift_tick + calls;
  // With `drift_tick` 1 and 4 calls, ticks is 5: two steps are taken and 1 is carried over to the
  // next call.
  const std::uint32_t steps = ticks / 2;
  drift_tick = static_cast<std::uint8_t>(ticks % 2);
  if (steps == 0) return;
  const __m128i mul = _mm_set1_epi32(1664525), add = _mm_set1_epi32(1013904223);
  const F32x4 lo(-1.0f), hi(1.0f), unit(0x1p-31f);
  for (std::size_t g = 0; g < LANES; g += 4) {
    alignas(16) std::uint32_t states[4];
    alignas(16) float walks[4], sizes[4];
    for (std::size_t k = 0; k < 4; ++k) {
      states[k] = drift_rng[g + k].state;
      walks[k] = drift_rng[g + k].walk;
      sizes[k] = drift_rng[g + k].step;
    }
    __m128i state = _mm_load_si128(reinterpret_cast<const __m128i*>(states));
    F32x4 walk = F32x4::load(walks);
    const F32x4 size = F32x4::load(sizes);
    for (std::uint32_t s = 0; s < steps; ++s) {
      state = _mm_add_epi32(_mm_mullo_epi32(state, mul), add);
      // The state is read as a signed 32-bit integer, so the factor 2^-31 brings it into -1 to 1.
      const F32x4 r = F32x4(_mm_cvtepi32_ps(state)) * unit;
      const F32x4 v = walk + size * r;
      // As std::clamp: lo below lo, hi above hi, else the value itself.
      walk = select(v < lo, lo, select(hi < v, hi, v));
    }
    _mm_store_si128(reinterpret_cast<__m128i*>(states), state);
    walk.store(walks);
    for (std::size_t k = 0; k < 4; ++k) {
      drift_rng[g + k].state = states[k];
      drift_rng[g + k].walk = walks[k];
      drift[g + k] = walks[k] * amount * 0.125f;
    }
  }
}

void PolyOscillator::set_sine_pitch(std::size_t lane, float hz) {
  if (!check::holds(lane < LANES, "oscillator lane out of range")) return;
  const SineProfile& pr = profile[lane];
  float g = 1.0f;
  // Harmonics gain 0.06 of their strength per octave above 110 Hz, so 880 Hz gives 1.18. At 1 Hz
  // or below, and for NaN, the factor stays 1.
  if (hz > 1.0f) g = std::clamp(1.0f + 0.06f * std::log2(hz / 110.0f), 0.6f, 1.4f);
  // A harmonic keeps full strength up to 16 kHz and is gone at 20 kHz: the fifth of 3600 Hz lies
  // at 18 kHz and is halved. `std::clamp` would pass a NaN through, hence the tests below.
  const auto fade_of = [hz](float k) { return std::clamp((20000.0f - k * hz) / 4000.0f, 0.0f, 1.0f); };
  const float f2 = std::isnan(hz) ? 1.0f : fade_of(2.0f);
  const float f3 = std::isnan(hz) ? 1.0f : fade_of(3.0f);
  const float f5 = std::isnan(hz) ? 1.0f : fade_of(5.0f);
  const float a2 = pr.h2 * g * f2, a3 = pr.h3 * g * f3, a5 = pr.h5 * g * f5;
  sine_c0[lane] = pr.dc + a2;
  sine_c1[lane] = 1.0f + 3.0f * a3 + 5.0f * a5;
  sine_c2[lane] = -2.0f * a2;
  sine_c3[lane] = -4.0f * a3 - 20.0f * a5;
  sine_c5[lane] = 16.0f * a5;
}

// Drops the offset along with the harmonics. It lasts until the lane's pitch is set or the
// oscillator is reseeded.
void PolyOscillator::set_pure_sine(std::size_t lane) {
  if (!check::holds(lane < LANES, "oscillator lane out of range")) return;
  sine_c0[lane] = 0.0f;
  sine_c1[lane] = 1.0f;
  sine_c2[lane] = 0.0f;
  sine_c3[lane] = 0.0f;
  sine_c5[lane] = 0.0f;
}

void PolyOscillator::process(Wave wave, const Lanes& width, Lanes& out) {
  // The mask keeps the table index within 0 to 3 whatever value the enum carries.
  active_table().process[int(wave) & 3](*this, width, out);
}

void PolyOscillator::fade(Wave wave, const Lanes& width, const std::array<Lanes, 2>& amounts, Lanes& out) const {
  active_table().fade[int(wave) & 3](*this, width, amounts, out);
}

void PolyOscillator::process_sync(PolyOscillator& osc2, Wave wave1, Wave wave2, const Lanes& width1,
                                  const Lanes& width2, Lanes& out1, Lanes& out2) {
  active_table().sync[int(wave1) & 3][int(wave2) & 3](*this, osc2, width1, width2, out1, out2);
}

void PolyOscillator::process_pm(PolyOscillator& osc2, const Lanes& depth, Wave wave1, Wave wave2,
                                const Lanes& width1, const Lanes& width2, Lanes& out1, Lanes& out2) {
  active_table().pm_lanes[int(wave1) & 3][int(wave2) & 3](*this, osc2, kernels::LaneDepth{depth}, width1, width2,
                                                          out1, out2);
}

void PolyOscillator::process_pm(PolyOscillator& osc2, float depth, Wave wave1, Wave wave2, const Lanes& width1,
                                const Lanes& width2, Lanes& out1, Lanes& out2) {
  active_table().pm_one[int(wave1) & 3][int(wave2) & 3](*this, osc2, kernels::OneDepth{depth}, width1, width2, out1,
                                                        out2);
}

// Works out one lane's modulated phase in scalar code: the second oscillator's wave at its phase,
// times the depth, is added to the first one's phase and wrapped.
float PmPhase::operator()(std::size_t lane) const {
  if (!check::holds(lane < LANES, "oscillator lane out of range")) return 0.0f;
  // Both phases are taken one increment back, so a phase of 0.02 with increment 0.05 gives -0.03,
  // which wraps to 0.97.
  const float c = osc2_.phase[lane] - osc2_.inc[lane];
  const float p = c - std::floor(c);
  float m = 0.0f;
  switch (wave2_) {
    case Wave::Sine:
      m = scalar::sine(p);
      break;
    case Wave::Triangle: {
      // Distances to the triangle's corners are counted in samples; the floor on the increment
      // avoids dividing by zero for a stopped oscillator.
      const float rcp = 1.0f / std::max(osc2_.inc[lane], 1e-12f);
      const auto dist = [](float t) { return std::isnan(t) ? 2.0f : std::min(std::fabs(t), 2.0f); };
      // Past the half cycle the nearer corner at 0 is the coming one, so 1 is subtracted: 0.98
      // counts as 0.02 before it. Distances stop at 2, and NaN becomes 2 as well.
      const float ta = dist((p - (p >= 0.5f ? 1.0f : 0.0f)) * rcp);
      const float tb = dist((p - 0.5f) * rcp);
      m = (1.0f - 4.0f * std::fabs(p - 0.5f)) +
          (8.0f * osc2_.inc[lane]) * (scalar::ramp_residual(ta) - scalar::ramp_residual(tb));
      break;
    }
    case Wave::Saw:
      m = 2.0f * p - 1.0f;
      break;
    case Wave::Pulse: {
      const float w = width2_[lane];
      // Taking off 2w - 1, the pulse's mean, keeps the width from shifting the phase: w = 0.25
      // gives 1.5 for a quarter cycle and -0.5 for the rest, which average to zero.
      m = (1.0f - (w <= p ? 2.0f : 0.0f)) - (2.0f * w - 1.0f);
      break;
    }
  }
  const float q = m * depth_[lane] + (osc1_.phase[lane] - osc1_.inc[lane]);
  return q - std::floor(q);
}

}  // namespace qel7t_engine::qel_dsp::poly
