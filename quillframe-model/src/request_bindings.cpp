/*
 * Turns presses and clicks on tabs, buttons and preset controls into requests pushed onto an Edit,
 * without setting a param value here. In each binding attach checks the kind of control and, only
 * if it fits, stores the control's id; on_event stays silent until that id is there. Tabs act on
 * the press and the others on the click, while display reads the model to decide what is lit.
 */
#include "quillframe-model/request_bindings.h"

#include <array>
#include <cmath>
#include <string_view>

namespace quillframe_model::binding {

using quillframe_core::fail;
using quillframe_core::layout::kind_name;
using model::Request;
using model::RequestKind;
using Click = ControlEvent::Click;
using Press = ControlEvent::Press;

// Tab.

Result<void> TabButton::attach(const Control& control, ParamTable, const Layout&) {
  if (control.kind.tag != Kind::Tab) {
    const std::string name(kind_name(control.kind.tag));
    return fail("is a " + name + " but is bound with TabButton, which drives tabs. Use the " +
                name + "'s own binding");
  }
  control_ = control.id;
  return {};
}

// The span points into this object, so it is good only while the binding lives and indicator_
// stays set.
std::span<const std::uint32_t> TabButton::params() const {
  if (!indicator_) return {};
  return {&*indicator_, 1};
}

ControlState TabButton::display(const Model& model) const {
  ControlState state;
  // The indicator param is read as a switch: 0.5 and above lights the tab, 0.49 does not.
  if (indicator_ && model.get(*indicator_) >= 0.5f) state.value = 1.0f;
  return state;
}

void TabButton::on_event(const ControlEvent& event, Edit& edit) {
  if (!std::holds_alternative<Press>(event.event) || !control_) return;
  edit.push_request({.kind = RequestKind::tab, .control = control_->value});
}

// Panel button.

Result<void> PanelButton::attach(const Control& control, ParamTable, const Layout&) {
  const Kind kind = control.kind.tag;
  if (kind != Kind::Button && kind != Kind::Action) {
    return fail("is a " + std::string(kind_name(kind)) +
                " but is bound with PanelButton, which opens a panel from a button or action. "
                "Make it button.<name> or action.<name>");
  }
  control_ = control.id;
  return {};
}

ControlState PanelButton::display(const Model& model) const {
  ControlState state;
  if (lit_(model)) state.value = 1.0f;
  return state;
}

void PanelButton::on_event(const ControlEvent& event, Edit& edit) {
  if (!std::holds_alternative<Click>(event.event) || !control_) return;
  edit.push_request({.kind = RequestKind::panel, .control = control_->value});
}

// Preset name field.

Result<void> PresetButton::attach(const Control& control, ParamTable, const Layout&) {
  if (auto is = control_is("PresetButton", control, Kind::Preset); !is) return is;
  control_ = control.id;
  // Kept because on_event needs the field's edges to tell the arrows from the name.
  rect_ = control.rect;
  return {};
}

// Works in two steps: the press stores which zone it hit, and the click that follows acts on that
// zone, wherever the pointer is by then.
void PresetButton::on_event(const ControlEvent& event, Edit& edit) {
  if (const auto* press = std::get_if<Press>(&event.event)) {
    // Each arrow takes a quarter of the width, at most 16: a field 40 wide has arrows of 10. One
    // 200 wide that starts at 0 steps back below 16, steps forward from 184 on, and opens the
    // browser in between.
    const float arrow = std::fmin(0.25f * rect_.w, 16.0f);
    const float x = press->position.x;
    if (x < rect_.x + arrow) {
      zone_ = -1;
    } else if (x >= rect_.x + rect_.w - arrow) {
      zone_ = 1;
    } else {
      zone_ = 0;
    }
  } else if (std::holds_alternative<Click>(event.event) && control_) {
    if (zone_ == 0) {
      edit.push_request({.kind = RequestKind::browse, .control = control_->value});
    } else {
      // The flag gives the direction, 1 for next and 0 for previous, as in PresetCommand.
      edit.push_request({.kind = RequestKind::step_preset,
                         .flag = static_cast<std::uint8_t>(zone_ > 0 ? 1 : 0),
                         .control = control_->value});
    }
  }
}

// Preset commands.

Result<void> PresetCommand::attach(const Control& control, ParamTable, const Layout&) {
  if (auto is = control_is("PresetCommand", control, Kind::Action); !is) return is;
  control_ = control.id;
  return {};
}

std::optional<std::string> PresetCommand::describe(const Model&) const {
  static constexpr std::array<std::string_view, 7> TEXTS = {
      "Save preset",
      "Save preset as…",
      "Init: every control to its default",
      "Random: a new sound from scratch",
      "Previous preset",
      "Next preset",
      "Browse presets",
  };
  // The enumerator's value is the index, so TEXTS must keep the order of PresetCommandKind; a
  // value past the end gives no text.
  const auto i = static_cast<std::size_t>(command_);
  if (i >= TEXTS.size()) return std::nullopt;
  return std::string(TEXTS[i]);
}

void PresetCommand::on_event(const ControlEvent& event, Edit& edit) {
  if (!std::holds_alternative<Click>(event.event) || !control_) return;
  Request request;
  switch (command_) {
    case PresetCommandKind::save: request.kind = RequestKind::save; break;
    case PresetCommandKind::save_as: request.kind = RequestKind::save_as; break;
    case PresetCommandKind::init: request.kind = RequestKind::init; break;
    case PresetCommandKind::random: request.kind = RequestKind::random; break;
    // Leaves the flag at its default; only next sets it to 1.
    case PresetCommandKind::previous: request.kind = RequestKind::step_preset; break;
    case PresetCommandKind::next:
      request.kind = RequestKind::step_preset;
      request.flag = 1;
      break;
    case PresetCommandKind::browse:
      request.kind = RequestKind::browse;
      // Browse is the one command here that tells the receiver which control it came from.
      request.control = control_->value;
      break;
  }
  edit.push_request(request);
}

}  // namespace quillframe_model::binding
