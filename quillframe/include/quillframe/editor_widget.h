#pragma once
// Editor widgets: painters of one control that look at the editor state (the preset
// field, live meters and scopes, the product's displays).
//
// The view holds each editor widget behind a shared handle: it calls `update` when it
// synchronises with the editor state and damages the control when the answer is true;
// the compositor draws it through `Drawn` (widget_drawn.h).
//
// Main thread only.

#include "quillframe-core/control_state.h"
#include "quillframe-core/geom.h"
#include "quillframe-core/pixmap.h"

namespace quillframe::editor {
class EditorState;
}

namespace quillframe::widget {

class EditorWidget {
 public:
  virtual ~EditorWidget() = default;
  // Looks at the state; true when the control must be drawn again.
  virtual bool update(const editor::EditorState& state) = 0;
  // Paints the control into `rect` (faceplate units) under `transform`.
  virtual void draw(quillframe_core::draw::PixmapView target,
                    const quillframe_core::geom::Rect& rect,
                    const quillframe_core::geom::Transform& transform,
                    const quillframe_core::widget::ControlState& state) = 0;
};

}  // namespace quillframe::widget
