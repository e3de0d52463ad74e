/*
 * Turns control events into edits of one parameter row for knobs, faders, toggles and radio
 * buttons, and reports what each should show. attach must succeed first: it checks the control and
 * the param together and stores what later events need. Each user action is bracketed by begin and
 * end on the row, so it makes one gesture and at most one undo record. A drag spreads that bracket
 * over several events, from its start through the moves to its end, while clicks and wheel steps
 * open and close it at once.
 */
#include "quillframe-model/param_bindings.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace quillframe_model::binding {

using quillframe_core::fail;
using quillframe_core::input::ButtonKind;
using quillframe_core::input::Modifiers;
using quillframe_core::layout::kind_name;
using quillframe_core::widget::FaderGeometry;
using param::ParamKind;
using param::TaperKind;
using Click = ControlEvent::Click;
using DragEnd = ControlEvent::DragEnd;
using DragMove = ControlEvent::DragMove;
using DragStart = ControlEvent::DragStart;
using Press = ControlEvent::Press;
using Wheel = ControlEvent::Wheel;

namespace {

// A click that puts the row back to its default: a double click or the reset modifier.
bool is_reset(const Click& click) { return click.count >= 2 || click.modifiers.meta; }

// Shift slows a movement by the given factor.
float fine_scale(const Modifiers& modifiers, float fine) { return modifiers.shift ? fine : 1.0f; }

// The checks knobs and faders share; on success the row's positions (0 when continuous).
Result<std::uint16_t> continuous_row(std::string_view binding, const Control& control,
                                     ParamTable table, std::uint32_t row, Kind kind) {
  // The row is checked before the control's kind, so when both are wrong the row is reported.
  const auto spec = spec_of(table, row);
  if (!spec) return quillframe_core::Error{spec.error()};
  if (auto is = control_is(binding, control, kind); !is) return quillframe_core::Error{is.error()};
  const ParamSpec& s = *spec.value();
  if (s.kind == ParamKind::toggle) {
    const std::string name(binding);
    return fail("uses " + name + " on param \"" + s.name +
                "\", which is discrete (a toggle). " + name +
                " needs a continuous param; use a selector, toggle or radio control for "
                "discrete ones");
  }
  if (s.kind == ParamKind::stepped) {
    // Capped because a plain cast would wrap: 65536 labels would become 0, which stands for
    // continuous.
    return static_cast<std::uint16_t>(
        std::min<std::size_t>(s.label_count(), std::numeric_limits<std::uint16_t>::max()));
  }
  return std::uint16_t{0};
}

// A drag step from the value the drag has reached; the old value when the step is no
// number (a non-finite delta or travel), so the drag value stays finite.
float dragged(float from, float dy, float travel, float scale) {
  // A negative dy raises the value: from 0.5, a dy of -20 over a travel of 200 gives 0.6, or 0.51
  // with a fine scale of 0.1.
  const float next = from - dy / travel * scale;
  if (std::isnan(next)) return from;
  // Limiting here, not just in the model, makes a drag that ran past an end respond as soon as it
  // turns back.
  return std::fmin(std::fmax(next, 0.0f), 1.0f);
}

// One wheel event as one gesture: a position per event on a stepped row, else
// delta x step of the range.
void wheel(const Wheel& w, Edit& edit, std::uint32_t row, std::uint16_t positions, float fine,
           float step) {
  const float delta = w.delta.y;
  // Returns before begin, so an event without movement leaves no empty gesture in the log.
  if (delta == 0.0f || !std::isfinite(delta)) return;
  edit.begin(row);
  // A stepped row moves one position however large the delta is, and set stops it at the ends
  // without wrapping round.
  if (positions >= 2) {
    edit.set(row, edit.model().get(row) + (delta > 0.0f ? 1.0f : -1.0f));
  } else {
    // A delta of 3 with a step of 0.01 moves 0.03 of the travel, or 0.003 with shift and a fine
    // factor of 0.1.
    edit.set_normalized(row, edit.model().get_normalized(row) +
                                 fine_scale(w.modifiers, fine) * delta * step);
  }
  edit.end(row);
}

}  // namespace

// Knob.

Result<void> ParamKnob::attach(const Control& control, ParamTable table, const Layout&) {
  const auto positions = continuous_row("ParamKnob", control, table, row_, Kind::Knob);
  if (!positions) return quillframe_core::Error{positions.error()};
  positions_ = positions.value();
  return {};
}

ControlState ParamKnob::display(const Model& model) const {
  ControlState state;
  state.value = model.get_normalized(row_);
  // A row with positions never gets a centre origin; that is kept for continuous bipolar ones.
  if (positions_ > 0) {
    state.positions = positions_;
  } else if (model.specs()[row_].taper.kind == TaperKind::bipolar) {
    state.origin = 0.5f;
  }
  return state;
}

void ParamKnob::on_event(const ControlEvent& event, Edit& edit) {
  if (const auto* click = std::get_if<Click>(&event.event)) {
    if (is_reset(*click)) edit.reset(row_);
  } else if (std::holds_alternative<DragStart>(event.event)) {
    edit.begin(row_);
    // The drag keeps its own unrounded value. On five positions, three moves of 0.05 from 0.5
    // reach 0.65 and so the next position; read back from the model each time, the row would round
    // to 0.5 again and never move.
    drag_value_ = edit.model().get_normalized(row_);
    dragging_ = true;
  } else if (const auto* move = std::get_if<DragMove>(&event.event)) {
    // Moves without a start are ignored, as drag_value_ would be left over from an earlier drag.
    if (!dragging_ || !std::isfinite(move->dy)) return;
    drag_value_ = dragged(drag_value_, move->dy, travel_, fine_scale(move->modifiers, fine_));
    edit.set_normalized(row_, drag_value_);
  } else if (std::holds_alternative<DragEnd>(event.event)) {
    // An end without a start must not close a gesture that something else opened on the row.
    if (!dragging_) return;
    dragging_ = false;
    edit.end(row_);
  } else if (const auto* w = std::get_if<Wheel>(&event.event)) {
    wheel(*w, edit, row_, positions_, fine_, wheel_step_);
  }
}

// Fader.

Result<void> ParamFader::attach(const Control& control, ParamTable table, const Layout&) {
  const auto positions = continuous_row("ParamFader", control, table, row_, Kind::Fader);
  if (!positions) return quillframe_core::Error{positions.error()};
  positions_ = positions.value();
  // Taken once from the control's rectangle, so a control that changes size must be attached
  // again.
  geometry_ = FaderGeometry::of(control.rect);
  attached_ = true;
  return {};
}

ControlState ParamFader::display(const Model& model) const {
  ControlState state;
  state.value = model.get_normalized(row_);
  return state;
}

void ParamFader::on_event(const ControlEvent& event, Edit& edit) {
  if (const auto* press = std::get_if<Press>(&event.event)) {
    // Other buttons neither arm a jump nor cancel one.
    if (press->button.kind != ButtonKind::Primary || !attached_) return;
    // A jump armed by a press whose click never came must not fire on a later click.
    jump_armed_ = false;
    const auto cap = geometry_.cap(edit.model().get_normalized(row_));
    // A press on the cap arms nothing, so clicking the cap leaves the value alone.
    if (!cap.contains(press->position.x, press->position.y)) {
      jump_armed_ = true;
      // The target is stored, not applied, since the press may still turn into a drag, which
      // should start from the current value.
      jump_value_ = geometry_.value_at(press->position.y);
    }
  } else if (const auto* click = std::get_if<Click>(&event.event)) {
    // Tested before the jump, so a double click beside the cap ends at the default. Its first
    // click may already have jumped, as a gesture of its own.
    if (is_reset(*click)) {
      jump_armed_ = false;
      edit.reset(row_);
    } else if (jump_armed_) {
      jump_armed_ = false;
      edit.begin(row_);
      edit.set_normalized(row_, jump_value_);
      edit.end(row_);
    }
  } else if (std::holds_alternative<DragStart>(event.event)) {
    // The press has become a drag, so its click, should one follow, must not jump.
    jump_armed_ = false;
    edit.begin(row_);
    drag_value_ = edit.model().get_normalized(row_);
    dragging_ = true;
  } else if (const auto* move = std::get_if<DragMove>(&event.event)) {
    if (!dragging_ || !attached_ || !std::isfinite(move->dy)) return;
    // Unlike the knob's fixed travel, the distance for the full range comes from the fader's own
    // geometry.
    drag_value_ = dragged(drag_value_, move->dy, geometry_.travel(),
                          fine_scale(move->modifiers, fine_));
    edit.set_normalized(row_, drag_value_);
  } else if (std::holds_alternative<DragEnd>(event.event)) {
    if (!dragging_) return;
    dragging_ = false;
    edit.end(row_);
  } else if (const auto* w = std::get_if<Wheel>(&event.event)) {
    wheel(*w, edit, row_, positions_, fine_, wheel_step_);
  }
}

// Toggle.

Result<void> ParamToggle::attach(const Control& control, ParamTable table, const Layout&) {
  const auto spec = spec_of(table, row_);
  if (!spec) return quillframe_core::Error{spec.error()};
  const Kind kind = control.kind.tag;
  if (kind != Kind::Toggle && kind != Kind::Button) {
    const std::string name(kind_name(kind));
    return fail("is a " + name +
                " but is bound with ParamToggle, which drives toggles and buttons. Use the " +
                name + "'s own binding");
  }
  // A control without a skin passes; with one, the frame count has to match the two states.
  if (control.skin && control.skin->frames.size() != 2) {
    const std::string frames = std::to_string(control.skin->frames.size());
    return fail("has skin \"" + std::string(control.skin->name) + "\" of " + frames +
                " frames, a " + frames +
                "-way switch, but is bound with ParamToggle, which flips between two. Bind it "
                "with ParamSelector to a stepped param");
  }
  if (spec.value()->kind != ParamKind::toggle) {
    return fail("uses ParamToggle on param \"" + spec.value()->name +
                "\", which is not a toggle. Make it ParamSpec::toggle(..)");
  }
  return {};
}

ControlState ParamToggle::display(const Model& model) const {
  ControlState state;
  state.value = model.get_normalized(row_);
  // Two positions mark the value as a switch state and not a point on a continuous travel.
  state.positions = 2;
  return state;
}

void ParamToggle::on_event(const ControlEvent& event, Edit& edit) {
  if (!std::holds_alternative<Click>(event.event)) return;
  edit.begin(row_);
  // Rounding settles the state before it is flipped: 0 becomes 1 and 1 becomes 0.
  edit.set_normalized(row_, 1.0f - std::round(edit.model().get_normalized(row_)));
  edit.end(row_);
}

// Radio.

Result<void> ParamRadio::attach(const Control& control, ParamTable table, const Layout& layout) {
  const auto spec = spec_of(table, row_);
  if (!spec) return quillframe_core::Error{spec.error()};
  if (control.kind.tag != Kind::Radio) {
    const std::string name(kind_name(control.kind.tag));
    return fail("is a " + name +
                " but is bound with ParamRadio, which drives radio buttons "
                "(radio.<group>.<position>). Use the " +
                name + "'s own binding");
  }
  const ParamSpec& s = *spec.value();
  const std::string group(control.group);
  // Counts the buttons in the layout, not the bindings attached so far, so the order of attaching
  // does not matter.
  const std::size_t buttons = layout.radio_group(control.group).size();
  if (s.kind != ParamKind::stepped) {
    return fail("uses ParamRadio on param \"" + s.name +
                "\", which is not stepped. Make it ParamSpec::stepped(..) with one label per "
                "button of group \"" +
                group + "\"");
  }
  // Equal counts give each position a button. With four buttons and three labels, the last button
  // would ask for position 3 and be limited to 2, and so never light up.
  if (s.label_count() != buttons) {
    return fail("is in radio group \"" + group + "\", which has " + std::to_string(buttons) +
                " buttons, but param \"" + s.name + "\" has " + std::to_string(s.label_count()) +
                " positions. Give the param one label per button");
  }
  // Stored only once the checks have passed; it is the value this button selects and is compared
  // with.
  position_ = control.kind.payload;
  return {};
}

ControlState ParamRadio::display(const Model& model) const {
  ControlState state;
  // Exact comparison works because the model rounds the values of a stepped param to whole
  // numbers. One button's click therefore unlights the others without any message between them.
  state.value = model.get(row_) == static_cast<float>(position_) ? 1.0f : 0.0f;
  state.positions = 2;
  return state;
}

void ParamRadio::on_event(const ControlEvent& event, Edit& edit) {
  if (!std::holds_alternative<Click>(event.event)) return;
  const float position = static_cast<float>(position_);
  // Clicking the button already lit would change nothing, but begin and end would still be logged.
  if (edit.model().get(row_) == position) return;
  edit.begin(row_);
  edit.set(row_, position);
  edit.end(row_);
}

}  // namespace quillframe_model::binding
