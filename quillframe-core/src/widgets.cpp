/*
 * Draws controls as plain vector shapes whose sizes are mostly shares of the control's rect, so
 * they need no artwork. A draw method takes the rect in layout units, the transform to the target
 * and the control's state, and paints from back to front: a later shape covers an earlier one.
 * Faders and selectors take their measures from one helper, fader_measures, which keeps slot,
 * ticks and cap in line, and a selector borrows the fader's cap.
 */
#include "quillframe-core/widgets.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "quillframe-core/draw.h"
#include "quillframe-core/fader_geometry.h"
#include "quillframe-core/shapes.h"

namespace quillframe_core::widget {

namespace {

// NaN gives 0.
float clamp01(float v) { return std::fmin(std::fmax(v, 0.0f), 1.0f); }

constexpr float DEG = std::numbers::pi_v<float> / 180.0f;

// The knob angle of a normalised value, from 12 o'clock.
float knob_angle(float v) { return clamp01(v) * 270.0f - 135.0f; }

// An absent path is skipped, such as a circle of radius 0, so a control squeezed to nothing leaves
// the target alone instead of dereferencing an empty optional.
void fill(draw::PixmapView target, const std::optional<draw::Path>& path, Color color,
          const geom::Transform& t) {
  if (path) draw::fill_path(target, *path, solid(color), t);
}

void stroke(draw::PixmapView target, const std::optional<draw::Path>& path, Color color,
            draw::Stroke style, const geom::Transform& t) {
  if (path) draw::stroke_path(target, *path, solid(color), style, t);
}

std::optional<draw::Path> segment(float x0, float y0, float x1, float y1) {
  draw::PathBuilder p;
  p.move_to(x0, y0);
  p.line_to(x1, y1);
  return std::move(p).finish();
}

// Common fader measures of a control rect.
struct FaderMeasures {
  float cx, cap_length, travel, slot_w, cap_top;
};

// The cap's top moves down as the value falls: with r.y = 10 and a travel of 100, value 1 puts it
// at 10, value 0.25 at 85 and value 0 at 110. A NaN value counts as 0.
FaderMeasures fader_measures(const geom::Rect& r, float value) {
  const FaderGeometry g = FaderGeometry::of(r);
  const float travel = g.travel();
  // The values follow the order in which FaderMeasures declares its fields; all are floats, so a
  // swap would compile unnoticed.
  return {r.x + r.w / 2.0f, g.cap_length, travel, std::fmax(0.18f * r.w, 1.0f),
          r.y + travel * (1.0f - clamp01(value))};
}

}  // namespace

// Approximates the arc by straight segments, one for about 3 device pixels of arc length. A 270
// degree arc of radius 15.84 at scale 2 is about 149 pixels long and gets 50 segments. Angles are
// in degrees from 12 o'clock.
std::optional<draw::Path> Knob::arc(geom::Point centre, float r, float start, float end, float s) {
  const float sweep = std::fabs(end - start) * DEG * r * s / 3.0f;
  // The bound of 512 is applied while the value is still a float, because converting an infinite
  // or too large float to int is undefined.
  const int n = std::clamp(static_cast<int>(std::fmin(std::ceil(std::fmax(sweep, 0.0f)), 512.0f)),
                           2, 512);  // NaN sweep: fmax gives 0, so 2 segments
  draw::PathBuilder p;
  for (int i = 0; i <= n; ++i) {
    const float a = (start + (static_cast<float>(i) / static_cast<float>(n)) * (end - start)) * DEG;
    // Sine goes to x and minus cosine to y since y grows downwards: 0 degrees lands straight above
    // the centre, 90 degrees to its right.
    const float px = centre.x + r * std::sin(a);
    const float py = centre.y - r * std::cos(a);
    if (i == 0) {
      p.move_to(px, py);
    } else {
      p.line_to(px, py);
    }
  }
  return std::move(p).finish();
}

void Knob::draw(draw::PixmapView target, const geom::Rect& rect, const geom::Transform& t,
                const ControlState& state) {
  const float radius = std::fmin(rect.w, rect.h) / 2.0f;
  const geom::Point c{rect.x + rect.w / 2.0f, rect.y + rect.h / 2.0f};
  const float s = device_scale(t);
  // Centred on 0.88 of the radius, the ring spans 0.82 to 0.94 of it and so stays inside the rect.
  const draw::Stroke ring{0.12f * radius, draw::LineCap::Round, draw::LineJoin::Miter};

  stroke(target, arc(c, 0.88f * radius, -135.0f, 135.0f, s), colors[0], ring, t);

  const float from = knob_angle(state.origin);
  const float to = knob_angle(state.value);
  // The origin may lie on either side of the value: origin 0.5 and value 0.2 give 0 and -81
  // degrees, sorted here to run from -81 to 0.
  const float lo = std::fmin(from, to);
  const float hi = std::fmax(from, to);
  // With the value at its origin there is no arc to show, so the coloured part is left out.
  if (hi - lo > 0.01f) stroke(target, arc(c, 0.88f * radius, lo, hi, s), colors[1], ring, t);

  fill(target, draw::Path::circle(c.x, c.y, 0.66f * radius),
       state.hovered || state.pressed ? colors[3] : colors[2], t);

  // Uses the clamped angle of the arc, so the pointer and the arc's end agree even for a value
  // outside 0 to 1.
  const float a = to * DEG;
  const float sn = std::sin(a);
  const float cs = std::cos(a);
  stroke(target,
         segment(c.x + 0.18f * radius * sn, c.y - 0.18f * radius * cs, c.x + 0.56f * radius * sn,
                 c.y - 0.56f * radius * cs),
         state.pressed ? colors[1] : colors[4],
         {0.09f * radius, draw::LineCap::Round, draw::LineJoin::Miter}, t);
}

void Fader::draw_slot(draw::PixmapView target, const geom::Rect& r, const geom::Transform& t,
                      float value, const std::array<Color, 5>& colors) {
  const FaderMeasures m = fader_measures(r, value);
  // The slot starts and ends half a cap inside the rect, because the cap's centre, which marks the
  // value, travels between those two points.
  const float top = r.y + m.cap_length / 2.0f;
  fill_rounded(target, colors[0], {m.cx - m.slot_w / 2.0f, top, m.slot_w, r.h - m.cap_length}, t);
  const float cap_centre = m.cap_top + m.cap_length / 2.0f;
  const float bottom = r.y + r.h - m.cap_length / 2.0f;
  // At the lowest value the cap's centre can meet the slot's bottom; the test then keeps a zero or
  // negative height out of the fill.
  if (cap_centre < bottom) {
    fill_rounded(target, colors[1],
                 {m.cx - m.slot_w / 2.0f, cap_centre, m.slot_w, bottom - cap_centre}, t);
  }
}

void Fader::draw_cap(draw::PixmapView target, const geom::Rect& r, const geom::Transform& t,
                     const ControlState& state, const std::array<Color, 5>& colors) {
  const FaderMeasures m = fader_measures(r, state.value);
  fill_rounded(target, state.hovered || state.pressed ? colors[3] : colors[2],
               {r.x, m.cap_top, r.w, m.cap_length}, t);
  const float grip = std::fmax(0.12f * m.cap_length, 1.0f);
  fill_rounded(target, state.pressed ? colors[1] : colors[4],
               {r.x + 0.15f * r.w, m.cap_top + m.cap_length / 2.0f - grip / 2.0f, 0.7f * r.w, grip},
               t);
}

void Fader::draw(draw::PixmapView target, const geom::Rect& rect, const geom::Transform& t,
                 const ControlState& state) {
  // The slot goes first, as the cap lies over it and hides the upper end of the lit part.
  draw_slot(target, rect, t, state.value, colors);
  draw_cap(target, rect, t, state, colors);
}

void Selector::draw_slot(draw::PixmapView target, const geom::Rect& r, const geom::Transform& t,
                         std::uint16_t positions, const std::array<Color, 6>& colors) {
  // The value passed does not matter: only cap_top depends on it, and the ticks don't use that.
  const FaderMeasures m = fader_measures(r, 0.0f);
  fill_rounded(target, colors[0],
               {m.cx - m.slot_w / 2.0f, r.y + m.cap_length / 2.0f, m.slot_w, r.h - m.cap_length}, t);
  // Fewer than 3 positions still give two ticks, which also keeps the division by count - 1 below
  // from dividing by 0.
  const int count = positions >= 3 ? positions : 2;
  const float tick = std::fmax(0.012f * r.h, 1.0f);
  const float tick_w = r.w / 2.0f - m.slot_w;
  const float radius = std::fmin(0.3f * std::fmin(tick_w, tick), 4.0f);
  for (int i = 0; i < count; ++i) {
    // Three positions give 0, 0.5 and 1, and each tick is centred where the cap's centre rests for
    // that value.
    const float at = std::fmin(1.0f, static_cast<float>(i) / static_cast<float>(count - 1));
    const float top = r.y + m.cap_length / 2.0f + m.travel * (1.0f - at) - tick / 2.0f;
    fill(target, rounded_rect({r.x, top, tick_w, tick}, radius), colors[5], t);
    fill(target, rounded_rect({m.cx + m.slot_w, top, tick_w, tick}, radius), colors[5], t);
  }
}

void Selector::draw(draw::PixmapView target, const geom::Rect& rect, const geom::Transform& t,
                    const ControlState& state) {
  draw_slot(target, rect, t, state.positions, colors);
  // The cap takes five colours; the sixth belongs to the ticks and stays behind.
  Fader::draw_cap(target, rect, t, state, {colors[0], colors[1], colors[2], colors[3], colors[4]});
}

void Bat::draw(draw::PixmapView target, const geom::Rect& rect, const geom::Transform& t,
               const ControlState& state) {
  const float radius = std::fmin(rect.w, rect.h) / 2.0f;
  const float cx = rect.x + rect.w / 2.0f;
  const float cy = rect.y + rect.h / 2.0f;
  fill(target, draw::Path::circle(cx, cy, 0.45f * radius), colors[0], t);
  const Color lever = state.pressed ? colors[2] : colors[1];
  // The middle of a three-way switch shows the lever end-on as a dot. The range is open: exactly
  // 0.25 draws the lever down and exactly 0.75 draws it up.
  if (state.positions == 3 && std::fabs(state.value - 0.5f) < 0.25f) {
    fill(target, draw::Path::circle(cx, cy, 0.8f * 0.22f * radius), lever, t);
    return;
  }
  const float end = state.value >= 0.5f ? cy - 0.85f * radius : cy + 0.85f * radius;
  stroke(target, segment(cx, cy, cx, end), lever,
         {0.22f * radius, draw::LineCap::Round, draw::LineJoin::Miter}, t);
}

void Lamp::draw(draw::PixmapView target, const geom::Rect& rect, const geom::Transform& t,
                const ControlState& state) {
  const float inset = 0.12f * std::fmin(rect.w, rect.h);
  const geom::Rect r{rect.x + inset, rect.y + inset, rect.w - 2.0f * inset, rect.h - 2.0f * inset};
  // The lit colour wins over hover and press, so those show only on an unlit lamp.
  const Color color = state.value >= 0.5f                   ? colors[2]
                      : (state.hovered || state.pressed) ? colors[1]
                                                         : colors[0];
  fill(target, rounded_rect(r, 0.2f * std::fmin(r.w, r.h)), color, t);
}

void Field::draw(draw::PixmapView target, const geom::Rect& rect, const geom::Transform& t,
                 const ControlState& state) {
  // Half a device pixel in layout units: at t.a = 2 the inset is 0.25 and the border 0.5 wide,
  // which keeps the border one device pixel thick and inside the rect. The chevron's 1.4 grows
  // with the scale instead.
  const float p = 0.5f / t.a;
  const auto box =
      rounded_rect({rect.x + p, rect.y + p, rect.w - 2.0f * p, rect.h - 2.0f * p}, 3.0f);
  fill(target, box, state.hovered || state.pressed ? colors[1] : colors[0], t);
  stroke(target, box, colors[2], {1.0f / t.a, draw::LineCap::Butt, draw::LineJoin::Miter}, t);

  const float z = std::fmin(rect.h, 16.0f);
  const float k = std::fmax(0.18f * z, 2.0f);
  const float cx = rect.x + rect.w - z / 2.0f;
  const float cy = rect.y + rect.h / 2.0f;
  draw::PathBuilder chevron;
  chevron.move_to(cx - k, cy - k / 2.0f);
  chevron.line_to(cx, cy + k / 2.0f);
  chevron.line_to(cx + k, cy - k / 2.0f);
  stroke(target, std::move(chevron).finish(), colors[3],
         {1.4f, draw::LineCap::Round, draw::LineJoin::Miter}, t);
}

void Push::draw(draw::PixmapView target, const geom::Rect& rect, const geom::Transform& t,
                const ControlState& state) {
  // At rest nothing is painted, so whatever lies beneath the button stays visible.
  if (!state.pressed && !state.hovered) return;
  fill(target, rounded_rect(rect, 0.2f * std::fmin(rect.w, rect.h)),
       state.pressed ? colors[1] : colors[0], t);
}

void Tab::draw(draw::PixmapView target, const geom::Rect& rect, const geom::Transform& t,
               const ControlState& state) {
  // Two separate states show on a tab: selected colours the body, while the value lights the dot
  // at the right.
  fill(target, rounded_rect(rect, 0.2f * rect.h), state.selected ? colors[1] : colors[0], t);
  // Inset by half the line width, so the outline stays inside the rect at every scale.
  constexpr float LINE = 1.0f;
  const float p = LINE / 2.0f;
  stroke(target,
         rounded_rect({rect.x + p, rect.y + p, rect.w - 2.0f * p, rect.h - 2.0f * p}, 0.2f * rect.h),
         colors[2], {LINE, draw::LineCap::Butt, draw::LineJoin::Miter}, t);
  // The dot is a square of side q rounded by q / 2. A height of 20 gives q = 6, with the dot
  // starting 10.8 from the right edge and ending 4.8 from it.
  const float q = 0.3f * rect.h;
  fill(target, rounded_rect({rect.x + rect.w - 1.8f * q, rect.y + rect.h / 2.0f - q / 2.0f, q, q}, q / 2.0f),
       state.value >= 0.5f ? colors[4] : colors[3], t);
}

}  // namespace quillframe_core::widget
