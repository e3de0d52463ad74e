#pragma once
// Measuring and drawing strings with a cache of rasterised glyphs.
//
// Glyphs are cached per (face id, character, size key), size key = round(device size x 4):
// a glyph is rasterised once per quarter-pixel size and reused. The cache only grows;
// device sizes above MAX_DEVICE_SIZE, non-finite sizes and sizes not above 0 draw and
// measure nothing, which bounds both bitmap sizes and the number of keys per character.
//
// A character the face lacks is drawn from a system face that has it, else as a box
// (fallback.h); joiners and selectors draw nothing.
//
// Coverage is blended into premultiplied pixels in integers, so text renders the same
// on every machine. Device positions (pen column, baseline row, clip edges) round as
// floor(v + 0.5): the same for a full frame and for a work area that starts right of
// the text. Editor thread; misses allocate.

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <unordered_map>

#include "quillframe-core/color.h"
#include "quillframe-core/geom.h"
#include "quillframe-core/pixmap.h"
#include "quillframe-text/face.h"
#include "quillframe-text/fallback.h"

namespace quillframe_text {

inline constexpr float MAX_DEVICE_SIZE = 512.0f;

struct TextStyle {
  const Face* face = nullptr;
  quillframe_core::draw::Color color;  // not premultiplied
  float size = 11.0f;                  // pixels per em in logical units
};

struct GlyphKey {
  std::uint32_t face = 0;
  char32_t character = 0;
  std::uint32_t size_key = 0;  // quarter pixels

  friend bool operator==(const GlyphKey&, const GlyphKey&) = default;
};

struct GlyphKeyHash {
  std::size_t operator()(const GlyphKey& k) const noexcept {
    std::uint64_t h = (std::uint64_t{k.face} << 32) ^ (std::uint64_t{k.character} << 11) ^ k.size_key;
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    return static_cast<std::size_t>(h);
  }
};

// round(device size x 4), halves away from zero, saturating; sizes above
// MAX_DEVICE_SIZE count as MAX_DEVICE_SIZE and NaN as 0.
std::uint32_t size_key(float device_size);

// One coverage byte w blended into a premultiplied pixel with a premultiplied 8-bit colour.
quillframe_core::draw::Rgba8 blend(quillframe_core::draw::Rgba8 dst, std::uint8_t w,
                                   quillframe_core::draw::Rgba8 color);

class Text {
 public:
  Text() = default;
  // Characters the faces lack are looked for in `fallback`'s fonts.
  explicit Text(Fallback fallback) : fallback_(std::move(fallback)) {}

  // The glyph of a character at a device size, rasterised at size key / 4 pixels on a
  // miss (from a fallback face, or the box, where `face` lacks it).
  const GlyphBitmap& glyph(const Face& face, char32_t c, float device_size);

  // Puts a prepared glyph in the cache (replacing any), so it is drawn as given.
  void insert(const GlyphKey& key, GlyphBitmap glyph);

  // The advance of the string in logical units at a device scale; 0 for the empty string.
  float width(const Face& face, std::string_view text, float size, float scale);

  // Draws with the first pen position at (x, baseline_y) in logical units under a plain
  // scale-and-translate transform (text is not rotated) and returns the pen's end x in
  // logical units. Only pixels inside the clip rect (and the pixmap) change; a string
  // wholly outside it touches nothing but still advances.
  float draw_clipped(quillframe_core::draw::PixmapView target, std::string_view text,
                     const TextStyle& style, const quillframe_core::geom::Transform& transform,
                     float x, float baseline_y,
                     std::optional<quillframe_core::geom::Rect> clip);

  float draw(quillframe_core::draw::PixmapView target, std::string_view text,
             const TextStyle& style, const quillframe_core::geom::Transform& transform, float x,
             float baseline_y) {
    return draw_clipped(target, text, style, transform, x, baseline_y, std::nullopt);
  }

  std::size_t cached_glyphs() const { return glyphs_.size(); }

 private:
  GlyphBitmap render(const Face& face, char32_t c, float px);

  std::unordered_map<GlyphKey, GlyphBitmap, GlyphKeyHash> glyphs_;
  Fallback fallback_;
};

}  // namespace quillframe_text
