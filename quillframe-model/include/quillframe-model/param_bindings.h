#pragma once
// Bindings that drive one parameter row: knob, fader, toggle and one radio button.
// Main thread only; see binding.h for the life of a binding.
//
// Shift is the fine modifier and meta (command) the reset modifier, read from each
// event. A knob or fader drag holds its gesture open from drag start to drag end; every
// other edit here is one closed gesture, so one undo step.

#include <cstdint>
#include <span>

#include "quillframe-core/geom.h"
#include "quillframe-core/fader_geometry.h"
#include "quillframe-model/binding.h"

namespace quillframe_model::binding {

// A rotary control. Dragging up raises the value by 1 / travel per point; the wheel
// moves a stepped row one position per event and a continuous one by delta x step.
class ParamKnob final : public Binding {
 public:
  ParamKnob(std::uint32_t row, float travel, float fine, float wheel_step)
      : row_(row), travel_(travel), fine_(fine), wheel_step_(wheel_step) {}

  void on_event(const ControlEvent& event, Edit& edit) override;
  ControlState display(const Model& model) const override;
  std::span<const std::uint32_t> params() const override { return {&row_, 1}; }
  // The row must exist and not be a toggle; a stepped row gives the knob its positions.
  Result<void> attach(const Control& control, ParamTable table, const Layout&) override;

  std::uint16_t positions() const { return positions_; }

 private:
  std::uint32_t row_;
  float travel_;      // points of vertical drag for the whole range
  float fine_;        // factor with the fine modifier
  float wheel_step_;  // fraction of the range per wheel line
  std::uint16_t positions_ = 0;  // 0 for a continuous row
  bool dragging_ = false;
  float drag_value_ = 0.0f;  // normalised; continuous even on a stepped row
};

// A linear fader. A press off the cap arms a jump to the value under the pointer,
// applied by the click that follows; drags move the cap with the pointer.
class ParamFader final : public Binding {
 public:
  ParamFader(std::uint32_t row, float fine, float wheel_step)
      : row_(row), fine_(fine), wheel_step_(wheel_step) {}

  void on_event(const ControlEvent& event, Edit& edit) override;
  ControlState display(const Model& model) const override;
  std::span<const std::uint32_t> params() const override { return {&row_, 1}; }
  // As the knob; keeps the control's rectangle and cap length.
  Result<void> attach(const Control& control, ParamTable table, const Layout&) override;

 private:
  std::uint32_t row_;
  float fine_;
  float wheel_step_;
  std::uint16_t positions_ = 0;
  bool attached_ = false;
  quillframe_core::widget::FaderGeometry geometry_;
  bool dragging_ = false;
  float drag_value_ = 0.0f;
  bool jump_armed_ = false;
  float jump_value_ = 0.0f;  // normalised
};

// A two-state switch on a toggle row: each click flips it.
class ParamToggle final : public Binding {
 public:
  explicit ParamToggle(std::uint32_t row) : row_(row) {}

  void on_event(const ControlEvent& event, Edit& edit) override;
  ControlState display(const Model& model) const override;
  std::span<const std::uint32_t> params() const override { return {&row_, 1}; }
  // A toggle or button control, a two-frame skin if any, and a toggle row, in that order.
  Result<void> attach(const Control& control, ParamTable table, const Layout&) override;

 private:
  std::uint32_t row_;
};

// One button of a radio group over a stepped row with one label per button: lit when
// the row holds the button's position, and a click picks it.
class ParamRadio final : public Binding {
 public:
  explicit ParamRadio(std::uint32_t row) : row_(row) {}

  void on_event(const ControlEvent& event, Edit& edit) override;
  ControlState display(const Model& model) const override;
  std::span<const std::uint32_t> params() const override { return {&row_, 1}; }
  // Keeps the control's position in its group.
  Result<void> attach(const Control& control, ParamTable table, const Layout& layout) override;

 private:
  std::uint32_t row_;
  std::uint16_t position_ = 0;
};

}  // namespace quillframe_model::binding
