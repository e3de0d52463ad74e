#include <qel7t-engine/qel_dsp/poly.h>

#include <dsp_test/ftz.h>
#include <dsp_test/signal.h>
#include <dsp_test/spectrum.h>
#include <gtest/gtest.h>

#include "lanes_fixture.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <vector>

namespace {

using namespace qel7t_engine::qel_dsp::poly;

using lanes_fixture::same_bits;
using lanes_fixture::splat;
using lanes_fixture::WAVES;

// Renders lane 0 of one wave at a fixed increment.
std::vector<float> render(PolyOscillator& osc, Wave wave, float inc, float width, std::size_t n) {
  osc.inc = splat(inc);
  const Lanes w = splat(width);
  std::vector<float> out(n);
  Lanes y;
  for (std::size_t k = 0; k < n; ++k) {
    osc.process(wave, w, y);
    out[k] = y[0];
  }
  return out;
}

TEST(PolyOscillator, NewSeedsTheProfilesOfD1F70001) {
  const PolyOscillator osc;
  EXPECT_FLOAT_EQ(osc.profile[0].h2, 0.00457195193f);
  EXPECT_FLOAT_EQ(osc.profile[0].h3, 0.0191458315f);
  EXPECT_FLOAT_EQ(osc.profile[0].h5, -0.00463245576f);
  EXPECT_EQ(osc.profile[0].dc, 0.002f);
  EXPECT_FLOAT_EQ(osc.profile[3].h2, -0.00270557636f);
  EXPECT_FLOAT_EQ(osc.profile[3].h3, 0.0212808158f);
  EXPECT_FLOAT_EQ(osc.profile[3].h5, -0.00732813263f);
  EXPECT_EQ(osc.profile[3].dc, -0.002f);
  for (std::size_t n = 0; n < LANES; ++n) {
    EXPECT_EQ(osc.phase[n], 0.0f);
    EXPECT_EQ(osc.drift_rng[n].state, 0xD1F70001u + n);
    EXPECT_EQ(osc.drift_rng[n].step, 0.005f);
    // Frequency-0 coefficients: the polynomial at s = 0 is dc + h2, its slope 1 + 3 h3 + 5 h5.
    EXPECT_EQ(osc.sine_c0[n], osc.profile[n].dc + osc.profile[n].h2);
    EXPECT_EQ(osc.sine_c5[n], 16.0f * osc.profile[n].h5);
  }
}

TEST(PolyOscillator, EvenSeedIsForcedOdd) {
  PolyOscillator a, b;
  a.set_drift_seed(0xD1F70000u);
  b.set_drift_seed(0xD1F70001u);
  for (std::size_t n = 0; n < LANES; ++n) {
    EXPECT_EQ(a.profile[n].h2, b.profile[n].h2);
    EXPECT_EQ(a.profile[n].h5, b.profile[n].h5);
    EXPECT_EQ(a.drift_rng[n].state, b.drift_rng[n].state);
    EXPECT_EQ(a.sine_c3[n], b.sine_c3[n]);
  }
  // A reseed keeps phases.
  a.phase[2] = 0.3f;
  a.set_drift_seed(7);
  EXPECT_EQ(a.phase[2], 0.3f);
  EXPECT_NE(a.profile[0].h3, b.profile[0].h3);
}

// Points of the band-limited waves, one case per lane.
TEST(PolyOscillator, PointValues) {
  struct Case {
    Wave wave;
    float phase, inc, width, expected, tolerance;
  };
  const Case cases[] = {
      {Wave::Saw, 0.0f, 0.0f, 0.5f, 0.0f, 0.0f},         // midpoint of the step, also without increment
      {Wave::Saw, 0.0f, 0.01f, 0.5f, 0.0f, 0.0f},
      {Wave::Saw, 0.25f, 0.01f, 0.5f, -0.5f, 0.0f},       // 25 samples from the wrap: no correction
      {Wave::Triangle, 0.25f, 0.001f, 0.5f, 0.0f, 0.0f},
      {Wave::Triangle, 0.0f, 0.01f, 0.5f, -0.981333f, 1e-6f},
      {Wave::Triangle, 0.5f, 0.01f, 0.5f, 0.981333f, 1e-6f},
      {Wave::Pulse, 0.25f, 0.01f, 0.5f, 1.0f, 0.0f},
      {Wave::Pulse, 0.75f, 0.01f, 0.5f, -1.0f, 0.0f},
      {Wave::Pulse, 0.0f, 0.01f, 0.5f, 0.0f, 0.0f},
      {Wave::Pulse, 0.5f, 0.01f, 0.5f, 0.0f, 0.0f},
      {Wave::Pulse, 0.5f, 0.01f, 0.25f, -0.5f, 0.0f},    // mean-free: -2w between the edges
      {Wave::Sine, 0.25f, 0.01f, 0.5f, 1.0f, 2e-7f},
      {Wave::Sine, 0.0f, 0.01f, 0.5f, 0.0f, 0.0f},
      {Wave::Sine, 0.75f, 0.01f, 0.5f, -1.0f, 2e-7f},
  };
  for (const Case& c : cases) {
    PolyOscillator osc;
    for (std::size_t n = 0; n < LANES; ++n) osc.set_pure_sine(n);
    // Lane 5 takes the case; the others run elsewhere, so a lane mix-up shows.
    for (std::size_t n = 0; n < LANES; ++n) {
      osc.phase[n] = 0.1f * float(n);
      osc.inc[n] = 0.003f;
    }
    osc.phase[5] = c.phase;
    osc.inc[5] = c.inc;
    Lanes width = splat(0.3f), out{};
    width[5] = c.width;
    osc.process(c.wave, width, out);
    EXPECT_NEAR(out[5], c.expected, c.tolerance) << int(c.wave) << " at " << c.phase;
  }
}

TEST(PolyOscillator, ResidualEnds) {
  EXPECT_EQ(scalar::step_residual(0.0f), 1.0f);
  EXPECT_NEAR(scalar::step_residual(1.0f), 1.0f / 12.0f, 1e-7f);
  EXPECT_EQ(scalar::step_residual(2.0f), 0.0f);
  EXPECT_NEAR(scalar::ramp_residual(0.0f), 7.0f / 30.0f, 1e-7f);
  EXPECT_NEAR(scalar::ramp_residual(1.0f), 1.0f / 120.0f, 1e-7f);
  EXPECT_EQ(scalar::ramp_residual(2.0f), 0.0f);
  // Both pieces meet at 1 (no jump in the correction).
  EXPECT_NEAR(scalar::step_residual(std::nextafter(1.0f, 0.0f)), scalar::step_residual(1.0f), 1e-6f);
  EXPECT_NEAR(scalar::ramp_residual(std::nextafter(1.0f, 0.0f)), scalar::ramp_residual(1.0f), 1e-6f);
}

TEST(PolyOscillator, AdvanceWrapsOnce) {
  PolyOscillator osc;
  osc.phase = splat(0.999f);
  osc.inc = splat(0.002f);
  Lanes out;
  osc.process(Wave::Saw, splat(0.5f), out);
  for (float p : osc.phase) EXPECT_NEAR(p, 0.001f, 1e-6f);
  // A NaN increment gives finite distances (the value itself follows the NaN phase).
  PolyOscillator nan_inc;
  nan_inc.inc = splat(0.0f);
  nan_inc.inc[1] = std::nanf("");
  nan_inc.process(Wave::Triangle, splat(0.5f), out);
  EXPECT_EQ(out[0], -1.0f + 8.0f * 0.0f);
}

TEST(PolyOscillator, SinePitchRefreshesTheCoefficients) {
  PolyOscillator osc;
  const SineProfile& pr = osc.profile[2];
  osc.set_sine_pitch(2, 110.0f);  // stored strength
  EXPECT_EQ(osc.sine_c2[2], -2.0f * pr.h2);
  EXPECT_EQ(osc.sine_c3[2], -4.0f * pr.h3 - 20.0f * pr.h5);
  osc.set_sine_pitch(2, 5000.0f);  // fifth gone, third fully there
  const float g = 1.0f + 0.06f * std::log2(5000.0f / 110.0f);
  EXPECT_EQ(osc.sine_c5[2], 0.0f);
  EXPECT_FLOAT_EQ(osc.sine_c3[2], -4.0f * pr.h3 * g);
  EXPECT_FLOAT_EQ(osc.sine_c2[2], -2.0f * pr.h2 * g * 1.0f);
  osc.set_sine_pitch(2, 9000.0f);  // 2 f = 18 kHz: half faded
  EXPECT_FLOAT_EQ(osc.sine_c2[2], -2.0f * pr.h2 * (1.0f + 0.06f * std::log2(9000.0f / 110.0f)) * 0.5f);
  osc.set_sine_pitch(2, 12000.0f);  // strength capped at 1.4
  EXPECT_FLOAT_EQ(osc.sine_c1[2], 1.0f + 3.0f * pr.h3 * 1.4f * 0.0f + 5.0f * pr.h5 * 1.4f * 0.0f);
  osc.set_sine_pitch(2, 1.05f);  // and at 0.6 below
  EXPECT_FLOAT_EQ(osc.sine_c2[2], -2.0f * pr.h2 * 0.6f);
  for (float hz : {0.5f, 1.0f, std::nanf("")}) {  // g = 1 at and below 1 Hz
    osc.set_sine_pitch(2, hz);
    EXPECT_EQ(osc.sine_c2[2], -2.0f * pr.h2) << hz;
  }
  osc.set_pure_sine(2);
  EXPECT_EQ(osc.sine_c1[2], 1.0f);
  EXPECT_EQ(osc.sine_c0[2] + osc.sine_c2[2] + osc.sine_c3[2] + osc.sine_c5[2], 0.0f);
}

TEST(PolyOscillator, ProfiledSineSpectrum) {
  dsp_test::FlushToZero ftz;
  constexpr double rate = 96000.0;
  constexpr std::size_t n = 65536;
  const double bin = rate / double(n);
  const double f0 = 75.0 * bin;  // 109.86 Hz, on a bin so every harmonic is too
  PolyOscillator osc;
  osc.set_sine_pitch(0, float(f0));
  const auto x = render(osc, Wave::Sine, float(75.0 / 65536.0), 0.5f, n);
  const dsp_test::Spectrum s(x, rate);
  EXPECT_NEAR(s.db_near(f0), 0.0, 0.1);
  EXPECT_NEAR(s.db_near(2 * f0), -46.8, 0.1);
  EXPECT_NEAR(s.db_near(3 * f0), -34.4, 0.1);
  EXPECT_NEAR(s.db_near(5 * f0), -46.7, 0.1);
  EXPECT_LT(s.db_near(4 * f0), -90.0);
  EXPECT_NEAR(s.magnitude(0), 0.002, 1e-4);
}

TEST(PolyOscillator, DriftWalk) {
  PolyOscillator osc;
  osc.tick_drift(0.5f);  // first call after seeding: no step
  for (float d : osc.drift) EXPECT_EQ(d, 0.0f);
  osc.tick_drift(0.5f);
  bool moved = false;
  for (float d : osc.drift) {
    EXPECT_LE(std::fabs(d), 0.005f * 0.5f * 0.125f);
    moved = moved || d != 0.0f;
  }
  EXPECT_TRUE(moved);
  EXPECT_EQ(osc.drift_rng[0].state, (0xD1F70001u) * 1664525u + 1013904223u);

  // Zero clears at once and leaves the counter where it was.
  osc.tick_drift(0.5f);
  const std::uint8_t tick = osc.drift_tick;
  osc.tick_drift(0.0f);
  for (float d : osc.drift) EXPECT_EQ(d, 0.0f);
  EXPECT_EQ(osc.drift_tick, tick);

  // A long walk stays within a semitone's eighth.
  for (int k = 0; k < 200000; ++k) osc.tick_drift(1.0f);
  for (std::size_t n = 0; n < LANES; ++n) {
    EXPECT_LE(std::fabs(osc.drift_rng[n].walk), 1.0f);
    EXPECT_LE(std::fabs(osc.drift[n]), 0.125f);
  }
}

// A run of drift ticks against as many single ticks: amounts off, not a number and on;
// runs of no, one, an odd and a long number of calls from either phase of the counter;
// walks near both bounds and lanes with large steps, so the clamps take part.
TEST(PolyOscillator, DriftRunEqualsSingleTicks) {
  struct Case {
    float amount;
    std::uint32_t calls;
    bool odd_start;  // one tick before the run: the counter stands at 1
    bool near_bounds;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (const Case c : {Case{0.5f, 0, false, false}, Case{0.5f, 1, false, false}, Case{0.5f, 1, true, false},
                       Case{1.0f, 2, false, true}, Case{0.3f, 7, true, true}, Case{1.0f, 63, false, true},
                       Case{0.8f, 500, true, true}, Case{0.0f, 9, true, false}, Case{-1.0f, 4, false, false},
                       Case{nan, 3, true, false}}) {
    SCOPED_TRACE(testing::Message() << "amount " << c.amount << ", " << c.calls << " calls, odd start "
                                    << c.odd_start);
    PolyOscillator run;
    run.set_drift_seed(0x5EED1234u);
    if (c.near_bounds)
      for (std::size_t n = 0; n < LANES; ++n) {
        run.drift_rng[n].walk = n % 2 ? 0.9995f : -0.9981f;
        run.drift_rng[n].step = n < 4 ? 0.005f : 0.25f * float(n);
      }
    if (c.odd_start) run.tick_drift(0.7f);
    run.drift[3] = 0.01f;  // a value from before the run, kept where the walk does not step
    PolyOscillator single = run;
    run.tick_drift_run(c.amount, c.calls);
    for (std::uint32_t k = 0; k < c.calls; ++k) single.tick_drift(c.amount);
    EXPECT_EQ(run.drift_tick, single.drift_tick);
    for (std::size_t n = 0; n < LANES; ++n) {
      EXPECT_EQ(run.drift_rng[n].state, single.drift_rng[n].state) << n;
      EXPECT_EQ(std::bit_cast<std::uint32_t>(run.drift_rng[n].walk), std::bit_cast<std::uint32_t>(single.drift_rng[n].walk))
          << n;
      EXPECT_EQ(std::bit_cast<std::uint32_t>(run.drift[n]), std::bit_cast<std::uint32_t>(single.drift[n])) << n;
    }
  }
}

TEST(PolyOscillator, FadeTowardTheFundamental) {
  PolyOscillator osc;
  for (std::size_t n = 0; n < LANES; ++n) osc.phase[n] = 0.11f * float(n) + 0.02f;
  osc.inc = splat(0.0123f);
  const Lanes width = splat(0.3f);
  for (Wave wave : WAVES) {
    PolyOscillator o = osc;
    Lanes out;
    o.process(wave, width, out);
    const Lanes before = out;
    o.fade(wave, width, {splat(0.0f), splat(1.0f)}, out);
    EXPECT_TRUE(same_bits(out, before)) << int(wave);
    o.fade(wave, width, {splat(1.0f), splat(0.5f)}, out);
    for (std::size_t n = 0; n < LANES; ++n) {
      const double r = osc.phase[n], tau = 2.0 * std::numbers::pi;
      double f = 0.0;
      if (wave == Wave::Sine) f = 2.0 * before[n];  // unchanged whatever the amounts
      if (wave == Wave::Triangle) f = -8.0 / (std::numbers::pi * std::numbers::pi) * std::cos(tau * r);
      if (wave == Wave::Saw) f = -2.0 / std::numbers::pi * std::sin(tau * r);
      if (wave == Wave::Pulse) f = 4.0 / std::numbers::pi * std::sin(std::numbers::pi * 0.3) * std::cos(tau * (r - 0.15));
      EXPECT_NEAR(out[n], 0.5 * f, 3e-6) << int(wave) << " lane " << n;
    }
  }
}

// Worst component off the harmonics, 0-20 kHz at 96 kHz, fundamental on a bin so the
// window leaks nothing; the pitch from the spectrum peak.
TEST(PolyOscillator, AliasingAndPitch) {
  dsp_test::FlushToZero ftz;
  constexpr double rate = 96000.0;
  constexpr std::size_t n = 65536;
  struct Case {
    Wave wave;
    double limit_db;
  };
  for (const Case c : {Case{Wave::Saw, -70.0}, Case{Wave::Pulse, -70.0}, Case{Wave::Triangle, -100.0}}) {
    for (double target : {1000.0, 5000.0, 10000.0}) {
      const double bins = std::round(target / (rate / double(n)));
      const float inc = float(bins / double(n));
      const double f0 = double(inc) * rate;
      PolyOscillator osc;
      const auto x = render(osc, c.wave, inc, 0.37f, n);
      ASSERT_TRUE(dsp_test::all_finite(x));
      const dsp_test::Spectrum s(x, rate);
      EXPECT_LE(s.worst_non_harmonic_db(f0, 0.0, 20000.0), c.limit_db) << int(c.wave) << " at " << f0;
      EXPECT_LT(std::fabs(dsp_test::cents(s.peak_hz(f0 * 0.9, f0 * 1.1), f0)), 0.01) << int(c.wave);
    }
  }
}

// A different state in every lane; the eight-lane code gives the twin's bits.
TEST(PolyOscillator, ProcessAndFadeEqualTheScalarTwin) {
  PolyOscillator osc;
  std::uint32_t s = 12345;
  const auto next = [&s] {
    s = s * 1664525u + 1013904223u;
    return float(s >> 8) * 0x1p-24f;
  };
  for (std::size_t n = 0; n < LANES; ++n) {
    osc.phase[n] = next();
    osc.inc[n] = 0.001f + 0.3f * next() * next();
    osc.set_sine_pitch(n, 20.0f + 15000.0f * next());
  }
  osc.inc[3] = 0.0f;
  Lanes width, mix, gain;
  for (std::size_t n = 0; n < LANES; ++n) {
    width[n] = 0.05f + 0.9f * next();
    mix[n] = next();
    gain[n] = 2.0f * next();
  }
  for (Wave wave : WAVES) {
    PolyOscillator fast = osc, twin = osc;
    for (int k = 0; k < 3000; ++k) {
      Lanes a, b;
      fast.process(wave, width, a);
      scalar::process(twin, wave, width, b);
      fast.fade(wave, width, {mix, gain}, a);
      scalar::fade(twin, wave, width, {mix, gain}, b);
      ASSERT_TRUE(same_bits(a, b)) << int(wave) << " step " << k;
      ASSERT_TRUE(same_bits(fast.phase, twin.phase));
    }
  }
}

}  // namespace
