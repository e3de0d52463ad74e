/*
 * Checks the ring modulators, the sub-oscillator and the noise source in two ways. The eight-lane
 * code is run beside its one-lane scalar twin from equal starting state, and outputs are compared
 * bit for bit; phases, generators and filter states must also end equal, since a drift there would
 * only be heard later. Other tests measure the sound itself: exact figures, symmetry, pitch, level
 * and spectral slope. Inputs come from fixed seeds, so a failure repeats on the next run.
 */
#include <qel7t-engine/qel_dsp/poly.h>
#include <qel7t-engine/qel_dsp/sources.h>
#include <tarsen-dsp/simd_isa.h>

#include <dsp_test/ftz.h>
#include <dsp_test/isa.h>
#include <dsp_test/signal.h>
#include <dsp_test/spectrum.h>
#include <gtest/gtest.h>

#include "lanes_fixture.h"

#include <cmath>
#include <algorithm>
#include <cstring>
#include <vector>

namespace {

namespace simd = tarsen_dsp::simd;
using namespace qel7t_engine::qel_dsp;
using poly::Lanes;

using lanes_fixture::splat;

// Stricter than ==: +0 and -0 differ here, and a NaN equals itself if its bits match.
bool same(float a, float b) { return std::memcmp(&a, &b, 4) == 0; }

// Eight lanes of different values in [lo, hi), a new draw per call.
struct Draws {
  // Every Draws starts from this seed, so each test sees the same sequence whatever ran before it.
  std::uint64_t s = 99;
  Lanes next(float lo, float hi) {
    Lanes l;
    for (auto& v : l) {
      s = s * 6364136223846793005ull + 1442695040888963407ull;
      // The shift keeps the top 53 bits, which a double holds exactly; the low bits of such a
      // generator repeat after short periods.
      v = lo + (hi - lo) * float(double(s >> 11) * 0x1.0p-53);
    }
    return l;
  }
};

TEST(Ring, DiodeRingFigures) {
  EXPECT_NEAR(ring::scalar::ring1(1.0f, 1.0f), 0.622546f, 2e-6f);
  EXPECT_EQ(ring::scalar::diode(0.0f), 0.0f);
  // The curve changes sign: slightly positive for a tiny input, back through zero and negative by
  // 0.1.
  EXPECT_NEAR(ring::scalar::diode(1e-6f), 0.0061f / ring::DIODE_GAIN, 1e-5f);
  EXPECT_LT(ring::scalar::diode(0.1f), 0.0f);
  for (const float a : {0.3f, -0.7f, 1.0f})
    for (const float b : {0.2f, -0.9f, 1.0f}) {
      // Silence on either input must give exactly 0, with no leak of the other one; flipping the
      // sign of one input flips the output.
      EXPECT_EQ(ring::scalar::ring1(a, 0.0f), 0.0f);
      EXPECT_EQ(ring::scalar::ring1(0.0f, b), 0.0f);
      EXPECT_FLOAT_EQ(ring::scalar::ring1(-a, b), -ring::scalar::ring1(a, b));
      EXPECT_FLOAT_EQ(ring::scalar::ring1(a, -b), -ring::scalar::ring1(a, b));
    }
}

TEST(Ring, SquaredSawAndPulseModulators) {
  float p = 0.25f;
  // The phase is passed by reference and moved on by the increment, 0.25 to 0.251, which the next
  // check relies on.
  EXPECT_NEAR(ring::scalar::saw_square(p, 0.001f).m, -0.99912f, 1e-5f);
  EXPECT_FLOAT_EQ(p, 0.251f);
  for (const float w : {0.05f, 0.3f, 0.5f, 0.95f}) {
    float phase = 0.0f;
    double mean = 0.0;
    const std::size_t n = 100000;  // whole periods at inc 0.001
    for (std::size_t i = 0; i < n; ++i) {
      // Taken before the call, which advances the phase; the output belongs to this earlier value.
      const float pb = phase;
      const auto s = ring::scalar::pulse_square(phase, 0.001f, w);
      mean += s.out2;
      // Leaves out samples within three increments of either edge, at the width and at the wrap,
      // where the level is in transition.
      const bool far = std::fabs(pb - w) > 0.003f && pb > 0.003f && pb < 0.997f;
      if (far) {
        EXPECT_FLOAT_EQ(s.m, pb < w ? ring::EDGE : -ring::EDGE) << pb;
      }
    }
    // Whatever the width, out2 averages to zero over whole periods, while m keeps its symmetric
    // +-EDGE levels.
    EXPECT_NEAR(mean / double(n), 0.0, 2e-4) << w;
  }
}

TEST(Ring, FourLaneCodeMatchesScalarTwin) {
  Draws d;
  for (int round = 0; round < 200; ++round) {
    const Lanes a = d.next(-1.2f, 1.2f), b = d.next(-1.2f, 1.2f);
    Lanes r;
    ring::ring1(a, b, r);
    for (std::size_t l = 0; l < 8; ++l) ASSERT_TRUE(same(r[l], ring::scalar::ring1(a[l], b[l])));

    poly::PolyOscillator osc;
    osc.phase = d.next(0.0f, 1.0f);
    osc.inc = d.next(0.0f, 0.5f);
    // One lane stands still, so a zero increment is tried beside moving ones.
    osc.inc[3] = 0.0f;
    const Lanes w = d.next(0.05f, 0.95f);
    for (int wave = 0; wave < 2; ++wave) {
      // A fresh copy for each wave, so both start from the phases that the scalar code reads from
      // osc.
      poly::PolyOscillator o = osc;
      Lanes out2;
      if (wave == 0) ring::ring2_saw(o, a, out2, r);
      else ring::ring2_pulse(o, w, a, out2, r);
      for (std::size_t l = 0; l < 8; ++l) {
        float ph = osc.phase[l];
        const auto s = wave == 0 ? ring::scalar::saw_square(ph, osc.inc[l]) : ring::scalar::pulse_square(ph, osc.inc[l], w[l]);
        ASSERT_TRUE(same(out2[l], s.out2));
        // The factors multiply in this order; regrouping them could change the last bit and fail
        // the comparison.
        ASSERT_TRUE(same(r[l], ring::RING2_GAIN * a[l] * s.m));
        ASSERT_TRUE(same(o.phase[l], ph));
      }
    }
  }
}

// The Ring 2 saw's out2 is the oscillator's own saw, sample for sample.
TEST(Ring, Ring2WavesAreTheOscillatorsOwn) {
  for (const auto wave : {poly::Wave::Saw, poly::Wave::Pulse}) {
    poly::PolyOscillator a, b;
    a.inc = b.inc = splat(0.0137f);
    const Lanes w = splat(0.3f), one = splat(1.0f);
    // 300 samples at 0.0137 are about 4.1 periods, so several edges are crossed.
    for (int i = 0; i < 300; ++i) {
      Lanes ya, yb, r;
      a.process(wave, w, ya);
      if (wave == poly::Wave::Saw) ring::ring2_saw(b, one, yb, r);
      else ring::ring2_pulse(b, w, one, yb, r);
      ASSERT_TRUE(same(ya[2], yb[2])) << i;
    }
  }
}

TEST(Ring, SmoothModulatorStartsAtTanhOfTheInput) {
  ring::Adaa adaa;
  // At 0 there is no earlier sample to work from: the first call gives the plain tanh and sets the
  // flag to 1. The input is driven by 8, so 0.3 becomes tanh(2.4) and -0.02 becomes tanh(-0.16),
  // each scaled by 0.47.
  std::uint8_t ready = 0;
  const Lanes out1 = splat(1.0f);
  Lanes out2 = splat(0.3f);
  out2[5] = -0.02f;
  Lanes r;
  ring::ring2_smooth(adaa, ready, out1, out2, r);
  EXPECT_EQ(ready, 1);
  EXPECT_FLOAT_EQ(r[0], 0.47f * std::tanh(2.4f));
  EXPECT_NEAR(r[5], 0.47f * std::tanh(-0.16f), 1e-6f);
  // A square at oscillator 2's pitch once driven: a slow sine gives +-0.47 plateaus.
  for (int i = 0; i < 1000; ++i) {
    out2 = splat(std::sin(float(i) * 0.01f));
    ring::ring2_smooth(adaa, ready, out1, out2, r);
  }
  // The last input is sin(9.99), about -0.536; driven by 8 it is -4.29, where tanh is almost -1.
  EXPECT_NEAR(r[0], -0.47f, 0.01f);  // sin(10) < -0.5
}

std::vector<float> render_sub(float master_inc, std::size_t n) {
  // The phase starts at 0 and carries over from call to call, so the samples form one continuous
  // wave.
  Lanes phase{}, out;
  const Lanes inc = splat(master_inc);
  std::vector<float> y(n);
  for (std::size_t i = 0; i < n; ++i) {
    sub::process(phase, inc, out);
    y[i] = out[0];
  }
  return y;
}

TEST(Sub, OctaveBelowItsMasterAndSquareAwayFromEdges) {
  const double rate = 96000.0;
  const auto y = render_sub(float(100.0 / rate), 96000);
  // A square of 1920 samples a period: zero crossings at 50 Hz.
  EXPECT_NEAR(dsp_test::zero_crossing_hz(y, rate), 50.0, 0.01);
  for (std::size_t i = 0; i < 1920; ++i) {
    const std::size_t k = i % 960;
    // Only samples more than three away from an edge must be exactly +1 or -1; the half period is
    // 960 samples, high half first.
    if (k > 3 && k < 957) {
      EXPECT_EQ(y[i], i < 960 ? 1.0f : -1.0f) << i;
    }
  }
  // The edges are spread over the samples around them instead of jumping by 2.
  EXPECT_LT(dsp_test::max_step(y), 1.25);
}

TEST(Sub, FourLaneCodeMatchesScalarTwinWithAndWithoutFade) {
  Draws d;
  Lanes phase = d.next(0.0f, 1.0f), phase_f = phase;
  for (int i = 0; i < 500; ++i) {
    Lanes inc = d.next(0.0f, 0.5f);
    inc[1] = 0.0f;
    const sub::Fade fade{d.next(0.0f, 1.0f), d.next(0.0f, 1.0f)};
    // The lane code overwrites the phases, so the scalar twin needs the values from before the
    // call.
    Lanes before = phase, before_f = phase_f, out, out_f;
    sub::process(phase, inc, out);
    sub::process_faded(phase_f, inc, fade, out_f);
    for (std::size_t l = 0; l < 8; ++l) {
      // The tick also advances before[l], so the phase check must come after it.
      ASSERT_TRUE(same(out[l], sub::scalar::tick(before[l], inc[l])));
      ASSERT_TRUE(same(phase[l], before[l]));
      ASSERT_TRUE(same(out_f[l], sub::scalar::tick_faded(before_f[l], inc[l], fade[0][l], fade[1][l])));
      ASSERT_TRUE(same(phase_f[l], before_f[l]));
    }
  }
  // Fully faded it is the 4/pi sine.
  float p = 0.2f;
  // The sine is read at 0.25, half the master's increment past 0.2, which is its peak.
  EXPECT_NEAR(sub::scalar::tick_faded(p, 0.1f, 1.0f, 1.0f), 1.2732395f * std::sin(2.0f * 3.14159265f * 0.25f), 1e-5f);
}

TEST(Noise, FourLaneCodeMatchesScalarTwin) {
  for (const std::uint64_t factor : {2u, 4u, 8u})
    for (const auto colour : {noise::Colour::White, noise::Colour::Pink}) {
      const auto rate = noise::NoiseRate::at(factor);
      std::array<std::uint64_t, 8> rng, rng_t;
      // Each lane gets its own seed, and the OR makes it odd and so never zero. Both sides start
      // alike.
      for (std::size_t l = 0; l < 8; ++l) rng[l] = rng_t[l] = 0x9E3779B97F4A7C15ull * (l + 1) | 1u;
      noise::State st{}, st_t{};
      for (int i = 0; i < 300; ++i) {
        Lanes out;
        noise::process(colour, rate, rng, st, out);
        for (std::size_t l = 0; l < 8; ++l)
          ASSERT_TRUE(same(out[l], noise::scalar::tick(colour, rate, rng_t[l], st_t, l))) << factor << " " << l;
      }
      // Equal generators show that both sides drew equally often, not just that the outputs
      // agreed.
      EXPECT_EQ(rng, rng_t);
      if (colour == noise::Colour::White) {
        // White noise must leave the states past the low-pass ones untouched; only pink uses them.
        for (std::size_t i = noise::LOWPASS_STATES; i < noise::STATES; ++i) EXPECT_EQ(st[i], 0.0f);
      }
    }
}

// The block adder, on each code path, adds level times the scalar ticks, sub-sample by
// sub-sample, and leaves the generators and states where the ticks leave them.
TEST(Noise, BlockAddMatchesScalarTwinOnEveryPath) {
  dsp_test::IsaGuard guard;
  for (const simd::Isa isa : {simd::Isa::Sse, simd::Isa::Avx2}) {
    // A path this CPU can't run is passed over, not failed.
    if (!guard.force(isa)) continue;
    for (const std::uint64_t factor : {2u, 4u, 8u})
      for (const auto colour : {noise::Colour::White, noise::Colour::Pink}) {
        const auto rate = noise::NoiseRate::at(factor);
        std::array<std::uint64_t, 8> rng, rng_t;
        for (std::size_t l = 0; l < 8; ++l) rng[l] = rng_t[l] = 0x9E3779B97F4A7C15ull * (l + 1) | 1u;
        noise::State st{}, st_t{};
        Draws d;
        // The generators and states carry over from one length to the next, so a block must resume
        // where the last one ended.
        for (const std::size_t subs : {64u, 6u, 256u}) {
          std::vector<float> x(8 * subs), x0;
          for (std::size_t k = 0; k < subs; ++k) {
            const Lanes v = d.next(-1.0f, 1.0f);
            std::copy(v.begin(), v.end(), x.begin() + 8 * k);
          }
          // The adder works in place, so the input is kept to work out the expected sum.
          x0 = x;
          noise::add_block(colour, rate, rng, st, 0.3f, x.data(), subs);
          for (std::size_t k = 0; k < subs; ++k)
            for (std::size_t l = 0; l < 8; ++l)
              ASSERT_TRUE(same(x[8 * k + l], x0[8 * k + l] + 0.3f * noise::scalar::tick(colour, rate, rng_t[l], st_t, l)))
                  << int(isa) << " " << factor << " " << k << " " << l;
        }
        EXPECT_EQ(rng, rng_t);
        EXPECT_EQ(std::memcmp(st.data(), st_t.data(), sizeof(st)), 0);
      }
  }
}

std::vector<float> render_noise(noise::Colour colour, std::uint64_t factor, std::size_t n) {
  const auto rate = noise::NoiseRate::at(factor);
  std::array<std::uint64_t, 8> rng;
  // Seeds differ from lane to lane; only lane 4 is recorded below.
  for (std::size_t l = 0; l < 8; ++l) rng[l] = 0xD1B54A32D192ED03ull * (l + 3) | 1u;
  noise::State st{};
  std::vector<float> y(n);
  Lanes out;
  for (std::size_t i = 0; i < n; ++i) {
    noise::process(colour, rate, rng, st, out);
    y[i] = out[4];
  }
  return y;
}

// Mean power per hertz over [lo, hi) (a common scale, for comparisons only).
double density(const dsp_test::Spectrum& s, std::size_t n, double lo, double hi) {
  double sum = 0.0;
  std::size_t count = 0;
  // The bin at hi is left to the next band, so adjoining bands share none. A band must hold at
  // least one bin, or the mean divides by zero.
  for (std::size_t k = s.bin_of(lo); k < s.bin_of(hi); ++k, ++count) sum += s.magnitude(k) * s.magnitude(k);
  return sum / double(count) * double(n) / s.rate();
}

TEST(Noise, WhiteLevelAndPinkSlopeAtEveryFactor) {
  dsp_test::FlushToZero ftz;
  const auto white = render_noise(noise::Colour::White, 2, 1 << 20);
  // 0.5774 is 1/sqrt(3), the rms of uniform noise between -1 and 1.
  EXPECT_NEAR(dsp_test::rms(white), 0.5774, 0.5774 * 0.005);
  EXPECT_LE(dsp_test::peak(white), 2.0);

  std::vector<double> level2;
  for (const std::uint64_t factor : {2u, 4u, 8u}) {
    const std::size_t n = std::size_t(1) << (18 + factor / 2);  // 2.7 s at each rate
    const double rate = 48000.0 * double(factor);
    const auto pink = render_noise(noise::Colour::Pink, factor, n);
    const dsp_test::Spectrum s(pink, rate);
    std::vector<double> level;
    // Bands start at 100, 200, 400 and so on to 12800 Hz; the eighth is cut at 20 kHz.
    for (double lo = 100.0; lo < 20000.0; lo *= 2.0) level.push_back(10.0 * std::log10(density(s, n, lo, std::min(2.0 * lo, 20000.0))));
    // Least-squares slope per octave over the whole octaves.
    const std::size_t m = level.size() - 1;
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (std::size_t i = 0; i < m; ++i) {
      sx += double(i);
      sy += level[i];
      sxx += double(i * i);
      sxy += double(i) * level[i];
    }
    const double slope = (double(m) * sxy - sx * sy) / (double(m) * sxx - sx * sx);
    EXPECT_NEAR(slope, -3.0, 0.7) << "factor " << factor;
    // Factor 2 runs first and becomes the reference: pink noise must keep its level within 1 dB in
    // every band, the cut one included, when the factor changes.
    if (factor == 2) level2 = level;
    else
      for (std::size_t i = 0; i < level.size(); ++i) EXPECT_NEAR(level[i], level2[i], 1.0) << "factor " << factor << " octave " << i;
  }
}

}  // namespace
