/*
 * Checks how a fader's cap is sized and placed on its track, and how a pointer position turns back
 * into a value. One track covers the ends, the middle and clamping, a sweep checks that both
 * directions agree, and a tiny track covers the minimum travel.
 */
#include "quillframe-core/fader_geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using quillframe_core::widget::FaderGeometry;

TEST(FaderGeometry, CapAndValueOnATrack) {
  // The cap is min(0.6 * 18, 0.25 * 82) = 10.8 long, which leaves 82 - 10.8 = 71.2 of travel, so
  // value 0 puts its top at 91.2.
  const FaderGeometry g = FaderGeometry::of({10, 20, 18, 82});
  EXPECT_FLOAT_EQ(g.cap_length, 10.8f);
  EXPECT_FLOAT_EQ(g.cap(1.0f).y, 20.0f);
  EXPECT_FLOAT_EQ(g.cap(0.0f).y, 91.2f);
  EXPECT_FLOAT_EQ(g.cap(0.5f).y, 55.6f);
  EXPECT_FLOAT_EQ(g.cap(0.5f).x, 10.0f);
  EXPECT_FLOAT_EQ(g.cap(0.5f).w, 18.0f);
  EXPECT_FLOAT_EQ(g.cap(0.5f).h, 10.8f);
  // The pointer stands for the middle of the cap: 20 + 10.8 / 2 = 25.4.
  EXPECT_FLOAT_EQ(g.value_at(25.4f), 1.0f);
  EXPECT_FLOAT_EQ(g.value_at(96.6f), 0.0f);
  // Out of range values and pointers clamp.
  EXPECT_FLOAT_EQ(g.cap(2.0f).y, 20.0f);
  EXPECT_FLOAT_EQ(g.cap(-1.0f).y, 91.2f);
  EXPECT_FLOAT_EQ(g.value_at(0.0f), 1.0f);
  EXPECT_FLOAT_EQ(g.value_at(500.0f), 0.0f);
  EXPECT_FLOAT_EQ(g.value_at(std::numeric_limits<float>::quiet_NaN()), 0.0f);
}

TEST(FaderGeometry, ValueAtInvertsCap) {
  const FaderGeometry g = FaderGeometry::of({10, 20, 18, 82});
  // 0.0625 is a power of two, so the sums are exact and the loop does reach 1.0.
  for (float v = 0.0f; v <= 1.0f; v += 0.0625f) {
    EXPECT_NEAR(g.value_at(g.cap(v).y + g.cap_length / 2.0f), v, 1e-6f) << v;
  }
}

TEST(FaderGeometry, ShortTrackHasTravelOne) {
  // L = min(0.6 * 40, 0.25 * 1) = 0.25, so h - L = 0.75 and the travel is 1.
  const FaderGeometry g = FaderGeometry::of({0, 0, 40, 1});
  EXPECT_FLOAT_EQ(g.cap_length, 0.25f);
  EXPECT_FLOAT_EQ(g.travel(), 1.0f);
  EXPECT_FLOAT_EQ(g.cap(0.0f).y, 1.0f);
  EXPECT_FLOAT_EQ(g.value_at(0.125f + 0.5f), 0.5f);
  // A NaN width takes the cap length from the height.
  EXPECT_FLOAT_EQ(
      FaderGeometry::of({0, 0, std::numeric_limits<float>::quiet_NaN(), 40}).cap_length, 10.0f);
}

}  // namespace
