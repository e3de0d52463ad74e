/*
 * Drives the stereo phaser frame by frame and compares its output with gains worked out by hand,
 * or its inner state with that of a second instance brought to the same point another way. Fixed
 * settings show the gain and the notches; moving ones show the coefficient ramps, the skipping of
 * frames and the hand-over to another sample rate. Further tests cover bad input, switching off
 * and long loud noise. The last one holds block processing to the exact bits of the single-frame
 * path, output and state alike.
 */
#include "qel7t-engine/qel_core_dsp/phaser.h"
#include "tarsen-dsp/simd_isa.h"

#include "dsp_test/ftz.h"
#include "dsp_test/isa.h"
#include "dsp_test/signal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

namespace {

using qel7t_engine::qel_core_dsp::phaser::PhaserParams;
using qel7t_engine::qel_core_dsp::phaser::StereoPhaser;

constexpr float FS = 48000.0f;

// Depth 0 keeps the LFO from moving the coefficients and feedback 0 leaves the bare stages, so the
// gain at a frequency is constant and can be measured.
StereoPhaser still(float mix) {
  StereoPhaser p(FS);
  p.set_params(PhaserParams{0.5f, 0.0f, 0.0f, 1.0f, mix, true});
  return p;
}

// Gain of the left channel for a sine of `hz`, fitted over the settled second half.
double left_gain(StereoPhaser p, double hz) {
  // The phaser comes in by value, so each measurement starts from the caller's untouched state.
  // The first 4800 frames let the filters settle; the other 4800 last 0.1 s, a whole number of
  // cycles for any multiple of 10 Hz.
  const std::size_t n = 9600;
  double s = 0.0, c = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double w = 2.0 * std::numbers::pi * hz * double(i) / FS;
    const float y = p.process(float(std::sin(w)), 0.0f).left;
    if (i >= n / 2) {
      s += y * std::sin(w);
      c += y * std::cos(w);
    }
  }
  // For y = g sin(w + p), the sums over N frames come to g cos(p) N/2 and g sin(p) N/2, so twice
  // their hypotenuse over N is g whatever the phase shift p.
  return 2.0 * std::hypot(s, c) / double(n / 2);
}

TEST(StereoPhaser, FullyWetAtRestIsAnAllpass) {
  const auto p = still(1.0f);
  for (double hz : {40.0, 200.0, 600.0, 1500.0, 5000.0, 12000.0, 19000.0})
    EXPECT_NEAR(dsp_test::db(left_gain(p, hz)), 0.0, 0.01) << hz;
}

// Half wet: dry 0.5 plus wet 0.5 x 1.375. In phase (DC) 1.1875; where the four stages
// turn the phase by half a cycle and by one and a half, 0.6875 - 0.5 = 0.1875.
TEST(StereoPhaser, HalfWetDcGainAndNotches) {
  auto dc = still(0.5f);
  StereoPhaser::Frame y{};
  for (int i = 0; i < 4800; ++i) y = dc.process(1.0f, 1.0f);
  EXPECT_NEAR(y.left, 1.1875f, 1e-5f);
  EXPECT_NEAR(y.right, 1.1875f, 1e-5f);

  const auto p = still(0.5f);
  struct Notch {
    double lo, hi, step, near;
  };
  // Each range is scanned in fixed steps for the smallest gain. The place may be off by 0.5 %:
  // 1.26 Hz at 252 Hz, about 7.3 Hz at 1463 Hz.
  for (const Notch n : {Notch{240.0, 265.0, 0.25, 252.0}, Notch{1440.0, 1490.0, 0.5, 1463.0}}) {
    double best = 10.0, at = 0.0;
    for (double hz = n.lo; hz <= n.hi; hz += n.step) {
      const double g = left_gain(p, hz);
      if (g < best) {
        best = g;
        at = hz;
      }
    }
    EXPECT_NEAR(best, 0.1875, 0.002) << n.near;
    EXPECT_NEAR(at, n.near, n.near * 0.005) << n.near;
  }
}

TEST(StereoPhaser, SkipMatchesProcessedFrames) {
  // 15, 16 and 17 lie around the sixteen-frame coefficient ramp, where a skip could go wrong by
  // one frame.
  for (std::uint64_t n : {1u, 15u, 16u, 17u, 1000u}) {
    StereoPhaser ran(FS), skipped(FS);
    const PhaserParams params{3.7f, 0.8f, 0.3f, 0.6f, 1.0f, true};
    ran.set_params(params);
    skipped.set_params(params);
    for (std::uint64_t i = 0; i < n; ++i) ran.process(0.0f, 0.0f);
    skipped.skip(n);
    EXPECT_NEAR(skipped.phase, ran.phase, 1e-6) << n;
    // The coefficients sit exactly at the new phase's targets.
    StereoPhaser ref(FS);
    // skip(0) leaves the phase as assigned but puts the coefficients on its targets at once. Both
    // sides then compute from the same phase, so they must be equal, not just close.
    ref.set_params(params);
    ref.phase = skipped.phase;
    ref.skip(0);
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(skipped.left.stages[k].coef, ref.left.stages[k].coef);
      EXPECT_EQ(skipped.right.coef_now[k], ref.right.coef_now[k]);
    }
    EXPECT_EQ(skipped.left.ramp_left, 0u);
    EXPECT_EQ(skipped.update_count, 0u);
  }
}

TEST(StereoPhaser, CoefficientsRampToTheirTargetsInSixteenFrames) {
  StereoPhaser p(FS);
  p.set_params(PhaserParams{10.0f, 1.0f, 0.0f, 1.0f, 1.0f, true});
  for (int i = 0; i < 1000; ++i) p.process(0.0f, 0.0f);
  while (p.update_count != 0) p.process(0.0f, 0.0f);
  p.process(0.0f, 0.0f);  // recomputes the targets and takes the first step
  // The targets belong to this frame, so the phase is kept before the next fifteen frames can move
  // it. Those fifteen and the frame above make the sixteen steps; adding up steps rounds, hence
  // the tolerance below.
  const float phase = p.phase;
  for (int i = 0; i < 15; ++i) p.process(0.0f, 0.0f);
  StereoPhaser ref(FS);
  ref.set_params(PhaserParams{10.0f, 1.0f, 0.0f, 1.0f, 1.0f, true});
  ref.phase = phase;
  ref.skip(0);
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(p.left.stages[k].coef, ref.left.stages[k].coef, 1e-6f);
  EXPECT_EQ(p.left.ramp_left, 0u);
}

TEST(StereoPhaser, FollowTakesTheLfoAndWetMixWithSilentFilters) {
  StereoPhaser plain(FS), doubled(2.0f * FS);
  plain.set_params(PhaserParams{2.0f, 0.9f, 0.5f, 0.25f, 0.7f, true});
  // Long enough for the LFO, the mix and the filter memories to leave their starting values, so
  // that what follow() copies and what it leaves silent can be told apart.
  for (int i = 0; i < 3000; ++i) plain.process(0.3f, -0.3f);
  doubled.follow(plain);
  EXPECT_EQ(doubled.phase, plain.phase);
  // The LFO keeps its 2 Hz at the doubled rate, so it moves half as far each frame.
  EXPECT_EQ(doubled.phase_inc, 2.0f / (2.0f * FS));
  EXPECT_EQ(doubled.depth, 0.9f);
  EXPECT_EQ(doubled.wet.current, plain.wet.current);
  EXPECT_TRUE(doubled.wet.on);
  EXPECT_EQ(doubled.left.fb, 0.0f);
  EXPECT_EQ(doubled.right.stages[3].y1, 0.0f);
  EXPECT_EQ(doubled.left.ramp_left, 0u);
}

TEST(StereoPhaser, NonNormalOutputIsNotFedBack) {
  StereoPhaser p(FS);
  p.set_params(PhaserParams{0.5f, 0.7f, 0.9f, 1.0f, 1.0f, true});
  // Left gets NaN, right a subnormal, as 1e-40 is below the smallest normal float of about
  // 1.2e-38. With feedback at 0.9, either would otherwise go round the loop.
  p.process(std::numeric_limits<float>::quiet_NaN(), 1e-40f);
  EXPECT_EQ(p.left.fb, 0.0f);
  EXPECT_EQ(p.right.fb, 0.0f);
  // The check on fb says nothing of the stages' own memories, which the NaN has also passed
  // through, so they are emptied before finite output is asked for.
  p.clear();
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(std::isfinite(p.process(0.5f, 0.5f).left));
}

TEST(StereoPhaser, OffAndFadedPassesUnchanged) {
  StereoPhaser p(FS);
  p.set_params(PhaserParams{0.5f, 0.7f, 0.5f, 1.0f, 0.8f, true});
  for (int i = 0; i < 1000; ++i) p.process(0.5f, 0.5f);
  p.set_params(PhaserParams{0.5f, 0.7f, 0.5f, 1.0f, 0.8f, false});
  while (p.wet.current > 0.0f) p.process(0.5f, 0.5f);
  // Once the mix has come down to exactly 0, a frame returns its input unchanged and the LFO
  // stands still.
  const float phase = p.phase;
  const auto y = p.process(0.25f, -0.5f);
  EXPECT_EQ(y.left, 0.25f);
  EXPECT_EQ(y.right, -0.5f);
  EXPECT_EQ(p.phase, phase);
  p.reset();
  EXPECT_FALSE(p.wet.initialised);
  EXPECT_EQ(p.phase, 0.0f);
}

TEST(StereoPhaser, MinuteOfFullScaleNoiseAtExtremeSettingsThenDecay) {
  dsp_test::FlushToZero ftz;
  for (float fb : {0.9f, -0.9f}) {
    StereoPhaser p(FS);
    p.set_params(PhaserParams{10.0f, 1.0f, fb, 1.0f, 1.0f, true});
    // 2,880,000 frames, fed to the right channel with the sign turned. Feedback of either sign
    // must stay bounded, then die away within a second of zeros.
    const auto noise = dsp_test::white_noise(60 * 48000, 1.0);
    double peak = 0.0;
    for (std::size_t i = 0; i < noise.size(); ++i) {
      const auto y = p.process(noise[i], -noise[i]);
      ASSERT_TRUE(std::isfinite(y.left) && std::isfinite(y.right)) << i;
      peak = std::max({peak, double(std::fabs(y.left)), double(std::fabs(y.right))});
    }
    EXPECT_LT(peak, 20.0);
    std::vector<float> tail;
    for (int i = 0; i < 48000; ++i) tail.push_back(p.process(0.0f, 0.0f).left);
    EXPECT_LT(dsp_test::peak(std::span(tail).last(4800)), 1e-6) << fb;
  }
}

// Comparing bits tells +0 from -0, which == calls equal, and lets a NaN match the same NaN, which
// == never does.
std::uint32_t bits(float x) { return std::bit_cast<std::uint32_t>(x); }

// Everything a later frame reads, bit for bit.
void expect_same_state(const StereoPhaser& a, const StereoPhaser& b, const std::string& where) {
  // ASSERT_EQ can stand only in a function returning void; a mismatch leaves this helper, and
  // `where` names the block.
  ASSERT_EQ(bits(a.phase), bits(b.phase)) << where;
  ASSERT_EQ(a.update_count, b.update_count) << where;
  ASSERT_EQ(bits(a.wet.current), bits(b.wet.current)) << where;
  for (auto [ca, cb] : {std::pair{&a.left, &b.left}, std::pair{&a.right, &b.right}}) {
    ASSERT_EQ(bits(ca->fb), bits(cb->fb)) << where;
    ASSERT_EQ(ca->ramp_left, cb->ramp_left) << where;
    for (int k = 0; k < 4; ++k) {
      ASSERT_EQ(bits(ca->stages[k].coef), bits(cb->stages[k].coef)) << where << ", stage " << k;
      ASSERT_EQ(bits(ca->stages[k].x1), bits(cb->stages[k].x1)) << where << ", stage " << k;
      ASSERT_EQ(bits(ca->stages[k].y1), bits(cb->stages[k].y1)) << where << ", stage " << k;
      ASSERT_EQ(bits(ca->coef_now[k]), bits(cb->coef_now[k])) << where << ", stage " << k;
      ASSERT_EQ(bits(ca->coef_step[k]), bits(cb->coef_step[k])) << where << ", stage " << k;
    }
  }
}

// Blocks give the frame-by-frame bits on either instruction set: without feedback (where
// the stages may run as a wavefront) and with it, one frame a block, odd blocks and blocks
// longer than the wavefront's stretch, feedback switched on and off and the LFO and the
// mix changed between blocks, and input with zeros of both signs, subnormals, NaN and
// infinity.
TEST(StereoPhaser, BlocksGiveTheFrameByFrameBits) {
  namespace simd = tarsen_dsp::simd;
  dsp_test::IsaGuard guard;
  struct Change {
    std::size_t at;
    PhaserParams p;
  };
  struct Case {
    const char* name;
    std::size_t block;
    std::vector<Change> script;
    bool specials;
  };
  const PhaserParams plain{0.5f, 0.7f, 0.0f, 1.0f, 0.5f, true};
  // Scripts must be in rising order of frame, as they are read once from front to back. Their
  // changes fall on block edges, for example 1830 = 30 x 61 and 3015 = 67 x 45, so both paths take
  // them at the intended frame. The feedback of -0 equals 0 in a comparison but carries its sign
  // into the feedback term.
  const Case cases[] = {
      {"engine blocks", 256, {{0, plain}}, false},
      {"one frame a block", 1, {{0, plain}}, false},
      {"odd blocks over the stretch", 301, {{0, {9.0f, 1.0f, 0.0f, 0.3f, 1.0f, true}}}, false},
      {"feedback on and off",
       61,
       {{0, plain},
        {1830, {0.5f, 0.7f, 0.6f, 1.0f, 0.5f, true}},
        {3660, plain},
        {4880, {0.5f, 0.7f, -0.9f, 1.0f, 0.5f, true}},
        {5490, {0.5f, 0.7f, -0.0f, 1.0f, 0.5f, true}}},
       false},
      {"LFO and mix changing",
       45,
       {{0, {9.0f, 1.0f, 0.0f, 0.3f, 1.0f, true}},
        {1530, {0.05f, 0.2f, 0.0f, 0.0f, 0.4f, true}},
        {3015, {10.0f, 0.5f, 0.0f, 1.0f, 0.4f, true}},
        {4500, {10.0f, 0.5f, 0.0f, 1.0f, 0.4f, false}},
        {5490, {3.0f, 0.5f, 0.0f, 1.0f, 0.8f, true}}},
       false},
      {"zeros, subnormals, NaN, infinity", 29, {{0, plain}}, true},
  };
  dsp_test::FlushToZero ftz;
  const std::size_t total = 6000;
  for (const Case& c : cases) {
    auto l = dsp_test::white_noise(total, 0.5, 41), r = dsp_test::white_noise(total, 0.5, 42);
    // 500 frames of exact zeros amid the noise; the first special values land in this stretch.
    std::fill(l.begin() + 1000, l.begin() + 1500, 0.0f);
    std::fill(r.begin() + 1000, r.begin() + 1500, 0.0f);
    if (c.specials) {
      l[1100] = -0.0f;
      r[1200] = -1e-40f;
      l[1300] = 1e-40f;
      // In the noise, at blocks' ends: a -0 reaches the first stage's memory as x plus the
      // feedback term, a zero of the last output's sign.
      for (std::size_t b = 70; b < 80; ++b) {
        l[b * c.block + c.block - 1] = -0.0f;
        r[(b + 20) * c.block + c.block - 1] = -1e-40f;
      }
      // These come late because a NaN can stay in a recursive filter: the left channel has 5700
      // frames compared before it. With blocks of 29, frame 5700 is inside block 196 and frame
      // 5800 is the first of block 200.
      l[total - 300] = std::numeric_limits<float>::quiet_NaN();
      r[total - 200] = std::numeric_limits<float>::infinity();
    }
    for (simd::Isa isa : {simd::Isa::Sse, simd::Isa::Avx2}) {
      if (!guard.force(isa)) continue;
      const std::string name = std::string(c.name) + (isa == simd::Isa::Avx2 ? ", AVX2" : ", SSE");
      StereoPhaser blocks(FS);
      StereoPhaser frames(FS);
      // Both paths write over their input, so each instruction set starts again from fresh copies.
      auto bl = l, br = r, fl = l, fr = r;
      std::size_t next = 0;
      for (std::size_t at = 0; at < total; at += c.block) {
        // A change due at or before this block's start goes to both instances before either runs
        // the block.
        while (next < c.script.size() && c.script[next].at <= at) {
          blocks.set_params(c.script[next].p);
          frames.set_params(c.script[next].p);
          ++next;
        }
        const std::size_t n = std::min(c.block, total - at);
        blocks.process_block(&bl[at], &br[at], n);
        for (std::size_t i = at; i < at + n; ++i) {
          const auto y = frames.process(fl[i], fr[i]);
          fl[i] = y.left;
          fr[i] = y.right;
        }
        for (std::size_t i = at; i < at + n; ++i) {
          ASSERT_EQ(bits(bl[i]), bits(fl[i])) << name << ", frame " << i;
          ASSERT_EQ(bits(br[i]), bits(fr[i])) << name << ", frame " << i;
        }
        // Checking the state after each block catches a difference that has not yet reached the
        // output, and names the block where it arose.
        expect_same_state(blocks, frames, name + ", block at " + std::to_string(at));
      }
    }
  }
}

}  // namespace
