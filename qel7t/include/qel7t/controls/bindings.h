#pragma once
// The product's own binding kinds and the constructors that fix its controls' feel: the
// rocker switch, the cutoff fader with its tuned mode, the tooltip wrapper that shows a
// row's name and value text, knobs and faders with the product's sensitivities, and the
// header's small bindings (the Layer 2 switch, copy, reset and the Random tooltips).
//
// Main thread only, inside the editor state; see quillframe-model/binding.h for the life
// of a binding. Shift is the fine modifier and meta the reset modifier. Rows 0 to 184
// (the patch and global parameters) get the tooltip wrapper; higher rows are used plain.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "qel7t-engine/params.h"
#include "qel7t/controls/value_text.h"
#include "qel7t/params.h"
#include "quillframe-core/fader_geometry.h"
#include "quillframe-model/binding.h"
#include "quillframe-model/param_bindings.h"
#include "quillframe-model/request_bindings.h"
#include "quillframe-model/wrapper_bindings.h"

namespace qel7t::controls {

using quillframe_core::Result;
using quillframe_core::gesture::ControlEvent;
using quillframe_core::layout::Control;
using quillframe_core::layout::Layout;
using quillframe_core::widget::ControlState;
using quillframe_model::binding::Binding;
using quillframe_model::binding::ParamTable;
using quillframe_model::model::Edit;
using quillframe_model::model::Model;

using Owned = std::unique_ptr<Binding>;

// Rows up to this one carry an engine parameter and get the tooltip wrapper.
inline constexpr std::uint32_t LAST_SHOWN_ROW = 184;

// Sensitivities of the product's knobs and faders.
inline constexpr float KNOB_TRAVEL = 200.0f;  // points of vertical drag for the full range
inline constexpr float FINE = 0.1f;
inline constexpr float WHEEL_STEP = 0.01f;  // of the range per wheel line

// The product row of an engine parameter of layer 0 or 1. Throws std::logic_error "qel-7t
// has 395 params" should the engine's map leave the table (it cannot with its tables).
std::uint32_t row_of(std::uint32_t layer, qel7t_engine::params::ParamId id);

// A two-position rocker on a toggle row or a choice of two: a click flips it, the wheel
// moves it towards one end (a positive delta towards the first position).
class Rocker final : public Binding {
 public:
  explicit Rocker(std::uint32_t param) : param_(param) {}

  void on_event(const ControlEvent& event, Edit& edit) override;
  ControlState display(const Model& model) const override;
  std::span<const std::uint32_t> params() const override { return {&param_, 1}; }
  // The row must exist, the control must be a toggle and the row have two positions.
  Result<void> attach(const Control& control, ParamTable table, const Layout&) override;

 private:
  std::uint32_t param_;
};

// A layer's cutoff fader. With the layer's Tuned switch off it is the framework's fader;
// with it on the travel spans the notes C0 to C4 and every edit lands on a semitone. A
// drag begun tuned stays on semitones until it ends, whatever Tuned does meanwhile.
class CutoffFader final : public Binding {
 public:
  CutoffFader(std::uint32_t cutoff, std::uint32_t tuned);

  void on_event(const ControlEvent& event, Edit& edit) override;
  ControlState display(const Model& model) const override;
  // The cutoff row, then the Tuned row, so switching Tuned redraws the fader.
  std::span<const std::uint32_t> params() const override { return rows_; }
  // The framework fader's checks; keeps the control's rectangle and cap length.
  Result<void> attach(const Control& control, ParamTable table, const Layout& layout) override;

  // Where a frequency sits on the tuned travel: MIDI notes 12 (C0) to 60 (C4) over 0..1,
  // clamped.
  static float note_position(float hz);
  // The frequency of the semitone nearest a tuned position.
  static float frequency(float position);

 private:
  bool tuned(const Model& model) const;
  void set_cutoff(Edit& edit, float position) const;
  void tuned_event(const ControlEvent& event, Edit& edit);

  quillframe_model::binding::ParamFader fader_;
  bool attached_ = false;
  quillframe_core::widget::FaderGeometry geometry_;
  bool dragging_ = false;
  float drag_pos_ = 0.0f;
  bool jump_armed_ = false;
  float jump_pos_ = 0.0f;
  std::uint32_t cutoff_;
  std::uint32_t tuned_;
  std::array<std::uint32_t, 2> rows_;
};

// Another binding whose tooltip is "<row name>  <value text>" of its row. Everything
// else is the inner binding's.
template <class B>
class Shown final : public Binding {
 public:
  Shown(B inner, std::uint32_t row) : inner_(std::move(inner)), row_(row) {}

  void on_event(const ControlEvent& event, Edit& edit) override { inner_.on_event(event, edit); }
  ControlState display(const Model& model) const override { return inner_.display(model); }
  std::span<const std::uint32_t> params() const override { return inner_.params(); }
  std::optional<std::string> describe(const Model& model) const override {
    return PARAMS[row_].name + "  " + display_text(model.values(), row_);
  }
  std::uint8_t cursor() const override { return inner_.cursor(); }
  Result<void> attach(const Control& control, ParamTable table, const Layout& layout) override {
    return inner_.attach(control, table, layout);
  }

  const B& inner() const { return inner_; }

 private:
  B inner_;
  std::uint32_t row_;
};

// `binding` inside Shown when `row` is a patch or global row, else plain.
template <class B>
Owned shown(B binding, std::uint32_t row) {
  if (row <= LAST_SHOWN_ROW) return std::make_unique<Shown<B>>(std::move(binding), row);
  return std::make_unique<B>(std::move(binding));
}

// A knob: 200 points of drag for the full range, fine 0.1, wheel 0.01.
Owned knob(std::uint32_t row);
// A fader: fine 0.1, wheel 0.01.
Owned fader(std::uint32_t row);
// The cutoff fader of layer 0 or 1 over its Cutoff and Tuned rows.
Owned cutoff_fader(std::uint32_t layer);

// The header's Layer 2 switch: a click turns row 377 ("Layer 2") on or off.
Owned layer2_switch();

inline constexpr std::string_view COPY_TOOLTIP = "Copy Layer 1 onto Layer 2";
inline constexpr std::string_view RESET_TOOLTIP = "Reset the layer to the factory sound";
inline constexpr std::array<std::string_view, 2> RANDOM_TOOLTIPS = {
    "Random: a new sound on Layer 1; Layer 2 and FX stay",
    "Random: a new sound on Layer 2; Layer 1 and FX stay",
};

// Copy and reset open the panels registered for them; they drive no rows and never light.
Owned copy_button();
Owned reset_button();
// The Random command of layer 0 or 1, with that layer's tooltip.
quillframe_model::binding::Described random_command(std::uint32_t layer);

}  // namespace qel7t::controls
