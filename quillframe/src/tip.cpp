/*
 * Places a short text in a box next to an anchor and draws it. The constructor fixes the box and
 * the text origin once, and draw only paints them.
 */
#include "quillframe/tip.h"

#include <cmath>

#include "quillframe-core/draw.h"
#include "quillframe-core/shapes.h"
#include "quillframe/theme.h"

namespace quillframe::tooltip {

namespace draw = quillframe_core::draw;
using quillframe::theme::Role;
using quillframe_core::geom::Rect;

Tip::Tip(std::string text, const Rect& anchor, Lettering lettering, float area_w, float area_h,
         float scale)
    : text_(std::move(text)), lettering_(std::move(lettering)) {
  const float tw = lettering_.width(text_, scale);
  const auto [ascent, descent] = lettering_.metrics();
  const float h = ascent - descent + 6.0f;
  const float w = tw + 12.0f;
  const float below = anchor.y + anchor.h + 4.0f;
  // Goes above when it does not fit below: with area_h 100, h 22 and an anchor at 80 of height 10,
  // below is 94, so y becomes 54.
  const float y = below + h <= area_h - 2.0f ? below : std::fmax(anchor.y - 4.0f - h, 2.0f);
  float x = anchor.x + anchor.w / 2.0f - w / 2.0f;
  x = std::fmin(x, area_w - 2.0f - w);  // a NaN centre takes the right-hand limit
  // Applied last, so a tip wider than the area keeps its left edge in view.
  x = std::fmax(x, 2.0f);
  rect_ = {x, y, w, h};
  origin_ = {x + 6.0f, y + 3.0f + ascent};
}

void Tip::draw(draw::PixmapView target, const quillframe_core::geom::Transform& transform) {
  const float a = transform.a;
  // Half a device pixel of inset keeps the one-pixel outline inside rect_.
  const float p = 0.5f / a;
  const auto box = quillframe_core::widget::rounded_rect(
      {rect_.x + p, rect_.y + p, rect_.w - 2.0f * p, rect_.h - 2.0f * p}, 3.0f);
  if (box) {
    using quillframe_core::widget::solid;
    draw::fill_path(target, *box, solid(theme::color(Role::Background)), transform);
    draw::stroke_path(target, *box, solid(theme::color(Role::Outline)),
                      {1.0f / a, draw::LineCap::Butt, draw::LineJoin::Miter}, transform);
  }
  lettering_.draw(target, text_, theme::color(Role::Text), transform, origin_.x, origin_.y);
}

}  // namespace quillframe::tooltip
