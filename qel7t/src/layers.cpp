/*
 * Copies Layer 1 onto Layer 2 or resets one layer, each behind a confirmation dialog. install
 * registers the two dialogs as panels; opening one builds it, and confirming runs copy_layer or
 * reset_layer and then closes it. Both work on the lists from rows, which hold the same parameter
 * at the same index for either layer, and make their changes inside a single edit group.
 */
#include "qel7t/layers.h"

#include <string>

#include "qel7t-engine/params.h"
#include "qel7t/controls/bindings.h"
#include "quillframe-core/num.h"

namespace qel7t::layers {

namespace {

using quillframe::editor::EditorState;
using quillframe::panel::Reply;
using quillframe_model::model::Edit;

namespace id = qel7t_engine::params::id;
using qel7t::controls::row_of;

constexpr float DIALOG_W = 260.0f;
constexpr float DIALOG_H = 74.0f;

constexpr float COPY_DETUNE_CENTS = 6.0f;

// The patch parameters, matrix fields and arp rows must together number ROWS_PER_LAYER: more would
// write past the array, and fewer would leave zeros, which name row 0.
std::array<std::uint32_t, ROWS_PER_LAYER> make_rows(std::uint32_t layer) {
  std::array<std::uint32_t, ROWS_PER_LAYER> out{};
  std::size_t n = 0;
  // PATCH_PARAMS is ParamId order: 0..50, 52..59, the slot depths.
  for (const qel7t_engine::params::ParamId p : qel7t_engine::params::PATCH_PARAMS) out[n++] = row_of(layer, p);
  for (std::uint32_t slot = 0; slot < MATRIX_SLOTS; ++slot)
    for (std::uint32_t field = 0; field < SLOT_FIELDS; ++field)
      out[n++] = matrix_row(layer, slot, static_cast<SlotField>(field));
  for (std::uint32_t field = 0; field < ARP_ROWS; ++field) out[n++] = arp_row(layer, static_cast<ArpField>(field));
  return out;
}

void set_once(Edit& edit, std::uint32_t row, float value) {
  edit.begin(row);
  edit.set(row, value);
  edit.end(row);
}

}  // namespace

// Both lists are built on the first call and live until the program ends, so the returned span
// stays valid.
std::span<const std::uint32_t, ROWS_PER_LAYER> rows(std::uint32_t layer) {
  if (layer > 1) throw std::out_of_range("layer " + std::to_string(layer) + " of 2");
  static const std::array<std::array<std::uint32_t, ROWS_PER_LAYER>, 2> ROWS = {make_rows(0),
                                                                                make_rows(1)};
  return ROWS[layer];
}

quillframe::panel::Rect dialog_rect(const quillframe_core::layout::Layout& layout) {
  // Rounding keeps the corner on whole units: a layout 1001 wide gives 370.5, which becomes 371.
  return {quillframe_core::round_half_away((layout.w - DIALOG_W) / 2.0f),
          quillframe_core::round_half_away((layout.h - DIALOG_H) / 2.0f), DIALOG_W, DIALOG_H};
}

std::uint32_t reset_target(const EditorState& state, const EditLayer& edit_layer) {
  const auto shown = state.shown_pages();
  // Pages 0 and 1 are the layers themselves. On page 2, or with no page shown, the layer being
  // edited is used instead.
  if (!shown.empty() && shown[0] <= 1) return shown[0];
  return edit_layer.get();
}

void copy_layer(EditorState& state) {
  const auto from = rows(0);
  const auto to = rows(1);
  state.edit([&](Edit& edit) {
    // Layer 2's level, mute, pan and detune: where it sits in the mix, which a copy keeps.
    const std::uint32_t level = row_of(1, id::LAYER_LEVEL), detune = row_of(1, id::LAYER_DETUNE);
    edit.group([&](Edit& e) {
      for (std::size_t i = 0; i < ROWS_PER_LAYER; ++i) {
        // Skips by range, which works only while these rows stay adjacent, with level first and
        // detune last.
        if (to[i] >= level && to[i] <= detune) continue;
        set_once(e, to[i], state.model.get(from[i]));
      }
      // The loop passed over detune, so this is its one write: it becomes 6 cents whatever either
      // layer had before.
      set_once(e, detune, COPY_DETUNE_CENTS);
      set_once(e, setup_row(LayerSetup::Layer2), 1.0f);
    });
  });
}

// Unlike the copy, this covers every row in the list, the mix rows included, and leaves the Layer
// 2 switch as it is.
void reset_layer(EditorState& state, std::uint32_t layer) {
  const auto layer_rows = rows(layer);
  state.edit([&](Edit& edit) {
    edit.group([&](Edit& e) {
      for (const std::uint32_t row : layer_rows) e.reset(row);
    });
  });
}

std::unique_ptr<quillframe::dialog::Confirm> copy_dialog(const EditorState& state) {
  return std::make_unique<quillframe::dialog::Confirm>(
      dialog_rect(state.layout()), "Copy Layer 1 onto Layer 2?", "Copy", [](EditorState& s) {
        copy_layer(s);
        return Reply(Reply::Close{});
      });
}

std::unique_ptr<quillframe::dialog::Confirm> reset_dialog(const EditorState& state,
                                                          const EditLayer& edit_layer) {
  // Settled when the dialog is built and captured by value, so the layer reset is the one named in
  // the question even if the page changes meanwhile. The text counts layers from 1.
  const std::uint32_t layer = reset_target(state, edit_layer);
  return std::make_unique<quillframe::dialog::Confirm>(
      dialog_rect(state.layout()),
      "Reset Layer " + std::to_string(layer + 1) + " to the factory sound?", "Reset",
      [layer](EditorState& s) {
        reset_layer(s, layer);
        return Reply(Reply::Close{});
      });
}

// The reset lambda holds its own EditLayer, because the parameter is gone once install returns,
// and the target is worked out afresh at each opening.
void install(EditorState& state, EditLayer edit_layer) {
  state.set_panel(COPY_LAYER, [](EditorState& s) -> std::unique_ptr<quillframe::panel::Panel> {
    return copy_dialog(s);
  });
  state.set_panel(RESET_LAYER,
                  [edit_layer](EditorState& s) -> std::unique_ptr<quillframe::panel::Panel> {
                    return reset_dialog(s, edit_layer);
                  });
}

}  // namespace qel7t::layers
