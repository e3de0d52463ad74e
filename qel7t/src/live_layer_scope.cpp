#include "qel7t/live/layer_scope.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "qel7t/live.h"
#include "quillframe-core/draw.h"
#include "quillframe-core/num.h"
#include "quillframe-core/path.h"
#include "quillframe-core/shapes.h"
#include "quillframe/editor_state.h"

namespace qel7t::live {

namespace draw = quillframe_core::draw;
using quillframe_core::round_to;
using quillframe_core::geom::PixelRect;
using quillframe_core::geom::Rect;

namespace {

struct GridLine {
  float at;  // of the height from the top
  draw::Color color;
};
// Full scale, -6 dB (±0.5012), then the zero line over them.
constexpr GridLine GRID[] = {
    {0.1f, draw::Color::rgba8(42, 42, 42)},
    {0.9f, draw::Color::rgba8(42, 42, 42)},
    {0.2995251f, draw::Color::rgba8(29, 29, 29)},
    {0.7004749f, draw::Color::rgba8(29, 29, 29)},
    {0.5f, draw::Color::rgba8(58, 58, 58)},
};

// Glow tables past this device scale would be of no use and large.
constexpr float MAX_SCALE = 64.0f;

}  // namespace

LayerScope::LayerScope() {
  trace_.reserve(POINTS);
  work_.reserve(POINTS);
  raster_.points.reserve(POINTS);
  raster_.segments.reserve(POINTS);
}

bool LayerScope::update(const quillframe::editor::EditorState& state) {
  const auto& live = state.live;
  if (seen_ == live.captures) return false;
  seen_ = live.captures;
  if (live.mirror.size() < FIRST + STRIDE * (POINTS - 1) + 1) {
    throw std::logic_error("the scope mirror holds 4096 samples");
  }
  work_.resize(POINTS);
  for (std::size_t k = 0; k < POINTS; ++k) work_[k] = live.mirror[FIRST + STRIDE * k];
  const std::size_t t = first_rising_cross(work_, POINTS, TRIGGER_LIMIT).value_or(TRIGGER_LIMIT);
  const std::span<const float> shown(work_.data() + t, POINTS - t);
  // Exact comparison: a NaN never equals, so a trace holding one is drawn again.
  if (std::equal(shown.begin(), shown.end(), trace_.begin(), trace_.end())) return false;
  trace_.assign(shown.begin(), shown.end());
  return true;
}

void LayerScope::draw(draw::PixmapView target, const Rect& rect,
                      const quillframe_core::geom::Transform& transform,
                      const quillframe_core::widget::ControlState&) {
  for (const GridLine& line : GRID) {
    // Kept inside the control, which only a control under a point high would leave.
    const float y0 = std::fmax(rect.y + rect.h * line.at - 0.5f, rect.y);
    const float y1 = std::fmin(rect.y + rect.h * line.at + 0.5f, rect.y + rect.h);
    if (const auto path = draw::Path::rect({rect.x, y0, rect.w, y1 - y0})) {
      draw::fill_path(target, *path, quillframe_core::widget::solid(line.color), transform);
    }
  }
  const std::size_t n = trace_.size();
  if (n < 2 || !(rect.h >= 2.0f) || !(rect.w >= 2.0f)) return;

  const float sx = transform.a;
  if (!(sx > 0.0f && sx <= MAX_SCALE) || !std::isfinite(transform.e) || !std::isfinite(transform.f)) {
    return;
  }
  // Whole pixels of the offset move the device rect; a fraction moves the points.
  const std::int32_t ox = round_to<std::int32_t>(transform.e);
  const std::int32_t oy = round_to<std::int32_t>(transform.f);
  const float fx = transform.e - static_cast<float>(ox);
  const float fy = transform.f - static_cast<float>(oy);
  const PixelRect at_scale = rect.to_physical(sx);
  const PixelRect device{at_scale.x + ox, at_scale.y + oy, at_scale.w, at_scale.h};

  if (!raster_.prepared || raster_.scale != sx) raster_.make_glow(sx);

  const PixelRect frame{0, 0, static_cast<std::int32_t>(target.width()),
                        static_cast<std::int32_t>(target.height())};
  const PixelRect clip = intersect(device, frame);
  if (clip.w <= 0 || clip.h <= 0) return;

  // Points relative to the device rect's corner, so whole-pixel moves give equal bytes.
  const float step = (rect.w - 2.0f) / static_cast<float>(n - 1);
  const float top = rect.y + 1.0f;
  const float bottom = rect.y + rect.h - 1.0f;
  raster_.points.clear();
  for (std::size_t k = 0; k < n; ++k) {
    const float v = std::isnan(trace_[k]) ? 0.0f : std::clamp(trace_[k], -EDGE, EDGE);
    const float y = std::clamp(rect.y + rect.h * (1.0f - v / EDGE) / 2.0f, top, bottom);
    const float x = rect.x + 1.0f + static_cast<float>(k) * step;
    raster_.points.push_back({fx + sx * x - static_cast<float>(at_scale.x),
                              fy + sx * y - static_cast<float>(at_scale.y)});
  }
  raster_.build_segments();
  raster_.paint(target, clip, device.x, device.y);
}

}  // namespace qel7t::live
