/*
 * Measures and draws UTF-8 strings from cached glyph bitmaps. width and draw_clipped walk the same
 * drawn characters, adding kerning before each one but the first and its advance after, so a drawn
 * string ends where its measured width says. Glyphs come from glyph, which calls render on a miss;
 * render tries the given face, then a fallback face, then the box. Pen positions stay fractional
 * and are rounded per glyph to place pixels.
 */
#include "quillframe-text/text.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "quillframe-core/num.h"
#include "quillframe-core/utf8.h"

namespace quillframe_text {

namespace draw = quillframe_core::draw;
namespace geom = quillframe_core::geom;
using quillframe_core::round_to;

namespace {

bool usable_size(float device_size) {
  return std::isfinite(device_size) && device_size > 0.0f && device_size <= MAX_DEVICE_SIZE;
}

// floor(v + 0.5), saturating; see the header on why not halves away from zero.
std::int64_t device_round(float v) { return round_to<std::int32_t>(std::floor(v + 0.5f)); }

std::uint8_t to_byte(float v) {
  const float clamped = std::fmin(std::fmax(v, 0.0f), 1.0f);  // NaN gives 0
  return static_cast<std::uint8_t>(std::min(255.0f, std::trunc(clamped * 255.0f + 0.5f)));
}

// Calls each(character) for every scalar value that is drawn; invalid UTF-8 gives U+FFFD.
// Default-ignorable ones are passed over, glyph, advance and kerning alike, even where a
// face has a glyph: a soft hyphen shows only where a line breaks, and no text here breaks.
template <class F>
void for_each_drawn(std::string_view text, F&& each) {
  for (std::size_t pos = 0; pos < text.size();) {
    const auto d = quillframe_core::utf8::decode(text, pos);
    if (!ignorable(d.scalar)) each(d.scalar);
    pos += d.length;
  }
}

}  // namespace

std::uint32_t size_key(float device_size) {
  // Tested first because fmin would drop the NaN and return MAX_DEVICE_SIZE.
  if (std::isnan(device_size)) return 0;
  return round_to<std::uint32_t>(std::fmin(device_size, MAX_DEVICE_SIZE) * 4.0f);
}

draw::Rgba8 blend(draw::Rgba8 dst, std::uint8_t w, draw::Rgba8 color) {
  if (w == 0) return dst;
  // Adding 127 before dividing by 255 rounds to nearest. Coverage 64 of an opaque colour's red 200
  // over red 10: s = 64, inv = 191, and 50 + 7 = 57.
  const unsigned s = (unsigned{w} * color.a + 127) / 255;
  const unsigned inv = 255 - s;
  const unsigned a = std::min(255u, s + (unsigned{dst.a} * inv + 127) / 255);
  // Capped at a, since a premultiplied channel may not exceed alpha and the two roundings can add
  // up past it.
  const auto channel = [&](std::uint8_t src, std::uint8_t under) {
    return static_cast<std::uint8_t>(
        std::min(a, (unsigned{w} * src + 127) / 255 + (unsigned{under} * inv + 127) / 255));
  };
  return {channel(color.r, dst.r), channel(color.g, dst.g), channel(color.b, dst.b),
          static_cast<std::uint8_t>(a)};
}

const GlyphBitmap& Text::glyph(const Face& face, char32_t c, float device_size) {
  const GlyphKey key{face.id(), c, size_key(device_size)};
  if (const auto it = glyphs_.find(key); it != glyphs_.end()) return it->second;
  // Built from the key, not the requested size, so whichever size comes first gives the same
  // bitmap: 12.1 has key 48 and is drawn at 12.0.
  GlyphBitmap made = render(face, c, static_cast<float>(key.size_key) / 4.0f);
  // Map entries do not move on a rehash, so returned references survive later misses.
  return glyphs_.emplace(key, std::move(made)).first->second;
}

GlyphBitmap Text::render(const Face& face, char32_t c, float px) {
  // glyph can be called directly, past the filter in for_each_drawn, so these are dropped here as
  // well.
  if (ignorable(c)) return {};
  if (const std::uint32_t own = face.glyph_index(c); own != 0) return face.rasterise(own, px);
  if (const Face* other = fallback_.face_for(c)) return other->rasterise(other->glyph_index(c), px);
  return missing_box(px);
}

void Text::insert(const GlyphKey& key, GlyphBitmap glyph) { glyphs_[key] = std::move(glyph); }

float Text::width(const Face& face, std::string_view text, float size, float scale) {
  const float s = size * scale;
  if (!usable_size(s)) return 0.0f;
  float sum = 0.0f;
  char32_t prev = 0;
  bool first = true;
  for_each_drawn(text, [&](char32_t c) {
    if (!first) sum += face.kerning(prev, c) * (s / LOAD_SIZE);
    sum += glyph(face, c, s).advance;
    prev = c;
    first = false;
  });
  return sum / scale;
}

float Text::draw_clipped(draw::PixmapView target, std::string_view text, const TextStyle& style,
                         const geom::Transform& t, float x, float baseline_y,
                         std::optional<geom::Rect> clip) {
  const float s = style.size * t.a;
  if (!style.face || !usable_size(s)) return x;
  const Face& face = *style.face;

  const draw::Color& c = style.color;
  const draw::Rgba8 color{to_byte(c.r * c.a), to_byte(c.g * c.a), to_byte(c.b * c.a), to_byte(c.a)};

  const std::int64_t baseline = device_round(baseline_y * t.a + t.f);
  float pen = x * t.a + t.e;

  std::int64_t left = 0, top = 0;
  std::int64_t right = target.width(), bottom = target.height();
  if (clip) {
    // Edges round like glyph positions: x 20.4 with width 30 gives columns 20 to 49. The limits
    // also keep the pixel casts below in range.
    left = std::max<std::int64_t>(device_round(clip->x * t.a + t.e), 0);
    right = std::min<std::int64_t>(device_round((clip->x + clip->w) * t.a + t.e), right);
    top = std::max<std::int64_t>(device_round(clip->y * t.d + t.f), 0);
    bottom = std::min<std::int64_t>(device_round((clip->y + clip->h) * t.d + t.f), bottom);
  }
  // Rows within one em of the baseline decide whether pixels are visited: at size 14 and baseline
  // 24 the span starts at row 10, so a clip ending at 6 skips them.
  const auto reach = static_cast<std::int64_t>(std::ceil(s));
  const bool visible = std::isfinite(pen) && std::isfinite(baseline_y * t.a + t.f) &&
                       left < right && baseline - reach < bottom && top < baseline + reach;

  char32_t prev = 0;
  bool first = true;
  for_each_drawn(text, [&](char32_t ch) {
    if (!first) pen += face.kerning(prev, ch) * (s / LOAD_SIZE);
    prev = ch;
    first = false;
    const GlyphBitmap& g = glyph(face, ch, s);
    if (visible && g.width > 0) {
      // Half pixels round up on both sides of zero: a pen at 10.5 gives 11, and shifted by 13 to
      // -2.5 gives -2, the same column.
      const std::int64_t gx = device_round(pen) + g.xmin;
      const std::int64_t gy = baseline - g.ymin - static_cast<std::int64_t>(g.height);
      const std::int64_t x0 = std::max(gx, left), x1 = std::min(gx + g.width, right);
      const std::int64_t y0 = std::max(gy, top), y1 = std::min(gy + g.height, bottom);
      for (std::int64_t py = y0; py < y1; ++py) {
        const std::uint8_t* row = g.coverage.data() + (py - gy) * g.width;
        for (std::int64_t px = x0; px < x1; ++px) {
          const std::uint8_t w = row[px - gx];
          if (w == 0) continue;
          const auto ux = static_cast<std::uint32_t>(px), uy = static_cast<std::uint32_t>(py);
          target.set_pixel(ux, uy, blend(target.pixel(ux, uy), w, color));
        }
      }
    }
    pen += g.advance;
  });
  // Undoes the pen's mapping; t.a cannot be 0, as s passed usable_size.
  return (pen - t.e) / t.a;
}

}  // namespace quillframe_text
