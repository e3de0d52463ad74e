#include "qel7t-engine/qel_core_dsp/delay.h"

#include "block_match.h"
#include "dsp_test/ftz.h"
#include "dsp_test/signal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using qel7t_engine::qel_core_dsp::delay::DelayParams;
using qel7t_engine::qel_core_dsp::delay::Ring;
using qel7t_engine::qel_core_dsp::delay::StereoDelay;

constexpr float FS = 48000.0f;

DelayParams params(float ms, float feedback, float mix, bool on, bool pingpong = false, float damping = 0.3f) {
  return DelayParams{ms, feedback, damping, mix, on, pingpong};
}

struct Stereo {
  std::vector<float> l, r;
};

Stereo run(StereoDelay& d, const std::vector<float>& left, const std::vector<float>& right) {
  Stereo out;
  for (std::size_t i = 0; i < left.size(); ++i) {
    const auto y = d.process(left[i], right[i]);
    out.l.push_back(y.left);
    out.r.push_back(y.right);
  }
  return out;
}

// As the engine sees it: built, reset, then the first parameters of a block.
StereoDelay fresh(const DelayParams& p) {
  StereoDelay d(FS);
  d.reset();
  d.set_params(p);
  return d;
}

TEST(DelayRing, CatmullRomOnAndBetweenSamples) {
  Ring ring(16);
  for (float v : {1.0f, 2.0f, 4.0f, 8.0f, 16.0f}) ring.write(v);  // 16 is the newest
  EXPECT_EQ(ring.read_cubic(0.0f), 16.0f);
  EXPECT_EQ(ring.read_cubic(2.0f), 4.0f);
  // Halfway between 4 (age 2) and 2 (age 3), with 8 and 1 around them.
  EXPECT_FLOAT_EQ(ring.read_cubic(2.5f), -0.0625f * 8.0f + 0.5625f * 4.0f + 0.5625f * 2.0f - 0.0625f * 1.0f);
  // Older than anything written since the last forget reads as 0, as a zeroed ring.
  EXPECT_EQ(ring.read_cubic(5.0f), 0.0f);
  ring.forget();
  EXPECT_EQ(ring.read_cubic(1.0f), 0.0f);
  ring.write(3.0f);
  EXPECT_EQ(ring.read_cubic(0.0f), 3.0f);
  EXPECT_EQ(ring.read_cubic(1.0f), 0.0f);
}

// In-place reads and writes agree with the copies wherever the ring puts its end: every
// position of the newest sample, run lengths up to the whole ring, a ring filled part way
// since it forgot, and a full one.
TEST(DelayRing, InPlaceReadsAndWritesAgreeWithTheCopies) {
  constexpr std::uint64_t LEN = 16;
  for (const std::uint64_t filled : {std::uint64_t{5}, LEN}) {
    for (std::uint64_t start = 0; start < LEN; ++start) {
      for (std::size_t n = 1; n <= LEN; ++n) {
        Ring copied(LEN), in_place(LEN);
        // `start` samples, then forget, then `filled` numbered ones.
        for (Ring* ring : {&copied, &in_place}) {
          for (std::uint64_t k = 0; k < start; ++k) ring->write(-1.0f);
          ring->forget();
          for (std::uint64_t k = 0; k < filled; ++k) ring->write(float(k + 1));
        }
        const std::string where = "filled " + std::to_string(filled) + ", start " + std::to_string(start) +
                                  ", n " + std::to_string(n);
        std::vector<float> x(n);
        for (std::size_t k = 0; k < n; ++k) x[k] = 100.0f + float(k);
        copied.write_block(x.data(), n);
        if (float* at = in_place.next_writes(n)) {
          EXPECT_LE((start + filled + 1) % LEN + n, LEN) << where;  // one piece of memory
          std::copy(x.begin(), x.end(), at);
          in_place.wrote(n);
        } else {
          EXPECT_GT((start + filled + 1) % LEN + n, LEN) << where;
          in_place.write_block(x.data(), n);
        }
        // Every span of taps reads the same from both, and in place only from one piece of
        // what was written since the forget.
        for (std::uint64_t oldest = 0; oldest < LEN; ++oldest) {
          const std::size_t count = std::size_t(oldest) + 1;
          std::vector<float> a(count), b(count);
          copied.copy_taps(oldest, count, a.data());
          in_place.copy_taps(oldest, count, b.data());
          ASSERT_EQ(a, b) << where << ", oldest " << oldest;
          if (const float* at = in_place.taps_in_place(oldest, count)) {
            EXPECT_LT(oldest, std::min(filled + n, LEN)) << where << ", oldest " << oldest;
            EXPECT_EQ(std::vector<float>(at, at + count), a) << where << ", oldest " << oldest;
          }
        }
      }
    }
  }
}

TEST(StereoDelay, TenMillisecondsIsFourHundredEightyOneFrames) {
  auto d = fresh(params(10.0f, 0.0f, 1.0f, true));
  EXPECT_EQ(d.time_samples(), 480.0f);
  const auto out = run(d, dsp_test::impulse(2000), dsp_test::impulse(2000));
  for (std::size_t i = 0; i < out.l.size(); ++i) {
    ASSERT_EQ(out.l[i], i == 481 ? 1.0f : 0.0f) << i;
    ASSERT_EQ(out.r[i], i == 481 ? 1.0f : 0.0f) << i;
  }
}

TEST(StereoDelay, PingPongAlternatesSides) {
  auto d = fresh(params(10.0f, 0.5f, 1.0f, true, true));
  const auto out = run(d, dsp_test::impulse(3000), std::vector<float>(3000, 0.0f));
  EXPECT_EQ(out.r[481], 1.0f);
  EXPECT_EQ(out.l[481], 0.0f);
  // Back on the left: fed back at 0.5 after the damping's first step of 0.7.
  EXPECT_NEAR(out.l[962], 0.35f, 1e-6f);
  EXPECT_EQ(out.r[962], 0.0f);
  // Right again, 0.35 of 0.35; the left keeps only the DC blocker's faint tail.
  EXPECT_NEAR(out.r[1443], 0.1225f, 1e-3f);
  EXPECT_LT(std::fabs(out.l[1443]), 1e-3f);
}

TEST(StereoDelay, ParameterLimits) {
  auto d = fresh(params(5000.0f, 1.0f, 1.2f, true));
  EXPECT_EQ(d.feedback(), 0.95f);
  EXPECT_EQ(d.wet().param, 1.0f);
  EXPECT_EQ(d.time_samples(), 4.0f * FS);  // 4 s fits the rings
  d.set_params(params(0.0f, -1.0f, -1.0f, true));
  EXPECT_EQ(d.feedback(), 0.0f);
  EXPECT_EQ(d.wet().param, 0.0f);
}

TEST(StereoDelay, TimeGlidesAfterTheFirstUpdate) {
  auto d = fresh(params(100.0f, 0.0f, 1.0f, true));
  d.set_params(params(200.0f, 0.0f, 1.0f, true));
  d.process(0.0f, 0.0f);
  EXPECT_GT(d.time_samples(), 4800.0f);
  EXPECT_LT(d.time_samples(), 4900.0f);
  for (int i = 0; i < 48000; ++i) d.process(0.0f, 0.0f);
  EXPECT_EQ(d.time_samples(), 9600.0f);
}

TEST(StereoDelay, WakingUpForgetsOldEchoes) {
  auto d = fresh(params(100.0f, 0.9f, 0.5f, true));
  run(d, dsp_test::white_noise(9600, 0.8), dsp_test::white_noise(9600, 0.8, 3));
  d.set_params(params(100.0f, 0.9f, 0.5f, false));
  while (d.active()) d.process(0.0f, 0.0f);
  // Fully off: frames pass untouched.
  EXPECT_EQ(d.process(0.3f, -0.3f).left, 0.3f);
  d.set_params(params(100.0f, 0.9f, 0.5f, true));
  const auto out = run(d, std::vector<float>(20000, 0.0f), std::vector<float>(20000, 0.0f));
  EXPECT_EQ(dsp_test::peak(out.l), 0.0);
  EXPECT_EQ(dsp_test::peak(out.r), 0.0);
}

// Under a held level the echo grows from nothing whenever the mix rises from exactly 0:
// switched on from idle over a loud tail left from before, and its mix opened from 0 while
// on. Rings that took the level at once gave it out one delay time later as a step of
// about 0.05, and rings that held it came in with the mix's first steep steps (about
// 1e-3). Once faded in, the echo is heard; blocks give the frames' bits through it all.
TEST(StereoDelay, MixRisingFromZeroGrowsTheEchoFromNothing) {
  const auto level = [](float v) { return std::vector<float>(14400, v); };
  const DelayParams opened = params(100.0f, 0.5f, 0.25f, true);
  for (const bool mix_from_zero : {false, true}) {
    const std::string what = mix_from_zero ? "mix opened from 0" : "switched on";
    auto d = fresh(opened);
    run(d, dsp_test::white_noise(4800, 0.9), dsp_test::white_noise(4800, 0.9, 3));
    d.set_params(params(100.0f, 0.5f, mix_from_zero ? 0.0f : 0.25f, mix_from_zero));
    // Until the mix is 0 and, while on, the rings hold only the level.
    while (d.active() && d.wet().current > 0.0f) d.process(0.1f, -0.1f);
    if (mix_from_zero) run(d, level(0.1f), level(-0.1f));
    StereoDelay blocks = d;
    d.set_params(opened);
    const auto out = run(d, level(0.1f), level(-0.1f));
    EXPECT_LE(dsp_test::max_step(out.l), 2e-4) << what;
    EXPECT_LE(dsp_test::max_step(out.r), 2e-4) << what;
    // The level, dry and wet at an equal-power 0.25.
    EXPECT_NEAR(out.l.back(), 0.1f * (std::sqrt(0.75f) + 0.5f), 1e-3) << what;
    block_match::expect_same_bits(blocks, level(0.1f), level(-0.1f), 37, [&](std::size_t) { return opened; }, what);
  }
}

TEST(StereoDelay, ResetForgetsEchoesAndSnapsTheTime) {
  auto d = fresh(params(50.0f, 0.8f, 1.0f, true));
  run(d, dsp_test::white_noise(4800, 0.8), dsp_test::white_noise(4800, 0.8));
  d.reset();
  EXPECT_FALSE(d.active());
  d.set_params(params(20.0f, 0.8f, 1.0f, true));
  EXPECT_EQ(d.time_samples(), 960.0f);
  const auto out = run(d, std::vector<float>(5000, 0.0f), std::vector<float>(5000, 0.0f));
  EXPECT_EQ(dsp_test::peak(out.l), 0.0);
}

TEST(StereoDelay, MinuteOfFullScaleNoiseAtMostFeedbackThenDecay) {
  dsp_test::FlushToZero ftz;
  auto d = fresh(params(1.0f, 0.95f, 1.0f, true, true, 0.0f));
  const auto noise = dsp_test::white_noise(60 * 48000, 1.0);
  double peak = 0.0;
  for (std::size_t i = 0; i < noise.size(); ++i) {
    const auto y = d.process(noise[i], -noise[i]);
    ASSERT_TRUE(std::isfinite(y.left) && std::isfinite(y.right)) << i;
    peak = std::max({peak, double(std::fabs(y.left)), double(std::fabs(y.right))});
  }
  EXPECT_LT(peak, 40.0);  // the loop gain stays below 1 at every frequency
  std::vector<float> tail;
  for (int i = 0; i < 10 * 48000; ++i) tail.push_back(d.process(0.0f, 0.0f).left);
  EXPECT_LT(dsp_test::peak(std::span(tail).last(4800)), 1e-6);
}

// Blocks give the frame-by-frame bits whatever takes the reads together: runs shorter
// than the block (a short delay at a low rate), blocks longer than a run, odd sizes, a
// gliding time or mix between settled stretches, a ring not yet filled since it woke (over
// old echoes it must read as zeros) and one that wraps, with and without ping-pong and
// damping, and a NaN that enters the loop near the end.
TEST(StereoDelay, BlocksGiveTheFrameByFrameBits) {
  struct Case {
    float fs;
    float ms;
    bool pingpong;
    float damping;
    std::size_t block;
    float seconds;
    bool nan = false;
  };
  for (const Case c : {Case{48000.0f, 50.0f, true, 0.3f, 32, 1.5f}, Case{48000.0f, 1.0f, false, 0.0f, 100, 1.0f},
                       Case{8000.0f, 1.0f, true, 0.3f, 32, 1.0f}, Case{8000.0f, 12.0f, false, 0.5f, 7, 5.5f},
                       Case{44100.0f, 375.0f, true, 0.0f, 256, 2.0f}, Case{48000.0f, 20.0f, false, 0.3f, 61, 1.0f, true}}) {
    StereoDelay d(c.fs);
    d.reset();
    d.set_params(params(c.ms, 0.6f, 0.4f, true, c.pingpong, c.damping));
    run(d, dsp_test::white_noise(std::size_t(c.fs / 4), 0.5, 3), dsp_test::white_noise(std::size_t(c.fs / 4), 0.5, 4));
    d.set_params(params(c.ms, 0.6f, 0.4f, false, c.pingpong, c.damping));
    while (d.active()) d.process(0.0f, 0.0f);

    const std::size_t total = std::size_t(c.seconds * c.fs);
    auto l = dsp_test::white_noise(total, 0.5, 11), r = dsp_test::white_noise(total, 0.5, 12);
    // A silent stretch in the middle.
    std::fill(l.begin() + total / 3, l.begin() + total / 2, 0.0f);
    std::fill(r.begin() + total / 3, r.begin() + total / 2, 0.0f);
    if (c.nan) l[total - total / 10 + 3] = std::numeric_limits<float>::quiet_NaN();
    // A new time and mix a quarter of the way in, glided to over the next blocks.
    auto settings = [&](std::size_t at) {
      return at < total / 4 ? params(c.ms, 0.6f, 0.4f, true, c.pingpong, c.damping)
                            : params(c.ms * 1.5f, 0.6f, 0.7f, true, c.pingpong, c.damping);
    };
    block_match::expect_same_bits(d, l, r, c.block, settings,
                                  std::to_string(int(c.fs)) + " Hz, " + std::to_string(c.ms) + " ms");
  }
}

}  // namespace
