/*
 * Checks the drop-down list and the field that opens it. The menu tests build a small state from
 * the fixed layout and parameter table here, then ask for a list by control and by parameter row,
 * two independent choices. The field tests need no state: they call the index rule directly and
 * compare pixels of drawn boxes.
 */
#include "quillframe/drop_down.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "quillframe-core/pixmap.h"
#include "small_state.h"

namespace {

using quillframe::dropdown::DropDownField;
using quillframe::dropdown::menu;
using quillframe::panel::Rect;
using quillframe::panel::Reply;
using quillframe_core::draw::Pixmap;
using quillframe_core::draw::Rgba8;
using quillframe_core::geom::Transform;
using quillframe_core::input::Key;
using quillframe_core::input::RawKind;
using quillframe_core::layout::Control;
using quillframe_core::layout::ControlId;
using quillframe_core::layout::Kind;
using quillframe_core::layout::Layout;
using quillframe_model::param::ParamSpec;
using quillframe_model::param::Taper;

// One parameter of each sort the menu must handle: more choices than it shows at once, a toggle, a
// continuous value without choices, and a short list. Each id equals the row's index, which is how
// the tests address it.
const std::vector<ParamSpec>& rows() {
  static const std::vector<ParamSpec> table = [] {
    std::vector<std::string> thirty;
    for (int i = 0; i < 30; ++i) thirty.push_back("Choice " + std::to_string(i));
    std::vector<ParamSpec> r;
    r.push_back(ParamSpec::stepped("Many", thirty, 0.0f).with_id(0));
    r.push_back(ParamSpec::toggle("Sync", 0.0f).with_id(1));
    r.push_back(ParamSpec::continuous("Level", 0.0f, 1.0f, 0.5f, Taper::linear(), "", 2).with_id(2));
    r.push_back(ParamSpec::stepped("Wave", {"Sine", "Tri", "Saw", "Square"}, 2.0f).with_id(3));
    return r;
  }();
  return table;
}

// The positions drive the placement cases: plenty of room below, almost none, room for a few rows,
// and two controls near or past the right edge of the 1060 wide layout.
const std::array<Control, 5> CONTROLS = {{
    {{100, 100, 80, 18}, "top", nullptr, {Kind::Dropdown, 0}, "", {0}, {}},
    {{100, 540, 80, 18}, "bottom", nullptr, {Kind::Dropdown, 0}, "", {1}, {}},
    {{100, 470, 80, 18}, "low", nullptr, {Kind::Dropdown, 0}, "", {2}, {}},
    {{1000, 100, 200, 18}, "wide", nullptr, {Kind::Dropdown, 0}, "", {3}, {}},
    {{1040, 100, 18, 18}, "right", nullptr, {Kind::Dropdown, 0}, "", {4}, {}},
}};
const Layout LAYOUT{CONTROLS, {}, 1060, 586};

TEST(DropDownMenu, PlacementAndSize) {
  quillframe_test::SmallState small(LAYOUT, rows());
  struct Case {
    std::uint16_t control;
    std::uint32_t row;
    float top, height;
  };
  // A list is 18 units a row plus 6, at most 12 rows: 12 * 18 + 6 = 222. It starts 2 below the
  // control, 100 + 18 + 2 = 120, or ends 2 above it, 540 - 2 - 222 = 316. Under the third control,
  // 490 + 78 = 568 still fits in 586, while a fifth row would end at 586, past the two-unit
  // margin.
  const Case cases[] = {
      {0, 0, 120, 222},  // room below: 12 rows
      {1, 0, 316, 222},  // near the bottom: above
      {2, 0, 490, 78},   // four rows fit below: below
      {0, 2, 120, 24},   // no choices: one empty row
  };
  for (const Case& c : cases) {
    const auto list = menu(*small.state, ControlId{c.control}, c.row, 1.0f);
    EXPECT_EQ(list->rect().y, c.top) << c.control;
    EXPECT_EQ(list->rect().h, c.height) << c.control;
    EXPECT_GE(list->rect().w, 80.0f) << "never narrower than the control";
  }
  const auto wide = menu(*small.state, ControlId{3}, 0, 1.0f);
  EXPECT_EQ(wide->rect().w, 200.0f);
  EXPECT_EQ(wide->rect().x, 1060.0f - 2 - 200) << "inside the faceplate";
  const auto right = menu(*small.state, ControlId{4}, 0, 1.0f);
  EXPECT_EQ(right->rect().x + right->rect().w, 1058.0f);

  // Five controls and four rows exist, so 5 and 4 are the first values out of range.
  EXPECT_THROW(menu(*small.state, ControlId{5}, 0, 1.0f), std::out_of_range);
  EXPECT_THROW(menu(*small.state, ControlId{0}, 4, 1.0f), std::out_of_range);
}

TEST(DropDownMenu, PickingARowIsOneUndoStep) {
  quillframe_test::SmallState small(LAYOUT, rows());
  auto toggle = menu(*small.state, ControlId{0}, 1, 1.0f);
  ASSERT_EQ(toggle->row_count(), 2u);
  EXPECT_EQ(toggle->row(0), "Off");
  EXPECT_EQ(toggle->row(1), "On");
  EXPECT_EQ(toggle->selected, 0u);
  toggle->selected = 1;
  // Cleared after the menu is built, so that the count below covers the pick alone.
  small.link->sent.clear();
  EXPECT_TRUE(toggle->input(RawKind::Key{Key::Enter, {}, true}, *small.state).is<Reply::Close>());
  EXPECT_EQ(small.state->model.get(1), 1.0f);
  EXPECT_EQ(small.link->sent.size(), 3u) << "begin, value, end sent at once";
  EXPECT_TRUE(small.state->undo());
  EXPECT_EQ(small.state->model.get(1), 0.0f);
  EXPECT_FALSE(small.state->undo()) << "one step";

  auto wave = menu(*small.state, ControlId{0}, 3, 1.0f);
  EXPECT_EQ(wave->selected, 2u) << "the current choice";
}

TEST(DropDownField, ChoiceTextAndLitBox) {
  // Six choices span five steps, so the value 0.5 lands on 0.5 * 5 = 2.5. NaN and a count of zero
  // give index 0, and a value above 1 stops at the last choice.
  const quillframe_core::widget::ControlState halfway{0.5f, 0.0f, 6};
  EXPECT_EQ(DropDownField::choice_index(halfway), 3u) << "2.5 rounds away from zero";
  EXPECT_EQ(DropDownField::choice_index({std::nanf(""), 0.0f, 6}), 0u);
  EXPECT_EQ(DropDownField::choice_index({1.0f, 0.0f, 0}), 0u);
  EXPECT_EQ(DropDownField::choice_index({7.0f, 0.0f, 4}), 3u);

  const Rect box{10, 10, 80, 18};
  auto empty = Pixmap::create(100, 40);
  DropDownField({}).draw(empty->view(), box, Transform{}, {});
  auto texted = Pixmap::create(100, 40);
  DropDownField({"Saw"}).draw(texted->view(), box, Transform{}, {});
  bool differs = false;
  for (std::uint32_t y = 10; y < 28; ++y) {
    for (std::uint32_t x = 10; x < 90; ++x) differs |= empty->pixel(x, y) != texted->pixel(x, y);
  }
  EXPECT_TRUE(differs) << "the label shows";

  // A long label never reaches under the chevron (the box's last 16 units).
  auto long_label = Pixmap::create(100, 40);
  // Thirty wide letters overflow the 80 unit box. Columns 74 to 89 must match the box drawn
  // without a label, which proves the text is clipped before the chevron.
  DropDownField({std::string(30, 'W')}).draw(long_label->view(), box, Transform{}, {});
  for (std::uint32_t y = 10; y < 28; ++y) {
    for (std::uint32_t x = 74; x < 90; ++x) {
      EXPECT_EQ(long_label->pixel(x, y), empty->pixel(x, y)) << x << "," << y;
    }
  }

  auto lit = Pixmap::create(100, 40);
  quillframe_core::widget::ControlState hovered;
  hovered.hovered = true;
  DropDownField({}).draw(lit->view(), box, Transform{}, hovered);
  // With an empty label no text covers this pixel, so it shows the fill: hovering lifts each
  // colour channel by 16, from 24, 24, 27 to 40, 40, 43.
  EXPECT_EQ(lit->pixel(20, 19), (Rgba8{40, 40, 43, 255}));
  EXPECT_EQ(empty->pixel(20, 19), (Rgba8{0x18, 0x18, 0x1b, 255}));
}

}  // namespace
