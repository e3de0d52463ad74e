#pragma once
// A control's binding: turns the control's events into model edits or editor requests,
// tells its widget what to show, names the rows it depends on, may give a tooltip, and
// checks at start that it suits its control.
//
// Main thread only. The product builds one binding per control; the controller owns
// them for the life of the editor state. `attach` runs once, before any event; bindings
// that keep a control id or rectangle from it ignore events until then. Events never
// fail: a binding that cannot act ignores the event. Only `attach` and `spec_of` report
// errors, as texts that the editor state prefixes with the control's name.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "quillframe-core/control_event.h"
#include "quillframe-core/control_state.h"
#include "quillframe-core/layout.h"
#include "quillframe-core/result.h"
#include "quillframe-model/model.h"
#include "quillframe-model/param.h"

namespace quillframe_model::binding {

using quillframe_core::Result;
using quillframe_core::gesture::ControlEvent;
using quillframe_core::layout::Control;
using quillframe_core::layout::Kind;
using quillframe_core::layout::Layout;
using quillframe_core::widget::ControlState;
using model::Edit;
using model::Model;
using param::ParamSpec;

using ParamTable = std::span<const ParamSpec>;

// Cursor code meaning "the control's kind decides".
inline constexpr std::uint8_t KIND_CURSOR = 6;

class Binding {
 public:
  virtual ~Binding() = default;

  // One control event; edits carry the editor as their source.
  virtual void on_event(const ControlEvent& event, Edit& edit) = 0;
  // Value, origin, positions and the dimmed flag; the view sets the other flags.
  virtual ControlState display(const Model& model) const = 0;
  // The rows the binding drives or shows: the view redraws the control when one changes.
  virtual std::span<const std::uint32_t> params() const = 0;
  virtual std::optional<std::string> describe(const Model&) const { return std::nullopt; }
  virtual std::uint8_t cursor() const { return KIND_CURSOR; }
  virtual Result<void> attach(const Control&, ParamTable, const Layout&) { return {}; }
};

// The row's spec, or why the table has no such row.
Result<const ParamSpec*> spec_of(ParamTable table, std::uint32_t row);

// Nothing when the control is of the kind the binding drives, else why not.
Result<void> control_is(std::string_view binding, const Control& control, Kind expected);

}  // namespace quillframe_model::binding
