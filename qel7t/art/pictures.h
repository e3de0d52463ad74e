#pragma once
// The faceplate's pictures: the base, the three pages and every skin frame, drawn at a
// device scale from the faceplate table.

#include <cstddef>
#include <cstdint>

#include "quillframe-core/pixmap.h"
#include "quillframe-text/text.h"

namespace qel7t::art {

struct Fonts {
  quillframe_text::Text& text;
  const quillframe_text::Face& face;
};

inline constexpr float SCALES[3] = {1.0f, 1.5f, 2.0f};

quillframe_core::draw::Pixmap base(float scale, Fonts fonts);
// Page 0 Layer 1, 1 Layer 2, 2 FX.
quillframe_core::draw::Pixmap page(std::size_t index, float scale, Fonts fonts);
// Frame `frame` of the table's skin `skin` (0-based, table order).
quillframe_core::draw::Pixmap frame(std::size_t skin, std::size_t frame, float scale, Fonts fonts);

}  // namespace qel7t::art
