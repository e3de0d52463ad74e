#include "tarsen-dsp/fx/limiter.h"

#include "dsp_test/ftz.h"
#include "dsp_test/signal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <vector>

namespace {

using tarsen_dsp::fx::limiter::PeakWindow;
using tarsen_dsp::fx::limiter::StereoLimiter;

TEST(StereoLimiter, QuietSignalPassesDelayedByTheLookAhead) {
  for (const auto& [fs, delay] : {std::pair{48000.0f, 96}, std::pair{44100.0f, 88}}) {
    StereoLimiter lim(fs);
    EXPECT_EQ(lim.delay(), std::uint64_t(delay));
    for (int i = 0; i < 2000; ++i) {
      const auto y = lim.process(0.5f, 0.5f);
      const float want = i < delay ? 0.0f : 0.5f;
      ASSERT_EQ(y.left, want) << fs << " frame " << i;
      ASSERT_EQ(y.right, want) << fs << " frame " << i;
    }
    EXPECT_EQ(lim.gain(), 1.0f);
  }
}

// The attack has not finished when the peak leaves: what is left stays under full scale.
TEST(StereoLimiter, LoneFullScaleSampleLeavesAtTheAttacksReach) {
  StereoLimiter lim(48000.0f);
  for (int i = 0; i < 500; ++i) lim.process(0.0f, 0.0f);
  std::vector<float> out;
  for (int i = 0; i < 48000; ++i) out.push_back(lim.process(i == 0 ? 1.0f : 0.0f, 0.0f).left);
  const double attack = 1.0 - std::exp(-1.0 / 96.0);
  EXPECT_NEAR(out[96], 0.931 + 0.069 * std::pow(1.0 - attack, 97.0), 1e-5);
  EXPECT_NEAR(out[96], 0.9561, 0.001);
  for (std::size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], i == 96 ? out[96] : 0.0f) << i;
  // The gain holds for 97 frames, then recovers with the 100 ms release.
  EXPECT_LT(lim.gain(), 1.0f);
  EXPECT_GT(lim.gain(), 0.999f);
}

TEST(StereoLimiter, LoudSignalHeldAtTheCeiling) {
  StereoLimiter lim(48000.0f);
  for (int i = 0; i < 4800; ++i) {
    const auto y = lim.process(2.0f, -2.0f);
    ASSERT_LE(std::fabs(y.left), 1.0f) << i;
    ASSERT_LE(std::fabs(y.right), 1.0f) << i;
    if (i >= 670) {
      ASSERT_NEAR(y.left, 0.931f, 0.001f) << i;
      ASSERT_NEAR(y.right, -0.931f, 0.001f) << i;
    }
  }
}

TEST(StereoLimiter, HugeSpikesAndNanSides) {
  dsp_test::FlushToZero ftz;
  StereoLimiter lim(48000.0f);
  const auto noise = dsp_test::white_noise(48000, 0.5);
  for (std::size_t i = 0; i < noise.size(); ++i) {
    const float spike = (i % 1000 == 7) ? ((i / 1000) % 2 ? 1e30f : -1e30f) : noise[i];
    const auto y = lim.process(spike, noise[i]);
    ASSERT_TRUE(std::isfinite(y.left) && std::isfinite(y.right)) << i;
    ASSERT_LE(std::fabs(y.left), 1.0f);
    ASSERT_LE(std::fabs(y.right), 1.0f);
  }
  // A NaN on the left leaves the right channel's gain as the right channel sets it.
  StereoLimiter a(48000.0f), b(48000.0f);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (int i = 0; i < 2000; ++i) {
    const float x = 1.5f * std::sin(0.01f * float(i));
    ASSERT_EQ(a.process(nan, x).right, b.process(0.0f, x).right) << i;
  }
}

// The monotonic queue against a brute-force maximum, with many equal values.
TEST(PeakWindow, MatchesTheBruteForceMaximum) {
  for (std::uint64_t span : {1u, 2u, 5u, 97u}) {
    PeakWindow w(128, span);
    std::deque<float> last;
    std::uint32_t s = 12345;
    for (int i = 0; i < 5000; ++i) {
      s = s * 1664525u + 1013904223u;
      const float p = float((s >> 24) % 8) * 0.125f;  // few distinct values: many ties
      last.push_back(p);
      if (last.size() > span) last.pop_front();
      ASSERT_EQ(w.push(p), *std::max_element(last.begin(), last.end())) << span << " " << i;
    }
  }
}

// Runs pushed at once against the same pushes one by one: a run is taken exactly when
// every maximum its pushes return stays within the bound, and the windows answer every
// later push alike. Few distinct values (many ties), runs longer than the window, a NaN
// and values over the bound now and then.
TEST(PeakWindow, RunsAtMostABoundEqualSinglePushes) {
  const std::size_t lengths[] = {1, 7, 32, 64, 3, 0, 65, 16, 2};
  for (std::uint64_t span : {1u, 2u, 5u, 97u}) {
    PeakWindow run(128, span), one(128, span);
    std::uint32_t s = 777;
    std::size_t taken = 0, turn = 0;
    for (int block = 0; block < 3000; ++block) {
      const std::size_t n = lengths[turn++ % std::size(lengths)];
      std::vector<float> p(n);
      for (float& x : p) {
        s = s * 1664525u + 1013904223u;
        const std::uint32_t r = s >> 24;
        // Mostly at or under the bound 0.5; over it 1 time in 64, NaN 1 in 256.
        x = r == 255 ? std::nanf("") : (r % 64 == 63 ? 0.75f : float(r % 5) * 0.125f);
      }
      bool within = true;
      for (std::size_t i = 0; i < n; ++i) within = one.push(p[i]) <= 0.5f && within;
      // A NaN in the window can hide from the maximum: the run must still decline.
      const bool nan = std::any_of(p.begin(), p.end(), [](float x) { return std::isnan(x); });
      if (run.push_run_at_most(p.data(), n, 0.5f)) {
        ASSERT_TRUE(within && !nan) << span << ", block " << block;
        taken += n > 0;
      } else {
        for (std::size_t i = 0; i < n; ++i) run.push(p[i]);
      }
      s = s * 1664525u + 1013904223u;
      const float probe = float((s >> 24) % 5) * 0.125f;
      const float a = run.push(probe), b = one.push(probe);
      ASSERT_TRUE(std::isnan(a) ? std::isnan(b) : a == b) << span << ", block " << block;
    }
    EXPECT_GT(taken, 300u) << span;
  }
}

TEST(StereoLimiter, ClearStartsFromSilenceAndUnitGain) {
  StereoLimiter lim(48000.0f);
  for (int i = 0; i < 1000; ++i) lim.process(3.0f, 3.0f);
  lim.clear();
  EXPECT_EQ(lim.gain(), 1.0f);
  for (int i = 0; i < 96; ++i) ASSERT_EQ(lim.process(0.5f, 0.5f).left, 0.0f) << i;
  EXPECT_EQ(lim.process(0.5f, 0.5f).left, 0.5f);
}

TEST(StereoLimiter, MinuteOfFullScaleNoiseThenSilence) {
  dsp_test::FlushToZero ftz;
  StereoLimiter lim(48000.0f);
  const auto noise = dsp_test::white_noise(60 * 48000, 4.0);
  for (std::size_t i = 0; i < noise.size(); ++i) {
    const auto y = lim.process(noise[i], -noise[i]);
    ASSERT_TRUE(std::fabs(y.left) <= 1.0f && std::fabs(y.right) <= 1.0f) << i;
  }
  for (int i = 0; i < 96; ++i) lim.process(0.0f, 0.0f);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(lim.process(0.0f, 0.0f).left, 0.0f);
}

}  // namespace
