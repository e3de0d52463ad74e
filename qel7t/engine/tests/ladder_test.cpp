/*
 * Checks the ladder filter and the fast power of two beside it. A Bank owns the coefficients,
 * ramps and states of eight lanes; process_banks works on them through pointers, reads input
 * interleaved by lane, and leaves the advanced values in the Bank. The matching tests copy the
 * same starting banks and run them together, singly and through the scalar tick, then compare
 * outputs and final states. The listening tests send one signal through run_lane0 and measure
 * gain, settling and oscillation on lane 0.
 */
#include <qel7t-engine/qel_dsp/fast_exp2.h>
#include <qel7t-engine/qel_dsp/ladder.h>
#include <tarsen-dsp/simd_isa.h>

#include <dsp_test/ftz.h>
#include <dsp_test/isa.h>
#include <dsp_test/signal.h>
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

namespace {

namespace simd = tarsen_dsp::simd;
using namespace qel7t_engine::qel_dsp;
using namespace qel7t_engine::qel_dsp::ladder;
using poly::Lanes;

constexpr Response RESPONSES[] = {Response::Lp12, Response::Lp24, Response::Hp12, Response::Hp24,
                                  Response::Bp12, Response::Bp24, Response::Notch};

// A bank's ladder fields, as the render bank holds them.
struct Bank {
  // The steps start at zero, so coefficients hold still unless a test sets a ramp.
  Lanes g, k, drive, g_step{}, k_step{}, drive_step{};
  std::array<Lanes, 4> s{};
  // One factor per filter stage, carried from tick to tick like the states. It starts at 1, the
  // value that silence leaves unchanged.
  std::array<Lanes, 4> lin;

  Bank(float gv, float kv, float dv) {
    g.fill(gv);
    k.fill(kv);
    drive.fill(dv);
    for (auto& l : lin) l.fill(1.0f);
  }
  // The result points into this Bank, so the Bank must neither move nor go away while a block uses
  // it. Take it only after a vector of banks has stopped growing.
  LadderLanes lanes() { return {&g, &k, &drive, &g_step, &k_step, &drive_step, &s, &lin}; }
};

// The tangent sets the one-pole's cutoff exactly at hz despite the sampling, and g / (1 + g)
// solves its feedback within the same sample. For 1000 Hz at 96000 this is 0.0327 / 1.0327, about
// 0.0317. The frequency has to stay below half the rate, where the tangent runs off to infinity.
float cutoff_gain(double hz, double rate) {
  const double g = std::tan(std::numbers::pi * hz / rate);
  return static_cast<float>(g / (1.0 + g));
}

// Lane 0 of a bank fed with x (every lane the same), at factor 2.
std::vector<float> run_lane0(Bank& bank, Response r, const std::vector<float>& x) {
  // Sample i of lane l lies at 8i + l.
  std::vector<float> in(x.size() * 8), out(x.size() * 8);
  for (std::size_t i = 0; i < x.size(); ++i)
    for (std::size_t l = 0; l < 8; ++l) in[8 * i + l] = x[i];
  const LadderBlock block{bank.lanes(), in.data(), out.data()};
  // At factor 2 a frame is two samples, so x needs an even length; an odd last sample would not be
  // processed and would read back as 0. The bank keeps its final state, which callers inspect
  // afterwards.
  process_banks(r, 2, x.size() / 2, {&block, 1});
  std::vector<float> y(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) y[i] = out[8 * i];
  return y;
}

// Amplitude at hz over the last `cycles` whole cycles.
double tone_amplitude(const std::vector<float>& y, double hz, double rate, std::size_t period) {
  // The period is in samples, 96 for 1000 Hz at 96000, so this covers 4800 samples, and y must
  // hold at least that many. Whole cycles make a constant offset and the harmonics cancel. Taking
  // the end of y leaves out the filter's settling.
  const std::size_t n = period * 50;
  std::complex<double> acc;
  for (std::size_t i = y.size() - n; i < y.size(); ++i)
    acc += double(y[i]) * std::polar(1.0, -2.0 * std::numbers::pi * hz * double(i) / rate);
  // A real sine splits evenly between the positive and negative frequency, hence the factor 2.
  return 2.0 * std::abs(acc) / double(n);
}

TEST(FastExp2, PitchAndCutoffFigures) {
  // Key 69 at factor 2 (96 kHz): 439.9923 Hz.
  const float hz = 8.1757994f * fast_exp2(69.0f / 12.0f);
  // These figures belong to the approximation: an exact power would give 440 Hz, not 439.9923. A
  // more accurate fast_exp2 would fail here, since the next check allows only about one float
  // step.
  EXPECT_NEAR(hz / 96000.0f, 0.00458325f, 0.00458325f * 1e-6f);
  EXPECT_NEAR(hz, 439.9923f, 439.9923f * 1e-7f);
  // Cutoff 1000 with key tracking 1.
  EXPECT_NEAR(1000.0f * fast_exp2(12.0f / 12.0f), 2000.0f, 2000.0f * 1e-6f);
  EXPECT_NEAR(1000.0f * fast_exp2(-12.0f / 12.0f), 500.0f, 500.0f * 1e-6f);
}

TEST(FastExp2, EdgesAndFourLanesMatch) {
  const float inf = std::numeric_limits<float>::infinity();
  EXPECT_TRUE(std::isnan(fast_exp2(std::numeric_limits<float>::quiet_NaN())));
  // 2^128 is just past the largest float, so it becomes infinity.
  EXPECT_EQ(fast_exp2(128.0f), inf);
  EXPECT_EQ(fast_exp2(inf), inf);
  EXPECT_EQ(fast_exp2(-126.5f), 0.0f);  // below the normal range: 0, never a denormal
  EXPECT_EQ(fast_exp2(-150.0f), 0.0f);
  EXPECT_EQ(fast_exp2(-inf), 0.0f);
  EXPECT_EQ(fast_exp2(0.0f), 1.0f);
  EXPECT_EQ(fast_exp2(3.0f), 8.0f);
  double worst = 0.0;
  // The uneven step lands on many different fractions between whole exponents. A relative error of
  // 9e-5 is about 0.16 cents in pitch.
  for (float x = -125.0f; x < 127.0f; x += 0.0371f)
    worst = std::max(worst, std::fabs(double(fast_exp2(x)) / std::exp2(double(x)) - 1.0));
  EXPECT_LT(worst, 9e-5);

  // The loop takes whole groups of four, so the list's length must stay a multiple of four or its
  // last values go untested. Groups mix ordinary and extreme values, so a special case in one lane
  // must not disturb its neighbours.
  const float xs[] = {-200.0f, -150.0f, -149.5f, -126.0f, -125.9f, -1.0f, -0.3f, 0.0f, 0.25f, 5.75f, 127.99f, 128.0f,
                      300.0f, inf, -inf, std::numeric_limits<float>::quiet_NaN()};
  for (std::size_t i = 0; i + 4 <= std::size(xs); i += 4) {
    const auto v = fast_exp2(tarsen_dsp::simd::F32x4::of(xs[i], xs[i + 1], xs[i + 2], xs[i + 3]));
    for (int l = 0; l < 4; ++l) {
      const float a = v.lane(l), b = fast_exp2(xs[i + l]);
      EXPECT_TRUE(std::memcmp(&a, &b, 4) == 0 || (std::isnan(a) && std::isnan(b))) << xs[i + l];
    }
  }
}

// A slope beyond 1 still picks the steeper response, and the notch has one form for both slopes.
TEST(Ladder, ResponseOfModeAndSlope) {
  EXPECT_EQ(response_of(0, 0), Response::Lp12);
  EXPECT_EQ(response_of(0, 1), Response::Lp24);
  EXPECT_EQ(response_of(1, 0), Response::Hp12);
  EXPECT_EQ(response_of(1, 7), Response::Hp24);
  EXPECT_EQ(response_of(2, 0), Response::Bp12);
  EXPECT_EQ(response_of(2, 1), Response::Bp24);
  EXPECT_EQ(response_of(3, 0), Response::Notch);
  EXPECT_EQ(response_of(3, 1), Response::Notch);
}

// Four banks with different coefficients and ramps in every lane, inputs from quiet to
// far past the clamp: the four-lane code, one bank or four at a time, gives the scalar
// twin's bits, over SSE and (where the CPU has it) AVX2.
TEST(Ladder, FourLaneCodeMatchesScalarTwin) {
  dsp_test::IsaGuard guard;
  for (const simd::Isa isa : {simd::Isa::Sse, simd::Isa::Avx2}) {
  // An instruction set this CPU lacks is passed over without failing.
  if (!guard.force(isa)) continue;
  for (const std::size_t factor : {2u, 4u, 8u}) {
    for (const Response r : RESPONSES) {
      const std::size_t frames = 32, subs = frames * factor;
      std::vector<Bank> banks;
      std::vector<std::vector<float>> in(4, std::vector<float>(subs * 8)), out_all(4, std::vector<float>(subs * 8)),
          out_one(4, std::vector<float>(subs * 8));
      for (std::size_t b = 0; b < 4; ++b) {
        Bank bank(0.5f, 0.0f, 1.0f);
        for (std::size_t l = 0; l < 8; ++l) {
          bank.g[l] = 0.02f + 0.11f * float(l) + 0.01f * float(b);
          bank.k[l] = 0.5f * float(l) * float(b + 1) / 4.0f;
          bank.drive[l] = 0.5f + 0.4f * float(l);
          // Lanes 0 to 3 ramp down and lanes 4 to 7 up, so a step applied to the wrong lane shows.
          bank.g_step[l] = 0.0007f * (float(l) - 3.5f);
          bank.k_step[l] = 0.001f * float(l);
          bank.drive_step[l] = -0.002f;
        }
        const auto noise = dsp_test::white_noise(subs * 8, 1.0, 7 + b);
        // Lane l is scaled by l + 1, except lane 7 by 600, so one vector holds nearly linear and
        // heavily clamped lanes at once.
        for (std::size_t i = 0; i < subs * 8; ++i) in[b][i] = noise[i] * (i % 8 == 7 ? 600.0f : float(1 + (i % 8)));
        banks.push_back(bank);
      }
      // The copies are taken before any processing, because process_banks overwrites coefficients
      // and states. All three runs must start from the same values.
      std::vector<Bank> single = banks;
      std::vector<Bank> twin = banks;
      std::vector<LadderBlock> blocks;
      // The blocks point into banks, which gets no new elements from here on.
      for (std::size_t b = 0; b < 4; ++b) blocks.push_back({banks[b].lanes(), in[b].data(), out_all[b].data()});
      process_banks(r, factor, frames, blocks);
      for (std::size_t b = 0; b < 4; ++b) {
        const LadderBlock one{single[b].lanes(), in[b].data(), out_one[b].data()};
        process_banks(r, factor, frames, {&one, 1});
      }
      for (std::size_t b = 0; b < 4; ++b) {
        Bank& t = twin[b];
        for (std::size_t l = 0; l < 8; ++l) {
          scalar::Lane lane{{t.s[0][l], t.s[1][l], t.s[2][l], t.s[3][l]}, {t.lin[0][l], t.lin[1][l], t.lin[2][l], t.lin[3][l]}};
          float g = t.g[l], k = t.k[l], d = t.drive[l];
          for (std::size_t f = 0; f < frames; ++f) {
            for (std::size_t j = 0; j < factor; ++j) {
              // Samples are ordered by frame, then sub-sample, then lane: at factor 4, frame 2,
              // sub-sample 1, lane 3 is 8 · 9 + 3 = 75.
              const std::size_t at = 8 * (f * factor + j) + l;
              const float y = scalar::tick(r, in[b][at], g, k, d, lane);
              ASSERT_EQ(std::memcmp(&y, &out_all[b][at], 4), 0)
                  << "factor " << factor << " response " << int(r) << " bank " << b << " lane " << l << " sub " << f * factor + j;
              ASSERT_EQ(std::memcmp(&y, &out_one[b][at], 4), 0);
            }
            // Coefficients hold for all sub-samples of a frame and step once after it. The sum is
            // built by repeated addition because start + f · step would round differently and
            // break the exact match below.
            g += t.g_step[l];
            k += t.k_step[l];
            d += t.drive_step[l];
          }
          // The ramps' end values have to be written back, or the next block would start from the
          // wrong place.
          EXPECT_EQ(g, banks[b].g[l]);
          EXPECT_EQ(k, banks[b].k[l]);
          EXPECT_EQ(d, banks[b].drive[l]);
          for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(lane.s[i], banks[b].s[i][l]);
            EXPECT_EQ(lane.c[i], banks[b].lin[i][l]);
            EXPECT_TRUE(std::isfinite(lane.s[i]));
          }
        }
      }
    }
  }
  }
}

// Bit equality, where a NaN matches any NaN (its payload depends on operand order).
bool same_bits(float a, float b) { return std::memcmp(&a, &b, 4) == 0 || (std::isnan(a) && std::isnan(b)); }

// One to four banks of random coefficients and states, with lanes holding NaN, infinity
// and huge values in the state and the input: one call for all banks, one call per bank
// and the scalar twin agree, over SSE and (where the CPU has it) AVX2.
TEST(Ladder, EveryBankCountMatchesScalarTwinOnExtremeStates) {
  dsp_test::IsaGuard guard;
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  const float odd[] = {nan, -nan, inf, -inf, 3e38f, -1e30f, 1e-30f, 0.0f, -0.0f, 4.3730998f, -4.3731f};
  // The fixed seed repeats the same cases in every run. The generator is shared by all the loops,
  // so adding a draw or a combination changes every case after it.
  std::mt19937 rng(1234);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  // Both bounds are inclusive, hence the − 1.
  std::uniform_int_distribution<std::size_t> pick(0, std::size(odd) - 1);
  // One lane in eight takes an odd value.
  const auto value = [&](float scale) { return rng() % 8 == 0 ? odd[pick(rng)] : scale * unit(rng); };
  constexpr std::size_t frames = 6;
  for (const simd::Isa isa : {simd::Isa::Sse, simd::Isa::Avx2}) {
    if (!guard.force(isa)) continue;
    for (std::size_t nb = 1; nb <= 4; ++nb)
      for (const std::size_t factor : {2u, 4u, 8u})
        for (const Response r : RESPONSES) {
          const std::size_t n = frames * factor * 8;
          std::vector<Bank> banks;
          std::vector<std::vector<float>> in(nb, std::vector<float>(n)), all(nb, std::vector<float>(n)),
              one(nb, std::vector<float>(n));
          for (std::size_t b = 0; b < nb; ++b) {
            Bank bank(0.0f, 0.0f, 0.0f);
            for (std::size_t l = 0; l < 8; ++l) {
              // With unit between −1 and 1, g covers 0 to 1, k 0 to 5 and drive 0 to 4.
              bank.g[l] = 0.5f + 0.5f * unit(rng);
              bank.k[l] = 2.5f + 2.5f * unit(rng);
              bank.drive[l] = 2.0f + 2.0f * unit(rng);
              bank.g_step[l] = 0.01f * unit(rng);
              bank.k_step[l] = 0.05f * unit(rng);
              bank.drive_step[l] = 0.05f * unit(rng);
              for (int i = 0; i < 4; ++i) {
                bank.s[i][l] = value(2.0f);
                bank.lin[i][l] = value(1.0f);
              }
            }
            for (float& x : in[b]) x = value(8.0f);
            banks.push_back(bank);
          }
          // Copied before the first run, so the joint, single and scalar runs share their starting
          // states.
          std::vector<Bank> single = banks, twin = banks;
          std::vector<LadderBlock> blocks;
          for (std::size_t b = 0; b < nb; ++b) blocks.push_back({banks[b].lanes(), in[b].data(), all[b].data()});
          process_banks(r, factor, frames, blocks);
          for (std::size_t b = 0; b < nb; ++b) {
            const LadderBlock block{single[b].lanes(), in[b].data(), one[b].data()};
            process_banks(r, factor, frames, {&block, 1});
          }
          for (std::size_t b = 0; b < nb; ++b)
            for (std::size_t l = 0; l < 8; ++l) {
              const Bank& t = twin[b];
              scalar::Lane lane{{t.s[0][l], t.s[1][l], t.s[2][l], t.s[3][l]},
                                {t.lin[0][l], t.lin[1][l], t.lin[2][l], t.lin[3][l]}};
              float g = t.g[l], k = t.k[l], d = t.drive[l];
              for (std::size_t f = 0; f < frames; ++f) {
                for (std::size_t j = 0; j < factor; ++j) {
                  const std::size_t at = 8 * (f * factor + j) + l;
                  const float y = scalar::tick(r, in[b][at], g, k, d, lane);
                  ASSERT_TRUE(same_bits(y, all[b][at]) && same_bits(y, one[b][at]))
                      << "isa " << int(isa) << " banks " << nb << " factor " << factor << " response " << int(r)
                      << " bank " << b << " lane " << l << " sub " << f * factor + j << ": " << y << " " << all[b][at]
                      << " " << one[b][at];
                }
                g += t.g_step[l];
                k += t.k_step[l];
                d += t.drive_step[l];
              }
              for (int i = 0; i < 4; ++i) {
                // States are compared as well as outputs, since a wrong state might not be heard
                // until the next block.
                ASSERT_TRUE(same_bits(lane.s[i], banks[b].s[i][l]) && same_bits(lane.s[i], single[b].s[i][l]));
                ASSERT_TRUE(same_bits(lane.c[i], banks[b].lin[i][l]) && same_bits(lane.c[i], single[b].lin[i][l]));
              }
              EXPECT_TRUE(same_bits(g, banks[b].g[l]) && same_bits(k, banks[b].k[l]) && same_bits(d, banks[b].drive[l]));
            }
        }
  }
}

// K 0, D 1, a quiet sine at the cutoff: each one-pole passes 1/sqrt(2) there.
TEST(Ladder, GainAtTheCutoffByResponse) {
  dsp_test::FlushToZero ftz;
  const double rate = 96000.0, hz = 1000.0;
  // 400 cycles, of which tone_amplitude reads the last 50, leaving 350 to settle. The level of
  // 0.001 keeps the saturation too small to matter within the 1 % tolerance.
  const auto x = dsp_test::sine(96 * 400, hz, rate, 0.001);
  struct Case {
    Response r;
    double gain;
  };
  // Four poles give 0.707^4 = 0.25 and two give 0.5. The band-pass responses are expected at 1 in
  // the centre although their poles alone would lose level.
  const Case cases[] = {{Response::Lp24, 0.25}, {Response::Lp12, 0.5}, {Response::Hp24, 0.25},
                        {Response::Hp12, 0.5},  {Response::Bp12, 1.0}, {Response::Bp24, 1.0}};
  for (const Case& c : cases) {
    // A fresh bank for each response, so no state carries over.
    Bank bank(cutoff_gain(hz, rate), 0.0f, 1.0f);
    const auto y = run_lane0(bank, c.r, x);
    EXPECT_NEAR(tone_amplitude(y, hz, rate, 96) / 0.001, c.gain, c.gain * 0.01) << int(c.r);
  }
  Bank bank(cutoff_gain(hz, rate), 0.0f, 1.0f);
  const auto y = run_lane0(bank, Response::Notch, x);
  // −60 dB leaves at most a thousandth of the input's amplitude.
  EXPECT_LE(dsp_test::db(tone_amplitude(y, hz, rate, 96) / 0.001), -60.0);
  // Away from the notch it passes.
  Bank wide(cutoff_gain(hz, rate), 0.0f, 1.0f);
  const auto far = run_lane0(wide, Response::Notch, dsp_test::sine(96 * 400, 12000.0, rate, 0.001));
  EXPECT_GT(tone_amplitude(far, 12000.0, rate, 8) / 0.001, 0.9);
}

TEST(Ladder, ResonanceLowersTheDcGainAndSelfOscillates) {
  dsp_test::FlushToZero ftz;
  const double rate = 96000.0, hz = 1000.0;
  // Below self-oscillation DC settles at x / (1 + K).
  Bank stable(cutoff_gain(hz, rate), 3.0f, 1.0f);
  // 0.001 / (1 + 3) = 2.5e-4, after one second to settle.
  EXPECT_NEAR(run_lane0(stable, Response::Lp24, dsp_test::constant(96000, 0.001f)).back(), 2.5e-4f, 2.5e-4f * 0.002f);
  // Above it the DC point still solves to x / (1 + K): started there, the filter stays.
  Bank dc(cutoff_gain(hz, rate), 4.2f, 1.0f);
  // Each stage passes DC unchanged, so at rest all four states equal the output, 0.001 / 5.2 =
  // 1.923e-4. K 4.2 is past the point of oscillation, so any deviation grows; starting on the
  // solution and running only 2000 samples keeps it small.
  for (auto& s : dc.s) s.fill(0.001f / 5.2f);
  const auto y = run_lane0(dc, Response::Lp24, dsp_test::constant(2000, 0.001f));
  EXPECT_NEAR(y.back(), 1.923e-4f, 1.923e-4f * 0.002f);

  Bank ring(cutoff_gain(hz, rate), 4.2f, 1.0f);
  // The impulse only starts the ringing. With K above 4 a linear ladder would grow without limit,
  // so the peak below 1 shows that the saturation holds it.
  const auto out = run_lane0(ring, Response::Lp24, dsp_test::impulse(96000 * 2, 0, 1.0f));
  const std::vector<float> tail(out.end() - 48000, out.end());
  EXPECT_GT(dsp_test::peak(tail), 0.01);  // still ringing after two seconds
  EXPECT_LT(dsp_test::peak(out), 1.0);
  EXPECT_NEAR(dsp_test::zero_crossing_hz(tail, rate), hz, hz * 0.05);
}

TEST(Ladder, SilenceStaysLinearAndHugeInputStaysFinite) {
  for (const Response r : RESPONSES) {
    // K is high enough to oscillate, but with zero states and zero input there is nothing to
    // amplify, so the output must be exactly zero.
    Bank quiet(0.3f, 4.2f, 4.0f);
    const auto y = run_lane0(quiet, r, dsp_test::constant(64, 0.0f));
    for (float v : y) EXPECT_EQ(v, 0.0f);
    for (const auto& c : quiet.lin) EXPECT_EQ(c[0], 1.0f);

    // A g close to 1 puts the cutoff near half the rate; with strong feedback, drive and an input
    // of 1000 this pushes the solver hard.
    Bank loud(0.999f, 4.2f, 4.0f);
    auto x = dsp_test::sine(4096, 3000.0, 96000.0, 1000.0);
    const auto z = run_lane0(loud, r, x);
    EXPECT_TRUE(dsp_test::all_finite(z)) << int(r);
    // The factors may shrink under such overload but must stay above zero. Lane 0 stands for all
    // eight, which get the same input.
    for (const auto& c : loud.lin) EXPECT_GT(c[0], 0.0f);
  }
}

}  // namespace
