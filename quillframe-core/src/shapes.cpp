/*
 * Builds rounded-rectangle paths and solid paints, and does the transform arithmetic shared by the
 * drawing code. fill_rounded joins the first two into one fill.
 */
#include "quillframe-core/shapes.h"

#include <cmath>

#include "quillframe-core/draw.h"

namespace quillframe_core::widget {

std::optional<draw::Path> rounded_rect(const geom::Rect& rect, float radius) {
  const auto [x, y, w, h] = rect;
  // A NaN radius asks for half the width. The next line limits it to half the shorter side, so a
  // 20 by 10 rect gets 5.
  float r = std::isnan(radius) ? w / 2.0f : radius;
  r = std::fmax(std::fmin(std::fmin(r, w / 2.0f), h / 2.0f), 0.0f);
  if (!(w > 0.0f) || !(h > 0.0f)) return std::nullopt;
  draw::PathBuilder p;
  p.move_to(x + r, y);
  p.line_to(x + w - r, y);
  p.quad_to(x + w, y, x + w, y + r);
  p.line_to(x + w, y + h - r);
  p.quad_to(x + w, y + h, x + w - r, y + h);
  p.line_to(x + r, y + h);
  p.quad_to(x, y + h, x, y + h - r);
  p.line_to(x, y + r);
  p.quad_to(x, y, x + r, y);
  p.close();
  return std::move(p).finish();
}

draw::Paint solid(draw::Color color) {
  draw::Paint paint;
  paint.color = color;
  return paint;
}

void fill_rounded(draw::PixmapView target, draw::Color color, const geom::Rect& rect,
                  const geom::Transform& transform) {
  // Three tenths of the shorter side, at most 4: a side of 10 gives 3, a side of 20 gives 4.
  const float radius = std::fmin(0.3f * std::fmin(rect.w, rect.h), 4.0f);
  if (const auto path = rounded_rect(rect, radius)) {
    draw::fill_path(target, *path, solid(color), transform);
  }
}

float device_scale(const geom::Transform& t) { return std::sqrt(t.a * t.a + t.c * t.c); }

// The result applies b first, then a.
geom::Transform compose(const geom::Transform& a, const geom::Transform& b) {
  return {a.a * b.a + a.c * b.b, a.b * b.a + a.d * b.b, a.a * b.c + a.c * b.d,
          a.b * b.c + a.d * b.d, a.a * b.e + a.c * b.f + a.e, a.b * b.e + a.d * b.f + a.f};
}

}  // namespace quillframe_core::widget
