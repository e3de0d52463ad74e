#pragma once
// The entry point for control events and host changes: owns one binding per control,
// indexed by control id. Main thread only; it lives as long as the editor state.

#include <cstddef>
#include <memory>
#include <vector>

#include "quillframe-core/control_event.h"
#include "quillframe-core/layout.h"
#include "quillframe-model/binding.h"
#include "quillframe-model/host_change.h"
#include "quillframe-model/model.h"

namespace quillframe_model::controller {

class Controller {
 public:
  // One binding per control, in control-id order; none may be null.
  explicit Controller(std::vector<std::unique_ptr<binding::Binding>> bindings);

  // The control's binding gets the event with an edit of the editor source. A control
  // beyond the list is a programming error (std::out_of_range).
  void handle_control(model::Model& model, quillframe_core::layout::ControlId control,
                      const quillframe_core::gesture::ControlEvent& event);
  // Set with the host as source: never echoed, never recorded for undo.
  void handle_host(model::Model& model, const HostChange& change) {
    apply_host_change(model, change);
  }

  std::size_t size() const { return bindings_.size(); }
  // A control beyond the list is a programming error (std::out_of_range).
  binding::Binding& binding(quillframe_core::layout::ControlId control);
  const binding::Binding& binding(quillframe_core::layout::ControlId control) const;

 private:
  std::vector<std::unique_ptr<binding::Binding>> bindings_;
};

}  // namespace quillframe_model::controller
