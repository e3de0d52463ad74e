#pragma once
// A scope control drawn from the live telemetry: the drawing core's scope over a copy of
// the state's captured trace.
//
// Damaged when the trace generation moves (`update`): the trace is copied only then.
// Main thread only.

#include <cstdint>

#include "quillframe-core/telemetry.h"
#include "quillframe/editor_widget.h"

namespace quillframe::widget {

class LiveScope final : public EditorWidget {
 public:
  // Styled by the state's scope style; no samples until the first update.
  explicit LiveScope(const editor::EditorState& state);

  bool update(const editor::EditorState& state) override;
  void draw(quillframe_core::draw::PixmapView target, const quillframe_core::geom::Rect& rect,
            const quillframe_core::geom::Transform& transform,
            const quillframe_core::widget::ControlState& state) override {
    scope_.draw(target, rect, transform, state);
  }

  const quillframe_core::telemetry::Scope& scope() const { return scope_; }

 private:
  bool seen_ = false;
  std::uint64_t seen_generation_ = 0;
  quillframe_core::telemetry::Scope scope_;
};

}  // namespace quillframe::widget
