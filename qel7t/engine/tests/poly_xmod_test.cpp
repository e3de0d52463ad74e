#include <qel7t-engine/qel_dsp/poly.h>
#include <tarsen-dsp/simd_isa.h>

#include <dsp_test/ftz.h>
#include <dsp_test/isa.h>
#include <dsp_test/signal.h>
#include <dsp_test/spectrum.h>
#include <gtest/gtest.h>

#include "block_match.h"
#include "lanes_fixture.h"

#include <bit>
#include <cmath>
#include <numbers>
#include <span>
#include <vector>

namespace {

using namespace qel7t_engine::qel_dsp::poly;

using lanes_fixture::same_bits;
using lanes_fixture::splat;
using lanes_fixture::WAVES;

struct Rand {
  std::uint32_t s;
  float next() {
    s = s * 1664525u + 1013904223u;
    return float(s >> 8) * 0x1p-24f;
  }
};

// Two oscillators with a different state in every lane, wraps within a few samples.
struct Pair {
  PolyOscillator o1, o2;
  Lanes width1, width2, depth;
  explicit Pair(std::uint32_t seed) {
    Rand r{seed};
    for (std::size_t n = 0; n < LANES; ++n) {
      o1.phase[n] = r.next();
      o2.phase[n] = r.next();
      o1.inc[n] = 0.002f + 0.2f * r.next() * r.next();
      o2.inc[n] = 0.002f + 0.2f * r.next() * r.next();
      o1.set_sine_pitch(n, 5000.0f * r.next());
      o2.set_sine_pitch(n, 5000.0f * r.next());
      width1[n] = 0.05f + 0.9f * r.next();
      width2[n] = 0.05f + 0.9f * r.next();
      depth[n] = 2.0f * r.next();
    }
    o2.inc[6] = 0.0f;  // a master that never wraps
    o1.inc[7] = 0.3f;  // a fast carrier
    depth[5] = 4.0f;
  }
};

TEST(PolyCrossMod, SyncEqualsTheScalarTwin) {
  for (Wave w1 : WAVES)
    for (Wave w2 : WAVES) {
      Pair fast(77), twin(77);
      for (int k = 0; k < 1500; ++k) {
        Lanes a1, a2, b1, b2;
        fast.o1.process_sync(fast.o2, w1, w2, fast.width1, fast.width2, a1, a2);
        scalar::process_sync(twin.o1, twin.o2, w1, w2, twin.width1, twin.width2, b1, b2);
        ASSERT_TRUE(same_bits(a1, b1) && same_bits(a2, b2)) << int(w1) << "/" << int(w2) << " step " << k;
        ASSERT_TRUE(same_bits(fast.o1.phase, twin.o1.phase) && same_bits(fast.o1.blep_3, twin.o1.blep_3));
      }
      for (float y : fast.o1.phase) EXPECT_TRUE(y >= 0.0f && y < 1.0f);
    }
}

TEST(PolyCrossMod, PmEqualsTheScalarTwinInBothForms) {
  for (Wave w1 : WAVES)
    for (Wave w2 : WAVES) {
      Pair lanes(91), one(91), twin(91);
      const Lanes same = splat(0.7f);
      Pair twin_one(91);
      for (int k = 0; k < 1500; ++k) {
        Lanes a1, a2, b1, b2, c1, c2, d1, d2;
        lanes.o1.process_pm(lanes.o2, lanes.depth, w1, w2, lanes.width1, lanes.width2, a1, a2);
        scalar::process_pm(twin.o1, twin.o2, twin.depth, w1, w2, twin.width1, twin.width2, b1, b2);
        ASSERT_TRUE(same_bits(a1, b1) && same_bits(a2, b2)) << int(w1) << "/" << int(w2) << " step " << k;
        one.o1.process_pm(one.o2, 0.7f, w1, w2, one.width1, one.width2, c1, c2);
        scalar::process_pm(twin_one.o1, twin_one.o2, same, w1, w2, twin_one.width1, twin_one.width2, d1, d2);
        ASSERT_TRUE(same_bits(c1, d1) && same_bits(c2, d2)) << int(w1) << "/" << int(w2) << " step " << k;
        ASSERT_TRUE(std::all_of(a1.begin(), a1.end(), [](float y) { return std::isfinite(y); }));
      }
    }
}

// A master that never wraps: the slave runs free, one sample late, and the delayed
// residuals rebuild what `process` gives (a Triangle gets no corner corrections).
TEST(PolyCrossMod, SyncWithoutMasterWrapIsProcessOneSampleLate) {
  for (Wave wave : {Wave::Saw, Wave::Pulse, Wave::Triangle}) {
    // Phases, increments and widths on a binary grid: both routines then see exactly
    // the same phases, and only the residuals' own rounding remains.
    Pair sync(5);
    for (std::size_t n = 0; n < LANES; ++n) {
      sync.o1.phase[n] = std::round(sync.o1.phase[n] * 65536.0f) / 65536.0f;
      sync.o1.inc[n] = float(7 + 29 * n) / 4096.0f;
      sync.width1[n] = std::round(sync.width1[n] * 256.0f) / 256.0f;
    }
    sync.o2.inc = splat(0.0f);
    sync.o2.phase = splat(0.3f);
    PolyOscillator plain = sync.o1;
    std::vector<Lanes> expected;
    for (int k = 0; k < 400; ++k) {
      Lanes out1, out2, ref;
      const Lanes raw_phase = plain.phase;
      plain.process(wave, sync.width1, ref);
      if (wave == Wave::Triangle)
        for (std::size_t n = 0; n < LANES; ++n) ref[n] = 1.0f - 4.0f * std::fabs(raw_phase[n] - 0.5f);
      expected.push_back(ref);
      sync.o1.process_sync(sync.o2, wave, Wave::Saw, sync.width1, sync.width2, out1, out2);
      if (k < 2) continue;
      for (std::size_t n = 0; n < LANES; ++n) {
        ASSERT_NEAR(out1[n], expected[std::size_t(k) - 1][n], 1e-6f) << int(wave) << " lane " << n << " step " << k;
        EXPECT_EQ(out2[n], 2.0f * 0.3f - 1.0f);
      }
    }
  }
}

TEST(PolyCrossMod, SyncStartsWithoutDelay) {
  PolyOscillator o1, o2;
  o1.phase = splat(0.3f);
  o1.inc = splat(0.001f);
  o2.phase = splat(0.6f);
  o2.inc = splat(0.001f);
  Lanes out1, out2;
  o1.process_sync(o2, Wave::Saw, Wave::Triangle, splat(0.5f), splat(0.5f), out1, out2);
  EXPECT_FLOAT_EQ(out1[0], 2.0f * 0.3f - 1.0f);  // the current raw value
  EXPECT_FLOAT_EQ(out2[0], 1.0f - 4.0f * 0.1f);
  EXPECT_EQ(o1.primed[0], 1.0f);
  o1.process_sync(o2, Wave::Saw, Wave::Triangle, splat(0.5f), splat(0.5f), out1, out2);
  EXPECT_FLOAT_EQ(out1[0], 2.0f * 0.3f - 1.0f);  // the same value again, held
  EXPECT_FLOAT_EQ(out2[0], 1.0f - 4.0f * 0.1f);
}

TEST(PolyCrossMod, SyncRestartsTheSlaveAtTheMastersWrap) {
  PolyOscillator o1, o2;
  o1.phase = splat(0.4f);
  o1.inc = splat(0.01f);
  // Lane 0: the wrap falls exactly on the next sample (w = 1): the slave restarts at 0.
  o2.phase[0] = 0.75f;
  o2.inc[0] = 0.25f;
  // Lane 1: just after this sample (w near 0): the slave has almost a whole step since.
  o2.phase[1] = 0.9999999f;
  o2.inc[1] = 0.25f;
  // Lane 2: halfway.
  o2.phase[2] = 0.875f;
  o2.inc[2] = 0.25f;
  Lanes out1, out2;
  o1.process_sync(o2, Wave::Saw, Wave::Saw, splat(0.5f), splat(0.5f), out1, out2);
  EXPECT_EQ(o1.phase[0], 0.0f);
  EXPECT_NEAR(o1.phase[1], 0.01f, 1e-8f);
  EXPECT_NEAR(o1.phase[2], 0.005f, 1e-8f);
  EXPECT_NEAR(o1.phase[3], 0.41f, 1e-7f);  // no wrap
}

// Hard sync spectrum: every peak on a harmonic of the master.
TEST(PolyCrossMod, SyncedSawSpectrum) {
  dsp_test::FlushToZero ftz;
  constexpr double rate = 96000.0;
  constexpr std::size_t n = 96000;  // 1 Hz bins
  PolyOscillator o1, o2;
  o1.inc = splat(float(1000.0 / rate));
  o2.inc = splat(float(220.0 / rate));
  std::vector<float> x(n);
  Lanes out1, out2;
  for (std::size_t k = 0; k < n; ++k) {
    o1.process_sync(o2, Wave::Saw, Wave::Sine, splat(0.5f), splat(0.5f), out1, out2);
    x[k] = out1[0];
  }
  ASSERT_TRUE(dsp_test::all_finite(x));
  const dsp_test::Spectrum s(x, rate);
  EXPECT_NEAR(s.peak_hz(100.0, 20000.0) / 220.0, std::round(s.peak_hz(100.0, 20000.0) / 220.0), 0.001);
  // Regression baseline of the alias floor (measured -74.9 dB).
  EXPECT_LE(s.worst_non_harmonic_db(220.0, 0.0, 20000.0), -73.0);
}

// Hard sync at unison is the plain wave: the master's wrap and the slave's own fall in
// the same interval, and the one step between them must be corrected once. So with the
// slave an octave above, where every other wrap of its own meets the master's. Keys 72,
// 84 and 96 at each oversampled rate the engine runs at 44.1 and 48 kHz; lanes 6 and 7
// hold a slave an ulp faster and an ulp slower. The plain waves' alias floors lie at -77
// dB and below; a step counted twice or missed raised it to -37.
TEST(PolyCrossMod, SyncAtUnisonIsThePlainWave) {
  dsp_test::FlushToZero ftz;
  constexpr std::size_t n = 16384, skip = 2000;
  for (double rate : {88200.0, 96000.0, 352800.0, 384000.0})
    for (float ratio : {1.0f, 2.0f})
      for (Wave w1 : {Wave::Saw, Wave::Pulse}) {
        PolyOscillator o1, o2;
        for (std::size_t lane = 0; lane < LANES; ++lane) {
          const double hz = 440.0 * std::exp2(double(3 + 12 * (lane % 3)) / 12.0);
          o2.inc[lane] = float(hz / rate);
          o1.inc[lane] = ratio * o2.inc[lane];
          o1.phase[lane] = 0.1f * float(lane);
        }
        o1.inc[6] = std::nextafter(o1.inc[6], 1.0f);
        o1.inc[7] = std::nextafter(o1.inc[7], 0.0f);
        const Lanes width = splat(0.3f);
        std::vector<std::vector<float>> x(LANES, std::vector<float>(n));
        for (std::size_t k = 0; k < skip + n; ++k) {
          Lanes out1, out2;
          o1.process_sync(o2, w1, Wave::Saw, width, width, out1, out2);
          if (k >= skip)
            for (std::size_t lane = 0; lane < LANES; ++lane) x[lane][k - skip] = out1[lane];
        }
        for (std::size_t lane : {0, 1, 2, 6, 7}) {
          const double f0 = double(ratio * o2.inc[lane]) * rate;
          EXPECT_LE(dsp_test::Spectrum(x[lane], rate).worst_non_harmonic_db(f0, 20.0, 20000.0), -75.0)
              << rate << " Hz, ratio " << ratio << ", wave " << int(w1) << ", lane " << lane;
        }
      }
}

// Away from unison the mend changes nothing: a slave 19 semitones above its master, and
// the random lanes of `Pair`, give the bits they always gave (FNV-1a of every output).
TEST(PolyCrossMod, SyncAwayFromUnisonKeepsItsBits) {
  const auto hash_of = [](Pair& pair, Wave w1, Wave w2) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (int k = 0; k < 4000; ++k) {
      Lanes out1, out2;
      pair.o1.process_sync(pair.o2, w1, w2, pair.width1, pair.width2, out1, out2);
      for (const Lanes* out : {&out1, &out2})
        for (float y : *out) h = (h ^ std::bit_cast<std::uint32_t>(y)) * 0x100000001b3ull;
    }
    return h;
  };
  std::uint64_t fifths = 0, random = 0;
  for (Wave w1 : WAVES)
    for (Wave w2 : WAVES) {
      Pair pair(7);
      for (std::size_t lane = 0; lane < LANES; ++lane) {
        pair.o2.inc[lane] = float(440.0 * std::exp2(double(int(lane) * 5 - 21) / 12.0) / 96000.0);
        pair.o1.inc[lane] = pair.o2.inc[lane] * float(std::exp2(19.0 / 12.0));
      }
      fifths = fifths * 31 + hash_of(pair, w1, w2);
      Pair lanes(99);
      random = random * 31 + hash_of(lanes, w1, w2);
    }
  EXPECT_EQ(fifths, 0x149e6ba21a0d38ccull);
  EXPECT_EQ(random, 0x2edf40a5218c96b0ull);
}

// Sine on Sine at depth 0.25 (a peak deviation of pi/2): sidebands |J_k(pi/2)|.
TEST(PolyCrossMod, PmSidebandsFollowBessel) {
  dsp_test::FlushToZero ftz;
  constexpr double rate = 192000.0;
  constexpr std::size_t n = 192000;
  PolyOscillator o1, o2;
  o1.inc = splat(float(1000.0 / rate));
  o2.inc = splat(float(100.0 / rate));
  std::vector<float> x(n);
  Lanes out1, out2;
  for (std::size_t k = 0; k < n; ++k) {
    o1.process_pm(o2, 0.25f, Wave::Sine, Wave::Sine, splat(0.5f), splat(0.5f), out1, out2);
    x[k] = out1[3];
  }
  const dsp_test::Spectrum s(x, rate);
  const double bessel[] = {0.4720, 0.5668, 0.2497, 0.0690, 0.0140};
  for (int k = 0; k <= 4; ++k) {
    EXPECT_NEAR(s.magnitude(std::size_t(1000 + 100 * k)), bessel[k], 0.002) << "upper " << k;
    EXPECT_NEAR(s.magnitude(std::size_t(1000 - 100 * k)), bessel[k], 0.002) << "lower " << k;
  }
}

// Depth 0 and a carrier no faster than 0.25: `process` bit for bit (pure Sines).
TEST(PolyCrossMod, PmAtDepthZeroIsProcess) {
  for (Wave w1 : WAVES)
    for (Wave w2 : WAVES) {
      Pair pm(31);
      pm.o1.inc[7] = 0.25f;
      for (std::size_t n = 0; n < LANES; ++n) {
        pm.o1.set_pure_sine(n);
        pm.o2.set_pure_sine(n);
      }
      PolyOscillator p1 = pm.o1, p2 = pm.o2;
      for (int k = 0; k < 1000; ++k) {
        Lanes a1, a2, b1, b2;
        if (k % 2 == 0) pm.o1.process_pm(pm.o2, 0.0f, w1, w2, pm.width1, pm.width2, a1, a2);
        else pm.o1.process_pm(pm.o2, splat(0.0f), w1, w2, pm.width1, pm.width2, a1, a2);
        p1.process(w1, pm.width1, b1);
        p2.process(w2, pm.width2, b2);
        ASSERT_TRUE(same_bits(a1, b1) && same_bits(a2, b2)) << int(w1) << "/" << int(w2) << " step " << k;
      }
    }
}

// The phase the carrier was read at, rebuilt after the call, also beyond the speed limit.
TEST(PolyCrossMod, PmPhaseIsThePhaseUsed) {
  for (Wave w2 : WAVES) {
    Pair pm(17);
    pm.depth[1] = 0.25f;
    pm.o1.inc = splat(0.0f);  // the carrier's output is then its value at the phase used
    for (int k = 0; k < 300; ++k) {
      const PolyOscillator before1 = pm.o1, before2 = pm.o2;
      Lanes out1, out2;
      pm.o1.process_pm(pm.o2, pm.depth, Wave::Saw, w2, pm.width1, pm.width2, out1, out2);
      const PmPhase phase(pm.o1, pm.o2, w2, pm.width2, pm.depth);
      for (std::size_t n = 0; n < LANES; ++n) {
        const float p2 = before2.phase[n], w = pm.width2[n];
        float m = 0.0f;
        if (w2 == Wave::Sine) m = scalar::sine(p2);
        if (w2 == Wave::Triangle) m = out2[n];
        if (w2 == Wave::Saw) m = 2.0f * p2 - 1.0f;
        if (w2 == Wave::Pulse) m = (w <= p2 ? -1.0f : 1.0f) - (2.0f * w - 1.0f);
        const float used = before1.phase[n] + pm.depth[n] * m;
        const float q = used - std::floor(used);
        const float got = phase(n);
        // Phases near 0 and 1 are the same point. Rebuilding the modulator's phase costs
        // an ulp of 1, scaled by the depth and the modulator's steepest slope.
        const float diff = std::fabs(got - q);
        EXPECT_LT(std::min(diff, 1.0f - diff), 1e-6f + 1.2e-7f * 6.3f * pm.depth[n])
            << int(w2) << " lane " << n << " step " << k;
      }
    }
  }
}

// A Pulse modulator jumps the carrier's phase by half a cycle at each edge: the edge pass
// band-limits those jumps, far below what the uncorrected phase gives.
TEST(PolyCrossMod, PmModulatorEdgesAreBandLimited) {
  dsp_test::FlushToZero ftz;
  constexpr double rate = 192000.0;
  constexpr std::size_t n = 192000;
  PolyOscillator o1, o2;
  o1.inc = splat(float(990.0 / rate));
  o2.inc = splat(float(110.0 / rate));  // 192 kHz is no multiple of 110 Hz: aliases show
  std::vector<float> x(n), naive(n);
  Lanes out1, out2;
  for (std::size_t k = 0; k < n; ++k) {
    const float p1 = o1.phase[0], p2 = o2.phase[0];
    o1.process_pm(o2, 0.25f, Wave::Sine, Wave::Pulse, splat(0.5f), splat(0.5f), out1, out2);
    x[k] = out1[0];
    naive[k] = float(std::sin(2.0 * std::numbers::pi * (double(p1) + 0.25 * (p2 < 0.5f ? 1.0 : -1.0))));
  }
  // The sidebands lie on even harmonics of 110 Hz; 110 Hz itself is empty.
  const double corrected = dsp_test::db(dsp_test::Spectrum(x, rate).worst_non_harmonic(110.0, 0.0, 20000.0));
  const double uncorrected = dsp_test::db(dsp_test::Spectrum(naive, rate).worst_non_harmonic(110.0, 0.0, 20000.0));
  EXPECT_LT(uncorrected, -70.0 + 20.0);  // measured -61.8 dB
  EXPECT_LT(corrected, -120.0);          // measured -135.2 dB
}

}  // namespace

namespace {

using tarsen_dsp::simd::Isa;

// Every routine over AVX2 groups of eight gives the bits of the SSE groups of four.
TEST(PolyInstructionSets, Avx2EqualsSse) {
  dsp_test::IsaGuard guard(Isa::Avx2);
  if (!guard.ok()) GTEST_SKIP() << "no AVX2 here";
  const auto run = [&guard](Isa isa, Wave w1, Wave w2, int routine) {
    guard.force(isa);
    Pair pair(123 + std::uint32_t(routine));
    std::vector<float> trace;
    for (int k = 0; k < 700; ++k) {
      Lanes a, b;
      switch (routine) {
        case 0:
          pair.o1.process(w1, pair.width1, a);
          pair.o1.fade(w1, pair.width1, {pair.depth, pair.width2}, a);
          b = pair.o1.phase;
          break;
        case 1: pair.o1.process_sync(pair.o2, w1, w2, pair.width1, pair.width2, a, b); break;
        case 2: pair.o1.process_pm(pair.o2, pair.depth, w1, w2, pair.width1, pair.width2, a, b); break;
        default: pair.o1.process_pm(pair.o2, 1.3f, w1, w2, pair.width1, pair.width2, a, b); break;
      }
      trace.insert(trace.end(), a.begin(), a.end());
      trace.insert(trace.end(), b.begin(), b.end());
    }
    return trace;
  };
  for (int routine = 0; routine < 4; ++routine)
    for (Wave w1 : WAVES)
      for (Wave w2 : WAVES) {
        const auto sse = run(Isa::Sse, w1, w2, routine);
        const auto avx2 = run(Isa::Avx2, w1, w2, routine);
        ASSERT_TRUE(block_match::same_frames(sse, avx2, 16))
            << "routine " << routine << " waves " << int(w1) << "/" << int(w2);
      }
}

}  // namespace
