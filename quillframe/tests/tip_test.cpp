/*
 * Checks where a tooltip is placed and what it paints, along with the close cross. Expected
 * positions are worked out from the same per-thread lettering that the tips are built with, so
 * they follow the font's real metrics instead of fixed pixel sizes. The drawing tests render into
 * small pixmaps and read pixels back, either singly or through a scan for the bounds of the ink.
 */
#include "quillframe/tip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <thread>

#include "quillframe-core/draw.h"
#include "quillframe/close.h"
#include "quillframe/lettering.h"
#include "quillframe/theme.h"

namespace {

using quillframe::tooltip::Lettering;
using quillframe::tooltip::Tip;
using quillframe_core::draw::Pixmap;
using quillframe_core::draw::Rgba8;
using quillframe_core::geom::Rect;
using quillframe_core::geom::Transform;

constexpr float W = 1060.0f;
constexpr float H = 586.0f;

// The descent is subtracted, so it counts as a negative number below the baseline; the 6 is 3 of
// padding above and 3 below, matching the origin check in the placement test.
float tip_height() {
  const auto m = Lettering::shared().metrics();
  return m.ascent - m.descent + 6.0f;
}

TEST(Lettering, OnePairPerThread) {
  const Lettering a = Lettering::shared();
  const Lettering b = Lettering::shared();
  EXPECT_EQ(a.face.get(), b.face.get());
  EXPECT_TRUE(a.text.same(b.text));
  EXPECT_EQ(a.face->id(), 0u);

  // Filled on the other thread and read only after the join. It keeps that thread's pair alive
  // beside `a`, so the two face addresses can't coincide through reuse.
  std::optional<Lettering> other;
  std::thread([&] { other = Lettering::shared(); }).join();
  EXPECT_NE(other->face.get(), a.face.get());
  EXPECT_FALSE(other->text.same(a.text));
}

TEST(Lettering, TextDrawnFromInsideTextDrawingIsAFault) {
  const Lettering l = Lettering::shared();
  // The guard needs a name: it has to last until `width` runs, since the throw depends on a change
  // still being open.
  const auto busy = l.text.change();
  EXPECT_THROW((void)l.width("x", 1.0f), std::logic_error);
}

TEST(Tip, Placement) {
  const float h = tip_height();
  const std::string wide(400, 'W');
  struct Case {
    std::string text;
    Rect anchor;
    float x;  // NaN: centred on the anchor
    // 0 marks a tip expected below its anchor, with the value computed in the loop
    float y;
  };
  const float centred = std::numeric_limits<float>::quiet_NaN();
  // The lowest allowed bottom edge is H - 2 = 584. An anchor at 562 - h - 0.25 puts the tip's top
  // at 584 - h - 0.25 and its bottom at 583.75, which fits; a quarter lower gives 584.25, so the
  // tip flips to 4 above the anchor.
  const Case cases[] = {
      {"Cutoff", {100, 100, 40, 18}, centred, 122},          // below, 4 clear
      {"Cutoff", {100, 560, 40, 18}, centred, 556 - h},      // no room below: above
      {"Cutoff", {100, 562 - h - 0.25f, 40, 18}, centred, 0},    // fits below, just
      {"Cutoff", {100, 562 - h + 0.25f, 40, 18}, centred, 558 - 2 * h + 0.25f},  // just not
      {"Cutoff", {100, 3, 40, 600}, centred, 2},             // above, never higher than 2
      {wide, {500, 100, 40, 18}, 2, 122},                    // wider than the area
      {"Cutoff", {1050, 100, 10, 18}, W - 2 - 0, 122},       // right edge (w filled below)
  };
  for (const Case& c : cases) {
    const Tip tip(c.text, c.anchor, Lettering::shared(), W, H, 1.0f);
    const Rect r = tip.rect();
    const float tw = Lettering::shared().width(c.text, 1.0f);
    EXPECT_FLOAT_EQ(r.w, tw + 12.0f) << c.text;
    EXPECT_FLOAT_EQ(r.h, h);
    if (c.y != 0) {
      EXPECT_NEAR(r.y, c.y, 1e-3) << c.anchor.y;
    } else {
      EXPECT_FLOAT_EQ(r.y, c.anchor.y + c.anchor.h + 4.0f) << "fits with 2 to spare";
    }
    if (std::isnan(c.x)) {
      EXPECT_FLOAT_EQ(r.x, c.anchor.x + c.anchor.w / 2 - r.w / 2);
    } else if (c.text == wide) {
      EXPECT_EQ(r.x, 2.0f);
    } else {
      // The table's x is not compared here, because the right-edge position depends on the
      // measured width.
      EXPECT_FLOAT_EQ(r.x, W - 2 - r.w);
    }
    EXPECT_FLOAT_EQ(tip.origin().x, r.x + 6.0f);
    EXPECT_FLOAT_EQ(tip.origin().y, r.y + 3.0f + Lettering::shared().metrics().ascent);
  }
  // Empty text leaves only the side padding, 6 + 6.
  EXPECT_EQ(Tip("", {100, 100, 40, 18}, Lettering::shared(), W, H, 1.0f).rect().w, 12.0f);
}

TEST(Tip, DrawsTheThemeBoxAndText) {
  Tip tip("LEFT EDGE", {20, 20, 40, 18}, Lettering::shared(), 200, 100, 1.0f);
  auto pixmap = Pixmap::create(200, 100);
  tip.draw(pixmap->view(), Transform{});
  const Rect r = tip.rect();
  const auto x0 = static_cast<std::uint32_t>(r.x);
  const auto y0 = static_cast<std::uint32_t>(r.y);
  // Rounding the far edges up keeps partly covered pixels inside the scanned box.
  const auto x1 = static_cast<std::uint32_t>(std::ceil(r.x + r.w));
  const auto y1 = static_cast<std::uint32_t>(std::ceil(r.y + r.h));
  // Two pixels in lies within the 6 of side padding, so this reads the box fill and not a glyph.
  EXPECT_EQ(pixmap->pixel(x0 + 2, y0 + static_cast<std::uint32_t>(r.h / 2)),
            (Rgba8{0x18, 0x18, 0x1b, 0xff}));
  Rgba8 brightest;
  for (auto y = y0; y < y1; ++y) {
    for (auto x = x0; x < x1; ++x) {
      const Rgba8 p = pixmap->pixel(x, y);
      if (p.r > brightest.r) brightest = p;
    }
  }
  EXPECT_EQ(brightest, (Rgba8{0xed, 0xed, 0xed, 0xff}));
  // Nothing outside the box.
  EXPECT_EQ(pixmap->pixel(x0 > 0 ? x0 - 1 : 0, y0 + 5).a, 0);
  EXPECT_EQ(pixmap->pixel(x1, y0 + 5).a, 0);
}

// The ink's device bounds and the ink across one pixel row, in full pixels.
struct Ink {
  // Inverted start values let the first inked pixel set all four bounds; a blank pixmap keeps left
  // greater than right.
  int left = 1 << 20, top = 1 << 20, right = -1, bottom = -1;
};

Ink ink_of(const Pixmap& p) {
  Ink ink;
  for (std::uint32_t y = 0; y < p.height(); ++y) {
    for (std::uint32_t x = 0; x < p.width(); ++x) {
      // Any coverage counts, so a faint antialiased edge widens the bounds: ink from 17.6 to 30.4
      // gives columns 17 to 30.
      if (p.pixel(x, y).a == 0) continue;
      ink.left = std::min(ink.left, int(x));
      ink.right = std::max(ink.right, int(x));
      ink.top = std::min(ink.top, int(y));
      ink.bottom = std::max(ink.bottom, int(y));
    }
  }
  return ink;
}

TEST(Close, ArmsAtLeastTwoAndAHalfStrokeInFaceplateUnits) {
  // A 4 x 4 box at (10, 10), scale 2: centre (24, 24) device, arm 2.5 -> 5 device, round
  // caps of 1.4 device: ink from 17.6 to 30.4.
  auto p = Pixmap::create(48, 48);
  quillframe::theme::draw_close(p->view(), {10, 10, 4, 4}, false, Transform::scale(2, 2));
  const Ink ink = ink_of(*p);
  EXPECT_EQ(ink.left, 17);
  EXPECT_EQ(ink.right, 30);
  EXPECT_EQ(ink.top, 17);
  EXPECT_EQ(ink.bottom, 30);
  // A row clear of the crossing meets both arms at 45 degrees: 2 x 2.8 x sqrt(2) pixels.
  double across = 0.0;
  // Row 27 is centred 3.5 below the crossing, so the arms pass x = 20.5 and 27.5, each about 3.96
  // wide, and don't overlap. Summing alpha as coverage gives about 7.92.
  for (std::uint32_t x = 0; x < 48; ++x) across += p->pixel(x, 27).a / 255.0;
  EXPECT_NEAR(across, 2.0 * 2.8 * std::sqrt(2.0), 0.25);
  EXPECT_EQ(p->pixel(24, 24), (Rgba8{0xb4, 0xb4, 0xba, 0xff})) << "colour 4 while not hovered";

  auto hovered = Pixmap::create(48, 48);
  quillframe::theme::draw_close(hovered->view(), {10, 10, 4, 4}, true, Transform::scale(2, 2));
  EXPECT_EQ(hovered->pixel(24, 24), (Rgba8{0xed, 0xed, 0xed, 0xff})) << "colour 2 while hovered";
  auto fill = Pixmap::create(20, 20);
  quillframe::theme::draw_close(fill->view(), {0, 0, 20, 20}, true, Transform{});
  // The cross spans only about 5.3 to 14.7 here, so row 3 shows the hover fill alone.
  EXPECT_EQ(fill->pixel(10, 3), (Rgba8{0x12, 0x12, 0x12, 0x12})) << "colour 5 over nothing";

  auto big = Pixmap::create(48, 48);
  quillframe::theme::draw_close(big->view(), {0, 0, 40, 20}, false, Transform{});
  const Ink wide = ink_of(*big);  // arm 0.2 x 20 = 4 around (20, 10)
  // The caps add 0.7 at scale 1, so the ink runs from 15.3 to 24.7.
  EXPECT_EQ(wide.left, 15);
  EXPECT_EQ(wide.right, 24);
}

}  // namespace
