#pragma once
// The framework's scrolling list of one-line rows, 18 units high: a panel of its own (the
// drop-down menu, a table's choice list, the save dialog's folder chooser, the browser's
// menus) or a part that a bigger panel draws and drives (the browser's columns). It keeps
// a selection, a hover mark and a scroll offset, may paint an icon per row and dim rows,
// shows a scroll bar when its rows do not fit, and runs its owner's row action on a click
// or on Enter.
//
// Damage: a hover change answers the two row rects (the pointer leaving the view answers
// the one it lit); presses, drags, paging, wheel and keys answer a redraw of the whole
// list. Rows, dimmed flags, icon and rect are set up by the owner before the list opens and
// not changed after: an owner whose rows change builds a new list, which may take over a
// press or a held thumb from the one it replaces (`take_over`). A list of many
// rows can take them from its owner by number, so only the rows in view are ever asked for.
//
// Main thread only. Drawing takes the shared glyph cache.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quillframe-core/geom.h"
#include "quillframe-core/pixmap.h"
#include "quillframe/lettering.h"
#include "quillframe/panel.h"
#include "quillframe/theme.h"

namespace quillframe::list {

using panel::Rect;
using panel::Reply;

inline constexpr float ROW_HEIGHT = 18.0f;

class List final : public panel::Panel {
 public:
  // Runs on a click or Enter on a row; its reply is the list's.
  using Action = std::function<Reply(std::size_t row, editor::EditorState& state)>;
  // Paints a row's icon in `box` (18 x 12) in the row's colour.
  using Icon = std::function<void(quillframe_core::draw::PixmapView target, const Rect& box,
                                  std::size_t row, theme::Rgba8 color,
                                  const quillframe_core::geom::Transform& transform)>;

  // A thumb drag: the pointer's y and the scroll at its start.
  struct Drag {
    float y = 0.0f;
    float scroll = 0.0f;
  };

  // Row r's text; it stays valid while the list lives.
  using RowText = std::function<std::string_view(std::size_t row)>;

  // Nothing selected, hovered or pressed, scroll 0, no dimmed rows, no icon.
  List(Rect rect, std::vector<std::string> rows, Action action);
  // `count` rows whose texts `text` gives when they are drawn.
  List(Rect rect, std::size_t count, RowText text, Action action);

  // Selects row `i` and scrolls it to the middle of the band as far as the scroll allows;
  // nothing for a row past the end.
  void select_centred(std::size_t i);

  // Goes on with what the pointer is doing in `before`, the list this one replaces over
  // rows that came or went since: a press on a row is released here, and a held thumb stays
  // where it is on the track, so it stays under the pointer and the scroll follows it into
  // the rows this list has. A thumb is let go when this list has no scroll bar. Nothing is
  // lit: which row is under the pointer now is the owner's to say.
  void take_over(const List& before);

  // Fills a plain rect, anti-aliased; nothing for an empty one.
  static void fill(quillframe_core::draw::PixmapView target, const Rect& rect,
                   theme::Rgba8 color, const quillframe_core::geom::Transform& transform);

  // Geometry.

  // Rows are seen in the band: inside the rect, 1 from the sides and 3 from top and bottom.
  float band_height() const { return rect_.h - 6.0f; }
  // How far the rows overflow the band; a scroll bar shows while it is positive.
  float overflow() const { return ROW_HEIGHT * static_cast<float>(count_) - band_height(); }
  float max_scroll() const;
  bool has_bar() const { return overflow() > 0.0f; }
  // The top of row r on screen.
  float row_top(std::size_t r) const;
  // The row under a point of the band (left of the scroll-bar gutter).
  std::optional<std::size_t> row_at(float px, float py) const;
  // Row r's rect within the band; none when nothing of it shows.
  std::optional<Rect> row_damage(std::size_t r) const;
  // The thumb's top and bottom, whole units, at the current scroll.
  struct Thumb {
    float top = 0.0f;
    float bottom = 0.0f;
  };
  Thumb thumb() const;

  std::size_t row_count() const { return count_; }
  // Row r's text, for r below row_count().
  std::string_view row(std::size_t r) const { return text_ ? text_(r) : std::string_view(rows_[r]); }
  bool is_dimmed(std::size_t r) const { return r < dimmed.size() && dimmed[r]; }

  // Panel.
  Rect rect() const override { return rect_; }
  void draw(quillframe_core::draw::PixmapView target,
            const quillframe_core::geom::Transform& transform) const override;
  std::uint8_t cursor(float x, float y) const override;
  Reply input(const quillframe_core::input::RawKind& event, editor::EditorState& state) override;
  std::optional<Rect> opaque() const override { return panel::standard_opaque(rect_); }

  // Set up by the owner.
  std::vector<bool> dimmed;
  Icon icon;  // empty: no icon, and the text starts at the left padding

  std::optional<std::size_t> selected;
  std::optional<std::size_t> hovered;
  // The row under the last press in the rows area, until the release.
  std::optional<std::size_t> pressed;
  std::optional<Drag> drag;
  // Kept within 0 and max_scroll().
  float scroll = 0.0f;

 private:
  Reply press(float px, float py);
  Reply release(float px, float py, editor::EditorState& state);
  Reply move(float py, std::optional<std::size_t> row);
  // Clears the hover mark: the pointer is on no row.
  Reply unhover();
  Reply key(const quillframe_core::input::Key& key, editor::EditorState& state);
  void bring_into_view(std::size_t i);
  // How far the thumb's top can move: the track less the thumb, at least 1.
  float travel() const;
  bool in_thumb(float px, float py) const;
  bool in_gutter(float px, float py) const;

  Rect rect_;
  std::vector<std::string> rows_;
  RowText text_;
  std::size_t count_ = 0;
  Action action_;
  tooltip::Lettering lettering_;
};

}  // namespace quillframe::list
