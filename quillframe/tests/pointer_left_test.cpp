// Panels that light what the pointer is over put it out when the pointer leaves the view,
// so nothing stays lit in a window the pointer is no longer in.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quillframe-core/pixmap.h"
#include "quillframe/confirm.h"
#include "quillframe/dialog.h"
#include "quillframe/save_as.h"
#include "quillframe/table.h"
#include "small_state.h"

namespace {

using quillframe::panel::Panel;
using quillframe::panel::Rect;
using quillframe::panel::Reply;
using quillframe::table::Cell;
using quillframe::table::Row;
using quillframe::table::Table;
using quillframe_core::draw::Pixmap;
using quillframe_core::geom::Point;
using quillframe_core::geom::Transform;
using quillframe_core::input::RawKind;

constexpr Rect DIALOG{390, 228, 280, 130};
constexpr Rect TABLE{158, 161, 744, 342};

// Halves both sides from the origin: DIALOG as a whole would give (530, 293).
Point centre(const Rect& r) { return {r.x + r.w / 2.0f, r.y + r.h / 2.0f}; }

std::unique_ptr<Panel> confirm(quillframe::editor::EditorState&) {
  return std::make_unique<quillframe::dialog::Confirm>(
      DIALOG, "Delete \u201cPad\u201d?", "Delete",
      [](quillframe::editor::EditorState&) { return Reply(Reply::Close{}); });
}

std::unique_ptr<Panel> save_as(quillframe::editor::EditorState&) {
  return std::make_unique<quillframe::dialog::SaveAs>(
      DIALOG, "Pad", std::nullopt, std::vector<std::string>{}, 1060, 586,
      [](std::string, std::optional<std::string>, quillframe::editor::EditorState&)
          -> quillframe_core::Result<Reply> { return Reply(Reply::Close{}); });
}

std::unique_ptr<Panel> table(quillframe::editor::EditorState& state) {
  std::vector<Row> rows;
  // Cells stand in column order: the choice falls under Wave, the slider under Cutoff.
  rows.push_back(Row({Cell::Choice{1}, Cell::Slider{0}}));
  auto t = std::make_unique<Table>(
      TABLE, std::vector<quillframe::table::Column>{{"Wave", 100}, {"Cutoff", 120}},
      std::move(rows), state);
  // The close box case needs this set before the panel is first drawn, so that its unlit and lit
  // pictures show the same table.
  t->closable = true;
  return t;
}

// The panel drawn in a small frame around `at`.
std::vector<std::uint8_t> drawn(const Panel& panel, Point at) {
  // The shift puts the point at (48, 24), the middle of the frame. For the choice cell at (208,
  // 192) it is (-160, -168).
  auto p = Pixmap::create(96, 48).value();
  panel.draw(p.view(), Transform::translate(48.0f - at.x, 24.0f - at.y));
  // The bytes are copied out because the pixmap dies with this call.
  return {p.bytes().begin(), p.bytes().end()};
}

// Compares pictures as well as replies: a panel could report damage and still draw the highlight,
// or clear it without asking for a redraw.
TEST(PointerLeft, PutsOutWhatThePointerLit) {
  struct Case {
    const char* what;
    std::function<std::unique_ptr<Panel>(quillframe::editor::EditorState&)> make;
    Point at;
  };
  const Case cases[] = {
      {"the confirm dialog's Cancel", confirm, centre(quillframe::dialog::button_rect(DIALOG, 0))},
      {"the confirm dialog's action", confirm, centre(quillframe::dialog::button_rect(DIALOG, 1))},
      {"Save As's Cancel", save_as, centre(quillframe::dialog::button_rect(DIALOG, 0))},
      {"Save As's Save", save_as, centre(quillframe::dialog::button_rect(DIALOG, 1))},
      {"a table's choice cell", table, {TABLE.x + 50, TABLE.y + 31}},
      {"a table's value bar", table, {TABLE.x + 160, TABLE.y + 31}},
      {"a table's close box", table, {TABLE.x + TABLE.w - 11, TABLE.y + 11}},
  };
  for (const Case& c : cases) {
    // The state is declared before the panel, so it outlives the panel that was made from it.
    quillframe_test::SmallState small;
    auto& state = *small.state;
    const auto panel = c.make(state);
    // The picture from before any pointer event is the baseline that the last drawing must match
    // byte for byte.
    const auto unlit = drawn(*panel, c.at);
    const Reply lit = panel->input(RawKind::PointerMove{{}, c.at}, state);
    ASSERT_TRUE(lit.is<Reply::Damage>()) << c.what;
    // Without this check a point that missed its control would pass the test, as nothing would
    // ever light.
    ASSERT_NE(drawn(*panel, c.at), unlit) << c.what << " lights";

    const Reply left = panel->input(RawKind::PointerLeft{}, state);
    ASSERT_TRUE(left.is<Reply::Damage>()) << c.what;
    // Leaving has to damage the same rects as lighting did; a smaller area would leave part of the
    // highlight on screen.
    EXPECT_EQ(std::get<Reply::Damage>(left.value).rects, std::get<Reply::Damage>(lit.value).rects)
        << c.what << ": what it lit is drawn again";
    EXPECT_EQ(drawn(*panel, c.at), unlit) << c.what << " stays lit";
    // A second leave finds nothing lit, so it must not ask for another redraw.
    EXPECT_TRUE(panel->input(RawKind::PointerLeft{}, state).is<Reply::Nothing>()) << c.what;
  }
}

}  // namespace
