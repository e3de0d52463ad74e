#pragma once
// The modulation-matrix panel: a parameter table of a layer's 16 slots (on, source,
// destination, depth, curve, scale source and curve, and a clear button per slot),
// opened by the two matrix buttons over the middle of the faceplate; the buttons'
// tooltip, lit test and watched rows; the curve previews drawn in its glyph cells.
//
// Damage is the table's: the rows whose values or active state changed. Main thread only.
// Contradictions between the compiled-in tables and this code throw std::logic_error.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "qel7t/rows.h"
#include "quillframe-core/geom.h"
#include "quillframe-core/layout.h"
#include "quillframe/editor_state.h"
#include "quillframe/table.h"

namespace qel7t::matrix {

inline constexpr std::uint32_t SLOTS = MATRIX_SLOTS;
inline constexpr quillframe_core::layout::ControlId BUTTONS[2] = {
    quillframe_core::layout::ControlId{12}, quillframe_core::layout::ControlId{101}};

// The On row of a slot; Source, Dest, Curve, Scale By and Scale Curve follow it.
constexpr std::uint32_t base(std::uint32_t layer, std::uint32_t slot) {
  return matrix_row(layer, slot, SlotField::On);
}
// The slot's depth row, from the engine's table.
std::uint32_t depth_row(std::uint32_t layer, std::uint32_t slot);

// On, Source and Dest of each slot, slot by slot: what a matrix button shows.
inline constexpr std::array<std::array<std::uint32_t, 3 * SLOTS>, 2> WATCHED = [] {
  std::array<std::array<std::uint32_t, 3 * SLOTS>, 2> out{};
  for (std::uint32_t layer = 0; layer < 2; ++layer) {
    for (std::uint32_t s = 0; s < SLOTS; ++s) {
      for (std::uint32_t k = 0; k < 3; ++k) out[layer][3 * s + k] = base(layer, s) + k;
    }
  }
  return out;
}();

// Registers the openers of both matrix buttons, replacing earlier ones.
void install(quillframe::editor::EditorState& state);

// The layer's table, centred on the first page group's region.
std::unique_ptr<quillframe::table::Table> panel(const quillframe::editor::EditorState& state,
                                                std::uint32_t layer);
quillframe::table::Row row(std::uint32_t layer, std::uint32_t slot,
                           quillframe::table::GlyphDrawer drawer);

// Source picked from the list: an empty slot that was off comes on with its new source.
void pick_source(quillframe_model::model::Edit& edit, std::uint32_t layer, std::uint32_t slot,
                 std::uint32_t index);
// The "×" button: the slot's six settings and its depth to 0 as one undo step.
void clear(quillframe::editor::EditorState& state, std::uint32_t layer, std::uint32_t slot);

// On, with a source and a destination.
bool active(const quillframe_model::model::Model& model, std::uint32_t layer, std::uint32_t slot);
std::size_t active_slots(const quillframe_model::model::Model& model, std::uint32_t layer);
std::string describe(const quillframe_model::model::Model& model, std::uint32_t layer);
bool lit(const quillframe_model::model::Model& model, std::uint32_t layer);

// One curve preview: points and the band of the curve's input range, in percent of the box.
struct GlyphEntry {
  std::vector<quillframe_core::geom::Point> points;
  float band_start = 0.0f;
  float band_width = 0.0f;
};
using GlyphSet = std::vector<GlyphEntry>;

// "x,y" pairs separated by single spaces; a piece that is not two numbers is skipped.
std::vector<quillframe_core::geom::Point> parse_points(std::string_view path);
// The engine's twelve curve previews.
GlyphSet glyph_set();
// Draws entry i of `set` into `box`: the band at alpha 28, then the curve.
void draw_glyph(quillframe_core::draw::PixmapView target, const GlyphSet& set,
                const quillframe_core::geom::Rect& box, std::size_t i, std::uint32_t rgba,
                const quillframe_core::geom::Transform& transform);
// A drawer over a shared set.
quillframe::table::GlyphDrawer glyph(std::shared_ptr<const GlyphSet> set);

}  // namespace qel7t::matrix
