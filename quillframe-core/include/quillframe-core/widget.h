#pragma once
// The painter of one faceplate control. The compositor holds one per control, in
// control-table order, and calls `draw` for every damaged area the control meets.
// Kept apart from the widget set so the telemetry widgets can implement it without a
// cycle. Editor thread.

#include "quillframe-core/control_state.h"
#include "quillframe-core/geom.h"
#include "quillframe-core/pixmap.h"

namespace quillframe_core::widget {

class Widget {
 public:
  virtual ~Widget() = default;
  // Paints the control into `rect` (logical units) under `transform` (logical units to
  // the target's pixels). Stays within a device pixel of the rect.
  virtual void draw(draw::PixmapView target, const geom::Rect& rect,
                    const geom::Transform& transform, const ControlState& state) = 0;
  // True when `draw` itself shows the dimmed look, so the compositor must not dim again.
  virtual bool draws_dimmed() const { return false; }
};

}  // namespace quillframe_core::widget
