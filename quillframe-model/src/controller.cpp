/*
 * Keeps one binding per control, found by using the control's id as an index, and hands it the
 * control's events. They are handled with an edit whose source is the editor, so the gestures they
 * begin can become undo steps.
 */
#include "quillframe-model/controller.h"

#include <stdexcept>
#include <string>

namespace quillframe_model::controller {

using quillframe_core::layout::ControlId;

Controller::Controller(std::vector<std::unique_ptr<binding::Binding>> bindings)
    : bindings_(std::move(bindings)) {
  // Null entries are refused here because binding() dereferences its entry unchecked.
  for (std::size_t i = 0; i < bindings_.size(); ++i) {
    if (!bindings_[i]) {
      throw std::invalid_argument("no binding for control " + std::to_string(i));
    }
  }
}

binding::Binding& Controller::binding(ControlId control) {
  if (control.value >= bindings_.size()) {
    throw std::out_of_range(quillframe_core::layout::to_string(control) + " beyond the " +
                            std::to_string(bindings_.size()) + " bindings");
  }
  return *bindings_[control.value];
}

const binding::Binding& Controller::binding(ControlId control) const {
  return const_cast<Controller&>(*this).binding(control);
}

void Controller::handle_control(model::Model& model, ControlId control,
                                const quillframe_core::gesture::ControlEvent& event) {
  // Looked up first, so an unknown id throws before an edit exists.
  binding::Binding& target = binding(control);
  model::Edit edit = model.edit(model::Source::editor);
  target.on_event(event, edit);
}

}  // namespace quillframe_model::controller
