#pragma once
// The two layers as the editor sees them: which layer is being edited, the tab and
// Random bindings that choose it, the rows that belong to a layer, and the copy of
// layer 1 onto layer 2 and the reset of a layer to its defaults, each behind a confirm
// dialog and each one undo step.
//
// Main thread only. The edit layer is a shared cell without synchronisation: the
// bindings, the randomiser and the reset dialog's opener hold copies of it for the life
// of the editor state, and only a press on a layer tab or a Random button changes it.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>

#include "qel7t/rows.h"
#include "quillframe-core/layout.h"
#include "quillframe-model/binding.h"
#include "quillframe-model/request_bindings.h"
#include "quillframe-model/wrapper_bindings.h"
#include "quillframe/confirm.h"
#include "quillframe/editor_state.h"

namespace qel7t::layers {

// The layer's engine parameters, matrix rows and arpeggiator rows.
inline constexpr std::size_t ROWS_PER_LAYER = LAYER_ROWS + MATRIX_LAYER_ROWS + ARP_ROWS;

inline constexpr quillframe_core::layout::ControlId COPY_LAYER{4};
inline constexpr quillframe_core::layout::ControlId RESET_LAYER{5};

// The layer's rows in a fixed order that pairs the two layers row for row: its engine
// parameters in ParamId order (0..50, 52..59, the slot depths), its matrix slots field
// by field, its arpeggiator. `layer` is 0 or 1, else std::out_of_range.
std::span<const std::uint32_t, ROWS_PER_LAYER> rows(std::uint32_t layer);

template <class B>
class LayerTab;

// The layer being edited, 0 or 1; starts at 0. Copies share one cell.
class EditLayer {
 public:
  EditLayer() : layer_(std::make_shared<std::uint32_t>(0)) {}

  std::uint32_t get() const { return *layer_; }
  void set(std::uint32_t layer) { *layer_ = layer; }

  // A layer tab of the main tabs: a press edits `layer`, then shows its page.
  std::unique_ptr<LayerTab<quillframe_model::binding::TabButton>> tab(
      quillframe_model::binding::TabButton button, std::uint32_t layer) const;
  // A layer's Random button: a press edits `layer`, then runs the command.
  std::unique_ptr<LayerTab<quillframe_model::binding::Described>> noting(
      quillframe_model::binding::Described command, std::uint32_t layer) const;

 private:
  std::shared_ptr<std::uint32_t> layer_;
};

// Another binding whose press first makes `layer` the edit layer; everything else is
// the inner binding's, except the cursor, which the control's kind decides.
template <class B>
class LayerTab final : public quillframe_model::binding::Binding {
 public:
  LayerTab(std::uint32_t layer, EditLayer edit_layer, B inner)
      : layer_(layer), edit_layer_(std::move(edit_layer)), inner_(std::move(inner)) {}

  void on_event(const quillframe_model::binding::ControlEvent& event,
                quillframe_model::binding::Edit& edit) override {
    if (std::holds_alternative<quillframe_model::binding::ControlEvent::Press>(event.event)) {
      edit_layer_.set(layer_);
    }
    inner_.on_event(event, edit);
  }
  quillframe_model::binding::ControlState display(
      const quillframe_model::binding::Model& model) const override {
    return inner_.display(model);
  }
  std::span<const std::uint32_t> params() const override { return inner_.params(); }
  std::optional<std::string> describe(
      const quillframe_model::binding::Model& model) const override {
    return inner_.describe(model);
  }
  std::uint8_t cursor() const override { return quillframe_model::binding::KIND_CURSOR; }
  quillframe_model::binding::Result<void> attach(
      const quillframe_model::binding::Control& control,
      quillframe_model::binding::ParamTable table,
      const quillframe_model::binding::Layout& layout) override {
    return inner_.attach(control, table, layout);
  }

  std::uint32_t layer() const { return layer_; }

 private:
  std::uint32_t layer_;
  EditLayer edit_layer_;
  B inner_;
};

inline std::unique_ptr<LayerTab<quillframe_model::binding::TabButton>> EditLayer::tab(
    quillframe_model::binding::TabButton button, std::uint32_t layer) const {
  return std::make_unique<LayerTab<quillframe_model::binding::TabButton>>(layer, *this,
                                                                          std::move(button));
}

inline std::unique_ptr<LayerTab<quillframe_model::binding::Described>> EditLayer::noting(
    quillframe_model::binding::Described command, std::uint32_t layer) const {
  return std::make_unique<LayerTab<quillframe_model::binding::Described>>(layer, *this,
                                                                          std::move(command));
}

// Registers the dialogs of `copy_layer` and `reset_layer`, replacing earlier openers.
void install(quillframe::editor::EditorState& state, EditLayer edit_layer);

// Where both dialogs sit: 260 by 74, centred on the layout, on whole points.
quillframe::panel::Rect dialog_rect(const quillframe_core::layout::Layout& layout);

// The layer the reset dialog offers: the shown page of the main tabs when it is a layer
// page, else (the FX page, or no page group) the edit layer.
std::uint32_t reset_target(const quillframe::editor::EditorState& state, const EditLayer& edit_layer);

std::unique_ptr<quillframe::dialog::Confirm> copy_dialog(const quillframe::editor::EditorState& state);
std::unique_ptr<quillframe::dialog::Confirm> reset_dialog(const quillframe::editor::EditorState& state,
                                                          const EditLayer& edit_layer);

// Layer 1's sound onto layer 2 as one undo step: layer 2 keeps its level, mute and pan,
// gets a 6 cent detune so the two do not phase, and is switched on.
void copy_layer(quillframe::editor::EditorState& state);
// Every row of the layer back to its default, as one undo step.
void reset_layer(quillframe::editor::EditorState& state, std::uint32_t layer);

}  // namespace qel7t::layers
