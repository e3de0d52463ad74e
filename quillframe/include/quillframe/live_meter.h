#pragma once
// A meter control drawn from the live telemetry: the drawing core's segmented meter over
// the levels of the control's meter entry, copied from the entry's snapshot.
//
// Damaged when the entry's snapshot counter moves (`update`); a meter control without an
// entry never changes. Main thread only.

#include <cstdint>

#include "quillframe-core/layout.h"
#include "quillframe-core/telemetry.h"
#include "quillframe/editor_widget.h"

namespace quillframe::widget {

class LiveMeter final : public EditorWidget {
 public:
  // Styled by the state's meter style; levels silent until the first update.
  LiveMeter(const editor::EditorState& state, quillframe_core::layout::ControlId control);

  bool update(const editor::EditorState& state) override;
  void draw(quillframe_core::draw::PixmapView target, const quillframe_core::geom::Rect& rect,
            const quillframe_core::geom::Transform& transform,
            const quillframe_core::widget::ControlState& state) override {
    meter_.draw(target, rect, transform, state);
  }

  const quillframe_core::telemetry::Meter& meter() const { return meter_; }

 private:
  bool seen_ = false;
  std::uint64_t seen_snapshot_ = 0;
  quillframe_core::telemetry::Meter meter_;
  quillframe_core::layout::ControlId control_;
};

}  // namespace quillframe::widget
