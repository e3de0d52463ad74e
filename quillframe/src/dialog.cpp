/*
 * Shared pieces for dialogs: rounded fills and outlines, a clamped centring rule, vertically
 * centred text and a row of two buttons. A button is painted in layers, accent, hover, outline and
 * then its label, so the text stays on top. The button places depend on the dialog rectangle
 * alone, which lets callers use the same function for painting and hit testing.
 */
#include "quillframe/dialog.h"

#include <cmath>
#include <stdexcept>

#include "quillframe-core/draw.h"
#include "quillframe-core/num.h"
#include "quillframe-core/shapes.h"
#include "quillframe/message_fit.h"

namespace quillframe::dialog {

namespace draw = quillframe_core::draw;
using quillframe::theme::Role;
using quillframe_core::widget::rounded_rect;
using quillframe_core::widget::solid;

// A stroke straddles its path, so the path is inset by half the width to keep the line inside
// rect: width 1 on a 100 wide rect strokes a 99 wide path that starts 0.5 in.
void outline_in(PixmapView target, const Rect& rect, theme::Rgba8 color, const Transform& transform,
                float width) {
  const auto path = rounded_rect(
      {rect.x + width / 2.0f, rect.y + width / 2.0f, rect.w - width, rect.h - width}, 3.0f);
  if (!path) return;
  draw::stroke_path(target, *path, solid(color.color()),
                    {width, draw::LineCap::Butt, draw::LineJoin::Miter}, transform);
}

void fill_rounded(PixmapView target, const Rect& rect, theme::Rgba8 color,
                  const Transform& transform) {
  if (const auto path = rounded_rect(rect, 3.0f)) {
    draw::fill_path(target, *path, solid(color.color()), transform);
  }
}

Rect centred_over(const Rect& over, float w, float h, float area_w, float area_h) {
  // fmin and fmax drop a NaN operand, so without this test a NaN size would pass for a dialog
  // placed at the margin.
  if (std::isnan(w) || std::isnan(h) || std::isnan(area_w) || std::isnan(area_h)) {
    throw std::logic_error("a dialog's size and area must be numbers");
  }
  // Centres, then keeps 2 units from the area's edges. A 200 wide dialog over a rectangle at 0
  // that is 100 wide gets -50, raised to 2. When the dialog is wider than the area the upper limit
  // is 2 as well, so its left edge stays in view.
  const float x = std::fmin(std::fmax(over.x + over.w / 2.0f - w / 2.0f, 2.0f),
                            std::fmax(area_w - 2.0f - w, 2.0f));
  const float y = std::fmin(std::fmax(over.y + over.h / 2.0f - h / 2.0f, 2.0f),
                            std::fmax(area_h - 2.0f - h, 2.0f));
  return {quillframe_core::round_half_away(x), quillframe_core::round_half_away(y), w, h};
}

void dots(PixmapView target, theme::Rgba8 color, const Transform& transform, float cx, float cy) {
  draw::PathBuilder p;
  for (const float dx : {-4.0f, 0.0f, 4.0f}) p.push_circle(cx + dx, cy, 1.2f);
  if (const auto path = std::move(p).finish()) {
    draw::fill_path(target, *path, solid(color.color()), transform);
  }
}

void label(const tooltip::Lettering& lettering, PixmapView target, std::string_view text, float x,
           const Rect& rect, theme::Rgba8 color, const Transform& transform) {
  const auto [ascent, descent] = lettering.metrics();
  // The sum centres the text when descent is negative: ascent 10 and descent -2 put the baseline 4
  // below the middle, so the text spans 6 either way.
  const double half = (static_cast<double>(ascent) + static_cast<double>(descent)) / 2.0;
  const auto baseline = static_cast<float>(rect.y + rect.h / 2.0f + half);
  lettering.draw(target, text, color.color(), transform, x, baseline, rect);
}

std::vector<std::string> message_lines(const tooltip::Lettering& lettering, std::string_view text,
                                       float width, float scale, std::size_t max_lines) {
  return message::fit(text, width, max_lines, [&](std::string_view s) { return lettering.width(s, scale); });
}

void label_lines(const tooltip::Lettering& lettering, PixmapView target,
                 const std::vector<std::string>& lines, float x, const Rect& rect, theme::Rgba8 color,
                 const Transform& transform) {
  const auto [ascent, descent] = lettering.metrics();
  const double half = (static_cast<double>(ascent) + static_cast<double>(descent)) / 2.0;
  // Spreads the lines evenly about the middle: three lines get offsets of -1, 0 and 1 spacings,
  // and a single line gets 0, which matches label.
  const double first = -(static_cast<double>(lines.size()) - 1.0) / 2.0 * LINE_SPACING;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const double offset = first + static_cast<double>(i) * LINE_SPACING;
    const auto baseline = static_cast<float>(rect.y + rect.h / 2.0f + (half + offset));
    lettering.draw(target, lines[i], color.color(), transform, x, baseline, rect);
  }
}

void button(const tooltip::Lettering& lettering, PixmapView target, std::string_view text,
            const Rect& rect, bool hovered, bool primary, const Transform& transform) {
  const theme::Theme& colors = theme::CURRENT;
  if (primary) fill_rounded(target, rect, colors[Role::Accent], transform);
  if (hovered) fill_rounded(target, rect, colors[Role::Hover], transform);
  const float a = transform.a;
  outline_in(target, rect, colors[Role::Outline], transform, 1.0f / a);
  const float tw = lettering.width(text, a);
  label(lettering, target, text, rect.x + rect.w / 2.0f - tw / 2.0f, rect, colors[Role::Text],
        transform);
}

// Counts from the bottom right corner, 10 in from both edges. Button 1 ends at the margin, and
// button 0 ends 6 before button 1 starts. The formula holds for 0 and 1 only; index 2 would start
// past the margin.
Rect button_rect(const Rect& rect, std::size_t i) {
  const float right = rect.x + rect.w - 10.0f;
  const float bottom = rect.y + rect.h - 10.0f;
  const float k = static_cast<float>(i);
  return {right - (2.0f - k) * BUTTON_W - (1.0f - k) * 6.0f, bottom - BUTTON_H, BUTTON_W,
          BUTTON_H};
}

}  // namespace quillframe::dialog
