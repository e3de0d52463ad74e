#pragma once
// Drawing helpers the faceplate artwork shares: a canvas at a device scale with fills,
// strokes, vertical gradients and Jost lettering, all in logical units.

#include <string_view>

#include "quillframe-core/draw.h"
#include "quillframe-text/text.h"

namespace qel7t::art {

using quillframe_core::draw::Color;
using quillframe_core::geom::Rect;

constexpr Color rgb(int r, int g, int b, int a = 255) {
  return Color::rgba8(static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                      static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(a));
}

// The vector widgets' palette, so fields, meters and scopes sit well among the pictures.
inline constexpr Color ACCENT = rgb(255, 154, 46);
inline constexpr Color PANEL = rgb(32, 32, 36);
inline constexpr Color SECTION = rgb(39, 39, 44);
inline constexpr Color EDGE = rgb(58, 58, 65);
inline constexpr Color RECESS = rgb(17, 17, 19);
inline constexpr Color CAPTION = rgb(222, 222, 228);
inline constexpr Color MARK = rgb(168, 168, 176);
inline constexpr Color TICK = rgb(116, 116, 124);
inline constexpr Color WHITE = rgb(238, 238, 238);

enum class Align { left, centre, right };

class Canvas {
 public:
  // Logical units map to device pixels by (sx, sy).
  Canvas(quillframe_core::draw::PixmapView target, float sx, float sy,
         quillframe_text::Text& text, const quillframe_text::Face& face);

  float scale() const { return sx_; }

  void fill_rect(const Rect& r, Color c);
  void fill_round(const Rect& r, float radius, Color c);
  void stroke_round(const Rect& r, float radius, Color c, float width);
  void fill_circle(float cx, float cy, float r, Color c);
  void stroke_circle(float cx, float cy, float r, Color c, float width);
  void line(float x0, float y0, float x1, float y1, Color c, float width, bool round = false);
  // Fills a closed polygon.
  void fill_polygon(const float* xy, std::size_t points, Color c);
  // Fills a shape with a vertical gradient running from `top` at y0 to `bottom` at y1.
  void gradient_round(const Rect& r, float radius, float y0, float y1, Color top, Color bottom);
  void gradient_circle(float cx, float cy, float r, Color top, Color bottom);
  void gradient_polygon(const float* xy, std::size_t points, float y0, float y1, Color top,
                        Color bottom);

  float text_width(std::string_view s, float size);
  // Lettering whose capitals stand on `top`..`top` + cap height; x per align.
  void text(std::string_view s, float x, float top, float size, Color c, Align align);
  // The same, centred vertically on cy.
  void text_mid(std::string_view s, float x, float cy, float size, Color c, Align align);
  static float cap_height(float size) { return 0.7f * size; }

 private:
  void fill(const std::optional<quillframe_core::draw::Path>& path,
            const quillframe_core::draw::Paint& paint);
  quillframe_core::draw::Paint gradient(float y0, float y1, Color top, Color bottom);

  quillframe_core::draw::PixmapView target_;
  float sx_;
  float sy_;
  quillframe_text::Text& text_;
  const quillframe_text::Face& face_;
  quillframe_core::draw::Pixmap ramp_;
};

}  // namespace qel7t::art
