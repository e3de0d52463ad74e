#include <charconv>
#include <set>

#include "quillframe/preset_io.h"
#include "quillframe/presets.h"
#include "unicode.h"

namespace quillframe::presets {

using quillframe_core::fail;

namespace {

constexpr std::string_view NEW_FOLDER = "New Folder";

// How far create_folder keeps numbering past names the listing shows as taken, when the
// store refuses names it doesn't list (a file on disk of that name, say).
constexpr std::size_t MAX_HIDDEN_TAKEN = 10000;

std::string new_folder_name(std::size_t number) {
  std::string name(NEW_FOLDER);
  if (number < 2) return name;
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
  name += ' ';
  name.append(digits, end);
  return name;
}

// A listing taken whole, handed out an entry at a time: every folder, then their presets.
class TreeLister final : public PresetLister {
 public:
  explicit TreeLister(std::vector<Folder> folders) : folders_(std::move(folders)) {}

  Met next() override {
    if (met_folders_ < folders_.size()) {
      folder_ = folders_[met_folders_++].name;
      return Met::folder;
    }
    while (next_folder_ < folders_.size()) {
      Folder& folder = folders_[next_folder_];
      if (next_preset_ < folder.presets.size()) {
        if (next_preset_ == 0) folder_ = folder.name;
        name_ = std::move(folder.presets[next_preset_++]);
        return Met::preset;
      }
      ++next_folder_;
      next_preset_ = 0;
    }
    return Met::end;
  }
  const std::optional<std::string>& folder() const override { return folder_; }
  const std::string& name() const override { return name_; }

 private:
  std::vector<Folder> folders_;
  std::size_t met_folders_ = 0;
  std::size_t next_folder_ = 0;
  std::size_t next_preset_ = 0;
  std::optional<std::string> folder_;
  std::string name_;
};

}  // namespace

std::unique_ptr<PresetLister> PresetStore::lister() const { return std::make_unique<TreeLister>(tree()); }

std::vector<std::string> PresetStore::folders() const {
  std::vector<std::string> names;
  for (auto& folder : tree()) {
    if (folder.name) names.push_back(std::move(*folder.name));
  }
  return names;
}

std::vector<std::string> PresetStore::presets_in(const std::optional<std::string>& folder) const {
  for (auto& listed : tree()) {
    if (listed.name == folder) return std::move(listed.presets);
  }
  return {};
}

Result<void> relocate(PresetStore& store, const PresetPath& from, const PresetPath& to) {
  if (from == to) return {};
  if (store.read(to)) return fail(preset_exists_message(to));
  auto text = store.read(from);
  if (!text) return fail(no_preset_message(from));
  if (auto written = store.write(to, *text); !written) return written;
  return store.remove(from);
}

std::optional<std::string> PresetStore::problem() const { return std::nullopt; }

std::optional<std::uint64_t> PresetStore::generation() const { return std::nullopt; }

bool PresetStore::exists(const PresetPath& path) const { return read(path).has_value(); }

std::optional<PresetPath> PresetStore::find(const PresetPath& path) const {
  if (!exists(path)) return std::nullopt;
  return path;
}

Result<void> PresetStore::rename(const PresetPath& path, std::string_view new_name) {
  auto name = valid_name(new_name);
  if (!name) return fail(name.error());
  return relocate(*this, path, PresetPath(path.folder, std::move(*name)));
}

Result<void> PresetStore::move_to(const PresetPath& path, std::optional<std::string_view> target) {
  std::optional<std::string> folder;
  if (target) {
    auto checked = valid_folder_name(*target);
    if (!checked) return fail(checked.error());
    folder = std::move(*checked);
  }
  return relocate(*this, path, PresetPath(std::move(folder), path.name));
}

Result<std::string> PresetStore::create_folder() {
  std::set<std::string, std::less<>> listed;
  for (const auto& folder : folders()) listed.insert(unicode::lower(folder));
  // Among the listed folders one of the first listed.size() + 1 names is always free;
  // a store may still refuse one it doesn't list, so numbering goes on past it.
  std::size_t refused = 0;
  for (std::size_t number = 1;; ++number) {
    std::string name = new_folder_name(number);
    if (listed.contains(unicode::lower(name))) continue;
    auto added = add_folder(name);
    if (added) return name;
    if (added.error() != folder_exists_message(name) || ++refused > MAX_HIDDEN_TAKEN) {
      return fail(added.error());
    }
  }
}

// "Name N"; a name too long to take the number is shortened, at the edge of a character and
// without white space before the number, so that the whole is still a preset name.
std::string numbered_name(std::string_view name, std::size_t n) {
  const std::string number = " " + std::to_string(n);
  if (name.size() + number.size() > MAX_PRESET_NAME_BYTES) {
    name = unicode::trim(unicode::head(name, MAX_PRESET_NAME_BYTES - number.size()));
  }
  return std::string(name) + number;
}

Result<void> PresetStore::write_new(const PresetPath& path, std::string_view text) {
  auto valid = valid_path(path);
  if (!valid) return fail(valid.error());
  if (exists(*valid)) return fail(preset_exists_message(*valid));
  return write(*valid, text);
}

std::shared_ptr<NewPresetsWrite> PresetStore::write_new_apart(std::vector<NewPresetText> presets) {
  auto group = std::make_shared<NewPresetsWrite>(std::move(presets));
  group->results.reserve(group->presets.size());
  for (const NewPresetText& preset : group->presets) group->results.push_back(write_new(preset.path, preset.text));
  group->finish();
  return group;
}

bool PresetIo::import_dropped(std::span<const std::uint32_t>) { return false; }

bool PresetIo::can_share() const { return false; }

quillframe_core::Result<void> PresetIo::share(std::string_view) {
  return fail("sharing isn't available here");
}

}  // namespace quillframe::presets
