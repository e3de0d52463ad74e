/*
 * Keeps presets in memory as a map from an optional folder name to that folder's presets, where an
 * empty optional is the root. Listings are sorted copies, so callers never hold references into
 * the map. Changes check their names first and report failure through Result, leaving the folders
 * as they were.
 */
#include "quillframe/memory_store.h"

#include "quillframe/text_file.h"

#include <algorithm>

namespace quillframe::presets {

using quillframe_core::fail;

// The root must exist from the start, because tree() takes the first entry as the root without
// checking.
MemoryStore::MemoryStore() { folders_.try_emplace(std::nullopt); }

std::vector<Folder> MemoryStore::tree() const {
  std::vector<Folder> out;
  out.reserve(folders_.size());
  // The map already holds the root first; named folders still need name order.
  for (const auto& [name, presets] : folders_) {
    Folder folder{name, {}};
    folder.presets.reserve(presets.size());
    for (const auto& entry : presets) folder.presets.push_back(entry.first);
    sort_names(folder.presets);
    out.push_back(std::move(folder));
  }
  std::vector<std::string> names;
  // Skips the root, whose name is empty and must not be dereferenced.
  for (auto it = out.begin() + 1; it != out.end(); ++it) names.push_back(*it->name);
  sort_names(names);
  std::vector<Folder> sorted;
  sorted.reserve(out.size());
  sorted.push_back(std::move(out.front()));
  for (const auto& name : names) {
    auto it = std::find_if(out.begin() + 1, out.end(),
                           [&](const Folder& f) { return f.name && *f.name == name; });
    sorted.push_back(std::move(*it));
  }
  return sorted;
}

std::vector<std::string> MemoryStore::folders() const {
  std::vector<std::string> names;
  for (const auto& entry : folders_) {
    if (entry.first) names.push_back(*entry.first);
  }
  sort_names(names);
  return names;
}

std::vector<std::string> MemoryStore::presets_in(const std::optional<std::string>& folder) const {
  std::vector<std::string> names;
  const auto found = folders_.find(folder);
  // An unknown folder gives the same empty list as a folder without presets.
  if (found == folders_.end()) return names;
  names.reserve(found->second.size());
  for (const auto& entry : found->second) names.push_back(entry.first);
  sort_names(names);
  return names;
}

std::optional<std::string> MemoryStore::read(const PresetPath& path) const {
  auto folder = folders_.find(path.folder);
  if (folder == folders_.end()) return std::nullopt;
  auto preset = folder->second.find(path.name);
  if (preset == folder->second.end()) return std::nullopt;
  return preset->second;
}

Result<void> MemoryStore::write(const PresetPath& path, std::string_view text) {
  // Counted before any check, so a refused write moves the counter too, as in the other changing
  // methods.
  ++changes_;
  auto valid = valid_path(path);
  if (!valid) return fail(valid.error());
  if (auto storable = storable_text(text); !storable) return storable;
  // Creates the folder if it is missing and replaces a preset that already has this name.
  folders_[valid->folder].insert_or_assign(std::move(valid->name), std::string(text));
  return {};
}

Result<void> MemoryStore::remove(const PresetPath& path) {
  ++changes_;
  auto folder = folders_.find(path.folder);
  if (folder == folders_.end() || folder->second.erase(path.name) == 0) {
    return fail(no_preset_message(path));
  }
  return {};
}

Result<void> MemoryStore::add_folder(std::string_view name) {
  ++changes_;
  auto valid = valid_folder_name(name);
  if (!valid) return fail(valid.error());
  // try_emplace leaves an existing folder and its presets untouched, so the failed insert doubles
  // as the duplicate check.
  if (!folders_.try_emplace(*valid).second) return fail(folder_exists_message(*valid));
  return {};
}

Result<void> MemoryStore::rename_folder(std::string_view old_name, std::string_view new_name) {
  ++changes_;
  auto valid = valid_folder_name(new_name);
  if (!valid) return fail(valid.error());
  auto folder = folders_.find(std::string(old_name));
  if (folder == folders_.end()) return fail(no_folder_message(old_name));
  // Must come before the duplicate check, or renaming a folder to its own name would fail because
  // the folder itself holds that name.
  if (old_name == *valid) return {};
  if (folders_.contains(*valid)) return fail(folder_exists_message(*valid));
  // Moving the map node changes the key without copying the presets.
  auto node = folders_.extract(folder);
  node.key() = std::move(*valid);
  folders_.insert(std::move(node));
  return {};
}

Result<void> MemoryStore::remove_folder(std::string_view name) {
  ++changes_;
  // The key is always a real string, so the root cannot be removed here, not even by an empty
  // name. A folder goes together with its presets.
  if (folders_.erase(std::string(name)) == 0) return fail(no_folder_message(name));
  return {};
}

}  // namespace quillframe::presets
