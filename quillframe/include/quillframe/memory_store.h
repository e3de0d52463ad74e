#pragma once
// User presets kept in memory for the life of a plug-in instance: the store used when
// there is no preset folder on disk. Main thread only; every operation may allocate.

#include <map>
#include <optional>
#include <string>

#include "quillframe/presets.h"

namespace quillframe::presets {

// Folders and names are compared exactly (bytewise): folders that differ only in case
// may exist side by side. The root always exists.
class MemoryStore final : public PresetStore {
 public:
  // A store holding only the empty root.
  MemoryStore();

  std::vector<Folder> tree() const override;
  std::vector<std::string> folders() const override;
  std::vector<std::string> presets_in(const std::optional<std::string>& folder) const override;
  // Exactly that folder and name, untrimmed.
  std::optional<std::string> read(const PresetPath& path) const override;
  // Under the trimmed path, creating the folder when missing.
  Result<void> write(const PresetPath& path, std::string_view text) override;
  Result<void> remove(const PresetPath& path) override;
  Result<void> add_folder(std::string_view name) override;
  Result<void> rename_folder(std::string_view old_name, std::string_view new_name) override;
  Result<void> remove_folder(std::string_view name) override;
  // Counts the changing calls.
  std::optional<std::uint64_t> generation() const override { return changes_; }

 private:
  std::uint64_t changes_ = 0;
  // The root is the empty key; std::optional and std::string both order it first and
  // compare bytewise.
  std::map<std::optional<std::string>, std::map<std::string, std::string, std::less<>>> folders_;
};

}  // namespace quillframe::presets
