#include "qel7t/layers.h"

#include <limits>
#include <stdexcept>
#include <string>

#include "qel7t-engine/params.h"
#include "quillframe-core/num.h"

namespace qel7t::layers {

namespace {

using quillframe::editor::EditorState;
using quillframe::panel::Reply;
using quillframe_model::model::Edit;

constexpr std::uint32_t MATRIX_FIRST = 185;
constexpr std::uint32_t MATRIX_ROWS = 96;
constexpr std::uint32_t ARP_FIRST = 381;
constexpr std::uint32_t ARP_ROWS = 7;
constexpr float DIALOG_W = 260.0f;
constexpr float DIALOG_H = 74.0f;

// Layer 2's level, mute, pan and detune: where it sits in the mix, which a copy keeps.
constexpr std::uint32_t L2_LEVEL = 113;
constexpr std::uint32_t L2_DETUNE = 116;
constexpr float COPY_DETUNE_CENTS = 6.0f;
constexpr std::uint32_t LAYER2_ON = 377;

// The per-layer engine parameters in the order their rows follow.
constexpr auto PATCH_IDS = [] {
  std::array<std::uint8_t, qel7t_engine::params::PATCH_COUNT> out{};
  std::size_t n = 0;
  for (std::uint8_t id = 0; id <= 50; ++id) out[n++] = id;
  for (std::uint8_t id = 52; id <= 59; ++id) out[n++] = id;
  for (std::uint8_t id = 94; id <= 109; ++id) out[n++] = id;
  return out;
}();

std::array<std::uint32_t, ROWS_PER_LAYER> make_rows(std::uint32_t layer) {
  std::array<std::uint32_t, ROWS_PER_LAYER> out{};
  std::size_t n = 0;
  for (const std::uint8_t index : PATCH_IDS) {
    const auto id = qel7t_engine::params::ParamId::from_index(index);
    const std::uint64_t row = qel7t_engine::params::clap_id_of(layer, *id);
    if (row > std::numeric_limits<std::uint32_t>::max()) {
      throw std::logic_error("qel-7t has 395 params");
    }
    out[n++] = static_cast<std::uint32_t>(row);
  }
  for (std::uint32_t i = 0; i < MATRIX_ROWS; ++i) out[n++] = MATRIX_FIRST + MATRIX_ROWS * layer + i;
  for (std::uint32_t i = 0; i < ARP_ROWS; ++i) out[n++] = ARP_FIRST + ARP_ROWS * layer + i;
  return out;
}

void set_once(Edit& edit, std::uint32_t row, float value) {
  edit.begin(row);
  edit.set(row, value);
  edit.end(row);
}

}  // namespace

std::span<const std::uint32_t, ROWS_PER_LAYER> rows(std::uint32_t layer) {
  if (layer > 1) throw std::out_of_range("layer " + std::to_string(layer) + " of 2");
  static const std::array<std::array<std::uint32_t, ROWS_PER_LAYER>, 2> ROWS = {make_rows(0),
                                                                                make_rows(1)};
  return ROWS[layer];
}

quillframe::panel::Rect dialog_rect(const quillframe_core::layout::Layout& layout) {
  return {quillframe_core::round_half_away((layout.w - DIALOG_W) / 2.0f),
          quillframe_core::round_half_away((layout.h - DIALOG_H) / 2.0f), DIALOG_W, DIALOG_H};
}

std::uint32_t reset_target(const EditorState& state, const EditLayer& edit_layer) {
  const auto shown = state.shown_pages();
  if (!shown.empty() && shown[0] <= 1) return shown[0];
  return edit_layer.get();
}

void copy_layer(EditorState& state) {
  const auto from = rows(0);
  const auto to = rows(1);
  state.edit([&](Edit& edit) {
    edit.group([&](Edit& e) {
      for (std::size_t i = 0; i < ROWS_PER_LAYER; ++i) {
        if (to[i] >= L2_LEVEL && to[i] <= L2_DETUNE) continue;
        set_once(e, to[i], state.model.get(from[i]));
      }
      set_once(e, L2_DETUNE, COPY_DETUNE_CENTS);
      set_once(e, LAYER2_ON, 1.0f);
    });
  });
}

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
  const std::uint32_t layer = reset_target(state, edit_layer);
  return std::make_unique<quillframe::dialog::Confirm>(
      dialog_rect(state.layout()),
      "Reset Layer " + std::to_string(layer + 1) + " to the factory sound?", "Reset",
      [layer](EditorState& s) {
        reset_layer(s, layer);
        return Reply(Reply::Close{});
      });
}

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
