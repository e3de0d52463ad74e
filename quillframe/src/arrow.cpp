/*
 * Strokes a right-pointing chevron, an open path of three points centred on x, y; if the path
 * can't be made, nothing is drawn.
 */
#include "quillframe/arrow.h"

#include "quillframe-core/draw.h"
#include "quillframe-core/shapes.h"

namespace quillframe::presets {

namespace draw = quillframe_core::draw;

void arrow(draw::PixmapView target, theme::Rgba8 color,
           const quillframe_core::geom::Transform& transform, float x, float y, float size) {
  // At size 2 this is 3, so the chevron is 6 units wide; its height is 6 at every size.
  const float h = 1.5f * size;
  draw::PathBuilder p;
  p.move_to(x - h, y - 3.0f);
  p.line_to(x + h, y);
  p.line_to(x - h, y + 3.0f);
  const auto path = std::move(p).finish();
  if (!path) return;
  draw::stroke_path(target, *path, quillframe_core::widget::solid(color.color()),
                    {1.2f, draw::LineCap::Round, draw::LineJoin::Miter}, transform);
}

}  // namespace quillframe::presets
