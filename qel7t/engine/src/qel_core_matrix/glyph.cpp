/*
 * Samples slot curves into text for drawing: space-separated "x,y" points on a 100 by 100 square,
 * with the span of x each curve covers. curve_glyphs calls curve_glyph for positions 0 to 11, and
 * that takes each y from eval::apply_curve.
 */
#include "qel7t-engine/qel_core_matrix/glyph.h"

#include <charconv>

#include "qel7t-engine/qel_core_matrix/eval.h"
#include "qel7t-engine/qel_core_matrix/slot.h"

namespace qel7t_engine::qel_core_matrix::glyph {

namespace {

void append_fixed1(std::string& out, float v) {
  char text[48];
  // + 0 turns −0 into 0, so no point reads "-0.0".
  const auto end =
      std::to_chars(text, text + sizeof(text), v + 0.0f, std::chars_format::fixed, 1).ptr;
  out.append(text, end);
}

}  // namespace

CurveGlyph curve_glyph(std::uint8_t index) {
  const bool known = index < slot::CURVES;
  const auto group = static_cast<slot::CurveGroup>(known ? index / 3 : 0);
  const auto shape = static_cast<slot::CurveShape>(known ? index % 3 : 0);
  const float x_min = group == slot::CurveGroup::Bipolar ? 0.0f : -1.0f;

  CurveGlyph glyph;
  glyph.points.reserve(1200);
  for (std::size_t i = 0; i < GLYPH_POINTS; ++i) {
    // From x_min = -1, i = 48 gives x = 0 and i = 96 gives x = 1.
    const float x = x_min + (static_cast<float>(i) / 96.0f) * (1.0f - x_min);
    const float y = eval::apply_curve(group, shape, x);
    if (i != 0) glyph.points.push_back(' ');
    append_fixed1(glyph.points, (x + 1.0f) * 50.0f);
    glyph.points.push_back(',');
    // The written y grows downwards: y = 1 becomes 0.0 and y = -1 becomes 100.0.
    append_fixed1(glyph.points, (1.0f - y) * 50.0f);
  }
  glyph.domain_x = (x_min + 1.0f) * 50.0f;
  glyph.domain_width = 100.0f - glyph.domain_x;
  // Keeps the requested index, even when it was out of range and the first curve was drawn.
  glyph.index = index;
  return glyph;
}

std::array<CurveGlyph, 12> curve_glyphs() {
  std::array<CurveGlyph, 12> out;
  for (std::uint8_t i = 0; i < out.size(); ++i) out[i] = curve_glyph(i);
  return out;
}

}  // namespace qel7t_engine::qel_core_matrix::glyph
