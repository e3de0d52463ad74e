/*
 * Sends pointer and wheel events to a parameter table and checks its replies, the values it writes
 * and the areas it wants repainted. Fixture joins the parts: SmallState holds a model built from
 * params(), the table is constructed over that state, and the event helpers all end in
 * Table::input. Writes go to the model, while the table keeps cached values of its own; refresh()
 * or update() brings a later change into that cache and tells which rows it touched. Expected
 * coordinates are worked out from RECT and the column widths.
 */
#include "quillframe/table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "quillframe-core/pixmap.h"
#include "small_state.h"

namespace {

using quillframe::editor::EditorState;
using quillframe::list::List;
using quillframe::panel::Changed;
using quillframe::panel::Rect;
using quillframe::panel::Reply;
using quillframe::table::Cell;
using quillframe::table::Column;
using quillframe::table::Row;
using quillframe::table::Table;
using quillframe_core::draw::Pixmap;
using quillframe_core::draw::Rgba8;
using quillframe_core::geom::Transform;
using quillframe_core::input::Modifiers;
using quillframe_core::input::PointerButton;
using quillframe_core::input::RawKind;
using quillframe_model::model::Edit;
using quillframe_model::param::ParamSpec;
using quillframe_model::param::Taper;

// These ids double as positions in params() and in the table's cached values, so a spec that is
// added or moved must keep the two in step.
constexpr std::uint32_t DEPTH = 0;
constexpr std::uint32_t ON = 1;
constexpr std::uint32_t MODE = 2;
constexpr std::uint32_t AMOUNT = 3;
constexpr std::uint32_t UNSET = 4;

const std::vector<ParamSpec>& params() {
  static const std::vector<ParamSpec> rows = [] {
    std::vector<std::string> modes;
    // A popup list shows ten entries at once, so sixteen are enough to make it scroll.
    for (int i = 0; i < 16; ++i) modes.push_back("Mode " + std::to_string(i));
    std::vector<ParamSpec> r;
    r.push_back(ParamSpec::continuous("Depth", 0.0f, 1.0f, 0.2f, Taper::linear(), "", 2).with_id(0));
    r.push_back(ParamSpec::toggle("On", 0.0f).with_id(1));
    r.push_back(ParamSpec::stepped("Mode", modes, 0.0f).with_id(2));
    r.push_back(ParamSpec::continuous("Amount", -1.0f, 1.0f, 0.0f, Taper::bipolar(), "", 2).with_id(3));
    // A NaN default stays distinct from 0, so tests can tell a value that was never set from one
    // that is off.
    r.push_back(ParamSpec::toggle("Unset", std::numeric_limits<float>::quiet_NaN()).with_id(4));
    return r;
  }();
  return rows;
}

// Rows start 21 below the top and end 1 above the bottom, which leaves a body of 320, exactly 16
// rows of 20.
constexpr Rect RECT{158, 161, 744, 342};
// Column lefts: 159, 185, 285, 405, 525.
std::vector<Column> columns() {
  // The widths add up to 466, so the cells end at x 625 and the rest of the table's width holds
  // none.
  return {{"On", 26}, {"Name", 100}, {"Mode", 120}, {"Depth", 120}, {"Amount", 100}};
}

// Cells match columns by position. AMOUNT is continuous yet sits in a Choice cell, which gives the
// list test a choice without entries.
Row standard_row(std::size_t i) {
  return Row({Cell::Toggle{ON}, Cell::Text{"Row " + std::to_string(i)}, Cell::Choice{MODE},
              Cell::Slider{DEPTH}, Cell::Choice{AMOUNT}});
}

std::vector<Row> rows(std::size_t n) {
  std::vector<Row> out;
  for (std::size_t i = 0; i < n; ++i) out.push_back(standard_row(i));
  return out;
}

// The centre y of row i at scroll 0.
float row_y(std::size_t i, const Rect& r = RECT) { return r.y + 31.0f + 20.0f * static_cast<float>(i); }

// Member order matters: state refers into small and the table is built from it, so small has to be
// constructed first and destroyed last.
struct Fixture {
  quillframe_test::SmallState small{quillframe_test::NO_CONTROLS, params()};
  EditorState& state = *small.state;
  Table table;

  explicit Fixture(std::vector<Row> r = rows(1), Rect rect = RECT)
      : table(rect, columns(), std::move(r), *small.state) {}

  Reply send(RawKind event) { return table.input(event, state); }
  Reply down(float x, float y, Modifiers m = {}, PointerButton b = PointerButton::primary()) {
    return send(RawKind::PointerDown{m, {x, y}, b});
  }
  Reply up(float x, float y) { return send(RawKind::PointerUp{{}, {x, y}, {}}); }
  Reply move(float x, float y, Modifiers m = {}) { return send(RawKind::PointerMove{m, {x, y}}); }
  Reply wheel(float x, float y, float dy, Modifiers m = {}) {
    return send(RawKind::Wheel{m, {x, y}, {0, dy}});
  }
  // Writes to the model without going through the table, whose cached value stays old until
  // refresh() or update() runs.
  void set(std::uint32_t row, float v) {
    state.edit([&](Edit& e) {
      e.begin(row);
      e.set(row, v);
      e.end(row);
    });
  }
  float get(std::uint32_t row) const { return state.model.get(row); }
};

constexpr Modifiers SHIFT{true, false, false, false};
constexpr Modifiers META{false, false, false, true};

// Three rows name the same four parameters, and the watch list holds each id once, in cell order.
TEST(Table, RefreshWatchesNamedRowsInOrderOfFirstAppearance) {
  Fixture f(rows(3));
  EXPECT_EQ(f.table.watched(), (std::vector<std::uint32_t>{ON, MODE, DEPTH, AMOUNT}));
  ASSERT_EQ(f.table.cached().size(), params().size());
  EXPECT_FLOAT_EQ(f.table.cached()[DEPTH], 0.2f);
  EXPECT_TRUE(std::isnan(f.table.cached()[UNSET])) << "an unwatched row stays NaN";
  // The constructor has already filled the cache, so an unchanged model reports no rows.
  EXPECT_TRUE(f.table.refresh(f.state.model).empty());
  f.set(MODE, 3.0f);
  EXPECT_EQ(f.table.refresh(f.state.model), (std::vector<std::size_t>{0, 1, 2}));
}

// The predicates read local variables by reference, so the test can change their answers between
// refreshes without touching a parameter. A new answer is reported once, then counts as known.
TEST(Table, RefreshReportsDimAndWarningChanges) {
  bool dim = false;
  const char* warning = nullptr;
  std::vector<Row> r;
  r.push_back(Row({Cell::Text{"a"}, Cell::Text{"b"}, Cell::Text{"c"}, Cell::Warning{},
                   Cell::Text{"d"}})
                  .dim_when([&](const auto&) { return dim; }));
  r.back().warning = [&](const auto&) -> std::optional<std::string_view> {
    if (!warning) return std::nullopt;
    return std::string_view(warning);
  };
  r.push_back(standard_row(1));
  Fixture f(std::move(r));
  EXPECT_TRUE(f.table.refresh(f.state.model).empty());
  dim = true;
  EXPECT_EQ(f.table.refresh(f.state.model), (std::vector<std::size_t>{0}));
  EXPECT_TRUE(f.table.dimmed()[0]);
  EXPECT_TRUE(f.table.refresh(f.state.model).empty());
  warning = "Too loud";
  EXPECT_EQ(f.table.refresh(f.state.model), (std::vector<std::size_t>{0}));
  // A warning is already showing, so this change is noticed only if the texts themselves are
  // compared.
  warning = "Too soft";
  EXPECT_EQ(f.table.refresh(f.state.model), (std::vector<std::size_t>{0})) << "another text";
  EXPECT_TRUE(f.table.refresh(f.state.model).empty());
}

TEST(Table, NewRejectsCellsPastTheParameterTableAndShortRows) {
  quillframe_test::SmallState small{quillframe_test::NO_CONTROLS, params()};
  std::vector<Row> past;
  // With five specs the last valid id is 4, so 5 is the first one past the end.
  past.push_back(Row({Cell::Toggle{ON}, Cell::Text{""}, Cell::Choice{5}, Cell::Slider{DEPTH},
                      Cell::Warning{}}));
  EXPECT_THROW(Table(RECT, columns(), std::move(past), *small.state), std::logic_error);
  std::vector<Row> short_row;
  short_row.push_back(Row({Cell::Toggle{ON}, Cell::Text{""}}));
  EXPECT_THROW(Table(RECT, columns(), std::move(short_row), *small.state), std::logic_error);
}

TEST(Table, SliderDragIsOneGesture) {
  Fixture f;
  const float x = 450.0f;
  const float y = row_y(0);
  EXPECT_TRUE(f.down(x, y).is<Reply::Redraw>());
  struct Step {
    float x;
    float y;
    Modifiers modifiers;
    float expected;
  };
  // Values are worked out from the press, not from the previous step. 300 pixels span the range,
  // so +150 gives 0.2 + 0.5 = 0.7, and shift takes a tenth of that, 0.2 + 0.05 = 0.25. Going 300
  // left would give -0.8 and 600 right 2.2, which clamp to 0 and 1. Vertical movement has no
  // effect.
  const Step steps[] = {
      {x + 150, y, {}, 0.7f},    {x + 150, y, SHIFT, 0.25f}, {x - 300, y, {}, 0.0f},
      {x, y + 200, {}, 0.2f},    {x + 600, y, {}, 1.0f},
  };
  for (const Step& s : steps) {
    EXPECT_TRUE(f.move(s.x, s.y, s.modifiers).is<Reply::Nothing>());
    EXPECT_NEAR(f.get(DEPTH), s.expected, 1e-6) << s.x << "," << s.y;
  }
  f.move(x + 150, y);
  EXPECT_TRUE(f.up(x + 150, y).is<Reply::Redraw>());
  EXPECT_FALSE(f.table.drag);
  // The first release ended the drag, so this one has nothing to close.
  EXPECT_TRUE(f.up(x + 150, y).is<Reply::Nothing>());
  ASSERT_EQ(f.state.model.undo_stack().size(), 1u);
  EXPECT_TRUE(f.state.undo());
  EXPECT_FLOAT_EQ(f.get(DEPTH), 0.2f);
}

TEST(Table, SliderResetWithMeta) {
  Fixture f;
  f.set(DEPTH, 0.9f);
  // Meta turns the press into a reset to the default 0.2 and starts no drag, so no gesture is left
  // waiting for a release.
  EXPECT_TRUE(f.down(450, row_y(0), META).is<Reply::Redraw>());
  EXPECT_FALSE(f.table.drag);
  EXPECT_FLOAT_EQ(f.get(DEPTH), 0.2f);
}

TEST(Table, WheelStepsASliderWhateverTheDelta) {
  struct Case {
    float dy;
    Modifiers modifiers;
    float expected;
  };
  // The sign of the delta picks the direction and its size is ignored: a step is 0.01, or 0.001
  // with shift. A delta of 0 counts as upwards.
  const Case cases[] = {
      {1.0f, {}, 0.21f}, {-3.0f, {}, 0.19f}, {0.5f, SHIFT, 0.201f},
      {-0.2f, SHIFT, 0.199f}, {0.0f, {}, 0.21f},
  };
  for (const Case& c : cases) {
    // A fresh fixture for each case starts again at 0.2 with an empty undo stack.
    Fixture f;
    f.table.refresh(f.state.model);
    EXPECT_TRUE(f.wheel(450, row_y(0), c.dy, c.modifiers).is<Reply::Redraw>());
    EXPECT_NEAR(f.get(DEPTH), c.expected, 1e-6) << c.dy;
    EXPECT_EQ(f.state.model.undo_stack().size(), 1u);
    EXPECT_EQ(f.table.scroll, 0.0f);
  }
}

TEST(Table, TogglePressFlipsAndAnyButtonActs) {
  Fixture f;
  EXPECT_TRUE(f.down(172, row_y(0), {}, PointerButton::secondary()).is<Reply::Redraw>());
  EXPECT_EQ(f.get(ON), 1.0f);
  // Brings the 1 into the table's cache before the second press turns it back to 0.
  f.table.refresh(f.state.model);
  f.down(172, row_y(0));
  EXPECT_EQ(f.get(ON), 0.0f);

  std::vector<Row> r;
  r.push_back(Row({Cell::Toggle{UNSET}, Cell::Text{""}, Cell::Text{""}, Cell::Text{""},
                   Cell::Text{""}}));
  Fixture unset(std::move(r));
  ASSERT_TRUE(std::isnan(unset.table.cached()[UNSET]));
  unset.down(172, row_y(0));
  EXPECT_EQ(unset.get(UNSET), 1.0f) << "NaN counts as off";
}

TEST(Table, ScrollOnlyWhenRowsOverflow) {
  // Sixteen rows fill the body exactly, so there is no thumb and nothing to scroll. x 200 lies in
  // the Name column, where no slider takes the wheel.
  Fixture sixteen(rows(16));
  EXPECT_FALSE(sixteen.table.thumb());
  EXPECT_TRUE(sixteen.wheel(200, row_y(3), -1.0f).is<Reply::Nothing>());

  Fixture seventeen(rows(17));
  ASSERT_TRUE(seventeen.table.thumb());
  // Seventeen rows are 340 high with 320 visible, and the thumb takes that share of a 316 track:
  // 316 x 320 / 340 = 297.41. The largest scroll is 340 - 320 = 20.
  EXPECT_NEAR(seventeen.table.thumb()->length, 297.41f, 0.01f);
  EXPECT_TRUE(seventeen.wheel(200, row_y(3), -1.0f).is<Reply::Redraw>());
  EXPECT_EQ(seventeen.table.scroll, 20.0f);
  // Already at the end: the scroll stays clamped at 20 and no redraw is asked for.
  EXPECT_TRUE(seventeen.wheel(200, row_y(3), -1.0f).is<Reply::Nothing>());
  EXPECT_EQ(seventeen.table.scroll, 20.0f);
  EXPECT_NEAR(seventeen.table.thumb()->top, RECT.y + 23.0f + 316.0f - 297.41f, 0.01f);
  // Scrolled, the press at the first row's place hits row 1.
  EXPECT_EQ(seventeen.table.hit(200, row_y(0)), (std::pair<std::size_t, std::size_t>{1, 1}));
  EXPECT_TRUE(seventeen.wheel(200, row_y(3), 5.0f).is<Reply::Redraw>());
  EXPECT_EQ(seventeen.table.scroll, 0.0f);
}

// A position over the empty body yields no cell, so events come back as Nothing, the cursor stays
// 0 and draw has to finish without a row to read.
TEST(Table, NoRowsFindsNothing) {
  Fixture f(rows(0));
  EXPECT_TRUE(f.down(450, row_y(0)).is<Reply::Nothing>());
  EXPECT_TRUE(f.move(450, row_y(0)).is<Reply::Nothing>());
  EXPECT_TRUE(f.wheel(450, row_y(0), 1.0f).is<Reply::Nothing>());
  EXPECT_EQ(f.table.cursor(450, row_y(0)), 0);
  auto p = Pixmap::create(1060, 586);
  f.table.draw(p->view(), Transform{});
}

TEST(Table, ChoiceListPlacesAndCentresTheCurrentEntry) {
  Fixture f;
  f.set(MODE, 7.0f);
  f.table.refresh(f.state.model);
  Reply r = f.down(300, row_y(0));
  ASSERT_TRUE(r.is<Reply::Push>());
  auto* list = dynamic_cast<List*>(std::get<Reply::Push>(r.value).panel.get());
  ASSERT_NE(list, nullptr);
  // The list opens 1 below the row, 21 + 20 + 1 = 42, as wide as its column. Ten entries of 18
  // plus 3 of padding at both ends make 186.
  EXPECT_EQ(list->rect(), (Rect{285, RECT.y + 42, 120, 186}));
  EXPECT_EQ(list->row_count(), 16u);
  EXPECT_EQ(list->selected, 7u);
  // The centre of entry 7 lies 135 down and half of the visible 180 is 90, so a scroll of 45 puts
  // it in the middle.
  EXPECT_EQ(list->scroll, 45.0f) << "18 x 7 + 9 - 90";
  EXPECT_FALSE(list->icon);

  Reply amount = f.down(550, row_y(0));
  auto* continuous = dynamic_cast<List*>(std::get<Reply::Push>(amount.value).panel.get());
  ASSERT_NE(continuous, nullptr);
  // A list without entries still opens, with the height of one: 18 + 6 = 24.
  EXPECT_EQ(continuous->rect().h, 24.0f);
  EXPECT_EQ(continuous->row_count(), 0u);

  // Near the faceplate's bottom the list opens above the cell.
  const Rect low{158, 586 - 100, 744, 62};
  // This row spans y 507 to 527, so a list of 186 opened below it would run to 714, past the
  // height of 586.
  Fixture bottom(rows(1), low);
  Reply above = bottom.down(300, row_y(0, low));
  auto* up = dynamic_cast<List*>(std::get<Reply::Push>(above.value).panel.get());
  ASSERT_NE(up, nullptr);
  EXPECT_EQ(up->rect().h, 186.0f);
  EXPECT_EQ(up->rect().y + up->rect().h, low.y + 21.0f - 1.0f);
}

// The picker callback writes two parameters within one Edit, so a single undo has to take both
// back.
TEST(Table, PickIsOneUndoGroupAndDimsEntries) {
  std::vector<Row> r;
  auto pick = std::make_shared<const quillframe::table::PickerFn>([](Edit& e, std::uint32_t i) {
    e.begin(MODE);
    e.set(MODE, static_cast<float>(i));
    e.end(MODE);
    e.begin(ON);
    e.set(ON, 1.0f);
    e.end(ON);
  });
  auto drawer = std::make_shared<const quillframe::table::GlyphDraw>(
      [](auto, const Rect&, std::size_t, std::uint32_t, const Transform&) {});
  r.push_back(Row({Cell::Toggle{ON}, Cell::Text{""}, Cell::Picker{pick, MODE},
                   Cell::Slider{DEPTH}, Cell::Glyphs{drawer, MODE}}));
  // Dims the odd entries of MODE. The opened list carries the answers as flags, one for each of
  // its 16 entries.
  r.back().dimmed_choices = [](const auto&, std::uint32_t row, std::size_t i) {
    return row == MODE && i % 2 == 1;
  };
  Fixture f(std::move(r));

  Reply picker = f.down(300, row_y(0));
  auto& list = dynamic_cast<List&>(*std::get<Reply::Push>(picker.value).panel);
  ASSERT_EQ(list.dimmed.size(), 16u);
  EXPECT_FALSE(list.dimmed[0]);
  EXPECT_TRUE(list.dimmed[1]);
  // Entry 2 of the list at scroll 0.
  const float ey = list.rect().y + 3 + 18 * 2 + 9;
  // Choosing takes a press and then a release on the entry. ey is its centre: 3 of padding, two
  // entries of 18 and half of the third.
  list.input(RawKind::PointerDown{{}, {list.rect().x + 20, ey}, {}}, f.state);
  EXPECT_TRUE(list.input(RawKind::PointerUp{{}, {list.rect().x + 20, ey}, {}}, f.state)
                  .is<Reply::Close>());
  EXPECT_EQ(f.get(MODE), 2.0f);
  EXPECT_EQ(f.get(ON), 1.0f);
  EXPECT_TRUE(f.state.undo());
  EXPECT_EQ(f.get(MODE), 0.0f);
  EXPECT_EQ(f.get(ON), 0.0f);
  EXPECT_FALSE(f.state.undo());

  Reply glyphs = f.down(550, row_y(0));
  auto& with_glyphs = dynamic_cast<List&>(*std::get<Reply::Push>(glyphs.value).panel);
  EXPECT_TRUE(with_glyphs.icon);
  // Wider than the Amount column's 100, unlike the plain list above, which keeps its column's
  // width.
  EXPECT_EQ(with_glyphs.rect().w, 130.0f);
}

TEST(Table, HeaderPressClosesOnlyInTheCloseArea) {
  Fixture f;
  const float cx = RECT.x + RECT.w - 10;
  const float cy = RECT.y + 10;
  EXPECT_TRUE(f.down(cx, cy).is<Reply::Nothing>());
  f.table.closable = true;
  EXPECT_TRUE(f.down(RECT.x + 50, cy).is<Reply::Nothing>());
  EXPECT_TRUE(f.down(cx, cy).is<Reply::Close>());
  EXPECT_EQ(f.table.cursor(cx, cy), 1);
  Reply hover = f.move(cx, cy);
  ASSERT_TRUE(hover.is<Reply::Damage>());
  // The close area is a 20 x 20 square inset by 1 in the header's right end. It spans x 881 to
  // 901, so cx at 892 falls inside.
  EXPECT_EQ(std::get<Reply::Damage>(hover.value).rects,
            (std::vector<Rect>{{RECT.x + RECT.w - 21, RECT.y + 1, 20, 20}}));
}

TEST(Table, CursorsByCellKind) {
  Fixture f;
  struct Case {
    float x;
    std::uint8_t cursor;
  };
  // In order: toggle, text, choice, slider, choice, and a point right of the last column. Text and
  // empty space share cursor 0.
  const Case cases[] = {{172, 1}, {200, 0}, {300, 1}, {450, 4}, {550, 1}, {890, 0}};
  for (const Case& c : cases) EXPECT_EQ(f.table.cursor(c.x, row_y(0)), c.cursor) << c.x;
  EXPECT_EQ(f.table.cursor(450, RECT.y + 10), 0) << "header";
}

TEST(Table, UpdateAnswersChangedRowStrips) {
  Fixture f(rows(17));
  EXPECT_TRUE(f.table.update(f.state, 1.0f).is<Changed::Unchanged>());
  // Half a row of scroll brings all 17 rows into view, with 10 of the 20 showing for both row 0
  // and row 16, so their strips are cut to 10.
  f.table.scroll = 10.0f;
  f.set(DEPTH, 0.5f);
  const Changed c = f.table.update(f.state, 1.0f);
  ASSERT_TRUE(c.is<Changed::Areas>());
  const auto& rects = std::get<Changed::Areas>(c.value).rects;
  ASSERT_EQ(rects.size(), 17u);
  EXPECT_EQ(rects[0], (Rect{RECT.x + 1, RECT.y + 21, RECT.w - 2, 10})) << "clipped to the body";
  EXPECT_EQ(rects[1], (Rect{RECT.x + 1, RECT.y + 31, RECT.w - 2, 20}));
  EXPECT_EQ(rects[16], (Rect{RECT.x + 1, RECT.y + 331, RECT.w - 2, 10}));
  // update() also stored the new values, so the same change is not reported twice.
  EXPECT_TRUE(f.table.update(f.state, 1.0f).is<Changed::Unchanged>());
}

TEST(Table, HoverDamagesOldAndNewCells) {
  Fixture f;
  Reply first = f.move(172, row_y(0));
  ASSERT_TRUE(first.is<Reply::Damage>());
  EXPECT_EQ(std::get<Reply::Damage>(first.value).rects,
            (std::vector<Rect>{{159, RECT.y + 21, 26, 20}}));
  EXPECT_TRUE(f.move(175, row_y(0)).is<Reply::Nothing>());
  Reply second = f.move(450, row_y(0));
  ASSERT_TRUE(second.is<Reply::Damage>());
  // The old cell has to lose its highlight and the new one gain it, so both are damaged, the old
  // one first.
  EXPECT_EQ(std::get<Reply::Damage>(second.value).rects,
            (std::vector<Rect>{{159, RECT.y + 21, 26, 20}, {405, RECT.y + 21, 120, 20}}));
  Reply out = f.move(10, 10);
  ASSERT_TRUE(out.is<Reply::Damage>());
  EXPECT_EQ(std::get<Reply::Damage>(out.value).rects.size(), 1u);
}

TEST(Table, DrawsNothingPastTheRect) {
  Fixture f(rows(17));
  f.table.scroll = 10.0f;
  f.table.closable = true;
  f.set(ON, 1.0f);
  // draw() is handed no state, so the new value of ON has to reach the table's cache first.
  f.table.refresh(f.state.model);
  auto p = Pixmap::create(1060, 586);
  f.table.draw(p->view(), Transform{});
  // y 160 and y 503 are the pixel rows directly above and below RECT. Untouched pixels keep alpha
  // 0, so a half-scrolled row that spills over shows up here.
  for (int x = 150; x < 910; x += 3) {
    EXPECT_EQ(p->pixel(x, 160).a, 0) << x;
    EXPECT_EQ(p->pixel(x, 503).a, 0) << x;
  }
  // The toggle of row 1 (top 172 + 20 = 192 at scroll 10) is filled with the accent.
  const Rgba8 filled = p->pixel(172, 202);
  EXPECT_GT(filled.r, filled.g + 40);
  // Body background under the scrolled-off half row is the panel's own colour.
  EXPECT_EQ(p->pixel(600, 185), (Rgba8{0x18, 0x18, 0x1b, 0xff}));
}

}  // namespace
