/*
 * Puts one PresetStore behind shared access and forwards each call to it. Calls that look go
 * through store_.read(), calls that alter go through changing(), and the object either returns
 * lives until the forwarded call has finished. The count in changes_ is added to the store's own
 * generation, so the reported number reflects both.
 */
#include "quillframe/shared_store.h"

#include <stdexcept>

namespace quillframe::presets {

SharedStore::SharedStore(std::unique_ptr<PresetStore> store)
    : store_(std::move(store), "preset store") {}

std::vector<Folder> SharedStore::tree() const {
  return store_.read()->tree();
}

std::unique_ptr<PresetLister> SharedStore::lister() const {
  // The lister is used after this read access has ended. PresetStore's default one holds its own
  // copy of the tree and so needs no further access.
  return store_.read()->lister();
}

std::vector<std::string> SharedStore::folders() const {
  return store_.read()->folders();
}

std::vector<std::string> SharedStore::presets_in(const std::optional<std::string>& folder) const {
  return store_.read()->presets_in(folder);
}

std::optional<std::string> SharedStore::read(const PresetPath& path) const {
  return store_.read()->read(path);
}

Result<void> SharedStore::write(const PresetPath& path, std::string_view text) {
  return changing()->write(path, text);
}

Result<void> SharedStore::remove(const PresetPath& path) {
  return changing()->remove(path);
}

Result<void> SharedStore::add_folder(std::string_view name) {
  return changing()->add_folder(name);
}

Result<void> SharedStore::rename_folder(std::string_view old_name, std::string_view new_name) {
  return changing()->rename_folder(old_name, new_name);
}

Result<void> SharedStore::remove_folder(std::string_view name) {
  return changing()->remove_folder(name);
}

std::optional<std::string> SharedStore::problem() const {
  return store_.read()->problem();
}

std::optional<std::uint64_t> SharedStore::generation() const {
  // The number is copied out, so the read access ends before changes_ is looked at.
  const auto own = store_.read()->generation();
  // A store that keeps no generation stays without one; the count of changes alone isn't offered
  // in its place.
  if (!own) return std::nullopt;
  // A store at 5 with a count of 2 reports 7.
  return *own + *changes_;
}

bool SharedStore::exists(const PresetPath& path) const {
  return store_.read()->exists(path);
}

std::optional<PresetPath> SharedStore::find(const PresetPath& path) const {
  return store_.read()->find(path);
}

Result<void> SharedStore::rename(const PresetPath& path, std::string_view new_name) {
  return changing()->rename(path, new_name);
}

Result<void> SharedStore::move_to(const PresetPath& path, std::optional<std::string_view> target) {
  return changing()->move_to(path, target);
}

Result<std::string> SharedStore::create_folder() {
  return changing()->create_folder();
}

Result<void> SharedStore::write_new(const PresetPath& path, std::string_view text) {
  // Forwarded as one call, so the check for an existing preset and the write happen within the
  // same changing() access.
  return changing()->write_new(path, text);
}

std::shared_ptr<NewPresetsWrite> SharedStore::write_new_apart(std::vector<NewPresetText> presets) {
  return changing()->write_new_apart(std::move(presets));
}

}  // namespace quillframe::presets
