#pragma once
// The built-in 3 x 5 pixel font of the compositor's badge: digits, lower-case letters
// (capitals fold to them) and + - . / :. Editor thread; drawing allocates a path.

#include <cstddef>
#include <string_view>

#include "quillframe-core/color.h"
#include "quillframe-core/geom.h"
#include "quillframe-core/pixmap.h"

namespace quillframe_core::text {

// Unicode scalar values in a UTF-8 text (an invalid sequence counts as one).
std::size_t char_count(std::string_view text);

// Draws `text` with its top-left at (x, y): character k starts at x + 4 k c, each lit
// cell a c x c square filled without anti-aliasing (it lights the pixels whose centres
// it covers), source-over. A character without a glyph draws nothing but advances.
void draw(draw::PixmapView target, std::string_view text, draw::Color color, float x, float y,
          float cell, const geom::Transform& transform);

}  // namespace quillframe_core::text
