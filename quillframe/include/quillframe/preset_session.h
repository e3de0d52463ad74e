#pragma once
// The current-preset record of an editor state: which preset is loaded, where it lives,
// whether it changed since, and the stores it comes from. Main thread only; it lives
// inside the editor state and is written by the editor's own operations.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "quillframe-model/preset.h"
#include "quillframe/preset_io.h"
#include "quillframe/random.h"
#include "quillframe/shared_store.h"
#include "quillframe/text_prompt.h"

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

// Between a user place and the folder name the store takes (none for the root).
inline Place user_place(const std::optional<std::string>& folder) {
  if (folder) return UserFolder{*folder};
  return UserRoot{};
}

// The folder of a user place; none for the root and for a factory category.
inline std::optional<std::string> folder_of(const Place& place) {
  if (const auto* u = std::get_if<UserFolder>(&place)) return u->name;
  return std::nullopt;
}

// What the product's random sound builder gives: one value per row in row order, a name,
// and the category and comment it chose, if any.
struct RandomSound {
  std::vector<float> values;
  std::string name;
  std::optional<std::string> category;
  std::optional<std::string> comment;
};

// The product's random sound builder: (generator, current values, default values).
using Randomiser = std::function<RandomSound(::quillframe::random::Rng&, std::span<const float>,
                                             std::span<const float>)>;
// The category a seed's sound will have, predicted from the seed alone.
using SeedCategory = std::function<std::uint64_t(const ::quillframe::random::Seed&)>;

// What Save does with the current preset.
enum class SaveInPlace {
  saved,       // written over the current user preset
  needs_name,  // not a user preset, or no name: Save As
};

// The store and factory list as the save dialog gets them.
struct PresetSetup {
  ::quillframe::presets::SharedStore store;
  std::vector<quillframe_model::preset::FactoryPreset> factory;
};

struct PresetSession {
  // The category of the last sound drawn by the Random command.
  std::optional<std::uint64_t> last_random_category;
  // None after Init and at start.
  std::optional<std::string> name;
  // The message the preset field shows until it expires.
  std::optional<std::string> status;
  // Changed since it was loaded or saved.
  bool modified = false;
  std::optional<std::string> comment;
  // The category the product's randomiser gave the current random sound.
  std::optional<std::string> random_category;
  // None when unknown.
  std::optional<Place> place;
  // The user store and the factory list, both installed by `EditorState::set_presets`.
  std::optional<::quillframe::presets::SharedStore> store;
  std::vector<quillframe_model::preset::FactoryPreset> factory;
  // The host's import and export dialogs and its text prompt, installed by the window.
  std::shared_ptr<::quillframe::presets::PresetIo> preset_io;
  std::shared_ptr<::quillframe::prompt::TextPrompt> text_prompt;
  // The running product, against which imports are tested.
  std::optional<quillframe_model::preset::AppVersion> app;
  // The product's random sound builder; none: generic random values.
  Randomiser randomiser;
  SeedCategory seed_category;
  // What the Random command draws seeds from; mixed with the clock on the first view tick.
  std::uint64_t random_state = 0;
  // Set while a preset's values are being applied: what is sent then is the preset, not
  // a change to it.
  bool loading = false;
};

}  // namespace quillframe::editor::presets
