#pragma once
// The preset name field of the faceplate: a rounded box with a step arrow at each end and
// the current preset's name ("Init" when there is none) between them, a "*" in its own
// zone while the preset is modified, or the status message in place of both until it
// expires. The arrow zones, min(w / 4, 16) wide, are where the preset control's binding
// steps presets.
//
// Damaged when the state's preset name, status message or modified flag changes
// (`update`); hover is the control state's. Main thread only.

#include <optional>
#include <string>

#include "quillframe/editor_widget.h"
#include "quillframe/lettering.h"

namespace quillframe::presets {

class PresetField final : public widget::EditorWidget {
 public:
  PresetField() : lettering_(tooltip::Lettering::shared()) {}

  bool update(const editor::EditorState& state) override;
  void draw(quillframe_core::draw::PixmapView target, const quillframe_core::geom::Rect& rect,
            const quillframe_core::geom::Transform& transform,
            const quillframe_core::widget::ControlState& state) override;

 private:
  // As last taken from the state.
  std::optional<std::string> name_;
  std::optional<std::string> status_;
  bool modified_ = false;
  tooltip::Lettering lettering_;
};

}  // namespace quillframe::presets
