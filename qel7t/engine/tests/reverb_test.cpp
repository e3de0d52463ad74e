#include "qel7t-engine/qel_core_dsp/reverb.h"
#include "tarsen-dsp/simd_isa.h"

#include "block_match.h"
#include "dsp_test/ftz.h"
#include "dsp_test/isa.h"
#include "dsp_test/signal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace {

using qel7t_engine::qel_core_dsp::reverb::FdnReverb;
using qel7t_engine::qel_core_dsp::reverb::ReverbParams;

constexpr float FS = 48000.0f;

FdnReverb fresh(const ReverbParams& p) {
  FdnReverb r(FS);
  r.reset();
  r.set_params(p);
  return r;
}

ReverbParams defaults(float mix = 1.0f) { return ReverbParams{0.5f, 2.5f, 0.4f, mix, true}; }

TEST(FdnReverb, DefaultSettings) {
  const auto r = fresh(defaults());
  EXPECT_EQ(r.frames(), 8192u);
  EXPECT_NEAR(r.size(), 1.1f, 1e-6f);
  EXPECT_NEAR(r.gain(), 0.8554f, 1e-4f);
  EXPECT_NEAR(r.damp_coef(), 0.5496f, 1e-4f);
  EXPECT_NEAR(-std::log(r.damp_coef()) * FS / (2.0 * std::numbers::pi), 4573.0, 1.0);
}

TEST(FdnReverb, ParameterLimits) {
  struct Case {
    ReverbParams p;
    float gain, damp_coef;
  };
  const float pole0 = std::exp(-2.0f * std::numbers::pi_v<float> * 20000.0f / FS);
  const float pole1 = std::exp(-2.0f * std::numbers::pi_v<float> * 500.0f / FS);
  const float mean_len = 0.051375f * FS;
  const Case cases[] = {
      {{0.5f, 0.05f, 0.0f, 1.0f, true}, std::pow(10.0f, -3.0f * mean_len * 1.1f / (0.1f * FS)), pole0},
      {{0.5f, 1000.0f, 1.0f, 1.0f, true}, 0.999f, pole1},
  };
  for (const Case& c : cases) {
    const auto r = fresh(c.p);
    EXPECT_NEAR(r.gain(), c.gain, 1e-4f);
    EXPECT_NEAR(r.damp_coef(), c.damp_coef, 1e-5f);
  }
  // Size 0: a fifth of the lengths, still a valid read.
  auto tiny = fresh(ReverbParams{0.0f, 2.5f, 0.4f, 1.0f, true});
  EXPECT_NEAR(tiny.size(), 0.2f, 1e-7f);
  for (int i = 0; i < 4800; ++i) ASSERT_TRUE(std::isfinite(tiny.process(i == 0 ? 1.0f : 0.0f, 0.0f).left));
}

// The shortest line at size 1.1 is 0.0297 x 1.1 x 48000 = 1568.2 samples, plus the
// write-after-read frame.
TEST(FdnReverb, FirstWetSampleOfAnImpulse) {
  auto r = fresh(defaults());
  int first = -1;
  for (int i = 0; i < 4000 && first < 0; ++i) {
    const auto y = r.process(i == 0 ? 1.0f : 0.0f, 0.0f);
    if (y.left != 0.0f || y.right != 0.0f) first = i;
  }
  EXPECT_NEAR(first, 1569, 1);
}

TEST(FdnReverb, BurstDecaysSixtyDecibelsInTheDecayTime) {
  dsp_test::FlushToZero ftz;
  auto r = fresh(defaults());
  const std::size_t burst = 4800, total = 4 * 48000;
  const auto tone = dsp_test::sine(burst, 200.0, FS, 0.5);
  std::vector<float> out;
  for (std::size_t i = 0; i < total; ++i) out.push_back(r.process(i < burst ? tone[i] : 0.0f, 0.0f).left);
  // Level in 50 ms windows after the burst; a line through -5 .. -35 dB gives the slope.
  const std::size_t win = 2400;
  std::vector<double> t, level;
  double start = 0.0;
  for (std::size_t at = burst + 4800; at + win <= total; at += win) {
    const double db = dsp_test::db(dsp_test::rms(std::span(out).subspan(at, win)));
    if (t.empty()) start = db;
    if (db < start - 35.0) break;
    t.push_back(double(at) / FS);
    level.push_back(db);
  }
  ASSERT_GT(t.size(), 10u);
  double st = 0, sl = 0, stt = 0, stl = 0;
  const double n = double(t.size());
  for (std::size_t i = 0; i < t.size(); ++i) {
    st += t[i]; sl += level[i]; stt += t[i] * t[i]; stl += t[i] * level[i];
  }
  const double slope = (n * stl - st * sl) / (n * stt - st * st);  // dB per second
  EXPECT_NEAR(-60.0 / slope, 2.5, 2.5 * 0.15);
}

TEST(FdnReverb, OffAndFadedPassesTheDrySignal) {
  auto r = fresh(defaults(0.5f));
  for (int i = 0; i < 4800; ++i) r.process(0.5f, 0.5f);
  r.set_params(ReverbParams{0.5f, 2.5f, 0.4f, 0.5f, false});
  while (r.active()) r.process(0.0f, 0.0f);
  const auto y = r.process(0.25f, -0.75f);
  EXPECT_EQ(y.left, 0.25f);
  EXPECT_EQ(y.right, -0.75f);
}

// Under a held level the wet signal grows from nothing whenever the mix rises from
// exactly 0: switched on over a tail kept from before, and its mix opened from 0 while on.
// Lines that took the level at once gave it out a line's length later as a step, and a
// memory that held the level or a tail came in with the mix's first steep steps. Once
// faded in, the wet signal is heard; blocks give the frames' bits through it all, past
// where the mix lands and the input's fade has yet to.
TEST(FdnReverb, MixRisingFromZeroGrowsTheWetSignalFromNothing) {
  const auto level = [](float v) { return std::vector<float>(24000, v); };
  const ReverbParams opened = defaults(0.3f);
  for (const bool mix_from_zero : {false, true}) {
    const std::string what = mix_from_zero ? "mix opened from 0" : "switched on";
    auto r = fresh(opened);
    const auto noise = dsp_test::white_noise(4800, 0.9);
    for (float v : noise) r.process(v, -v);
    r.set_params(ReverbParams{0.5f, 2.5f, 0.4f, mix_from_zero ? 0.0f : 0.3f, mix_from_zero});
    // Until the mix is 0, heard as the level alone, and, while on, the memory holds only
    // the level.
    const auto dry = [](FdnReverb::Frame y) { return y.left == 0.1f && y.right == -0.1f; };
    while (r.active() && !dry(r.process(0.1f, -0.1f))) {
    }
    for (int i = 0; mix_from_zero && i < 14400; ++i) r.process(0.1f, -0.1f);
    FdnReverb blocks = r;
    r.set_params(opened);
    std::vector<float> l = level(0.1f), rr = level(-0.1f);
    for (std::size_t i = 0; i < l.size(); ++i) {
      const auto y = r.process(l[i], rr[i]);
      l[i] = y.left;
      rr[i] = y.right;
    }
    EXPECT_LE(dsp_test::max_step(l), 2e-4) << what;
    EXPECT_LE(dsp_test::max_step(rr), 2e-4) << what;
    EXPECT_GT(std::fabs(l.back() - 0.1f * std::sqrt(0.7f)), 0.01f) << what;
    block_match::expect_same_bits(blocks, level(0.1f), level(-0.1f), 37, [&](std::size_t) { return opened; }, what);
  }
}

TEST(FdnReverb, ResetSilencesTheTailAndSnapsTheSize) {
  auto r = fresh(defaults());
  for (int i = 0; i < 4800; ++i) r.process(0.5f, -0.5f);
  r.reset();
  EXPECT_FALSE(r.active());
  r.set_params(ReverbParams{1.0f, 2.5f, 0.4f, 1.0f, true});
  EXPECT_EQ(r.size(), 2.0f);
  for (int i = 0; i < 10000; ++i) ASSERT_EQ(r.process(0.0f, 0.0f).left, 0.0f) << i;
}

TEST(FdnReverb, MinuteOfFullScaleNoiseAtLongestDecayThenDecay) {
  dsp_test::FlushToZero ftz;
  auto r = fresh(ReverbParams{1.0f, 1000.0f, 0.0f, 1.0f, true});
  const auto noise = dsp_test::white_noise(60 * 48000, 1.0);
  double peak = 0.0;
  for (std::size_t i = 0; i < noise.size(); ++i) {
    const auto y = r.process(noise[i], -noise[i]);
    ASSERT_TRUE(std::isfinite(y.left) && std::isfinite(y.right)) << i;
    peak = std::max({peak, double(std::fabs(y.left)), double(std::fabs(y.right))});
  }
  EXPECT_LT(peak, 100.0);
  // Shortest decay: the tail is gone within a few seconds.
  r.set_params(ReverbParams{1.0f, 0.1f, 0.0f, 1.0f, true});
  std::vector<float> tail;
  for (int i = 0; i < 5 * 48000; ++i) tail.push_back(r.process(0.0f, 0.0f).left);
  EXPECT_LT(dsp_test::peak(std::span(tail).last(4800)), 1e-6);
}

// Blocks give the frame-by-frame bits: odd sizes and long blocks, the shortest and the
// longest lines, a size and mix gliding between settled stretches, and memory forgotten at
// rest being written afresh over old rows.
TEST(FdnReverb, BlocksGiveTheFrameByFrameBits) {
  struct Case {
    float fs;
    float size;
    std::size_t block;
  };
  for (const Case c : {Case{48000.0f, 0.0f, 32}, Case{48000.0f, 1.0f, 7}, Case{44100.0f, 0.5f, 256},
                       Case{8000.0f, 0.0f, 100}}) {
    FdnReverb r(c.fs);
    r.reset();
    const ReverbParams first{c.size, 0.3f, 0.4f, 0.5f, true};
    r.set_params(first);
    // A burst, then silence until the memory is forgotten, over old rows.
    std::vector<float> bl = dsp_test::white_noise(std::size_t(c.fs / 10), 0.5, 5), br = bl;
    r.process_block(bl.data(), br.data(), bl.size());
    for (int b = 0; b < 10000 && !r.at_rest(); ++b) {
      std::vector<float> ql(64, 0.0f), qr(64, 0.0f);
      r.process_block(ql.data(), qr.data(), ql.size());
    }
    ASSERT_TRUE(r.at_rest());

    const std::size_t total = std::size_t(c.fs / 2);
    auto l = dsp_test::white_noise(total, 0.5, 21), r_in = dsp_test::white_noise(total, 0.5, 22);
    std::fill(l.begin() + total / 3, l.begin() + total / 2, 0.0f);
    std::fill(r_in.begin() + total / 3, r_in.begin() + total / 2, 0.0f);
    auto settings = [&](std::size_t at) {
      return at < total / 4 ? first : ReverbParams{1.0f - c.size, 0.3f, 0.4f, 0.8f, true};
    };
    block_match::expect_same_bits(r, l, r_in, c.block, settings,
                                  std::to_string(int(c.fs)) + " Hz, size " + std::to_string(c.size));
  }
}

// The eight-line AVX2 run of settled blocks against the four-line code, block for block:
// the shortest and the longest lines, odd block sizes, a size and mix gliding and then
// landing, a tail falling to rest, forgotten, and its rows written afresh, and a NaN that
// enters the network near the end.
TEST(FdnReverb, SettledBlocksGiveTheSameBitsOnEitherInstructionSet) {
  namespace simd = tarsen_dsp::simd;
  dsp_test::IsaGuard guard(simd::Isa::Avx2);
  if (!guard.ok()) GTEST_SKIP() << "no AVX2 on this CPU";
  struct Case {
    const char* name;
    float fs;
    float size, later_size, later_mix;
    std::size_t block;
    double seconds;
    bool rests;  // still gliding in the silence otherwise
    bool nan = false;
  };
  const Case cases[] = {
      {"shortest lines", 48000.0f, 0.0f, 0.0f, 1.0f, 32, 1.4, true},
      {"longest lines", 48000.0f, 1.0f, 1.0f, 0.6f, 7, 1.4, true},
      {"longest lines at 8 kHz, one frame a block", 8000.0f, 1.0f, 1.0f, 1.0f, 1, 1.4, true},
      {"size and mix landing", 8000.0f, 0.5f, 0.6f, 0.3f, 333, 4.5, false},
      {"NaN near the end", 48000.0f, 0.3f, 0.3f, 1.0f, 61, 1.0, true, true},
  };
  dsp_test::FlushToZero ftz;
  for (const Case& c : cases) {
    FdnReverb sse(c.fs);
    sse.reset();
    FdnReverb avx = sse;
    // Noise, then silence long enough for the tail to rest, then noise over old rows.
    const std::size_t total = std::size_t(double(c.fs) * c.seconds);
    auto l = dsp_test::white_noise(total, 0.5, 31), r = dsp_test::white_noise(total, 0.5, 32);
    const std::size_t quiet_from = std::size_t(0.3 * c.fs), quiet_to = std::size_t(0.9 * c.fs);
    std::fill(l.begin() + quiet_from, l.begin() + quiet_to, 0.0f);
    std::fill(r.begin() + quiet_from, r.begin() + quiet_to, 0.0f);
    if (c.nan) l[total - 2000] = std::numeric_limits<float>::quiet_NaN();
    auto al = l, ar = r;
    int rested = 0;
    for (std::size_t at = 0; at < total; at += c.block) {
      const auto p = at < total / 16 ? ReverbParams{c.size, 0.1f, 0.4f, 1.0f, true}
                                     : ReverbParams{c.later_size, 0.1f, 0.4f, c.later_mix, true};
      const std::size_t n = std::min(c.block, total - at);
      sse.set_params(p);
      avx.set_params(p);
      guard.force(simd::Isa::Sse);
      sse.process_block(&l[at], &r[at], n);
      guard.force(simd::Isa::Avx2);
      avx.process_block(&al[at], &ar[at], n);
      ASSERT_EQ(avx.quiet_frames(), sse.quiet_frames()) << c.name << ", block at " << at;
      ASSERT_EQ(avx.at_rest(), sse.at_rest()) << c.name << ", block at " << at;
      rested += sse.at_rest();
      for (std::size_t i = at; i < at + n; ++i) {
        ASSERT_EQ(std::bit_cast<std::uint32_t>(al[i]), std::bit_cast<std::uint32_t>(l[i])) << c.name << ", frame " << i;
        ASSERT_EQ(std::bit_cast<std::uint32_t>(ar[i]), std::bit_cast<std::uint32_t>(r[i])) << c.name << ", frame " << i;
      }
    }
    EXPECT_EQ(rested > 0, c.rests) << c.name;
    EXPECT_EQ(avx.size(), 0.2f + 1.8f * c.later_size) << c.name;
  }
}

}  // namespace
