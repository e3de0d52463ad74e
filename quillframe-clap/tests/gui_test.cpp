/*
 * Checks the editor's window arithmetic: size_at goes from zoom and host scale to pixels, snap
 * goes from a host's pixels back to a zoom step, and usable_scale limits the scales.
 */
#include "quillframe-clap/gui.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using quillframe_clap::gui::size_at;
using quillframe_clap::gui::snap;
using quillframe_clap::gui::Snap;
using quillframe_clap::gui::usable_scale;

constexpr float FACE_W = 1060.0f;
constexpr float FACE_H = 586.0f;

TEST(GuiSize, PhysicalPixelsAtEachZoomAndScale) {
  struct Case {
    float zoom;
    double scale;
    Snap expected;
  };
  // Pixels are face size times zoom times scale, so 1060 * 2.0 * 1.5 gives 3180, while the zoom
  // reported back leaves the host scale out.
  const Case cases[] = {
      {1.0f, 1.0, {1.0f, 1060, 586}},
      {1.25f, 1.0, {1.25f, 1325, 733}},  // 732.5 rounds up
      {1.0f, 2.0, {1.0f, 2120, 1172}},
      {0.75f, 1.0, {0.75f, 795, 440}},
      {2.0f, 1.5, {2.0f, 3180, 1758}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(size_at(FACE_W, FACE_H, c.zoom, c.scale), c.expected) << c.zoom << " " << c.scale;
  }
}

TEST(GuiSize, HostSizesSnapToAZoomStep) {
  struct Case {
    std::uint32_t w, h;
    double scale;
    Snap expected;
  };
  // 1200 x 660 is about 1.13 times the face, just past halfway between 1.0 and 1.25, and goes up.
  // Sizes beyond either end take the smallest or largest step.
  const Case cases[] = {
      {1590, 879, 1.0, {1.5f, 1590, 879}},
      {0, 0, 1.0, {0.75f, 795, 440}},
      {1000, 500, 1.0, {1.0f, 1060, 586}},
      {1200, 660, 1.0, {1.25f, 1325, 733}},
      {3180, 1758, 1.5, {2.0f, 3180, 1758}},
      {4294967295u, 4294967295u, 1.0, {2.0f, 2120, 1172}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(snap(c.w, c.h, FACE_W, FACE_H, c.scale), c.expected) << c.w << " x " << c.h;
  }
}

TEST(GuiSize, HostScales) {
  for (const double ok : {0.5, 1.0, 1.25, 2.0, 4.0}) EXPECT_TRUE(usable_scale(ok)) << ok;
  for (const double bad : {0.0, 0.49, 4.01, -1.0, std::numeric_limits<double>::infinity(),
                           std::numeric_limits<double>::quiet_NaN()}) {
    EXPECT_FALSE(usable_scale(bad)) << bad;
  }
}

}  // namespace
