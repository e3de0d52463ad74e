/*
 * Sends raw input events to a scrolling list and checks its replies, selection, hover and scroll,
 * then draws it once to check pixels. A fixture joins the list to a small editor state and records
 * the rows its action ran on. Most numbers follow from its default rect of 100 by 100: rows are 18
 * high, the visible band is 94, from 3 to 97, and the scrollbar's track is 90, from 5 to 95. Tests
 * often set fields such as scroll directly to begin in a given state.
 */
#include "quillframe/list.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "quillframe-core/pixmap.h"
#include "small_state.h"

namespace {

using quillframe::list::List;
using quillframe::panel::Rect;
using quillframe::panel::Reply;
using quillframe_core::draw::Pixmap;
using quillframe_core::draw::Rgba8;
using quillframe_core::geom::Transform;
using quillframe_core::input::Key;
using quillframe_core::input::RawKind;

std::vector<std::string> rows(std::size_t n) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < n; ++i) out.push_back("Row " + std::to_string(i));
  return out;
}

// A list whose action records the row and answers Close.
struct Fixture {
  quillframe_test::SmallState small;
  std::vector<std::size_t> acted;
  List list;

  // The action captures `this`, so a Fixture must stay where it was built; a copy's action would
  // record into the original.
  explicit Fixture(std::size_t n, Rect rect = {0, 0, 100, 100})
      : list(rect, rows(n), [this](std::size_t r, quillframe::editor::EditorState&) {
          acted.push_back(r);
          return Reply(Reply::Close{});
        }) {}

  Reply send(RawKind event) { return list.input(event, *small.state); }
  Reply down(float x, float y) { return send(RawKind::PointerDown{{}, {x, y}, {}}); }
  Reply up(float x, float y) { return send(RawKind::PointerUp{{}, {x, y}, {}}); }
  Reply move(float x, float y) { return send(RawKind::PointerMove{{}, {x, y}}); }
  Reply key(Key k, bool pressed = true) { return send(RawKind::Key{k, {}, pressed}); }
  Reply wheel(float dy) { return send(RawKind::Wheel{{}, {50, 50}, {0, dy}}); }
};

TEST(List, ThumbGeometry) {
  Fixture f(10);
  // Ten rows are 180 high, less the band of 94. The thumb is the same share of the track, 90 x 94
  // / 180 = 47, so it travels 43 for 86 of scrolling.
  EXPECT_FLOAT_EQ(f.list.max_scroll(), 86.0f);
  EXPECT_EQ(f.list.thumb().top, 5.0f);
  EXPECT_EQ(f.list.thumb().bottom, 52.0f);
  f.list.scroll = 86.0f;
  EXPECT_EQ(f.list.thumb().top, 48.0f);
  EXPECT_EQ(f.list.thumb().bottom, 95.0f);
  f.list.scroll = 30.0f;  // 5 + 43 x 30 / 86 = 20.0
  EXPECT_EQ(f.list.thumb().top, 20.0f);
  EXPECT_EQ(f.list.thumb().bottom, 67.0f);

  Fixture many(1000);  // never shorter than 16
  EXPECT_EQ(many.list.thumb().bottom - many.list.thumb().top, 16.0f);
  Fixture low(10, {0, 0, 100, 20});  // the track (10) is shorter than 16
  EXPECT_EQ(low.list.thumb().bottom - low.list.thumb().top, 10.0f);
}

TEST(List, GutterPagingAndThumbDrag) {
  Fixture f(10);
  EXPECT_TRUE(f.down(95, 80).is<Reply::Redraw>());
  EXPECT_FLOAT_EQ(f.list.scroll, 76.0f) << "one band less a row";
  EXPECT_TRUE(f.down(95, 10).is<Reply::Redraw>());  // above the thumb (41..88)
  EXPECT_FLOAT_EQ(f.list.scroll, 0.0f);
  EXPECT_TRUE(f.down(95, 80).is<Reply::Redraw>());
  // The thumb's top is at 5 + 43 x 76 / 86 = 43. Another page would make 152, more than there is
  // to scroll.
  EXPECT_TRUE(f.down(95, 92).is<Reply::Redraw>());  // below the thumb (43..90)
  EXPECT_FLOAT_EQ(f.list.scroll, 86.0f) << "clamped to the overflow";
  EXPECT_FALSE(f.list.drag);
  f.list.scroll = 0.0f;

  EXPECT_TRUE(f.down(95, 20).is<Reply::Redraw>());  // on the thumb (5..52)
  ASSERT_TRUE(f.list.drag);
  // Taken at 20, the thumb has moved 21.5, and each unit of it is 86 / 43 = 2 of scrolling.
  EXPECT_TRUE(f.move(95, 41.5f).is<Reply::Redraw>());
  EXPECT_FLOAT_EQ(f.list.scroll, 43.0f);
  EXPECT_TRUE(f.move(97, 500).is<Reply::Redraw>());
  EXPECT_FLOAT_EQ(f.list.scroll, 86.0f);
  EXPECT_TRUE(f.up(97, 500).is<Reply::Redraw>());
  EXPECT_FALSE(f.list.drag);
  EXPECT_TRUE(f.acted.empty());
}

// Three rows are 54 high and fit the band, so there is no bar to take hold of. The drag is set by
// hand to show that a move then throws.
TEST(List, ADragWithoutABarIsAFault) {
  Fixture f(3);
  f.list.drag = List::Drag{10, 0};
  EXPECT_THROW(f.move(50, 20), std::logic_error);
}

// With nothing selected, the arrows and PageDown begin at row 0. At either end the selection stays
// and the reply is still Redraw. Scrolling goes just far enough to show the row: row 5 ends at
// 108, which needs 108 - 94 = 14, and row 2 begins at 36, where paging up from 86 stops.
TEST(List, Keys) {
  struct Case {
    std::optional<std::size_t> selected;
    float scroll;
    Key key;
    std::optional<std::size_t> after;  // none: Nothing
    float scroll_after;
  };
  // 10 rows, band 94: a page is 5 rows.
  const Case cases[] = {
      {std::nullopt, 0, Key::End, 9, 86},
      {std::nullopt, 0, Key::ArrowDown, 0, 0},
      {std::nullopt, 0, Key::ArrowUp, 0, 0},
      {std::nullopt, 0, Key::PageDown, 0, 0},
      {0, 0, Key::ArrowUp, 0, 0},
      {0, 0, Key::PageDown, 5, 14},
      {4, 0, Key::ArrowDown, 5, 14},
      {9, 86, Key::ArrowDown, 9, 86},
      {7, 86, Key::PageUp, 2, 36},
      {3, 86, Key::PageUp, 0, 0},
      {9, 86, Key::Home, 0, 0},
      {5, 40, Key::ArrowUp, 4, 40},  // in view already
      {5, 40, Key::Tab, std::nullopt, 40},
      {5, 40, Key::Character('a'), std::nullopt, 40},
  };
  for (const Case& c : cases) {
    Fixture f(10);
    f.list.selected = c.selected;
    f.list.scroll = c.scroll;
    const Reply r = f.key(c.key);
    if (c.after) {
      EXPECT_TRUE(r.is<Reply::Redraw>());
      EXPECT_EQ(f.list.selected, c.after);
    } else {
      EXPECT_TRUE(r.is<Reply::Nothing>());
      EXPECT_EQ(f.list.selected, c.selected);
    }
    EXPECT_FLOAT_EQ(f.list.scroll, c.scroll_after) << int(c.key.code);
  }

  Fixture f(10);
  EXPECT_TRUE(f.key(Key::Enter).is<Reply::Nothing>()) << "no selection";
  f.list.selected = 4;
  EXPECT_TRUE(f.key(Key::Enter, false).is<Reply::Nothing>()) << "a release";
  EXPECT_TRUE(f.key(Key::Enter).is<Reply::Close>());
  EXPECT_EQ(f.acted, std::vector<std::size_t>{4});

  // Without rows there is no index to select, so even End must do nothing.
  Fixture empty(0);
  for (const Key k : {Key::End, Key::Home, Key::ArrowDown, Key::Enter}) {
    EXPECT_TRUE(empty.key(k).is<Reply::Nothing>());
  }
  EXPECT_TRUE(empty.down(50, 10).is<Reply::Nothing>());
  EXPECT_FALSE(empty.list.selected);
}

// Row 2 runs from 3 + 2 x 18 = 39 to 57. A move repaints the row that was lit and the one now lit,
// in that order, and nothing if they are the same.
TEST(List, HoverDamagesTheTwoRows) {
  Fixture f(10);
  const Reply first = f.move(50, 40);
  ASSERT_TRUE(first.is<Reply::Damage>());
  EXPECT_EQ(std::get<Reply::Damage>(first.value).rects, (std::vector<Rect>{{1, 39, 98, 18}}));
  EXPECT_TRUE(f.move(60, 50).is<Reply::Nothing>()) << "same row";
  const Reply next = f.move(50, 60);
  ASSERT_TRUE(next.is<Reply::Damage>());
  EXPECT_EQ(std::get<Reply::Damage>(next.value).rects,
            (std::vector<Rect>{{1, 39, 98, 18}, {1, 57, 98, 18}}));
  const Reply off = f.move(95, 60);  // the gutter: no row
  ASSERT_TRUE(off.is<Reply::Damage>());
  EXPECT_EQ(std::get<Reply::Damage>(off.value).rects, (std::vector<Rect>{{1, 57, 98, 18}}));
  EXPECT_TRUE(f.move(95, 60).is<Reply::Nothing>());

  f.list.scroll = 10.0f;  // row 0 shows 8 units, clipped to the band
  // Row 0 runs from -7 to 11, which leaves 8 below the band's edge at 3. At scroll 86 it ends at
  // -65, out of sight.
  EXPECT_EQ(f.list.row_damage(0), (Rect{1, 3, 98, 8}));
  f.list.scroll = 86.0f;
  EXPECT_EQ(f.list.row_damage(0), std::nullopt);
}

TEST(List, ThePointerLeavingClearsTheHoverAndKeepsAHeldThumb) {
  Fixture f(10);
  f.move(50, 40);
  ASSERT_EQ(f.list.hovered, 2u);
  const Reply left = f.send(RawKind::PointerLeft{});
  ASSERT_TRUE(left.is<Reply::Damage>());
  EXPECT_EQ(std::get<Reply::Damage>(left.value).rects, (std::vector<Rect>{{1, 39, 98, 18}}));
  EXPECT_FALSE(f.list.hovered);
  EXPECT_TRUE(f.send(RawKind::PointerLeft{}).is<Reply::Nothing>()) << "nothing was lit";

  f.down(95, 20);  // on the thumb (5..52)
  f.send(RawKind::PointerLeft{});
  ASSERT_TRUE(f.list.drag) << "the button is still down outside the view";
  f.move(95, 41.5f);
  EXPECT_FLOAT_EQ(f.list.scroll, 43.0f);
}

TEST(List, ANewListTakesOverAPressAndAHeldThumb) {
  struct Case {
    std::size_t before_rows;
    float scroll;  // of the old list, its thumb held from there
    std::size_t rows;
    bool bar;
  };
  // A band of 94 with a track of 90: 10 rows overflow by 86, 100 by 1706.
  const Case cases[] = {
      {10, 0.0f, 100, true},
      {10, 43.0f, 100, true},
      {100, 1000.0f, 10, true},
      {100, 1706.0f, 1000, true},
      {100, 500.0f, 3, false},
  };
  for (const Case& c : cases) {
    Fixture before(c.before_rows);
    before.list.scroll = c.scroll;
    const auto thumb = before.list.thumb();
    before.down(95, thumb.top + 2.0f);
    ASSERT_TRUE(before.list.drag);
    before.list.pressed = 1;
    Fixture after(c.rows);
    after.list.take_over(before.list);
    EXPECT_EQ(after.list.pressed, 1u);
    if (!c.bar) {
      EXPECT_FALSE(after.list.drag) << "no bar to hold";
      EXPECT_FLOAT_EQ(after.list.scroll, 0.0f);
      continue;
    }
    // The scroll has to be worked out anew from the thumb's place: 10 rows at 43 have it at 26.5,
    // which in 100 rows, with 74 of travel, is 21.5 x 1706 / 74, about 496.
    ASSERT_TRUE(after.list.drag) << c.rows;
    // The thumb stays where it was, under the pointer, and moves with it from there.
    EXPECT_NEAR(after.list.thumb().top, thumb.top, 1.0f) << c.before_rows << " to " << c.rows;
    after.move(95, thumb.top + 22.0f);
    const auto moved = after.list.thumb();
    const float lowest = 95.0f - (moved.bottom - moved.top);  // the thumb at the track's end
    EXPECT_NEAR(moved.top, std::fmin(thumb.top + 20.0f, lowest), 1.0f);
    after.up(95, 0);
    EXPECT_TRUE(after.acted.empty()) << "the release ends the drag";
  }

  // Rows 0 and 1 are left, so a press carried over from row 2 would name a row the list doesn't
  // have.
  Fixture few(3);
  few.list.pressed = 2;
  Fixture fewer(2);
  fewer.list.take_over(few.list);
  EXPECT_FALSE(fewer.list.pressed) << "the pressed row is gone";
}

// Pressing selects; the action waits for a release on the same row, though not on the same point.
// A release elsewhere uses up the press, so a second one back on row 2 runs nothing.
TEST(List, ClickRunsTheActionOnlyOnTheSameRow) {
  Fixture f(10);
  EXPECT_TRUE(f.down(50, 40).is<Reply::Redraw>());
  EXPECT_EQ(f.list.selected, 2u);
  EXPECT_TRUE(f.up(50, 60).is<Reply::Nothing>()) << "released on row 3";
  EXPECT_TRUE(f.acted.empty());
  EXPECT_TRUE(f.up(50, 40).is<Reply::Nothing>()) << "the press was taken";

  EXPECT_TRUE(f.down(50, 40).is<Reply::Redraw>());
  EXPECT_TRUE(f.up(51, 45).is<Reply::Close>());
  EXPECT_EQ(f.acted, std::vector<std::size_t>{2});

  Fixture few(3);  // no bar: the right edge still hits a row
  EXPECT_TRUE(few.down(95, 10).is<Reply::Redraw>());
  EXPECT_EQ(few.list.selected, 0u);
  // Three rows end at 57. This press also clears the one on row 0, which no release had ended.
  EXPECT_TRUE(few.down(50, 80).is<Reply::Nothing>()) << "below the last row";
  EXPECT_FALSE(few.list.pressed);
  EXPECT_EQ(few.list.cursor(50, 80), 0);
  EXPECT_EQ(few.list.cursor(50, 10), 1);
}

TEST(List, WheelAndCentring) {
  Fixture f(10);
  EXPECT_TRUE(f.wheel(-1).is<Reply::Redraw>());
  EXPECT_FLOAT_EQ(f.list.scroll, 18.0f);
  EXPECT_TRUE(f.wheel(-10).is<Reply::Redraw>());
  EXPECT_FLOAT_EQ(f.list.scroll, 86.0f);
  EXPECT_TRUE(f.wheel(-1).is<Reply::Nothing>()) << "at the end";
  // A NaN must not reach the scroll, where it would carry on through later sums.
  EXPECT_TRUE(f.wheel(std::nanf("")).is<Reply::Nothing>());
  EXPECT_FLOAT_EQ(f.list.scroll, 86.0f);

  // Row 5 has its middle at 99 and half the band is 47, so 52. Rows 0 and 9 would give -38 and 124
  // and are held to 0 and 86.
  f.list.select_centred(5);
  EXPECT_FLOAT_EQ(f.list.scroll, 52.0f);
  f.list.select_centred(0);
  EXPECT_FLOAT_EQ(f.list.scroll, 0.0f);
  f.list.select_centred(9);
  EXPECT_FLOAT_EQ(f.list.scroll, 86.0f);
  f.list.select_centred(10);
  EXPECT_EQ(f.list.selected, 9u) << "past the end: nothing changes";
}

TEST(List, DrawsRowsIconsAndBarInTheirColours) {
  Fixture f(10, {10, 10, 120, 100});
  f.list.selected = 0;
  f.list.hovered = 1;
  f.list.dimmed = {false, false, true};
  std::vector<std::pair<std::size_t, Rgba8>> icons;
  f.list.icon = [&](quillframe_core::draw::PixmapView, const Rect& box, std::size_t r,
                    quillframe::theme::Rgba8 c, const Transform&) {
    // The band starts at 13, so row r is at 13 + 18r - 9, and the icon, 12 high in 18, sits 3
    // below that.
    EXPECT_EQ(box, (Rect{19, 16 + 18.0f * r - 9, 18, 12}));
    icons.push_back({r, {c.r, c.g, c.b, c.a}});
  };
  // Row 0 runs from 4 to 22 and row 5 from 94 to 112, across the band's edges at 13 and 107.
  f.list.scroll = 9.0f;  // row 0 half out of the band: no icon; row 5 partly below
  auto p = Pixmap::create(140, 120);
  f.list.draw(p->view(), Transform{});
  ASSERT_EQ(icons.size(), 4u);  // rows 1 to 4 whole
  EXPECT_EQ(icons[0].first, 1u);
  EXPECT_EQ(icons[1].second, (Rgba8{0xed, 0xed, 0xed, 0x60})) << "the dimmed colour";
  EXPECT_EQ(icons[0].second, (Rgba8{0xed, 0xed, 0xed, 0xff}));
  // The selected row is the accent over the background; a plain row the background.
  const Rgba8 selected = p->pixel(100, 14);
  EXPECT_GT(selected.r, 0x60);
  EXPECT_EQ(p->pixel(100, 60), (Rgba8{0x18, 0x18, 0x1b, 0xff}));
  // The thumb at the top right and the track under it.
  EXPECT_NE(p->pixel(124, 20), p->pixel(124, 100));
}

}  // namespace
