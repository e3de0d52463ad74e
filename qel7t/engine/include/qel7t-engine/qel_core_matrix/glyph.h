#pragma once
// Previews of the 12 matrix curves for the editor's matrix page: 97 points of each
// curve in a 100 × 100 box, x = −1..1 left to right (0..1 for the Bipolar group, which
// reads unipolar sources), y = 1 at the top and −1 at the bottom.
//
// Pure functions for the main thread; they allocate their texts and share nothing with
// the engine.

#include <array>
#include <cstdint>
#include <string>

namespace qel7t_engine::qel_core_matrix::glyph {

inline constexpr std::size_t GLYPH_POINTS = 97;

struct CurveGlyph {
  // "X,Y" pairs with one decimal each, joined by single spaces, locale-free.
  std::string points;
  float domain_x = 0.0f;       // left edge of the input domain in box units (0 or 50)
  float domain_width = 100.0f;
  std::uint8_t index = 0;
};

// Indices above 11 draw the straight line of index 0.
CurveGlyph curve_glyph(std::uint8_t index);
// Indices 0 to 11 in order.
std::array<CurveGlyph, 12> curve_glyphs();

}  // namespace qel7t_engine::qel_core_matrix::glyph
