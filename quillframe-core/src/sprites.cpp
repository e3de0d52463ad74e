#include "quillframe-core/sprites.h"

#include <cmath>
#include <numbers>

#include "quillframe-core/draw.h"
#include "quillframe-core/fader_geometry.h"
#include "quillframe-core/num.h"
#include "quillframe-core/shapes.h"
#include "quillframe-core/widgets.h"

namespace quillframe_core::widget {

namespace {

float clamp01(float v) { return std::fmin(std::fmax(v, 0.0f), 1.0f); }

std::size_t round_index(float v) { return round_to<std::size_t>(v); }

// A plain scale with a translation, as the compositor passes: then frames are placed in
// device pixels, so a draw moved by whole pixels gives the same bytes.
bool axis_aligned(const geom::Transform& t) {
  return t.b == 0.0f && t.c == 0.0f && t.a == t.d && t.a > 0.0f;
}

// Places a frame by base ∘ (move to centre, turn, move back) ∘ (move to origin, scale 1 / s).
// The base translation is left for the rasteriser to add in double precision; the frame's
// top-left in frame pixels of the turned axes is s (origin - centre + turnᵀ centre).
void draw_turned(draw::PixmapView target, const draw::Pixmap& frame, float s, geom::Point origin,
                 const geom::Transform& base, float degrees, geom::Point centre) {
  const float k = 1.0f / s;
  const float a = degrees * std::numbers::pi_v<float> / 180.0f;
  const float cs = degrees == 0.0f ? 1.0f : std::cos(a);
  const float sn = degrees == 0.0f ? 0.0f : std::sin(a);
  const geom::Transform turn{cs * k, sn * k, -sn * k, cs * k, 0.0f, 0.0f};
  const geom::Transform linear = compose({base.a, base.b, base.c, base.d, 0.0f, 0.0f}, turn);
  const geom::Transform t{linear.a, linear.b, linear.c, linear.d, base.e, base.f};
  const float px = s * (origin.x - centre.x + cs * centre.x + sn * centre.y);
  const float py = s * (origin.y - centre.y - sn * centre.x + cs * centre.y);
  draw::draw_pixmap(target, px, py, frame.view(), {}, t);
}

// Paints `image` with its top-left at device position `at`, inside `area` (device pixels)
// and the image's own rect only, under the base translation.
void paint_clipped(draw::PixmapView target, const draw::Pixmap& image, geom::Point at,
                   const geom::PixelRect& area, const geom::Transform& base) {
  const float x0 = std::fmax(at.x, static_cast<float>(area.x));
  const float y0 = std::fmax(at.y, static_cast<float>(area.y));
  const float x1 = std::fmin(at.x + static_cast<float>(image.width()), static_cast<float>(area.x + area.w));
  const float y1 = std::fmin(at.y + static_cast<float>(image.height()), static_cast<float>(area.y + area.h));
  const auto path = draw::Path::rect({x0, y0, x1 - x0, y1 - y0});
  if (!path) return;
  draw::Paint paint;
  paint.pattern = draw::Pattern{image.view(), geom::Transform::translate(at.x, at.y),
                                draw::Filter::Bilinear, 1.0f};
  draw::fill_path(target, *path, paint, {1.0f, 0.0f, 0.0f, 1.0f, base.e, base.f});
}

// Draws a frame with its top-left at `origin`, turned by `degrees` (clockwise on screen)
// about the centre of `rect`.
void draw_frame(raster::SkinRaster::Lease& lease, draw::PixmapView target, std::size_t index,
                geom::Point origin, const geom::Transform& base, const geom::Rect& rect,
                float degrees = 0.0f) {
  const draw::Pixmap& frame = lease.frame(index);
  const float s = lease.scale();
  if (!(s > 0.0f) || !std::isfinite(s)) return;
  const geom::Point centre{rect.x + rect.w / 2.0f, rect.y + rect.h / 2.0f};
  if (!axis_aligned(base)) {
    draw_turned(target, frame, s, origin, base, degrees, centre);
    return;
  }
  const geom::Transform device{1.0f, 0.0f, 0.0f, 1.0f, base.e, base.f};
  // A frame's pixmap is its logical size rounded to whole pixels: clip it to the control's
  // device rect, the only pixels a change of the control damages.
  const geom::PixelRect r = rect.to_physical(s);
  if (degrees == 0.0f) {
    paint_clipped(target, frame, {origin.x * s, origin.y * s}, r, base);
    return;
  }
  // A turned image is resampled along both axes, and the rasteriser's fixed-point
  // sampling is not exact under a move: turn it into pixels of the control's own device
  // rect, then place those by whole pixels.
  auto local = draw::Pixmap::create(static_cast<std::uint32_t>(r.w), static_cast<std::uint32_t>(r.h));
  if (!local) return;
  const float lx = static_cast<float>(r.x);
  const float ly = static_cast<float>(r.y);
  draw_turned(local->view(), frame, s, origin, geom::Transform::scale_translate(s, -lx, -ly),
              degrees, centre);
  draw::draw_pixmap(target, lx, ly, local->view(), {}, device);
}

// Frame 1 placed like frame 0, painted only from `top` down to the rect's bottom.
void draw_lit_track(raster::SkinRaster::Lease& lease, draw::PixmapView target,
                    const geom::Rect& rect, float top, const geom::Transform& base) {
  const float s = lease.scale();
  if (!(s > 0.0f) || !std::isfinite(s)) return;
  const geom::Rect area{rect.x, top, rect.w, rect.y + rect.h - top};
  draw::Paint paint;
  if (axis_aligned(base)) {
    // In device pixels, as for frames, and inside the control's device rect.
    const geom::PixelRect r = rect.to_physical(s);
    const float x0 = std::fmax(area.x * s, static_cast<float>(r.x));
    const float x1 = std::fmin((area.x + area.w) * s, static_cast<float>(r.x + r.w));
    const float y1 = std::fmin((area.y + area.h) * s, static_cast<float>(r.y + r.h));
    const auto path = draw::Path::rect({x0, area.y * s, x1 - x0, y1 - area.y * s});
    if (!path) return;
    paint.pattern = draw::Pattern{lease.frame(1).view(),
                                  geom::Transform::translate(rect.x * s, rect.y * s),
                                  draw::Filter::Bilinear, 1.0f};
    draw::fill_path(target, *path, paint, {1.0f, 0.0f, 0.0f, 1.0f, base.e, base.f});
    return;
  }
  const auto path = draw::Path::rect(area);
  if (!path) return;
  paint.pattern = draw::Pattern{lease.frame(1).view(),
                                geom::Transform::scale_translate(1.0f / s, rect.x, rect.y),
                                draw::Filter::Bilinear, 1.0f};
  draw::fill_path(target, *path, paint, base);
}

}  // namespace

namespace frames {

std::size_t knob_body(float value, float sweep, float period, std::size_t n) {
  const float r = std::fmod((clamp01(value) - 0.5f) * sweep, period);
  const float frac = (r < 0.0f ? r + period : r) / period;
  const std::size_t cycle = n - 1;
  return 1 + round_index(frac * static_cast<float>(cycle)) % cycle;
}

std::size_t knob_filmstrip(float value, std::size_t n) {
  return std::min(round_index(clamp01(value) * static_cast<float>(n - 1)), n - 1);
}

std::size_t switch_frame(float value, std::size_t n) {
  if (n > 2) return round_index(clamp01(value) * static_cast<float>(n - 1));
  return value >= 0.5f ? 1 : 0;
}

std::size_t tab_frame(float value, bool selected, std::size_t n) {
  if (n >= 4) return 2 * std::size_t{selected} + (value >= 0.5f ? 1 : 0);
  return selected ? 1 : 0;
}

std::size_t fader_cap(bool dimmed, std::size_t n) { return n == 4 && !dimmed ? 2 : n - 1; }

}  // namespace frames

void SpriteKnob::draw(draw::PixmapView target, const geom::Rect& rect, const geom::Transform& t,
                      const ControlState& state) {
  auto lease = skin_->prepare(t);
  const std::size_t n = skin_->frame_count();
  const geom::Point origin{rect.x, rect.y};
  const float turn = (clamp01(state.value) - 0.5f) * sweep_;
  if (period_ > 0.0f) {
    draw_frame(lease, target, frames::knob_body(state.value, sweep_, period_, n), origin, t, rect);
    draw_frame(lease, target, 0, origin, t, rect, turn);
  } else if (n > 2) {
    draw_frame(lease, target, frames::knob_filmstrip(state.value, n), origin, t, rect);
  } else {
    draw_frame(lease, target, 0, origin, t, rect);
    draw_frame(lease, target, 1, origin, t, rect, turn);
  }
}

void SpriteFader::draw(draw::PixmapView target, const geom::Rect& rect, const geom::Transform& t,
                       const ControlState& state) {
  auto lease = skin_->prepare(t);
  const std::size_t n = skin_->frame_count();
  const FaderGeometry g = FaderGeometry::of(rect);
  const float cap_top = rect.y + g.travel() * (1.0f - clamp01(state.value));
  if (n == 1) {
    if (mode_ == Mode::Selector) {
      Selector::draw_slot(target, rect, t, state.positions, fallback);
    } else {
      Fader::draw_slot(target, rect, t, state.value,
                       {fallback[0], fallback[1], fallback[2], fallback[3], fallback[4]});
    }
  } else {
    draw_frame(lease, target, 0, {rect.x, rect.y}, t, rect);
    if (n > 2 && !(n == 4 && state.dimmed)) draw_lit_track(lease, target, rect, cap_top + g.cap_length / 2.0f, t);
  }
  draw_frame(lease, target, frames::fader_cap(state.dimmed, n), {rect.x, cap_top}, t, rect);
}

bool SpriteFader::draws_dimmed() const { return skin_->frame_count() == 4; }

void SpriteSwitch::draw(draw::PixmapView target, const geom::Rect& rect, const geom::Transform& t,
                        const ControlState& state) {
  auto lease = skin_->prepare(t);
  draw_frame(lease, target, frames::switch_frame(state.value, skin_->frame_count()),
             {rect.x, rect.y}, t, rect);
}

void SpriteTab::draw(draw::PixmapView target, const geom::Rect& rect, const geom::Transform& t,
                     const ControlState& state) {
  auto lease = skin_->prepare(t);
  draw_frame(lease, target, frames::tab_frame(state.value, state.selected, skin_->frame_count()),
             {rect.x, rect.y}, t, rect);
}

}  // namespace quillframe_core::widget
