#pragma once
// The one typeface and glyph cache that every framework panel, list, field, dialog and
// tooltip writes with, all at size 11: one pair per thread, built on first use from the
// embedded typeface (face id 0) and dropped when the thread ends. Each user keeps its
// own copy of the two handles, so glyphs rasterised once serve every panel and frame.
//
// Main thread. Measuring and drawing take the glyph cache for a change; text drawn from
// inside text drawing finds it in use and throws the handle's in-use error. Using the
// lettering while its thread is ending throws std::logic_error.

#include <memory>
#include <optional>
#include <string_view>

#include "quillframe-core/color.h"
#include "quillframe-core/geom.h"
#include "quillframe-core/pixmap.h"
#include "quillframe-core/shared.h"
#include "quillframe-text/face.h"
#include "quillframe-text/text.h"

namespace quillframe::tooltip {

// The size of all framework text, in faceplate units.
inline constexpr float TEXT_SIZE = 11.0f;

struct Lettering {
  std::shared_ptr<const quillframe_text::Face> face;
  quillframe_core::shared::Shared<quillframe_text::Text> text;

  // Two new handles of this thread's pair.
  static Lettering shared();

  // The face's line metrics at size 11 (descent negative).
  quillframe_text::LineMetrics metrics() const { return face->line_metrics(TEXT_SIZE); }
  // The advance of `s` at size 11 in faceplate units, measured at device scale `scale`.
  float width(std::string_view s, float scale) const;
  // Draws `s` at size 11 from (x, baseline) under a scale-and-translate transform, only
  // inside `clip` when there is one; the pen's end x.
  float draw(quillframe_core::draw::PixmapView target, std::string_view s,
             quillframe_core::draw::Color color, const quillframe_core::geom::Transform& transform,
             float x, float baseline,
             std::optional<quillframe_core::geom::Rect> clip = std::nullopt) const;
};

}  // namespace quillframe::tooltip
