/*
 * Draws short labels in a built-in 3 by 5 cell font. Each character is decoded from UTF-8 and
 * looked up, its lit cells are added as squares to one shared path, and that path is filled once
 * at the end.
 */
#include "quillframe-core/pixel_text.h"

#include <array>
#include <cstdint>

#include "quillframe-core/draw.h"
#include "quillframe-core/path.h"
#include "quillframe-core/utf8.h"

namespace quillframe_core::text {

namespace {

// Rows top to bottom; bits 4, 2, 1 light the left, middle and right cell.
using Glyph = std::array<std::uint8_t, 5>;

struct Entry {
  char c;
  Glyph rows;
};

// For example, the rows 2, 5, 7, 5, 5 of 'a' light the middle cell, both sides, the full row, then
// both sides twice.
constexpr std::array<Entry, 41> GLYPHS = {{
    {'+', {0, 2, 7, 2, 0}}, {'-', {0, 0, 7, 0, 0}}, {'.', {0, 0, 0, 0, 2}},
    {'/', {1, 1, 2, 4, 4}}, {'0', {7, 5, 5, 5, 7}}, {'1', {2, 6, 2, 2, 7}},
    {'2', {7, 1, 7, 4, 7}}, {'3', {7, 1, 3, 1, 7}}, {'4', {5, 5, 7, 1, 1}},
    {'5', {7, 4, 7, 1, 7}}, {'6', {7, 4, 7, 5, 7}}, {'7', {7, 1, 2, 2, 2}},
    {'8', {7, 5, 7, 5, 7}}, {'9', {7, 5, 7, 1, 7}}, {':', {0, 2, 0, 2, 0}},
    {'a', {2, 5, 7, 5, 5}}, {'b', {6, 5, 6, 5, 6}}, {'c', {3, 4, 4, 4, 3}},
    {'d', {6, 5, 5, 5, 6}}, {'e', {7, 4, 6, 4, 7}}, {'f', {7, 4, 6, 4, 4}},
    {'g', {3, 4, 5, 5, 3}}, {'h', {5, 5, 7, 5, 5}}, {'i', {7, 2, 2, 2, 7}},
    {'j', {1, 1, 1, 5, 2}}, {'k', {5, 5, 6, 5, 5}}, {'l', {4, 4, 4, 4, 7}},
    {'m', {5, 7, 7, 5, 5}}, {'n', {6, 5, 5, 5, 5}}, {'o', {2, 5, 5, 5, 2}},
    {'p', {6, 5, 6, 4, 4}}, {'q', {2, 5, 5, 6, 3}}, {'r', {6, 5, 6, 5, 5}},
    {'s', {3, 4, 2, 1, 6}}, {'t', {7, 2, 2, 2, 2}}, {'u', {5, 5, 5, 5, 7}},
    {'v', {5, 5, 5, 5, 2}}, {'w', {5, 5, 7, 7, 5}}, {'x', {5, 5, 2, 5, 5}},
    {'y', {5, 5, 2, 2, 2}}, {'z', {7, 1, 2, 4, 7}},
}};

const Glyph* glyph(char32_t c) {
  // The table has lower case only, so capitals are folded before the range test.
  if (c >= U'A' && c <= U'Z') c = c - U'A' + U'a';
  if (c < U'+' || c > U'z') return nullptr;
  for (const Entry& e : GLYPHS) {
    if (static_cast<char32_t>(static_cast<unsigned char>(e.c)) == c) return &e.rows;
  }
  return nullptr;
}

}  // namespace

// Decodes with the same steps as draw, so the result is the number of character positions draw
// will use, including those left blank.
std::size_t char_count(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t pos = 0; pos < text.size(); ++n) pos += utf8::decode(text, pos).length;
  return n;
}

void draw(draw::PixmapView target, std::string_view text, draw::Color color, float x, float y,
          float cell, const geom::Transform& transform) {
  draw::PathBuilder cells;
  bool any = false;
  std::size_t k = 0;
  for (std::size_t pos = 0; pos < text.size(); ++k) {
    const utf8::Decoded d = utf8::decode(text, pos);
    pos += d.length;
    const Glyph* g = glyph(d.scalar);
    // The loop still advances k, so a character without a glyph, such as a space, leaves a gap of
    // one position.
    if (g == nullptr) continue;
    // A position is three cells plus one of spacing: with cell 2, character 3 starts 24 to the
    // right of x.
    const float left = x + 4.0f * static_cast<float>(k) * cell;
    for (int row = 0; row < 5; ++row) {
      for (int col = 0; col < 3; ++col) {
        // Column 0 tests bit 4, column 1 bit 2 and column 2 bit 1, so the cells run left to right.
        if (((*g)[row] & (4 >> col)) == 0) continue;
        cells.push_rect({left + static_cast<float>(col) * cell,
                         y + static_cast<float>(row) * cell, cell, cell});
        any = true;
      }
    }
  }
  if (!any) return;
  // There is no path if a cell size is not positive or a coordinate is out of range; then nothing
  // is drawn.
  if (const auto path = std::move(cells).finish()) {
    draw::Paint paint;
    paint.color = color;
    paint.anti_alias = false;
    draw::fill_path(target, *path, paint, transform);
  }
}

}  // namespace quillframe_core::text
