/*
 * Checks the compressor and drive stage frame by frame against values worked out by hand. Each
 * test builds its own block, hands it parameters through set_from and then pulls frames through
 * process, so no state passes between tests. The first set_from after construction or reset puts
 * the smoothed values straight on their targets; later ones only move the targets, which process
 * then approaches. Tests that read current or target directly depend on that order.
 */
#include "qel7t-engine/qel_core_dsp/dynamics.h"

#include "dsp_test/ftz.h"
#include "dsp_test/signal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using qel7t_engine::qel_core_dsp::dynamics::DynamicsBlock;
using qel7t_engine::qel_core_dsp::dynamics::DynamicsParams;
using tarsen_dsp::fx::kernel::smoothing_coef;

constexpr float FS = 48000.0f;

// The fields are positional: threshold in dB, ratio, attack and release in ms, makeup in dB, drive
// in dB, mix, and the on switch. Attack is 10 ms, or 480 frames at FS.
DynamicsParams compressor(float ratio = 4.0f, float drive_db = 0.0f, float mix = 1.0f) {
  return DynamicsParams{-12.0f, ratio, 10.0f, 100.0f, 0.0f, drive_db, mix, true};
}

// Threshold -12 dB, ratio 4, knee 6 dB: a DC level settles at the static curve.
TEST(DynamicsBlock, StaticCurveOnDcLevels) {
  struct Case {
    double in_db, gain_db;
  };
  // The slope is 1 - 1/4 = 0.75. At 0 dB the level is 12 dB over, giving -9 dB. The knee spans -15
  // to -9 dB: its top gives -0.75 * 3 = -2.25, its bottom gives 0, and its middle follows the
  // quadratic 3 * 3 / (2 * 6), giving -0.5625.
  for (const Case c : {Case{0.0, -9.0}, Case{-9.0, -2.25}, Case{-15.0, 0.0}, Case{-12.0, -0.75 * 9.0 / 12.0},
                       Case{-24.0, 0.0}}) {
    DynamicsBlock d(FS);
    d.set_from(compressor());
    const float x = float(dsp_test::from_db(c.in_db));
    DynamicsBlock::Frame y{};
    for (int i = 0; i < 48000; ++i) y = d.process(x, -x);
    // Discards the minimum gathered while the envelope settled, so the later reading covers just
    // the one settled frame.
    d.take_gr_min();
    d.process(x, -x);
    EXPECT_NEAR(dsp_test::db(y.left / x), c.gain_db, 1e-3) << c.in_db;
    EXPECT_NEAR(y.right, -y.left, 1e-7f);
    EXPECT_NEAR(d.take_gr_min(), c.gain_db, 1e-3) << c.in_db;
  }
  // 0 dB in: 0.35481 out.
  DynamicsBlock d(FS);
  d.set_from(compressor());
  DynamicsBlock::Frame y{};
  for (int i = 0; i < 48000; ++i) y = d.process(1.0f, 1.0f);
  EXPECT_NEAR(y.left, 0.35481f, 1e-4f);
}

TEST(DynamicsBlock, RatioOneWithoutMakeupOrDrivePassesExactly) {
  DynamicsBlock d(FS);
  d.set_from(compressor(1.0f));
  const auto x = dsp_test::white_noise(9600, 1.0);
  for (std::size_t i = 0; i < x.size(); ++i) {
    // The right channel gets the noise reversed, so swapped or linked channels would fail the
    // exact comparison.
    const auto y = d.process(x[i], x[x.size() - 1 - i]);
    ASSERT_EQ(y.left, x[i]) << i;
    ASSERT_EQ(y.right, x[x.size() - 1 - i]) << i;
  }
}

TEST(DynamicsBlock, ParameterLimits) {
  DynamicsBlock d(FS);
  d.set_from(DynamicsParams{-100.0f, 50.0f, 500.0f, 0.0f, 30.0f, 50.0f, 2.0f, true});
  EXPECT_EQ(d.attack_coef, smoothing_coef(0.2f, FS));
  EXPECT_EQ(d.release_coef, smoothing_coef(0.005f, FS));
  EXPECT_EQ(d.makeup.current, 15.8489332f);
  // Drive is held as linear gain minus one, so 0 dB is exactly 0. 36 dB is a gain of about 63.1,
  // held as about 62.1.
  EXPECT_EQ(d.drive.current, std::exp2(36.0f * 0.166096404f) - 1.0f);
  EXPECT_EQ(d.threshold.current, -60.0f);
  EXPECT_EQ(d.slope.current, 1.0f - 1.0f / 20.0f);
  EXPECT_EQ(d.mix.current, 1.0f);
  // These values glide from the first set, so the checks below read targets. A ratio of 0.5 is
  // raised to 1, which makes the slope 0.
  d.set_from(DynamicsParams{0.0f, 0.5f, 0.0f, 5000.0f, -5.0f, -5.0f, 0.5f, false});
  EXPECT_EQ(d.attack_coef, smoothing_coef(0.1f * 0.001f, FS));  // 0.1 ms at least
  EXPECT_EQ(d.release_coef, smoothing_coef(1.0f, FS));
  EXPECT_EQ(d.makeup.target, 1.0f);
  EXPECT_EQ(d.drive.target, 0.0f);
  EXPECT_EQ(d.slope.target, 0.0f);
  EXPECT_EQ(d.mix.target, 0.0f);  // off
}

TEST(DynamicsBlock, FullDriveOnAFullScaleSineStaysInRange) {
  DynamicsBlock d(FS);
  auto p = compressor(1.0f, 36.0f);
  d.set_from(p);
  const auto x = dsp_test::sine(48000, 997.0, FS);
  for (std::size_t i = 0; i < x.size(); ++i) {
    const auto y = d.process(x[i], -x[i]);
    ASSERT_LE(std::fabs(y.left), 1.0f) << i;
    ASSERT_LE(std::fabs(y.right), 1.0f) << i;
  }
}

// Drive switched on: 10 ms of raised-cosine blend from the plain shaper into the
// anti-aliased one, without a click.
TEST(DynamicsBlock, DriveBlendsInOverTenMilliseconds) {
  DynamicsBlock d(FS);
  d.set_from(compressor(1.0f, 0.0f));
  const auto x = dsp_test::sine(4800, 220.0, FS, 0.5);
  std::vector<float> out;
  for (int i = 0; i < 1000; ++i) out.push_back(d.process(x[i], x[i]).left);
  d.set_from(compressor(1.0f, 12.0f));
  int frames = 0;
  for (int i = 1000; i < 4800; ++i) {
    out.push_back(d.process(x[i], x[i]).left);
    // Ends as the count of frames since the switch at which the blend was last below 1; i = 1000
    // counts as frame 1.
    if (d.drive_blend < 1.0f) frames = i - 999;
  }
  EXPECT_NEAR(frames, 480, 1);
  EXPECT_LT(dsp_test::max_step(out), 0.05);
  // And out again.
  d.set_from(compressor(1.0f, 0.0f));
  // One frame short of 480 the blend must still be open; two more frames leave room for rounding
  // before it must be exactly 0.
  for (int i = 0; i < 479; ++i) d.process(0.1f, 0.1f);
  EXPECT_GT(d.drive_blend, 0.0f);
  d.process(0.1f, 0.1f);
  d.process(0.1f, 0.1f);
  EXPECT_EQ(d.drive_blend, 0.0f);
}

TEST(DynamicsBlock, OffAndDryPassesAndForgetsItsEnvelope) {
  DynamicsBlock d(FS);
  d.set_from(compressor());
  for (int i = 0; i < 4800; ++i) d.process(1.0f, 1.0f);
  EXPECT_GT(d.env, 0.9f);
  d.set_from(DynamicsParams{-12.0f, 4.0f, 10.0f, 100.0f, 0.0f, 0.0f, 1.0f, false});
  while (d.mix.current > 0.0f) d.process(1.0f, 1.0f);
  // The loop stops once the mix has landed on 0, so this is the first frame that starts fully dry.
  // It must pass bit for bit and clear primed.
  const auto y = d.process(0.7f, -0.2f);
  EXPECT_EQ(y.left, 0.7f);
  EXPECT_EQ(y.right, -0.2f);
  EXPECT_FALSE(d.primed);
  // On again: the envelope starts from 0, so the first frame is barely compressed.
  d.set_from(compressor());
  const auto first = d.process(1.0f, 1.0f);
  EXPECT_GT(first.left, 0.99f);
}

TEST(DynamicsBlock, TakeOverCopiesTheRunningStateOnly) {
  DynamicsBlock plain(FS), doubled(2.0f * FS);
  plain.set_from(compressor(4.0f, 6.0f));
  doubled.set_from(compressor(4.0f, 6.0f));
  for (int i = 0; i < 2000; ++i) plain.process(0.8f, -0.8f);
  // A marker that the plain block cannot hold, since its gain reduction reading is its own: it
  // must survive take_over, as must the coefficients for the doubled rate.
  doubled.gr_min = -1.0f;
  doubled.take_over(plain);
  EXPECT_EQ(doubled.env, plain.env);
  EXPECT_EQ(doubled.prev_y[0], plain.prev_y[0]);
  EXPECT_EQ(doubled.drive_blend, plain.drive_blend);
  EXPECT_EQ(doubled.mix.current, plain.mix.current);
  EXPECT_TRUE(doubled.reprime && doubled.primed && doubled.initialised);
  EXPECT_EQ(doubled.attack_coef, smoothing_coef(0.01f, 2.0f * FS));
  EXPECT_EQ(doubled.gr_min, -1.0f);
  // It continues where the other left off.
  const auto a = plain.process(0.8f, -0.8f), b = doubled.process(0.8f, -0.8f);
  EXPECT_NEAR(a.left, b.left, 1e-3f);
}

TEST(DynamicsBlock, ResetSnapsTheNextParameters) {
  DynamicsBlock d(FS);
  d.set_from(compressor(4.0f, 0.0f, 0.3f));
  for (int i = 0; i < 100; ++i) d.process(1.0f, 1.0f);
  d.reset();
  EXPECT_FALSE(d.on);
  EXPECT_EQ(d.env, 0.0f);
  EXPECT_EQ(d.take_gr_min(), 0.0f);
  EXPECT_EQ(d.process(0.5f, 0.5f).left, 0.5f);  // off and dry
  d.set_from(DynamicsParams{-30.0f, 8.0f, 10.0f, 100.0f, 6.0f, 12.0f, 0.6f, true});
  EXPECT_EQ(d.threshold.current, -30.0f);
  EXPECT_EQ(d.mix.current, 0.6f);
  // With 12 dB of drive the blend is complete at once after a reset, without the 10 ms fade.
  EXPECT_EQ(d.drive_blend, 1.0f);
}

TEST(DynamicsBlock, MinuteOfFullScaleNoiseAtExtremeSettingsThenSilence) {
  dsp_test::FlushToZero ftz;
  DynamicsBlock d(FS);
  d.set_from(DynamicsParams{-60.0f, 20.0f, 0.1f, 5.0f, 24.0f, 36.0f, 1.0f, true});
  const auto noise = dsp_test::white_noise(60 * 48000, 1.0);
  for (std::size_t i = 0; i < noise.size(); ++i) {
    const auto y = d.process(noise[i], -noise[i]);
    // A NaN fails these comparisons too, so no separate finite check is needed.
    ASSERT_TRUE(std::fabs(y.left) <= 1.0f && std::fabs(y.right) <= 1.0f) << i;
  }
  DynamicsBlock::Frame y{};
  // Ten frames are far fewer than the 240 of the 5 ms release, so exact silence cannot wait for
  // the gain to recover.
  for (int i = 0; i < 10; ++i) y = d.process(0.0f, 0.0f);
  EXPECT_EQ(y.left, 0.0f);
  EXPECT_EQ(y.right, 0.0f);
}

}  // namespace
