/*
 * Checks the level meter and the scope in two layers: first the arithmetic without pixels, then
 * the drawing, read back from a small pixmap. The ballistics tests pass the time in by hand, so
 * falls and holds are exact and nothing waits. State carries over between updates of one object,
 * so the order of the calls is part of each case. The drawing tests set levels or samples on the
 * widget directly, with no ballistics in between.
 */
#include "quillframe-core/telemetry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "pixel_dump.h"

namespace {

using namespace quillframe_core::telemetry;
using quillframe_core::draw::Pixmap;
using quillframe_core::draw::Rgba8;
using quillframe_core::geom::Transform;

TEST(Ballistics, ZeroDbPeakThenSilenceEveryHundredMilliseconds) {
  const MeterStyle style;
  Ballistics b;
  EXPECT_TRUE(b.update(1, {1.0f, 0.0f}, style, 0.0));
  EXPECT_EQ(b.bar[0], 0.0f);
  EXPECT_EQ(b.peak[0], 0.0f);
  struct Expect {
    int ms;
    float bar, peak;
  };
  // The bar falls 24 dB a second from the start: -2.4 after 100 ms, -36 after 1500 ms. The peak
  // holds for 1500 ms and then falls at the same rate, so it is at -2.4 at 1600 ms and -14.4 at
  // 2100 ms. By then the bar would be at -50.4, which counts as SILENT.
  const Expect expect[] = {{100, -2.4f, 0.0f},   {1500, -36.0f, 0.0f}, {1600, -38.4f, -2.4f},
                           {2000, -48.0f, -12.0f}, {2100, SILENT, -14.4f}};
  std::size_t next = 0;
  for (int ms = 100; ms <= 2100; ms += 100) {
    EXPECT_TRUE(b.update(1, {0.0f, 0.0f}, style, ms)) << ms;
    if (next < std::size(expect) && expect[next].ms == ms) {
      SCOPED_TRACE(ms);
      // An infinite expectation is compared for equality, since the difference of two equal
      // infinities is NaN.
      if (std::isinf(expect[next].bar)) {
        EXPECT_EQ(b.bar[0], SILENT);
      } else {
        EXPECT_NEAR(b.bar[0], expect[next].bar, 1e-3f);
      }
      EXPECT_NEAR(b.peak[0], expect[next].peak, 1e-3f);
      ++next;
    }
  }
  // Fails if a row of the table was not reached, which the loop alone would pass over.
  EXPECT_EQ(next, std::size(expect));
}

TEST(Ballistics, ChangesOfLessThanFiveHundredthsOfADbAreNone) {
  const MeterStyle style;
  const auto from_db = [](float db) { return std::pow(10.0f, db / 20.0f); };
  Ballistics b;
  b.update(1, {from_db(-10.0f), 0}, style, 0.0);
  // The time stays at 0, so no fall mixes in: a rise of 0.04 dB is no change, one of 0.10 dB is.
  EXPECT_FALSE(b.update(1, {from_db(-9.96f), 0}, style, 0.0));
  EXPECT_TRUE(b.update(1, {from_db(-9.90f), 0}, style, 0.0));
}

TEST(Ballistics, ChannelsOnlyGrow) {
  const MeterStyle style;
  Ballistics b;
  EXPECT_FALSE(b.update(0, {1.0f, 1.0f}, style, 0.0)) << "nothing seen, nothing changes";
  EXPECT_EQ(b.bar[0], SILENT);
  EXPECT_TRUE(b.update(2, {1.0f, 0.5f}, style, 0.0));
  EXPECT_EQ(b.channels, 2u);
  // A count of 1 after 2 keeps the second channel going: its bar rises from about -6 dB to 0 here.
  b.update(1, {1.0f, 1.0f}, style, 10.0);
  EXPECT_EQ(b.channels, 2u);
  EXPECT_EQ(b.bar[1], 0.0f) << "channel 1 still follows the second peak";
  // The count of 7 is taken as 2 and both bars are already at 0 dB, so there is nothing to report.
  EXPECT_TRUE(b.update(7, {1.0f, 1.0f}, Ballistics{}.started ? style : style, 20.0) == false);
  EXPECT_EQ(b.channels, 2u) << "at most two";
}

TEST(Ballistics, ATimeStepBackIsNone) {
  const MeterStyle style;
  Ballistics b;
  b.update(1, {1.0f, 0}, style, 1000.0);
  b.update(1, {0.0f, 0}, style, 500.0);
  EXPECT_EQ(b.bar[0], 0.0f);
  // -2.4 dB is 100 ms of fall, counted from 500: the step back moved no bar, but later steps are
  // measured from it.
  b.update(1, {NAN, 0}, style, 600.0);
  EXPECT_NEAR(b.bar[0], -2.4f, 1e-4f) << "a NaN level leaves the falling bar";
}

TEST(Trigger, Cases) {
  std::vector<float> quiet(4096, 0.5f);
  EXPECT_EQ(trigger(quiet, 1024, 1024, 0.01f), 0u);
  // Without a crossing the result is the last start that leaves a whole window: 4096 - 1024 =
  // 3072.
  EXPECT_EQ(trigger(quiet, 4096, 1024, 0.01f), 3072u) << "no dip below -threshold";

  std::vector<float> two(4096, 0.5f);
  for (const std::size_t at : {100u, 900u}) {
    // -0.5 arms the trigger; the -0.001 after it is too shallow to arm but does not disarm, so the
    // rise at `at` counts. Of the two crossings the later one wins.
    two[at - 2] = -0.5f;
    two[at - 1] = -0.001f;
  }
  EXPECT_EQ(trigger(two, 4096, 1024, 0.01f), 900u);

  std::vector<float> zero(2048, 0.5f);
  zero[499] = -0.5f;
  zero[500] = 0.0f;  // exactly 0 after a dip counts
  zero[799] = -0.005f;  // a shallow dip does not arm
  EXPECT_EQ(trigger(zero, 2048, 1024, 0.01f), 500u);

  // Only the given samples are read, whatever length and window claim.
  std::vector<float> short_list(100, -1.0f);
  short_list.back() = 1.0f;
  // With a window of 0 the crossing at 99 is allowed; a window of 1024 does not fit in 100
  // samples, which leaves 0.
  EXPECT_EQ(trigger(short_list, 4096, 0, 0.01f), 99u);
  EXPECT_EQ(trigger(short_list, 4096, 1024, 0.01f), 0u);
}

TEST(Meter, SegmentsAtScaleFour) {
  Meter meter;
  auto& lv = *meter.levels();
  lv.channels = 1;
  lv.bar = {-17.0f, SILENT};
  lv.peak = {-3.0f, SILENT};
  Pixmap p = Pixmap::create(48, 416).value();
  meter.draw(p.view(), {0, 0, 12, 104}, Transform::scale(4, 4), {});
  const auto near = [](Rgba8 got, Rgba8 want) {
    return std::abs(got.r - want.r) <= 1 && std::abs(got.g - want.g) <= 1 &&
           std::abs(got.b - want.b) <= 1 && got.a == 255;
  };
  const Rgba8 at = p.pixel(10, 176);  // column 0, the segment from -18 to -16
  EXPECT_TRUE(near(at, {63, 193, 71, 255})) << int(at.r) << "," << int(at.g) << "," << int(at.b);
  EXPECT_TRUE(near(p.pixel(34, 176), {63, 193, 71, 255})) << "mono levels show in both columns";
  // The next segment up (-16 to -14) is unlit: 18 % from the background to its colour.
  const Rgba8 unlit = p.pixel(10, 160);
  EXPECT_LT(unlit.g, 60);
  // The segment holding the peak (-4, -2] is lit: amber toward red.
  const float sh = (104.0f - 26.0f) / 27.0f;
  // sh is the height of one of 27 segments with 26 gaps of 1 between them, about 2.89. The sum
  // gives y = 18, about device row 72, inside segment 22 counted from 0 at the bottom.
  const int peak_row = static_cast<int>((104.0f - 22.0f * sh - 21.0f - sh / 2.0f) * 4.0f);
  EXPECT_GT(p.pixel(10, peak_row).r, 200);
  if (HasFailure()) pixel_test::write_png(pixel_test::viewable(p.view(), 2).view(), "meter");
}

TEST(Meter, SilentLevelsDrawEverySegmentUnlit) {
  Meter meter;
  meter.levels()->channels = 2;
  Pixmap p = Pixmap::create(12, 104).value();
  meter.draw(p.view(), {0, 0, 12, 104}, {}, {});
  for (std::uint32_t y = 0; y < 104; ++y) {
    EXPECT_LT(p.pixel(2, y).g, 60) << y;
  }
}

TEST(Scope, FlatLineAndClampedTrace) {
  struct Case {
    const char* name;
    std::vector<float> samples;
    float range;
    int row;  // the row of the trace at x = 20
  };
  // rect (0, 0, 40, 20), line width 1: k = 9 / range, so ±range draws at rows 1 and 19.
  const Case cases[] = {
      {"no samples", {}, 1.0f, 10},
      {"range 0", {0.7f, -0.7f, 0.7f}, 0.0f, 10},
      {"above range", {5.0f, 5.0f, 5.0f}, 1.0f, 1},
      {"below range", {-5.0f, -5.0f}, 1.0f, 19},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scope scope;
    scope.range = c.range;
    *scope.samples.change() = c.samples;
    // The rect one pixel in from every edge: nothing may land on the border.
    Pixmap p = Pixmap::create(42, 22).value();
    scope.draw(p.view(), {1, 1, 40, 20}, {}, {});
    int brightest = -1;
    std::uint8_t best = 0;
    for (std::uint32_t y = 0; y < 22; ++y) {
      // The 1 taken off undoes the inset of the rect. If nothing is drawn, brightest stays -1,
      // which is more than 1 away from each expected row.
      if (p.pixel(21, y).a > best) best = p.pixel(21, y).a, brightest = static_cast<int>(y) - 1;
    }
    EXPECT_NEAR(brightest, c.row, 1);
    for (std::uint32_t y = 0; y < 22; ++y) {
      EXPECT_EQ(p.pixel(0, y).a, 0) << "round caps stay inside the rect";
      EXPECT_EQ(p.pixel(41, y).a, 0);
    }
    for (std::uint32_t x = 0; x < 42; ++x) EXPECT_EQ(p.pixel(x, 0).a + p.pixel(x, 21).a, 0);
  }
}

TEST(Scope, DrawingWhileTheSamplesAreChangedThrows) {
  Scope scope;
  // The guard lives until the end of the test, so the samples are still held for change when draw
  // asks for them.
  auto change = scope.samples.change();
  Pixmap p = Pixmap::create(4, 4).value();
  try {
    scope.draw(p.view(), {0, 0, 4, 4}, {}, {});
    ADD_FAILURE() << "no throw";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "scope samples is already in use");
  }
}

}  // namespace
