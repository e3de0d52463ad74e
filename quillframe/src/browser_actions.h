#pragma once
// The editor's preset actions as the browser calls them, in one place: each forwards to
// the editor state's own action of that name.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "quillframe-core/result.h"
#include "quillframe-model/preset.h"
#include "quillframe/editor_state.h"

namespace quillframe::browser::actions {

// HOOKUP: the editor state's preset actions (load_preset, init_preset, randomise,
// save_preset_in_place, write_user_preset, current_preset_text) are not in the editor
// state yet. Until they are, these keep the current-preset record in step and nothing
// more: loads, Init and Random leave the parameter values alone.

inline void load_preset(editor::EditorState& state, quillframe_model::preset::Preset preset) {
  state.current.random_category.reset();
  state.current.comment = preset.comment;
  state.current.name = std::move(preset.name);
  state.current.modified = false;
}

inline void init_preset(editor::EditorState& state) {
  state.current.name.reset();
  state.current.place.reset();
  state.current.comment.reset();
  state.current.modified = false;
}

inline void randomise_preset(editor::EditorState& state) { state.randomise_preset(); }

inline void flash_preset(editor::EditorState& state, std::string text) {
  state.current.status = std::move(text);
}

// (name, preset text) of the current sound.
inline std::pair<std::string, std::string> current_preset_text(const editor::EditorState& state) {
  std::string name = state.current.name.value_or("Init");
  return {name, "# quillframe preset\nname = " + name + "\n"};
}

inline quillframe_core::Result<void> write_user_preset(editor::EditorState& state,
                                                       std::string_view name,
                                                       std::optional<std::string> folder) {
  if (!state.current.store) return quillframe_core::fail("no presets");
  const auto text = current_preset_text(state).second;
  auto written = state.current.store->write(presets::PresetPath(folder, std::string(name)), text);
  if (!written) return written;
  state.current.name = std::string(name);
  if (folder) {
    state.current.place = editor::presets::UserFolder{*folder};
  } else {
    state.current.place = editor::presets::UserRoot{};
  }
  state.current.modified = false;
  return {};
}

// Saved, needs a name (Save As instead), or the store's message.
struct SaveInPlace {
  enum class Kind { Saved, NeedsName, Failed } kind;
  std::string message;
};

inline SaveInPlace save_preset_in_place(editor::EditorState& state) {
  const auto& place = state.current.place;
  if (!place || std::holds_alternative<editor::presets::FactoryPlace>(*place) ||
      !state.current.name) {
    return {SaveInPlace::Kind::NeedsName, {}};
  }
  std::optional<std::string> folder;
  if (const auto* f = std::get_if<editor::presets::UserFolder>(&*place)) folder = f->name;
  auto written = write_user_preset(state, *state.current.name, folder);
  if (!written) return {SaveInPlace::Kind::Failed, written.error()};
  return {SaveInPlace::Kind::Saved, {}};
}

}  // namespace quillframe::browser::actions
