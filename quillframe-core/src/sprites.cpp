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

// Draws a frame with its top-left at `origin`, turned by `degrees` (clockwise on screen)
// about `centre`. The base transform's translation is left for the rasteriser to add in
// double precision, so a draw moved by whole pixels gives the same bytes.
void draw_frame(raster::SkinRaster::Lease& lease, draw::PixmapView target, std::size_t index,
                geom::Point origin, const geom::Transform& base, float degrees = 0.0f,
                geom::Point centre = {}) {
  const draw::Pixmap& frame = lease.frame(index);
  const float s = lease.scale();
  if (!(s > 0.0f)) return;
  const float k = 1.0f / s;
  if (degrees == 0.0f) {
    const geom::Transform t{base.a * k, base.b * k, base.c * k, base.d * k, base.e, base.f};
    draw::draw_pixmap(target, origin.x * s, origin.y * s, frame.view(), {}, t);
    return;
  }
  const float a = degrees * std::numbers::pi_v<float> / 180.0f;
  const float cs = std::cos(a);
  const float sn = std::sin(a);
  // The frame maps by base ∘ (move to centre, turn, move back) ∘ (move to origin, scale k);
  // its top-left in frame pixels of the turned axes is s (origin - centre + turnᵀ centre).
  const geom::Transform turn{cs * k, sn * k, -sn * k, cs * k, 0.0f, 0.0f};
  const geom::Transform linear = compose({base.a, base.b, base.c, base.d, 0.0f, 0.0f}, turn);
  const geom::Transform t{linear.a, linear.b, linear.c, linear.d, base.e, base.f};
  const float px = s * (origin.x - centre.x + cs * centre.x + sn * centre.y);
  const float py = s * (origin.y - centre.y - sn * centre.x + cs * centre.y);
  draw::draw_pixmap(target, px, py, frame.view(), {}, t);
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
  const geom::Point centre{rect.x + rect.w / 2.0f, rect.y + rect.h / 2.0f};
  const float turn = (clamp01(state.value) - 0.5f) * sweep_;
  if (period_ > 0.0f) {
    draw_frame(lease, target, frames::knob_body(state.value, sweep_, period_, n), origin, t);
    draw_frame(lease, target, 0, origin, t, turn, centre);
  } else if (n > 2) {
    draw_frame(lease, target, frames::knob_filmstrip(state.value, n), origin, t);
  } else {
    draw_frame(lease, target, 0, origin, t);
    draw_frame(lease, target, 1, origin, t, turn, centre);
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
    draw_frame(lease, target, 0, {rect.x, rect.y}, t);
    if (n > 2 && !(n == 4 && state.dimmed)) {
      const float top = cap_top + g.cap_length / 2.0f;
      const float s = lease.scale();
      if (const auto area = draw::Path::rect({rect.x, top, rect.w, rect.y + rect.h - top});
          area && s > 0.0f) {
        draw::Paint paint;
        paint.pattern = draw::Pattern{lease.frame(1).view(),
                                      geom::Transform::scale_translate(1.0f / s, rect.x, rect.y),
                                      draw::Filter::Bilinear, 1.0f};
        draw::fill_path(target, *area, paint, t);
      }
    }
  }
  draw_frame(lease, target, frames::fader_cap(state.dimmed, n), {rect.x, cap_top}, t);
}

bool SpriteFader::draws_dimmed() const { return skin_->frame_count() == 4; }

void SpriteSwitch::draw(draw::PixmapView target, const geom::Rect& rect, const geom::Transform& t,
                        const ControlState& state) {
  auto lease = skin_->prepare(t);
  draw_frame(lease, target, frames::switch_frame(state.value, skin_->frame_count()),
             {rect.x, rect.y}, t);
}

void SpriteTab::draw(draw::PixmapView target, const geom::Rect& rect, const geom::Transform& t,
                     const ControlState& state) {
  auto lease = skin_->prepare(t);
  draw_frame(lease, target, frames::tab_frame(state.value, state.selected, skin_->frame_count()),
             {rect.x, rect.y}, t);
}

}  // namespace quillframe_core::widget
