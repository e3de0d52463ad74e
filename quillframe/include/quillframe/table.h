#pragma once
// A modal panel that shows parameter rows as a grid: a header of column titles and a
// scrolling body of 20-unit rows of cells (texts, toggles, choice and picker fields,
// fields with a glyph, value bars, buttons, warnings). Clicks and drags edit the rows
// through the editor state, so every change is undoable and reaches the engine.
//
// The table keeps its own copy of the values it shows (`cached`) and reads the model only
// in `refresh`. Damage: `update` answers the body strips of the rows whose watched value,
// dim state or warning changed, never the whole panel; a hover change answers the two
// cells (the pointer leaving the view the lit cell and close box); presses, wheel steps and
// scrolling answer a redraw.
//
// Main thread only. Rows and columns are fixed at construction; a cell naming a row past
// the parameter table, or a row with fewer cells than columns, throws std::logic_error.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "quillframe-core/geom.h"
#include "quillframe-core/pixmap.h"
#include "quillframe-model/model.h"
#include "quillframe-model/param.h"
#include "quillframe/lettering.h"
#include "quillframe/list.h"
#include "quillframe/panel.h"
#include "quillframe/theme.h"

namespace quillframe::table {

using panel::Changed;
using panel::Rect;
using panel::Reply;
using quillframe_model::model::Edit;
using quillframe_model::model::Model;
using quillframe_model::param::ParamSpec;

inline constexpr float ROW_HEIGHT = 20.0f;
inline constexpr float HEADER_HEIGHT = 20.0f;

// Draws glyph `i` of a set into a box, in a colour packed as RGBA8 (red in the lowest byte).
using GlyphDraw =
    std::function<void(quillframe_core::draw::PixmapView target, const Rect& box, std::size_t i,
                       std::uint32_t rgba, const quillframe_core::geom::Transform& transform)>;
using GlyphDrawer = std::shared_ptr<const GlyphDraw>;
// Makes its own edits for a pick from a picker cell's list.
using PickerFn = std::function<void(Edit& edit, std::uint32_t index)>;
using Picker = std::shared_ptr<const PickerFn>;

// `c` packed as a GlyphDrawer takes it.
constexpr std::uint32_t pack(theme::Rgba8 c) {
  return static_cast<std::uint32_t>(c.r) | (static_cast<std::uint32_t>(c.g) << 8) |
         (static_cast<std::uint32_t>(c.b) << 16) | (static_cast<std::uint32_t>(c.a) << 24);
}

struct Column {
  Column(std::string title, float width) : title(std::move(title)), width(width) {}

  std::string title;
  float width = 0.0f;
};

struct Cell {
  struct Text {
    std::string text;
  };
  // A 10 x 10 box, filled when on; a click flips the row.
  struct Toggle {
    std::uint32_t row = 0;
  };
  // The formatted value and a chevron; a click opens the row's choice list.
  struct Choice {
    std::uint32_t row = 0;
  };
  // As Choice, but the pick runs `pick` instead of setting the row.
  struct Picker {
    table::Picker pick;
    std::uint32_t row = 0;
  };
  // As Choice, with the value's glyph before the text and one glyph per list entry.
  struct Glyphs {
    GlyphDrawer drawer;
    std::uint32_t row = 0;
  };
  // A horizontal value bar; a drag edits, Meta resets.
  struct Slider {
    std::uint32_t row = 0;
  };
  struct Button {
    std::string label;
    std::function<void(editor::EditorState&)> action;
  };
  // The row's warning text, when there is one.
  struct Warning {};

  using Variant = std::variant<Text, Toggle, Choice, Picker, Glyphs, Slider, Button, Warning>;

  template <class T>
    requires std::is_constructible_v<Variant, T&&> &&
             (!std::is_same_v<std::remove_cvref_t<T>, Cell>)
  Cell(T&& cell) : value(std::forward<T>(cell)) {}  // NOLINT: implicit by design

  // The parameter row the cell edits, none for texts, buttons and warnings.
  std::optional<std::uint32_t> param() const;

  Variant value;
};

struct Row {
  using Condition = std::function<bool(const Model&)>;
  using DimmedChoice = std::function<bool(const Model&, std::uint32_t row, std::size_t choice)>;
  using WarningFn = std::function<std::optional<std::string_view>(const Model&)>;

  explicit Row(std::vector<Cell> cells) : cells(std::move(cells)) {}

  // True dims the row's texts; replaces a condition set before.
  Row&& dim_when(Condition condition) && {
    dim = std::move(condition);
    return std::move(*this);
  }

  std::vector<Cell> cells;
  Condition dim;
  // True shows that entry of the row's choice lists dimmed.
  DimmedChoice dimmed_choices;
  // A text puts the row in the warning colour; it must outlive the table.
  WarningFn warning;
};

class Table final : public panel::Panel {
 public:
  // Pulls every watched row from the state's model once.
  Table(Rect rect, std::vector<Column> columns, std::vector<Row> rows,
        const editor::EditorState& state);

  // Pulls the watched rows and evaluates every row's dim condition and warning; the rows
  // whose look changed, ascending. The first call marks every watched row changed.
  std::vector<std::size_t> refresh(const Model& model);
  // The cached value of `row` as 0..1.
  float normalized(std::uint32_t row) const;

  // Text at size 11 from `x`, centred vertically on `rect`, clipped to `rect` and `clip`.
  static void text(const tooltip::Lettering& lettering, quillframe_core::draw::PixmapView target,
                   std::string_view s, const Rect& rect, float x, theme::Rgba8 color,
                   const Rect& clip, const quillframe_core::geom::Transform& transform);
  // Fills a rect, anti-aliased, source-over; nothing for an empty one.
  static void fill(quillframe_core::draw::PixmapView target, const Rect& rect, theme::Rgba8 color,
                   const quillframe_core::geom::Transform& transform);
  // The choice list of a row opened from the cell at `cell`, within a faceplate of
  // `faceplate_w` x `faceplate_h`.
  std::unique_ptr<list::List> menu(std::uint32_t row, const Rect& cell, float faceplate_w,
                                   float faceplate_h, Picker pick, std::vector<bool> dimmed,
                                   GlyphDrawer drawer) const;

  // Geometry.
  float row_top(std::size_t i) const;
  float column_left(std::size_t j) const;
  Rect body() const;
  // The (row, column) under a point of the body.
  std::optional<std::pair<std::size_t, std::size_t>> hit(float px, float py) const;
  bool in_close(float px, float py) const;
  // The body strip of row i, none when nothing of it shows.
  std::optional<Rect> row_strip(std::size_t i) const;
  float max_scroll() const;
  // The scroll bar's thumb before snapping to device pixels; none while the rows fit.
  struct Thumb {
    float top = 0.0f;
    float length = 0.0f;
  };
  std::optional<Thumb> thumb() const;

  const std::vector<Column>& columns() const { return columns_; }
  const std::vector<Row>& rows() const { return rows_; }
  const std::vector<float>& cached() const { return cached_; }
  const std::vector<std::uint32_t>& watched() const { return watched_; }
  const std::vector<bool>& dimmed() const { return dimmed_; }

  // Panel.
  Rect rect() const override { return rect_; }
  void draw(quillframe_core::draw::PixmapView target,
            const quillframe_core::geom::Transform& transform) const override;
  std::uint8_t cursor(float x, float y) const override;
  Reply input(const quillframe_core::input::RawKind& event, editor::EditorState& state) override;
  std::optional<Rect> opaque() const override { return panel::standard_opaque(rect_); }
  Changed update(const editor::EditorState& state, float scale) override;

  struct Drag {
    std::uint32_t row = 0;
    float start = 0.0f;  // normalised value at the press
    float x = 0.0f;      // pointer x at the press
  };

  std::optional<std::pair<std::size_t, std::size_t>> hover;
  bool closable = false;
  bool close_hovered = false;
  std::optional<Drag> drag;
  float scroll = 0.0f;

 private:
  Reply press(const quillframe_core::input::RawKind::PointerDown& down,
              editor::EditorState& state);
  Reply wheel(const quillframe_core::input::RawKind::Wheel& wheel, editor::EditorState& state);
  Reply move(float px, float py, bool fine, editor::EditorState& state);
  // Lights the cell `now` and the close box when `close`: Damage with what changed.
  Reply light(std::optional<std::pair<std::size_t, std::size_t>> now, bool close);
  std::optional<Rect> cell_damage(std::pair<std::size_t, std::size_t> cell) const;
  void draw_row(quillframe_core::draw::PixmapView target,
                const quillframe_core::geom::Transform& transform, std::size_t i) const;

  Rect rect_;
  std::vector<Column> columns_;
  std::vector<Row> rows_;
  std::span<const ParamSpec> params_;
  tooltip::Lettering lettering_;
  std::vector<float> cached_;
  std::vector<std::uint32_t> watched_;
  std::vector<bool> dimmed_;
  std::vector<std::optional<std::string_view>> warnings_;
};

}  // namespace quillframe::table
