// Inline fmin/fmax against the C library, and the limiter's block form against frame
// calls: the same bits everywhere (NaN compared as NaN).
#include "tarsen-dsp/fx/bypassable.h"
#include "tarsen-dsp/fx/limiter.h"
#include "tarsen-dsp/min_max.h"

#include "dsp_test/signal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

namespace {

using tarsen_dsp::fx::limiter::StereoLimiter;

std::uint32_t bits(float v) { return std::bit_cast<std::uint32_t>(v); }
bool same(float a, float b) { return std::isnan(a) ? std::isnan(b) : bits(a) == bits(b); }

TEST(MinMax, EqualsTheLibraryOnEveryPairOfSpecialValues) {
  const float inf = std::numeric_limits<float>::infinity();
  // Through volatile pointers: the library's own answer at run time. A direct call lets
  // the compiler put in its own sequence, whose ties differ from the library's in
  // unoptimised builds.
  float (*volatile lib_min)(float, float) = &::fminf;
  float (*volatile lib_max)(float, float) = &::fmaxf;
  volatile float values[] = {0.0f,  -0.0f, 1.0f, -1.0f, 0.5f, inf, -inf, std::nanf(""), -std::nanf(""),
                          1e-40f, -1e-40f, 3.4e38f};
  for (const float x : values) {
    for (const float y : values) {
      // Payloads too: the library hands back one operand unchanged.
      EXPECT_EQ(bits(tarsen_dsp::fmin(x, y)), bits(lib_min(x, y))) << x << ", " << y;
      EXPECT_EQ(bits(tarsen_dsp::fmax(x, y)), bits(lib_max(x, y))) << x << ", " << y;
      alignas(16) float lo[4], hi[4];
      _mm_store_ps(lo, tarsen_dsp::fmin4(_mm_set1_ps(x), _mm_set1_ps(y)));
      _mm_store_ps(hi, tarsen_dsp::fmax4(_mm_set1_ps(x), _mm_set1_ps(y)));
      EXPECT_EQ(bits(lo[3]), bits(lib_min(x, y))) << x << ", " << y;
      EXPECT_EQ(bits(hi[3]), bits(lib_max(x, y))) << x << ", " << y;
    }
  }
}

// Loud noise with bursts far over the ceiling, signed zeros, a lone infinity and NaN on
// one side.
std::vector<float> loud(std::size_t n, std::uint64_t seed) {
  auto x = dsp_test::white_noise(n, 0.7, seed);
  for (std::size_t i = 0; i < n; ++i) {
    if ((i / 700) % 3 == 1) x[i] *= 4.0f;
    if ((i / 1500) % 5 == 4) x[i] = (i & 1) ? -0.0f : 0.0f;
  }
  x[n / 3] = std::numeric_limits<float>::infinity();
  x[n / 2] = std::nanf("");
  return x;
}

// Blocks of the given lengths in turn against frame calls over l and r, until fewer than
// `keep` frames are left (a block is cut to what is left): every output the same bits,
// and the same gain at the end.
testing::AssertionResult blocks_match_frames(float fs, const std::vector<float>& l, const std::vector<float>& r,
                                             std::span<const std::size_t> lengths, std::size_t keep) {
  StereoLimiter frame(fs), block(fs);
  std::vector<float> bl(l), br(r);
  std::size_t at = 0, turn = 0;
  while (at + keep < l.size()) {
    const std::size_t n = std::min(lengths[turn++ % lengths.size()], l.size() - at);
    block.process_block(bl.data() + at, br.data() + at, n);
    for (std::size_t i = at; i < at + n; ++i) {
      const auto y = frame.process(l[i], r[i]);
      if (!same(bl[i], y.left) || !same(br[i], y.right))
        return testing::AssertionFailure() << fs << " Hz, frame " << i << " of a run of " << n;
    }
    at += n;
  }
  if (!same(block.gain(), frame.gain())) return testing::AssertionFailure() << fs << " Hz: the gains differ";
  return testing::AssertionSuccess();
}

TEST(LimiterBlock, MatchesFrameCallsAtEveryRate) {
  const std::size_t lengths[] = {32, 1, 7, 64, 65, 200, 3, 0, 31, 128};
  for (const float fs : {89.0f, 1000.0f, 44100.0f, 48000.0f, 96000.0f}) {
    ASSERT_TRUE(blocks_match_frames(fs, loud(20000, 3), loud(20000, 4), lengths, 200));
  }
}

// Long runs of +0 after loud bursts (the gain still recovering at first), with a few -0
// and tiny samples among them: blocks that pass at rest give the frame calls' bits.
TEST(LimiterBlock, RestingOnSilenceMatchesFrameCalls) {
  std::vector<float> l = loud(48000, 7), r = loud(48000, 8);
  for (std::size_t i = 0; i < l.size(); ++i) {
    if ((i / 6000) % 2 == 1) l[i] = r[i] = 0.0f;
  }
  l[6000 + 3000] = -0.0f;
  r[18000 + 4000] = 1e-30f;
  l[30000 + 5999] = -0.0f;
  const std::size_t lengths[] = {32, 256, 7, 64, 1, 200};
  EXPECT_TRUE(blocks_match_frames(48000.0f, l, r, lengths, 0));
}

// Quiet noise under the ceiling with short bursts over it and a NaN: blocks of every
// length that stay at unit gain take the window's run path; the bits are the frame
// calls' throughout, at rates whose windows are shorter and longer than a block.
TEST(LimiterBlock, QuietStretchesMatchFrameCalls) {
  const std::size_t lengths[] = {1, 7, 32, 256, 64, 65, 3, 200};
  for (const float fs : {1000.0f, 8000.0f, 48000.0f, 96000.0f}) {
    auto l = dsp_test::white_noise(30000, 0.25, 21), r = dsp_test::white_noise(30000, 0.25, 22);
    for (std::size_t i = 0; i < l.size(); ++i) {
      if (i % 5000 < 40) l[i] *= 8.0f;
      if (i % 7000 == 3500) r[i] = 0.95f;  // just over the ceiling, on one side
    }
    l[12345] = std::nanf("");
    ASSERT_TRUE(blocks_match_frames(fs, l, r, lengths, 0));
  }
}

// A NaN on both sides while the gain is still exactly 1, one frame before a block ends,
// and a burst over the ceiling in the next block: the frame calls keep the NaN in their
// window, which holds the burst back, so no run may take it.
TEST(LimiterBlock, NaNPeakAtUnitGainMatchesFrameCalls) {
  const std::size_t lengths[] = {32, 7, 1, 64};
  for (const float fs : {1000.0f, 48000.0f}) {
    for (const std::size_t at : {std::size_t{30}, std::size_t{37}, std::size_t{134}}) {
      auto l = dsp_test::white_noise(4000, 0.25, 31), r = dsp_test::white_noise(4000, 0.25, 32);
      l[at] = r[at] = std::nanf("");
      for (std::size_t i = at + 2; i < at + 5; ++i) l[i] = 0.99f;
      ASSERT_TRUE(blocks_match_frames(fs, l, r, lengths, 0)) << "NaN at " << at;
    }
  }
}

// Fully on, the wrapper hands the limiter whole blocks; the result is its frame by frame
// one, through a switch-on fade and back.
TEST(LimiterBlock, BypassableFullyOnEqualsFrameByFrame) {
  tarsen_dsp::fx::kernel::Bypassable<StereoLimiter> wrapped(48000.0f);
  StereoLimiter frame(48000.0f);
  const auto l = loud(48000, 5), r = loud(48000, 6);
  std::vector<float> bl(l), br(r);
  wrapped.set(true);
  for (std::size_t at = 0; at + 32 <= l.size(); at += 32) {
    wrapped.process_block({bl.data() + at, 32}, {br.data() + at, 32});
    for (std::size_t i = at; i < at + 32; ++i) {
      const auto y = frame.process(l[i], r[i]);
      ASSERT_TRUE(same(bl[i], y.left) && same(br[i], y.right)) << i;
    }
  }
}

}  // namespace
