/*
 * Checks the rectangle arithmetic at its edges: scaling a float rectangle to whole pixels,
 * intersecting pixel rectangles, and testing whether a point lies inside. Tables of inputs and
 * results cover negative sizes, NaN and values at the limits of 32-bit integers.
 */
#include "quillframe-core/geom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using quillframe_core::geom::PixelRect;
using quillframe_core::geom::Rect;

constexpr std::int32_t I32_MAX = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t I32_MIN = std::numeric_limits<std::int32_t>::min();
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

// The near edge is scaled and rounded down, the far edge scaled and rounded up, and the size is
// their difference. For y 50, height 10 at 1.25 the edges are 62.5 and 75, which gives 62 and 13.
TEST(Rect, ToPhysicalCoversEveryTouchedPixel) {
  struct Case {
    Rect rect;
    float scale;
    PixelRect want;
  };
  const Case cases[] = {
      {{0.5f, 0.5f, 1.0f, 1.0f}, 1.5f, {0, 0, 3, 3}},   // floor(0.75), ceil(2.25)
      {{10.5f, 0.0f, 0.0f, 1.0f}, 1.5f, {15, 0, 1, 2}},  // zero width still touches a column
      {{10.5f, 0.0f, 0.0f, 1.0f}, 2.0f, {21, 0, 0, 2}},  // ... unless it lies on a pixel edge
      {{10.0f, 10.0f, -4.0f, -1.0f}, 1.0f, {10, 10, 0, 0}},  // negative sizes give 0
      {{-2.5f, -0.5f, 1.0f, 1.0f}, 1.0f, {-3, -1, 2, 2}},
      {{100.0f, 50.0f, 20.0f, 10.0f}, 1.25f, {125, 62, 25, 13}},
      // Saturation: 3e9 is beyond i32 in both directions; NaN edges give 0.
      {{3e9f, 0.0f, 1.0f, 1.0f}, 1.0f, {I32_MAX, 0, 0, 1}},
      {{-3e9f, 0.0f, 6e9f, 1.0f}, 1.0f, {I32_MIN, 0, I32_MAX, 1}},
      {{NaN, 5.0f, 2.0f, 2.0f}, 1.0f, {0, 5, 0, 2}},
      {{1.0f, 1.0f, 1.0f, 1.0f}, NaN, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.rect.to_physical(c.scale), c.want)
        << c.rect.x << "," << c.rect.y << "," << c.rect.w << "," << c.rect.h << " @" << c.scale;
  }
}

// Results without shared pixels compare equal to a zeroed PixelRect, not to an empty one at some
// other place. With x at I32_MAX - 1 and width I32_MAX the far edge lies beyond 32 bits, so it
// can't be formed in std::int32_t.
TEST(PixelRect, IntersectKeepsTheSharedPixelsAndNeverOverflows) {
  struct Case {
    PixelRect a, b, want;
  };
  const PixelRect frame{0, 0, 80, 40};
  const Case cases[] = {
      {{10, 6, 12, 8}, frame, {10, 6, 12, 8}},     // inside
      {{-5, 30, 20, 20}, frame, {0, 30, 15, 10}},  // over two edges
      {{80, 0, 5, 5}, frame, {}},                  // touching the right edge only
      {{10, 10, -4, 5}, frame, {}},                // a negative width covers nothing
      {{I32_MAX - 1, 0, I32_MAX, 1}, {0, 0, I32_MAX, 1}, {I32_MAX - 1, 0, 1, 1}},
      {{I32_MIN, I32_MIN, I32_MAX, I32_MAX}, frame, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(intersect(c.a, c.b), c.want) << c.a.x << "," << c.a.y << "," << c.a.w << "," << c.a.h;
    // The order of the arguments must not matter.
    EXPECT_EQ(intersect(c.b, c.a), c.want);
  }
}

TEST(Rect, ContainsIsHalfOpenAndNeverNaN) {
  const Rect r{10.0f, 20.0f, 5.0f, 4.0f};
  EXPECT_TRUE(r.contains(10.0f, 20.0f));
  EXPECT_TRUE(r.contains(14.99f, 23.99f));
  EXPECT_FALSE(r.contains(15.0f, 21.0f));  // right edge
  EXPECT_FALSE(r.contains(11.0f, 24.0f));  // bottom edge
  EXPECT_FALSE(r.contains(9.99f, 21.0f));
  EXPECT_FALSE(r.contains(NaN, 21.0f));
  EXPECT_FALSE(r.contains(11.0f, NaN));
}

}  // namespace
