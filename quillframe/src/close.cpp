/*
 * Paints a close cross centred in a box. The hover plate goes down first and the two diagonal
 * strokes after it, so the cross stays visible on the plate; no state is kept between calls.
 */
#include "quillframe/close.h"

#include <cmath>

#include "quillframe-core/draw.h"
#include "quillframe-core/shapes.h"
#include "quillframe/theme.h"

namespace quillframe::theme {

namespace draw = quillframe_core::draw;
using quillframe_core::widget::rounded_rect;
using quillframe_core::widget::solid;

void draw_close(draw::PixmapView target, const quillframe_core::geom::Rect& box, bool hovered,
                const quillframe_core::geom::Transform& transform) {
  if (hovered) {
    if (const auto fill = rounded_rect(box, 3.0f)) {
      draw::fill_path(target, *fill, solid(color(Role::Hover)), transform);
    }
  }
  const float cx = box.x + box.w / 2.0f;
  const float cy = box.y + box.h / 2.0f;
  float side = std::fmin(box.h, box.w);
  if (std::isnan(side)) side = box.h;
  // The arms reach a fifth of the shorter side but at least 2.5: a 20 by 16 box gives 3.2, a 10 by
  // 10 box 2.5.
  const float a = std::fmax(0.2f * side, 2.5f);
  draw::PathBuilder p;
  p.move_to(cx - a, cy - a);
  p.line_to(cx + a, cy + a);
  p.move_to(cx + a, cy - a);
  p.line_to(cx - a, cy + a);
  const auto cross = std::move(p).finish();
  if (!cross) return;
  const draw::Stroke stroke{1.4f, draw::LineCap::Round, draw::LineJoin::Miter};
  draw::stroke_path(target, *cross, solid(color(hovered ? Role::Text : Role::Close)), stroke,
                    transform);
}

}  // namespace quillframe::theme
