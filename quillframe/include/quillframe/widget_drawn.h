#pragma once
// The drawing-core widget through which the compositor draws an editor widget. It shares
// the widget's handle with the view and takes it for a change for the length of `draw`;
// a widget already in use then is a programming fault (the handle throws its in-use
// error). It draws what the widget draws; damage is the view's, from `update`.
//
// Main thread only.

#include "quillframe-core/shared.h"
#include "quillframe-core/widget.h"
#include "quillframe/editor_widget.h"

namespace quillframe::widget {

using SharedWidget = quillframe_core::shared::Shared<EditorWidget>;

class Drawn final : public quillframe_core::widget::Widget {
 public:
  explicit Drawn(SharedWidget widget) : widget(std::move(widget)) {}

  void draw(quillframe_core::draw::PixmapView target, const quillframe_core::geom::Rect& rect,
            const quillframe_core::geom::Transform& transform,
            const quillframe_core::widget::ControlState& state) override {
    widget.change()->draw(target, rect, transform, state);
  }

  SharedWidget widget;
};

}  // namespace quillframe::widget
