/*
 * Builds a table panel for editing a layer's modulation slots and draws the curve glyphs shown in
 * it. Slot values live in the model as rows: the table's cells are bound to those row numbers, and
 * the helpers here read or write the same rows to decide whether a slot counts as active, to fill
 * it and to empty it. install registers a builder per layer, which calls panel, which in turn
 * makes one row per slot. All rows of a panel share one glyph drawer, which parses its curves once
 * and keeps rendered tiles between draws.
 */
#include "qel7t/matrix.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>
#include <utility>

#include "qel7t-engine/params.h"
#include "qel7t-engine/qel_core_matrix/glyph.h"
#include "qel7t/controls/bindings.h"
#include "quillframe-core/draw.h"
#include "quillframe-core/num.h"
#include "quillframe-core/path.h"
#include "quillframe-core/shapes.h"

namespace qel7t::matrix {

namespace draw = quillframe_core::draw;
namespace table = quillframe::table;
using quillframe::editor::EditorState;
using quillframe_core::geom::Point;
using quillframe_core::geom::Rect;
using quillframe_core::geom::Transform;
using quillframe_model::model::Edit;
using quillframe_model::model::Model;

namespace {

struct ColumnSpec {
  const char* title;
  float width;
};
// The order must match the cells that row() appends, as the two are paired by position.
constexpr ColumnSpec COLUMNS[] = {
    {"On", 26},     {"#", 22},         {"Source", 96},       {"Dest", 110}, {"Depth", 120},
    {"Curve", 124}, {"Scale By", 96}, {"Scale Curve", 124}, {"", 24},
};
// The column widths add up to 742; the remaining 2 matches the 2 that panel() adds to the height.
constexpr float WIDTH = 744.0f;

// Each write is a complete begin, set, end on one row, so callers can chain several without
// leaving a row open.
void set(Edit& edit, std::uint32_t row, float value) {
  edit.begin(row);
  edit.set(row, value);
  edit.end(row);
}

// A decimal number filling the whole text.
std::optional<float> number(std::string_view s) {
  float v = 0.0f;
  const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), v,
                                            std::chars_format::fixed);
  // The end check rejects trailing text: "12x" parses as 12 but stops before the x, and "1e3"
  // stops at the e because the format is fixed. Empty text fails with an error code.
  if (error != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return v;
}

}  // namespace

// Depth is an engine parameter of its own and not a SlotField, so its row is found through the
// parameter id. A slot without such an id throws.
std::uint32_t depth_row(std::uint32_t layer, std::uint32_t slot) {
  const auto id = qel7t_engine::params::ParamId::slot_depth(slot);
  if (!id) throw std::logic_error("16 slots have depths");
  return controls::row_of(layer, *id);
}

// Source and Dest hold a choice index as a float, with 0 for nothing chosen. A slot that is
// switched on but lacks either one is not active.
bool active(const Model& model, std::uint32_t layer, std::uint32_t slot) {
  const float on = model.get(matrix_row(layer, slot, SlotField::On));
  const float source = model.get(matrix_row(layer, slot, SlotField::Source));
  const float dest = model.get(matrix_row(layer, slot, SlotField::Dest));
  return on >= 0.5f && source > 0.0f && dest > 0.0f;
}

std::size_t active_slots(const Model& model, std::uint32_t layer) {
  std::size_t n = 0;
  for (std::uint32_t s = 0; s < SLOTS; ++s) n += active(model, layer, s) ? 1 : 0;
  return n;
}

std::string describe(const Model& model, std::uint32_t layer) {
  const std::size_t n = active_slots(model, layer);
  return "Mod Matrix, Layer " + std::to_string(layer + 1) + "  " + std::to_string(n) + " slot" +
         (n == 1 ? "" : "s") + " active";
}

bool lit(const Model& model, std::uint32_t layer) { return active_slots(model, layer) >= 1; }

void pick_source(Edit& edit, std::uint32_t layer, std::uint32_t slot, std::uint32_t index) {
  const std::uint32_t source = matrix_row(layer, slot, SlotField::Source);
  const std::uint32_t on = matrix_row(layer, slot, SlotField::On);
  // Read before the write below, which would otherwise hide whether the slot had a source.
  const bool empty = edit.model().get(source) == 0.0f;
  set(edit, source, static_cast<float>(index));
  // Only going from no source to some source switches the slot on. Replacing source 3 with 5 in a
  // slot that is switched off leaves it off.
  if (empty && index != 0 && edit.model().get(on) < 0.5f) set(edit, on, 1.0f);
}

void clear(EditorState& state, std::uint32_t layer, std::uint32_t slot) {
  const std::uint32_t depth = depth_row(layer, slot);
  state.edit([&](Edit& edit) {
    edit.group([&](Edit& g) {
      // Relies on the SlotField values running from 0 to SLOT_FIELDS - 1. Depth lies outside that
      // range, so it is zeroed separately within the same group.
      for (std::uint32_t k = 0; k < SLOT_FIELDS; ++k) {
        set(g, matrix_row(layer, slot, static_cast<SlotField>(k)), 0.0f);
      }
      set(g, depth, 0.0f);
    });
  });
}

table::Row row(std::uint32_t layer, std::uint32_t slot, table::GlyphDrawer drawer) {
  // The callbacks capture layer and slot by value because they run after this function has
  // returned.
  auto picker = std::make_shared<const table::PickerFn>(
      [layer, slot](Edit& edit, std::uint32_t i) { pick_source(edit, layer, slot, i); });
  std::vector<table::Cell> cells;
  cells.reserve(std::size(COLUMNS));
  cells.emplace_back(table::Cell::Toggle{matrix_row(layer, slot, SlotField::On)});
  cells.emplace_back(table::Cell::Text{std::to_string(slot + 1)});
  cells.emplace_back(table::Cell::Picker{std::move(picker), matrix_row(layer, slot, SlotField::Source)});
  cells.emplace_back(table::Cell::Choice{matrix_row(layer, slot, SlotField::Dest)});
  cells.emplace_back(table::Cell::Slider{depth_row(layer, slot)});
  cells.emplace_back(table::Cell::Glyphs{drawer, matrix_row(layer, slot, SlotField::Curve)});
  cells.emplace_back(table::Cell::Choice{matrix_row(layer, slot, SlotField::ScaleBy)});
  cells.emplace_back(table::Cell::Glyphs{drawer, matrix_row(layer, slot, SlotField::ScaleCurve)});
  cells.emplace_back(table::Cell::Button{
      "\u00d7", [layer, slot](EditorState& state) { clear(state, layer, slot); }});
  return table::Row(std::move(cells)).dim_when([layer, slot](const Model& model) {
    return !active(model, layer, slot);
  });
}

std::unique_ptr<table::Table> panel(const EditorState& state, std::uint32_t layer) {
  std::vector<table::Column> columns;
  for (const ColumnSpec& c : COLUMNS) columns.emplace_back(c.title, c.width);
  // Made once per panel so that a glyph rendered for one row can be copied in the others; a drawer
  // per row would start each with an empty cache.
  const auto drawer = glyph(std::make_shared<const GlyphSet>(glyph_set()));
  std::vector<table::Row> rows;
  for (std::uint32_t s = 0; s < SLOTS; ++s) rows.push_back(row(layer, s, drawer));

  const auto groups = state.layout().page_groups;
  if (groups.empty()) throw std::logic_error("the matrix needs a page group to sit over");
  const auto [rx, ry, rw, rh] = groups.front().region;
  // Whole rows that fit, less one for the header, kept between 1 and SLOTS. A region 10.5 rows
  // high plus 2 gives floor(10.5) - 1 = 9 slots, and a height of 10 rows plus 2.
  const float visible = std::clamp(std::floor((rh - 2.0f) / table::ROW_HEIGHT) - 1.0f, 1.0f,
                                   static_cast<float>(SLOTS));
  const float height = table::ROW_HEIGHT * (visible + 1.0f) + 2.0f;
  // Centred in the region, with the corner rounded to whole coordinates.
  const Rect rect{quillframe_core::round_half_away((rw - WIDTH) / 2.0f + rx),
                  quillframe_core::round_half_away((rh - height) / 2.0f + ry), WIDTH, height};
  auto out = std::make_unique<table::Table>(rect, std::move(columns), std::move(rows), state);
  out->closable = true;
  return out;
}

void install(EditorState& state) {
  for (std::uint32_t layer = 0; layer < 2; ++layer) {
    state.set_panel(BUTTONS[layer], [layer](EditorState& s) -> std::unique_ptr<quillframe::panel::Panel> {
      return panel(s, layer);
    });
  }
}

// Reads "x,y" pairs separated by spaces. Pieces without a comma or with a malformed number are
// dropped, so doubled spaces do no harm.
std::vector<Point> parse_points(std::string_view path) {
  std::vector<Point> out;
  std::size_t from = 0;
  // At from == size the last piece is empty and substr is still valid; the step to size + 1 then
  // ends the loop. For "0,9 5,2", from goes 0, 4, 8 and stops.
  while (from <= path.size()) {
    std::size_t to = path.find(' ', from);
    if (to == std::string_view::npos) to = path.size();
    const std::string_view piece = path.substr(from, to - from);
    const std::size_t comma = piece.find(',');
    if (comma != std::string_view::npos) {
      const auto x = number(piece.substr(0, comma));
      const auto y = number(piece.substr(comma + 1));
      if (x && y) out.push_back({*x, *y});
    }
    from = to + 1;
  }
  return out;
}

GlyphSet glyph_set() {
  GlyphSet out;
  // The order is kept, since draw_glyph picks an entry by its position.
  for (const auto& g : qel7t_engine::qel_core_matrix::glyph::curve_glyphs()) {
    out.push_back({parse_points(g.points), g.domain_x, g.domain_width});
  }
  return out;
}

void draw_glyph(draw::PixmapView target, const GlyphSet& set, const Rect& box, std::size_t i,
                std::uint32_t rgba, const Transform& transform) {
  if (i >= set.size()) return;
  const GlyphEntry& e = set[i];
  // Red is in the lowest byte and alpha in the highest.
  const auto r = static_cast<std::uint8_t>(rgba & 0xff);
  const auto g = static_cast<std::uint8_t>((rgba >> 8) & 0xff);
  const auto b = static_cast<std::uint8_t>((rgba >> 16) & 0xff);
  const auto a = static_cast<std::uint8_t>(rgba >> 24);
  // Band and points are in hundredths of the box: in a box at x 10 and 40 wide, a band starting at
  // 25 with width 50 covers x 20 to 40. It is filled first so the curve lies over it, at a fixed
  // alpha of 28 whatever the colour's own.
  const Rect band{box.x + e.band_start * box.w / 100.0f, box.y, e.band_width * box.w / 100.0f,
                  box.h};
  if (std::isfinite(band.x) && std::isfinite(band.w) && std::isfinite(band.h) && band.w > 0.0f &&
      band.h > 0.0f) {
    if (const auto path = draw::Path::rect(band)) {
      draw::fill_path(target, *path,
                      quillframe_core::widget::solid(draw::Color::rgba8(r, g, b, 28)), transform);
    }
  }
  if (e.points.empty()) return;
  draw::PathBuilder p;
  const auto at = [&](Point q) {
    return Point{box.x + q.x * box.w / 100.0f, box.y + q.y * box.h / 100.0f};
  };
  const Point first = at(e.points.front());
  p.move_to(first.x, first.y);
  for (std::size_t k = 1; k < e.points.size(); ++k) {
    const Point q = at(e.points[k]);
    p.line_to(q.x, q.y);
  }
  if (const auto path = std::move(p).finish()) {
    draw::stroke_path(target, *path,
                      quillframe_core::widget::solid(draw::Color::rgba8(r, g, b, a)),
                      {1.2f, draw::LineCap::Butt, draw::LineJoin::Round}, transform);
  }
}

namespace {

// A glyph drawn once into a tile and copied after: a curve of a hundred round-joined
// segments costs the rasteriser far more than copying its pixels, and a panel draws the
// same few glyphs in every row. A tile's pixels depend only on the key.
struct TileKey {
  // The glyph set is not part of the key because each drawer owns its tiles. Comparison is exact,
  // so any change of scale or subpixel position makes a new tile.
  std::size_t index = 0;
  std::uint32_t rgba = 0;
  float sx = 0.0f;
  float sy = 0.0f;
  float fx = 0.0f;  // where the box starts within its first device pixel
  float fy = 0.0f;
  float w = 0.0f;
  float h = 0.0f;

  friend bool operator==(const TileKey&, const TileKey&) = default;
};

struct Tiles {
  std::vector<std::pair<TileKey, draw::Pixmap>> entries;
};

// More than two panels' worth of colours and glyphs; past it the cache starts again.
constexpr std::size_t MAX_TILES = 96;

// Rotation, skew and mirroring are excluded because the tile's place and size are worked out from
// a, d, e and f alone.
bool plain_scale(const Transform& t) {
  return t.b == 0.0f && t.c == 0.0f && t.a > 0.0f && t.d > 0.0f && std::isfinite(t.a) &&
         std::isfinite(t.d) && std::isfinite(t.e) && std::isfinite(t.f);
}

}  // namespace

// The cache sits behind a shared pointer, so the const callable can still add to it and copies of
// the callable share it.
table::GlyphDrawer glyph(std::shared_ptr<const GlyphSet> set) {
  return std::make_shared<const table::GlyphDraw>(
      [set = std::move(set), tiles = std::make_shared<Tiles>()](
          draw::PixmapView target, const Rect& box, std::size_t i, std::uint32_t rgba,
          const Transform& transform) {
        if (i >= set->size()) return;
        const float dx = box.x * transform.a + transform.e;
        const float dy = box.y * transform.d + transform.f;
        const float bw = box.w * transform.a;
        const float bh = box.h * transform.d;
        // Room for the stroke's half width and its anti-aliased edge.
        const float margin = std::ceil(std::fmax(transform.a, transform.d)) + 2.0f;
        // Anything a tile cannot stand for is drawn directly, and the 512 pixel limit bounds how
        // much memory one tile can take.
        if (!plain_scale(transform) || !std::isfinite(dx) || !std::isfinite(dy) ||
            !(bw > 0.0f) || !(bh > 0.0f) || bw > 512.0f || bh > 512.0f) {
          draw_glyph(target, *set, box, i, rgba, transform);
          return;
        }
        // The whole part places the tile and the fraction goes into the key: dx = 100.25 gives ox
        // = 100 and fx = 0.25, so a box at 140.25 reuses the same tile.
        const float ox = std::floor(dx);
        const float oy = std::floor(dy);
        const TileKey key{i, rgba, transform.a, transform.d, dx - ox, dy - oy, box.w, box.h};
        auto found = std::find_if(tiles->entries.begin(), tiles->entries.end(),
                                  [&](const auto& e) { return e.first == key; });
        if (found == tiles->entries.end()) {
          // At scale 1 the margin is 3, so a box 20 wide with fx = 0.25 needs ceil(26.25) = 27
          // pixels.
          auto tile = draw::Pixmap::create(static_cast<std::uint32_t>(std::ceil(bw + key.fx + 2 * margin)),
                                           static_cast<std::uint32_t>(std::ceil(bh + key.fy + 2 * margin)));
          if (!tile) {
            draw_glyph(target, *set, box, i, rgba, transform);
            return;
          }
          // Sends box.x to margin + fx inside the tile, cancelling the box's own position; this is
          // what lets boxes elsewhere share the pixels.
          const Transform local{transform.a, 0.0f, 0.0f, transform.d,
                                margin + key.fx - box.x * transform.a,
                                margin + key.fy - box.y * transform.d};
          draw_glyph(tile->view(), *set, box, i, rgba, local);
          // Emptied before the new tile goes in, so the tile about to be drawn survives.
          if (tiles->entries.size() >= MAX_TILES) tiles->entries.clear();
          tiles->entries.emplace_back(key, std::move(*tile));
          // Adding an entry may move the vector's storage, so the iterator is taken afresh.
          found = std::prev(tiles->entries.end());
        }
        // ox and margin are both whole, so the tile lands on the pixel grid. The scale is already
        // in its pixels, hence the identity transform.
        draw::draw_pixmap(target, ox - margin, oy - margin, found->second.view(), {}, Transform{});
      });
}

}  // namespace qel7t::matrix
