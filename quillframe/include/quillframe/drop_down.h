#pragma once
// A dropdown control: `DropDownField` draws the box with its chevron and the current
// choice's text (never under the chevron); `menu` builds the list of all choices that
// the view opens as a panel when the control's binding asks for its menu. Picking a row
// sets the parameter as one editor gesture, one undo step.
//
// The field is a drawing-core widget, damaged with its control (value, hover, press);
// it keeps nothing between draws. Main thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "quillframe-core/layout.h"
#include "quillframe-core/widget.h"
#include "quillframe-model/param.h"
#include "quillframe/lettering.h"
#include "quillframe/list.h"

namespace quillframe::dropdown {

// What a row offers: none for a continuous row, a stepped row's labels, a toggle row's
// own two labels or "Off" and "On".
std::vector<std::string> choices(const quillframe_model::param::ParamSpec& spec);

class DropDownField final : public quillframe_core::widget::Widget {
 public:
  explicit DropDownField(std::vector<std::string> labels)
      : labels_(std::move(labels)), lettering_(tooltip::Lettering::shared()) {}

  void draw(quillframe_core::draw::PixmapView target, const quillframe_core::geom::Rect& rect,
            const quillframe_core::geom::Transform& transform,
            const quillframe_core::widget::ControlState& state) override;

  // Which label a control state shows: its value over the positions, halves away from
  // zero; 0 for NaN.
  static std::size_t choice_index(const quillframe_core::widget::ControlState& state);

 private:
  std::vector<std::string> labels_;
  tooltip::Lettering lettering_;
};

// The choice list of `row` for `control`, measured at device scale `scale`: below the
// control when there is room for the rows (or four of them), else above it, inside the
// faceplate, at least as wide as the control; the current choice selected and centred. A
// control or row past its table throws std::out_of_range.
std::unique_ptr<list::List> menu(const editor::EditorState& state,
                                 quillframe_core::layout::ControlId control, std::uint32_t row,
                                 float scale);

}  // namespace quillframe::dropdown
