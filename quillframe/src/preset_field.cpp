/*
 * Shows the current preset between two arrows in a rounded box. update() copies name, status and
 * modified flag from the editor state and reports whether any differed; draw() works from those
 * copies alone, so update() has to run first for a change to appear.
 */
#include "quillframe/preset_field.h"

#include <cmath>
#include <string_view>

#include "quillframe-core/draw.h"
#include "quillframe-core/shapes.h"
#include "quillframe/arrow.h"
#include "quillframe/editor_state.h"
#include "quillframe/theme.h"

namespace quillframe::presets {

namespace draw = quillframe_core::draw;
using quillframe::theme::Role;
using quillframe_core::geom::Rect;
using quillframe_core::widget::solid;

bool PresetField::update(const editor::EditorState& state) {
  const auto& current = state.current;
  if (current.name == name_ && current.status == status_ && current.modified == modified_) {
    return false;
  }
  name_ = current.name;
  status_ = current.status;
  modified_ = current.modified;
  return true;
}

void PresetField::draw(draw::PixmapView target, const Rect& rect,
                       const quillframe_core::geom::Transform& transform,
                       const quillframe_core::widget::ControlState& state) {
  const auto [x, y, w, h] = rect;
  // Inset by half a device pixel, so the outline covers one whole pixel row and column.
  const float p = 0.5f / transform.a;
  if (const auto box =
          quillframe_core::widget::rounded_rect({x + p, y + p, w - 2 * p, h - 2 * p}, 3.0f)) {
    draw::fill_path(target, *box, solid(theme::color(Role::Background)), transform);
    if (state.hovered) draw::fill_path(target, *box, solid(theme::color(Role::Hover)), transform);
    draw::stroke_path(target, *box, solid(theme::color(Role::Outline)),
                      {1.0f / transform.a, draw::LineCap::Butt, draw::LineJoin::Miter}, transform);
  }

  // Each arrow gets a quarter of the width, at most 16: a width of 40 gives 10, a width of 200
  // gives 16.
  const float g = std::fmin(0.25f * w, 16.0f);
  const theme::Rgba8 text_color = theme::CURRENT[Role::Text];
  arrow(target, text_color, transform, x + g / 2.0f, y + h / 2.0f, -1.0f);
  arrow(target, text_color, transform, x + w - g / 2.0f, y + h / 2.0f, 1.0f);

  // A status hides the name, and "Init" stands in when there is neither.
  const std::string_view text = status_ ? std::string_view(*status_)
                                : name_ ? std::string_view(*name_)
                                        : std::string_view("Init");
  const auto [ascent, descent] = lettering_.metrics();
  // Centres the letters, with descent negative below the baseline: ascent 10 and descent -2 put it
  // 4 under the middle, leaving 6 on either side.
  const float baseline = y + h / 2.0f + (ascent + descent) / 2.0f;
  float right = x + w - g;
  if (!status_ && modified_) {
    // Reserves 8 units for the star so that a long name is clipped before it. With x 0 and width
    // 200 the text ends at 176 instead of 184.
    right = x + w - g - 8.0f;
    lettering_.draw(target, "*", text_color.color(), transform, x + w - g - 7.0f, baseline,
                    Rect{right, y, 8.0f, h});
  }
  lettering_.draw(target, text, text_color.color(), transform, x + g + 2.0f, baseline,
                  Rect{x + g, y, right - (x + g), h});
}

}  // namespace quillframe::presets
