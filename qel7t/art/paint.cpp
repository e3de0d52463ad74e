/*
 * Turns shapes and lettering given in logical units into drawing on a pixmap view. Shape calls
 * build a path and hand it to the renderer with the (sx, sy) scale, so callers need not think in
 * pixels. Vertical gradients are patterns over one shared 1 x 256 ramp, rewritten for each
 * gradient, so a gradient paint has to be spent before the next is made.
 */
#include "paint.h"

#include <cmath>

namespace qel7t::art {

namespace {

using namespace quillframe_core::draw;
using quillframe_core::geom::Transform;

constexpr std::uint32_t RAMP = 256;

// The radius is held to half the shorter side, so a 20 x 6 rect asked for radius 4 gets 3. Corners
// are quadratic curves with the corner as control point, close to circular arcs but not equal to
// them.
std::optional<Path> rounded(const Rect& r, float radius) {
  const float k = std::fmin(radius, std::fmin(r.w, r.h) / 2);
  PathBuilder b;
  b.move_to(r.x + k, r.y);
  b.line_to(r.x + r.w - k, r.y);
  b.quad_to(r.x + r.w, r.y, r.x + r.w, r.y + k);
  b.line_to(r.x + r.w, r.y + r.h - k);
  b.quad_to(r.x + r.w, r.y + r.h, r.x + r.w - k, r.y + r.h);
  b.line_to(r.x + k, r.y + r.h);
  b.quad_to(r.x, r.y + r.h, r.x, r.y + r.h - k);
  b.line_to(r.x, r.y + k);
  b.quad_to(r.x, r.y, r.x + k, r.y);
  b.close();
  return std::move(b).finish();
}

// `xy` holds n pairs, x then y. The first pair is read before the loop, so n must be at least 1.
std::optional<Path> polygon(const float* xy, std::size_t n) {
  PathBuilder b;
  b.move_to(xy[0], xy[1]);
  for (std::size_t i = 1; i < n; ++i) b.line_to(xy[2 * i], xy[2 * i + 1]);
  b.close();
  return std::move(b).finish();
}

Paint solid(Color c) {
  Paint p;
  p.color = c;
  return p;
}

// Clamping comes before the cast, so a value past 1 gives 255 instead of wrapping; 0.5 gives 128.
std::uint8_t byte(float v) { return static_cast<std::uint8_t>(std::lround(std::fmin(std::fmax(v, 0.0f), 1.0f) * 255.0f)); }

}  // namespace

// The text engine and face are kept by reference and must outlive the canvas.
Canvas::Canvas(PixmapView target, float sx, float sy, quillframe_text::Text& text,
               const quillframe_text::Face& face)
    : target_(target), sx_(sx), sy_(sy), text_(text), face_(face),
      ramp_(std::move(Pixmap::create(1, RAMP).value())) {}

void Canvas::fill(const std::optional<Path>& path, const Paint& paint) {
  if (path) fill_path(target_, *path, paint, Transform::scale(sx_, sy_));
}

void Canvas::fill_rect(const Rect& r, Color c) { fill(Path::rect(r), solid(c)); }

void Canvas::fill_round(const Rect& r, float radius, Color c) { fill(rounded(r, radius), solid(c)); }

void Canvas::stroke_round(const Rect& r, float radius, Color c, float width) {
  if (const auto p = rounded(r, radius)) {
    stroke_path(target_, *p, solid(c), Stroke{width, LineCap::Butt, LineJoin::Miter},
                Transform::scale(sx_, sy_));
  }
}

void Canvas::fill_circle(float cx, float cy, float r, Color c) { fill(Path::circle(cx, cy, r), solid(c)); }

void Canvas::stroke_circle(float cx, float cy, float r, Color c, float width) {
  if (const auto p = Path::circle(cx, cy, r)) {
    stroke_path(target_, *p, solid(c), Stroke{width, LineCap::Butt, LineJoin::Round},
                Transform::scale(sx_, sy_));
  }
}

void Canvas::line(float x0, float y0, float x1, float y1, Color c, float width, bool round) {
  PathBuilder b;
  b.move_to(x0, y0);
  b.line_to(x1, y1);
  if (const auto p = std::move(b).finish()) {
    stroke_path(target_, *p, solid(c),
                Stroke{width, round ? LineCap::Round : LineCap::Butt, LineJoin::Round},
                Transform::scale(sx_, sy_));
  }
}

void Canvas::fill_polygon(const float* xy, std::size_t n, Color c) { fill(polygon(xy, n), solid(c)); }

// Colour and alpha are interpolated apart and then multiplied, so the ramp holds premultiplied
// pixels: white at alpha 0.5 is stored as 128 in all four channels. The half step samples each row
// at its centre.
Paint Canvas::gradient(float y0, float y1, Color top, Color bottom) {
  for (std::uint32_t i = 0; i < RAMP; ++i) {
    const float t = (static_cast<float>(i) + 0.5f) / RAMP;
    const float a = top.a + (bottom.a - top.a) * t;
    const auto ch = [&](float u, float v) { return byte((u + (v - u) * t) * a); };
    ramp_.set_pixel(0, i, {ch(top.r, bottom.r), ch(top.g, bottom.g), ch(top.b, bottom.b), byte(a)});
  }
  Paint p;
  // Stretches the 256 rows over y0..y1: from 10 to 42 each row is 0.125 units tall. The paint only
  // views ramp_, so the next call changes what it draws.
  p.pattern = Pattern{ramp_.view(), Transform{1.0f, 0.0f, 0.0f, (y1 - y0) / RAMP, 0.0f, y0},
                      Filter::Bilinear, 1.0f};
  return p;
}

void Canvas::gradient_round(const Rect& r, float radius, float y0, float y1, Color top, Color bottom) {
  fill(rounded(r, radius), gradient(y0, y1, top, bottom));
}

void Canvas::gradient_circle(float cx, float cy, float r, Color top, Color bottom) {
  fill(Path::circle(cx, cy, r), gradient(cy - r, cy + r, top, bottom));
}

void Canvas::gradient_polygon(const float* xy, std::size_t n, float y0, float y1, Color top,
                              Color bottom) {
  fill(polygon(xy, n), gradient(y0, y1, top, bottom));
}

float Canvas::text_width(std::string_view s, float size) { return text_.width(face_, s, size, sx_); }

void Canvas::text(std::string_view s, float x, float top, float size, Color c, Align align) {
  const float w = text_width(s, size);
  const float left = align == Align::left ? x : align == Align::centre ? x - w / 2 : x - w;
  // Drawing goes by the baseline, one cap height below `top`: size 10 at top 20 puts it at 27.
  text_.draw(target_, s, {&face_, c, size}, Transform::scale(sx_, sy_), left, top + cap_height(size));
}

void Canvas::text_mid(std::string_view s, float x, float cy, float size, Color c, Align align) {
  text(s, x, cy - cap_height(size) / 2, size, c, align);
}

}  // namespace qel7t::art
