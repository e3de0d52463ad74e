#pragma once
// The gain-reduction meter: one orange bar growing down from the control's top edge,
// 20 dB filling it. It follows the dynamics section's gain change (engine value 0) at
// once when the reduction grows and falls back at 60 dB per second.
//
// Damaged when the shown reduction moves by 0.05 dB or more, or appears or goes.
// Main thread only; neither call allocates.

#include <optional>

#include "quillframe/editor_widget.h"

namespace qel7t::live {

class GrMeter final : public quillframe::widget::EditorWidget {
 public:
  // dB per second the shown reduction falls when the engine's lessens.
  static constexpr double FALL = 60.0;
  // The reduction that fills the control.
  static constexpr float FULL_SCALE = 20.0f;

  bool update(const quillframe::editor::EditorState& state) override;
  void draw(quillframe_core::draw::PixmapView target, const quillframe_core::geom::Rect& rect,
            const quillframe_core::geom::Transform& transform,
            const quillframe_core::widget::ControlState& state) override;

  // The reduction shown, in dB (0 or more).
  float reduction() const { return reduction_; }

 private:
  std::optional<double> last_;  // editor time of the previous update, ms
  float reduction_ = 0.0f;
};

}  // namespace qel7t::live
