/*
 * Turns pointer events on panel controls into parameter edits, and model values into what the
 * controls show. A binding is attached first, which checks or measures its control; after that
 * display reads the model and on_event writes through an Edit, with begin and end around a change
 * unless it is a reset. The cutoff fader wraps a plain fader and takes over while its tuned row is
 * on, moving in semitones. Its drag state outlives single events, so that a gesture is closed by
 * the side that opened it.
 */
#include "qel7t/controls/bindings.h"

#include <cmath>
#include <stdexcept>
#include <variant>

#include "quillframe-core/num.h"

namespace qel7t::controls {

namespace {

namespace id = qel7t_engine::params::id;
using quillframe_core::fail;
using quillframe_core::input::ButtonKind;
using quillframe_core::layout::Kind;
using quillframe_core::layout::kind_name;
using quillframe_model::binding::Described;
using quillframe_model::binding::FnBinding;
using quillframe_model::binding::PanelButton;
using quillframe_model::binding::ParamFader;
using quillframe_model::binding::ParamKnob;
using quillframe_model::binding::PresetCommand;
using quillframe_model::binding::PresetCommandKind;
using quillframe_model::param::ParamKind;
using Click = ControlEvent::Click;
using DragEnd = ControlEvent::DragEnd;
using DragMove = ControlEvent::DragMove;
using DragStart = ControlEvent::DragStart;
using Press = ControlEvent::Press;
using Wheel = ControlEvent::Wheel;

constexpr std::uint32_t LAYER2 = setup_row(LayerSetup::Layer2);

// MIDI notes of the tuned travel's ends, C0 and C4, and the semitones between them.
constexpr float LOWEST_NOTE = 12.0f;
// The whole travel covers these, so one semitone is 1/48 of it, about 0.021.
constexpr float SEMITONES = 48.0f;

// NaN comes out as 0, because fmax returns its other argument.
float clamp01(float v) { return std::fmin(std::fmax(v, 0.0f), 1.0f); }

// +1 or -1 by the delta's sign; 0 for a delta of 0 or NaN, which move nothing.
float sign(float delta) {
  if (delta > 0.0f) return 1.0f;
  if (delta < 0.0f) return -1.0f;
  return 0.0f;
}

// A whole gesture within one event. A drag instead leaves begin open until its DragEnd.
void set_gesture(Edit& edit, std::uint32_t row, float value) {
  edit.begin(row);
  edit.set(row, value);
  edit.end(row);
}

// Rocker does not use this test: there a quick second click is simply another flip.
bool is_reset(const Click& click) { return click.count > 1 || click.modifiers.meta; }

// Follows no rows, and its test is constantly false. The lambda keeps a view, so the tooltip's
// characters must outlive the binding.
Owned header_panel_button(std::string_view tooltip) {
  auto button = std::make_unique<PanelButton>(std::vector<std::uint32_t>{},
                                              [](const Model&) { return false; });
  return std::make_unique<Described>(
      std::move(button), [tooltip](const Model&) { return std::optional<std::string>(tooltip); });
}

}  // namespace

std::uint32_t row_of(std::uint32_t layer, qel7t_engine::params::ParamId param) {
  const std::uint64_t row = qel7t_engine::params::clap_id_of(layer, param);
  // Compared in 64 bits, before the cast below could wrap a large id into a valid-looking row.
  if (row >= PARAM_COUNT) throw std::logic_error("qel-7t has 395 params");
  return static_cast<std::uint32_t>(row);
}

// Rocker.

Result<void> Rocker::attach(const Control& control, ParamTable table, const Layout&) {
  const auto spec = quillframe_model::binding::spec_of(table, param_);
  if (!spec) return quillframe_core::Error{spec.error()};
  if (control.kind.tag != Kind::Toggle) {
    return fail("is a " + std::string(kind_name(control.kind.tag)) +
                " but is bound with Rocker, which drives toggles");
  }
  const auto& s = *spec.value();
  // A stepped row with two labels will do as well, since on_event flips with 1 - value and needs
  // only positions 0 and 1.
  const bool two = s.kind == ParamKind::toggle ||
                   (s.kind == ParamKind::stepped && s.labels.size() == 2);
  if (!two) {
    return fail("uses Rocker on param \"" + s.name +
                "\", which hasn't two positions. Use a radio group");
  }
  return {};
}

ControlState Rocker::display(const Model& model) const {
  ControlState state;
  state.value = model.get_normalized(param_);
  state.positions = 2;
  return state;
}

// A click turns 0 into 1 and 1 into 0. A positive wheel delta steps towards 0, a negative one
// towards 1; at the end of the travel the clamped result equals the old value and no gesture is
// made.
void Rocker::on_event(const ControlEvent& event, Edit& edit) {
  const float value = edit.model().get(param_);
  float next = value;
  if (const auto* click = std::get_if<Click>(&event.event)) {
    if (click->modifiers.meta) {
      edit.reset(param_);
      return;
    }
    next = clamp01(1.0f - value);
  } else if (const auto* wheel = std::get_if<Wheel>(&event.event)) {
    const float s = sign(wheel->delta.y);
    if (s == 0.0f) return;
    next = clamp01(value - s);
  } else {
    return;
  }
  if (next != value) set_gesture(edit, param_, next);
}

// Cutoff fader.

CutoffFader::CutoffFader(std::uint32_t cutoff, std::uint32_t tuned)
    : fader_(cutoff, FINE, WHEEL_STEP), cutoff_(cutoff), tuned_(tuned), rows_{cutoff, tuned} {}

// Unrounded, so a cutoff between notes shows between them. 65.4 Hz is note 36, and (36 - 12) / 48
// = 0.5. The floor of 0.000001 keeps the logarithm finite for 0 Hz; anything above C4 reads 1.
float CutoffFader::note_position(float hz) {
  const float note = 12.0f * std::log2(std::fmax(hz, 0.000001f) / 440.0f) + 69.0f;
  return clamp01((note - LOWEST_NOTE) / SEMITONES);
}

// Rounds to a whole note: 0.5 gives 24 + 12 = 36, or 65.4 Hz, and 0.51 gives 36.48, the same note.
float CutoffFader::frequency(float position) {
  const int n = quillframe_core::round_to<int>(position * SEMITONES + LOWEST_NOTE);
  return 440.0f * std::exp2((static_cast<float>(n) - 69.0f) / 12.0f);
}

// The inner fader attaches first, and its error is passed on, because it serves the control
// whenever tuning is off.
Result<void> CutoffFader::attach(const Control& control, ParamTable table, const Layout& layout) {
  if (auto attached = fader_.attach(control, table, layout); !attached) return attached;
  attached_ = true;
  geometry_ = quillframe_core::widget::FaderGeometry::of(control.rect);
  return {};
}

bool CutoffFader::tuned(const Model& model) const { return model.get(tuned_) >= 0.5f; }

ControlState CutoffFader::display(const Model& model) const {
  if (!tuned(model)) return fader_.display(model);
  ControlState state;
  state.value = note_position(model.get(cutoff_));
  return state;
}

void CutoffFader::set_cutoff(Edit& edit, float position) const {
  edit.set(cutoff_, frequency(position));
}

// An open tuned drag stays here even if tuning is switched off midway; otherwise its begin would
// never meet its end.
void CutoffFader::on_event(const ControlEvent& event, Edit& edit) {
  if (!dragging_ && !tuned(edit.model())) {
    jump_armed_ = false;
    fader_.on_event(event, edit);
    return;
  }
  tuned_event(event, edit);
}

void CutoffFader::tuned_event(const ControlEvent& event, Edit& edit) {
  const float current = note_position(edit.model().get(cutoff_));
  if (const auto* press = std::get_if<Press>(&event.event)) {
    if (press->button.kind != ButtonKind::Primary) return;
    // A jump armed by a press whose click never came must not fire on a later click.
    jump_armed_ = false;
    if (!attached_) return;
    // A press off the cap only stores the target. The jump waits for the click, so a press that
    // becomes a drag does not jump.
    if (!geometry_.cap(current).contains(press->position.x, press->position.y)) {
      jump_armed_ = true;
      jump_pos_ = geometry_.value_at(press->position.y);
    }
  } else if (const auto* click = std::get_if<Click>(&event.event)) {
    if (is_reset(*click)) {
      jump_armed_ = false;
      edit.reset(cutoff_);
    } else if (jump_armed_) {
      jump_armed_ = false;
      edit.begin(cutoff_);
      set_cutoff(edit, jump_pos_);
      edit.end(cutoff_);
    }
  } else if (std::holds_alternative<DragStart>(event.event)) {
    jump_armed_ = false;
    edit.begin(cutoff_);
    // Kept unrounded for the whole drag. Reading the rounded cutoff back at each move would lose
    // steps under half a semitone.
    drag_pos_ = current;
    dragging_ = true;
  } else if (const auto* move = std::get_if<DragMove>(&event.event)) {
    // No tuned drag is open here, so this one began in the plain fader before tuning came on, and
    // has to end there.
    if (!dragging_ || !attached_) {
      fader_.on_event(event, edit);
      return;
    }
    // A NaN would pass clamp01 as 0 and drop the cutoff to the bottom.
    if (!std::isfinite(move->dy)) return;
    const float factor = move->modifiers.shift ? FINE : 1.0f;
    drag_pos_ = clamp01(drag_pos_ - move->dy / geometry_.travel() * factor);
    set_cutoff(edit, drag_pos_);
  } else if (std::holds_alternative<DragEnd>(event.event)) {
    if (!dragging_) {
      fader_.on_event(event, edit);
      return;
    }
    dragging_ = false;
    edit.end(cutoff_);
  } else if (const auto* wheel = std::get_if<Wheel>(&event.event)) {
    const float s = sign(wheel->delta.y);
    if (s == 0.0f) return;
    edit.begin(cutoff_);
    // One semitone per event, whatever the delta's size: from 0.5, a positive delta gives 25 + 12
    // = 37, or 69.3 Hz.
    set_cutoff(edit, clamp01(current + s / SEMITONES));
    edit.end(cutoff_);
  }
}

// Constructors.

Owned knob(std::uint32_t row) { return shown(ParamKnob(row, KNOB_TRAVEL, FINE, WHEEL_STEP), row); }

Owned fader(std::uint32_t row) { return shown(ParamFader(row, FINE, WHEEL_STEP), row); }

Owned cutoff_fader(std::uint32_t layer) {
  const std::uint32_t cutoff = row_of(layer, id::CUTOFF);
  return shown(CutoffFader(cutoff, row_of(layer, id::CUTOFF_TUNED)), cutoff);
}

// Flips on any click, with no reset by double or meta click.
Owned layer2_switch() {
  return std::make_unique<FnBinding>(
      std::vector<std::uint32_t>{LAYER2},
      [](const ControlEvent& event, Edit& edit) {
        if (!std::holds_alternative<Click>(event.event)) return;
        set_gesture(edit, LAYER2, edit.model().get(LAYER2) >= 0.5f ? 0.0f : 1.0f);
      },
      [](const Model& model) {
        ControlState state;
        state.value = model.get(LAYER2);
        return state;
      });
}

Owned copy_button() { return header_panel_button(COPY_TOOLTIP); }

Owned reset_button() { return header_panel_button(RESET_TOOLTIP); }

// Returned by value, not as Owned, so that the caller can wrap it further before storing it.
Described random_command(std::uint32_t layer) {
  const std::string_view tooltip = RANDOM_TOOLTIPS.at(layer);
  return Described(
      std::make_unique<PresetCommand>(PresetCommandKind::random),
      [tooltip](const Model&) { return std::optional<std::string>(tooltip); });
}

}  // namespace qel7t::controls
