#pragma once
// The current-preset record of an editor state: which preset is loaded, where it lives,
// whether it changed since, and the stores it comes from. Main thread only; it lives
// inside the editor state and is written by the editor's own operations.

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "quillframe-model/preset.h"
#include "quillframe/shared_store.h"

namespace quillframe::editor::presets {

// A category of the factory list; refers to the category text of a factory preset.
struct FactoryPlace {
  std::string_view category;
  friend bool operator==(const FactoryPlace&, const FactoryPlace&) = default;
};

// The root folder of the user store.
struct UserRoot {
  friend bool operator==(const UserRoot&, const UserRoot&) = default;
};

// A named folder of the user store.
struct UserFolder {
  std::string name;
  friend bool operator==(const UserFolder&, const UserFolder&) = default;
};

using Place = std::variant<FactoryPlace, UserRoot, UserFolder>;

struct PresetSession {
  // None after Init and at start.
  std::optional<std::string> name;
  // The message the preset field shows until it expires.
  std::optional<std::string> status;
  // Changed since it was loaded or saved.
  bool modified = false;
  std::optional<std::string> comment;
  // None when unknown.
  std::optional<Place> place;
  // The user store and the factory list, both installed by `EditorState::set_presets`.
  std::optional<::quillframe::presets::SharedStore> store;
  std::vector<quillframe_model::preset::FactoryPreset> factory;
  // The running product, against which imports are tested.
  std::optional<quillframe_model::preset::AppVersion> app;
  // Set while a preset's values are being applied: what is sent then is the preset, not
  // a change to it.
  bool loading = false;
};

}  // namespace quillframe::editor::presets
