#include "qel7t/live/gr_meter.h"

#include <algorithm>
#include <cmath>

#include "quillframe-core/draw.h"
#include "quillframe-core/path.h"
#include "quillframe-core/shapes.h"
#include "quillframe/editor_state.h"

namespace qel7t::live {

namespace draw = quillframe_core::draw;

namespace {
constexpr draw::Color BAR = draw::Color::rgba8(217, 112, 27);
// A change smaller than this is not worth a redraw.
constexpr float VISIBLE = 0.05f;
}  // namespace

bool GrMeter::update(const quillframe::editor::EditorState& state) {
  const double now = state.now;
  // The gain change is 0 or negative; a NaN reads as no reduction.
  const float target = std::fmax(-state.live.engine_values[0], 0.0f);
  const float old = reduction_;
  float fallen = reduction_;
  if (last_) {
    const double elapsed = std::fmax(now - *last_, 0.0);
    fallen = static_cast<float>(reduction_ - elapsed / 1000.0 * FALL);
  }
  reduction_ = target >= reduction_ ? target : std::fmax(target, fallen);
  last_ = now;
  // A bar that appears or goes is redrawn however small, so no sliver stays behind.
  return std::fabs(reduction_ - old) >= VISIBLE || (reduction_ > 0.0f) != (old > 0.0f);
}

void GrMeter::draw(draw::PixmapView target, const quillframe_core::geom::Rect& rect,
                   const quillframe_core::geom::Transform& transform,
                   const quillframe_core::widget::ControlState&) {
  if (!(reduction_ > 0.0f)) return;
  const float f = std::fmin(reduction_ / FULL_SCALE, 1.0f);
  if (const auto path = draw::Path::rect({rect.x + 1.0f, rect.y, rect.w - 2.0f, f * rect.h})) {
    draw::fill_path(target, *path, quillframe_core::widget::solid(BAR), transform);
  }
}

}  // namespace qel7t::live
