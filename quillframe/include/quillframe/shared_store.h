#pragma once
// The shared handle through which the editor's browser and preset commands reach the one
// user store of a plug-in instance.
//
// Copies of a SharedStore reach the same store. Each operation is forwarded unchanged
// (the generation adds a count of the changing operations made through any copy);
// for its length the store is marked as read (tree, lister, folders, presets_in, read,
// problem, exists) or changed (every other operation) through the shared handle's marks. Several reads may overlap;
// a write overlapping anything is a programming fault (a store operation that calls back
// into its own handle) and throws the in-use error, a std::logic_error. Main thread only.

#include <cstdint>
#include <memory>

#include "quillframe-core/shared.h"
#include "quillframe/presets.h"

namespace quillframe::presets {

class SharedStore final : public PresetStore {
 public:
  explicit SharedStore(std::unique_ptr<PresetStore> store);

  std::vector<Folder> tree() const override;
  std::unique_ptr<PresetLister> lister() const override;
  std::vector<std::string> folders() const override;
  std::vector<std::string> presets_in(const std::optional<std::string>& folder) const override;
  std::optional<std::string> read(const PresetPath& path) const override;
  Result<void> write(const PresetPath& path, std::string_view text) override;
  Result<void> remove(const PresetPath& path) override;
  Result<void> add_folder(std::string_view name) override;
  Result<void> rename_folder(std::string_view old_name, std::string_view new_name) override;
  Result<void> remove_folder(std::string_view name) override;
  std::optional<std::string> problem() const override;
  std::optional<std::uint64_t> generation() const override;
  bool exists(const PresetPath& path) const override;
  std::optional<PresetPath> find(const PresetPath& path) const override;
  Result<void> rename(const PresetPath& path, std::string_view new_name) override;
  Result<void> move_to(const PresetPath& path, std::optional<std::string_view> target) override;
  Result<std::string> create_folder() override;
  Result<void> write_new(const PresetPath& path, std::string_view text) override;
  std::shared_ptr<NewPresetsWrite> write_new_apart(std::vector<NewPresetText> presets) override;

 private:
  // The store marked as changed, counted.
  auto changing() {
    ++*changes_;
    return store_.change();
  }

  quillframe_core::shared::Shared<PresetStore> store_;
  std::shared_ptr<std::uint64_t> changes_ = std::make_shared<std::uint64_t>(0);
};

}  // namespace quillframe::presets
