#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "quillframe-host-native/zoom.h"

namespace {

constexpr float INF = std::numeric_limits<float>::infinity();

using quillframe_host_native::zoom::nearest_zoom;
using quillframe_host_native::zoom::zoom_for_size;

TEST(Zoom, NearestStepSmallerOnTies) {
  struct Case {
    float z, expected;
  };
  const Case cases[] = {
      {0.75f, 0.75f}, {1.0f, 1.0f},   {1.25f, 1.25f}, {1.5f, 1.5f},  {2.0f, 2.0f},
      {0.875f, 0.75f}, {1.125f, 1.0f}, {1.375f, 1.25f}, {1.75f, 1.5f},  // ties
      {0.8751f, 1.0f}, {1.3f, 1.25f},  {1.76f, 2.0f},   {0.1f, 0.75f}, {3.0f, 2.0f},
      {-5.0f, 0.75f},  {0.0f, 0.75f},
      // Far beyond the steps the float distances are all equal: still the nearest end.
      {1e30f, 2.0f}, {INF, 2.0f}, {-INF, 0.75f},
      {std::numeric_limits<float>::quiet_NaN(), 1.0f},
  };
  for (const auto& c : cases) EXPECT_EQ(nearest_zoom(c.z), c.expected) << "z = " << c.z;
}

TEST(Zoom, ForSize) {
  struct Case {
    float bw, bh;
    double w, h;
    float expected;
  };
  const double nan = std::nan("");
  const Case cases[] = {
      {1060, 586, 1590, 879, 1.5f},
      {1060, 586, 1060, 586, 1.0f},
      {1060, 586, 2120, 586, 1.5f},   // sqrt(2) of the area
      {1060, 586, 0, 0, 0.75f},
      {0, 586, 1060, 586, 1.0f},      // zero base size
      {0, 0, 0, 0, 1.0f},
      {1060, 586, -1060, 586, 1.0f},  // negative ratio
      {1060, 586, nan, 586, 1.0f},
      {1060, 586, 1e200, 1e100, 2.0f},  // beyond the float range, still finite
      {1060, 586, 1e308, 1e308, 1.0f},  // the product overflows
  };
  for (const auto& c : cases) {
    EXPECT_EQ(zoom_for_size(c.bw, c.bh, c.w, c.h), c.expected)
        << c.bw << " x " << c.bh << " at " << c.w << " x " << c.h;
  }
}

}  // namespace
