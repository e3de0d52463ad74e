/*
 * Renders the preset field and its arrow into off-screen pixmaps and checks them by pixel, so no
 * reference images are needed. Most layout tests render two states that differ in one respect and
 * look at which device columns changed, which isolates the name, the star or the status. Each
 * render builds a fresh state and field, so nothing carries over between cases. The update test
 * instead keeps one field alive, because it is about what the field remembers between calls.
 */
#include "quillframe/preset_field.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include "quillframe-core/pixmap.h"
#include "quillframe/arrow.h"
#include "small_state.h"

namespace {

using quillframe::presets::PresetField;
using quillframe_core::draw::Pixmap;
using quillframe_core::geom::Rect;
using quillframe_core::geom::Transform;

// The right edge is 19 + 204.6 = 223.6; taking off 16 for the arrow gives 207.6, and another 8 for
// the star gives 199.6. Changing this rectangle means recomputing both star constants.
constexpr Rect FIELD{19, 52, 204.6f, 18};
// g = 16: the "*" zone is 199.6 .. 207.6, the right arrow's zone 207.6 .. 223.6.
constexpr float STAR_LEFT = 199.6f;
constexpr float STAR_RIGHT = 207.6f;

struct Shown {
  std::optional<std::string> name;
  std::optional<std::string> status;
  bool modified = false;
};

Pixmap render(const Shown& shown, float scale, bool hovered = false) {
  quillframe_test::SmallState small;
  auto& current = small.state->current;
  current.name = shown.name;
  current.status = shown.status;
  current.modified = shown.modified;
  PresetField field;
  // draw() receives no preset state, so update() has to run first for the name, status and
  // modified flag to reach the field.
  field.update(*small.state);
  auto p = Pixmap::create(static_cast<std::uint32_t>(240 * scale),
                          static_cast<std::uint32_t>(80 * scale));
  quillframe_core::widget::ControlState state;
  state.hovered = hovered;
  field.draw(p->view(), FIELD, Transform::scale(scale, scale), state);
  // value() refers to the pixmap inside the local p, so the explicit move is what avoids a copy.
  return std::move(p.value());
}

// The device columns where two renders differ.
std::vector<std::uint32_t> differing_columns(const Pixmap& a, const Pixmap& b) {
  // Columns are scanned left to right and added once each, so front() is the leftmost difference
  // and back() the rightmost. The bounds come from a alone, so both pixmaps must be rendered at
  // the same scale.
  std::vector<std::uint32_t> out;
  for (std::uint32_t x = 0; x < a.width(); ++x) {
    for (std::uint32_t y = 0; y < a.height(); ++y) {
      if (a.pixel(x, y) != b.pixel(x, y)) {
        out.push_back(x);
        break;
      }
    }
  }
  return out;
}

std::uint32_t device(float x, float s) { return static_cast<std::uint32_t>(std::lround(x * s)); }

TEST(PresetField, UpdateReportsEachChangeOnce) {
  quillframe_test::SmallState small;
  PresetField field;
  EXPECT_FALSE(field.update(*small.state)) << "Init at start: nothing to draw again";
  small.state->current.modified = true;
  EXPECT_TRUE(field.update(*small.state));
  // A repeat call with no edit in between must return false, which shows that the previous call
  // stored what it compared.
  EXPECT_FALSE(field.update(*small.state));
  small.state->current.status = "Saved";
  EXPECT_TRUE(field.update(*small.state));
  small.state->current.name = "Pad";
  EXPECT_TRUE(field.update(*small.state));
  EXPECT_FALSE(field.update(*small.state));
}

TEST(PresetField, InitNameStarAndStatus) {
  const std::string long_name(40, 'W');
  for (const float s : {1.0f, 2.0f}) {
    SCOPED_TRACE(s);
    const Pixmap init = render({}, s);
    EXPECT_TRUE(differing_columns(init, render({"Init", {}, false}, s)).empty())
        << "no name shows Init";

    // After an edit: the "*" in its own zone, nothing else moves.
    const auto star = differing_columns(init, render({{}, {}, true}, s));
    // ASSERT stops the test here, since front() and back() are undefined on an empty vector.
    ASSERT_FALSE(star.empty());
    EXPECT_GE(star.front(), device(STAR_LEFT, s));
    EXPECT_LT(star.back(), device(STAR_RIGHT, s));

    // A long name stops at the star zone: right of it only the "*" and the arrow.
    const Pixmap cut = render({long_name, {}, true}, s);
    // Both renders are modified, so the star and arrow cancel out and only name pixels remain.
    const auto name_columns = differing_columns(cut, render({"", {}, true}, s));
    ASSERT_FALSE(name_columns.empty());
    EXPECT_LT(name_columns.back(), device(STAR_LEFT, s));
    EXPECT_GE(name_columns.back(), device(STAR_LEFT, s) - 2) << "the name runs up to the cut";
    // Unmodified, the same name runs on into the star zone.
    const auto whole = differing_columns(render({long_name, {}, false}, s), render({"", {}, false}, s));
    EXPECT_GE(whole.back(), device(STAR_LEFT, s));
    EXPECT_LT(whole.back(), device(STAR_RIGHT, s));

    // A status hides both the name and the "*".
    const Pixmap status = render({long_name, "Saved", true}, s);
    // The two renders share a status but differ in name and modified flag, so identical pixels
    // mean neither is drawn.
    EXPECT_TRUE(differing_columns(status, render({{}, "Saved", false}, s)).empty());
    EXPECT_FALSE(differing_columns(status, render({{}, {}, false}, s)).empty());
  }
}

TEST(PresetField, HoverFillsTheBoxOnly) {
  const Pixmap plain = render({"Pad", {}, false}, 1.0f);
  const Pixmap lit = render({"Pad", {}, false}, 1.0f, true);
  // Row 53 lies just inside the outline, which occupies row 52. Row 75 below is past the box's
  // bottom edge at 52 + 18 = 70.
  EXPECT_EQ(plain.pixel(100, 53).r, 0x18);
  EXPECT_GT(lit.pixel(100, 53).r, plain.pixel(100, 53).r);
  EXPECT_EQ(lit.pixel(100, 75), plain.pixel(100, 75)) << "outside the box";
  // The outline is one whole device pixel at the box's top edge, at both scales.
  for (const float s : {1.0f, 2.0f}) {
    const Pixmap p = render({"Pad", {}, false}, s);
    const auto top = static_cast<std::uint32_t>(52 * s);
    EXPECT_EQ(p.pixel(100, top - 1).a, 0) << s;
    EXPECT_GT(p.pixel(100, top).a, 0x80) << s;
    EXPECT_EQ(p.pixel(100, top + 1), (quillframe_core::draw::Rgba8{0x18, 0x18, 0x1b, 255})) << s;
  }
}

TEST(Arrow, PointsBySignAndStaysInItsZone) {
  auto right = Pixmap::create(40, 40);
  auto left = Pixmap::create(40, 40);
  quillframe::presets::arrow(right->view(), {255, 255, 255, 255}, Transform{}, 20, 20, 1.0f);
  quillframe::presets::arrow(left->view(), {255, 255, 255, 255}, Transform{}, 20, 20, -1.0f);
  // The tip is on the pointing side, the open ends on the other.
  EXPECT_GT(right->pixel(21, 20).a, 0);
  // Column 18 on the centre row is empty because the arrow is open at the back; a filled triangle
  // would fail here.
  EXPECT_EQ(right->pixel(18, 20).a, 0);
  EXPECT_GT(left->pixel(18, 20).a, 0);
  EXPECT_EQ(left->pixel(21, 20).a, 0);
  for (std::uint32_t y = 0; y < 40; ++y) {
    for (std::uint32_t x = 0; x < 40; ++x) {
      if (right->pixel(x, y).a == 0) continue;
      EXPECT_TRUE(x >= 17 && x <= 22 && y >= 16 && y <= 23) << x << "," << y;
    }
  }
}

}  // namespace
