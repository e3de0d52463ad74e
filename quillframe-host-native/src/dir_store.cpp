#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <system_error>

#include "directory_entries.h"
#include "dir_store_writer.h"
#include "folder_times.h"
#include "preset_files.h"
#include "quillframe-host-native/presets.h"
#include "quillframe-host-native/rename.h"
#include "quillframe/file_descriptor.h"
#include "quillframe/text_file.h"

namespace quillframe_host_native::presets {

namespace fs = std::filesystem;
using quillframe::presets::display_path;
using quillframe::presets::NewPresetText;
using quillframe::presets::NewPresetsWrite;
using quillframe::presets::folder_exists_message;
using quillframe::presets::is_utf8;
using quillframe::presets::no_folder_message;
using quillframe::presets::no_preset_message;
using quillframe::presets::preset_exists_message;
using quillframe::presets::checked_folder_name;
using quillframe::presets::checked_name;
using quillframe::presets::normal_form;
using quillframe::presets::valid_folder_name;
using quillframe::presets::valid_name;
using quillframe::presets::valid_path;
using quillframe_core::fail;
using quillframe::files::FileDescriptor;
using quillframe_host_native::files::Disk;
using namespace preset_files;

namespace {

bool regular_file_at(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Two names of one directory entry, as on a file system that ignores letter case.
bool same_entry(const fs::path& a, const fs::path& b) {
  struct stat first {}, second {};
  return ::lstat(a.c_str(), &first) == 0 && ::lstat(b.c_str(), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

bool differ_in_case_only(std::string_view a, std::string_view b) {
  const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [&](char x, char y) { return lower(x) == lower(y); });
}

// A name the rules keep unchanged: one the store can list and address again.
bool listable_folder(const std::string& name) {
  if (!is_utf8(name)) return false;
  auto valid = checked_folder_name(name);
  return valid && *valid == name;
}

// A preset name the rules keep unchanged: one the store can list and address again.
bool listable_preset(const std::string& stem) {
  if (!is_utf8(stem) || stem.starts_with('.')) return false;
  auto valid = checked_name(stem);
  return valid && *valid == stem;
}

// The preset an entry of a folder holds; none for any other entry.
std::optional<std::string> preset_at(const DirectoryEntries& dir, const DirectoryEntries::Entry& entry) {
  const std::string suffix = "." + std::string(EXTENSION);
  if (!entry.name.ends_with(suffix)) return std::nullopt;
  std::string stem(entry.name.substr(0, entry.name.size() - suffix.size()));
  if (!listable_preset(stem) || !dir.regular_file(entry)) return std::nullopt;
  return stem;
}

// The folder an entry of the preset folder is; none for any other entry.
std::optional<std::string> folder_at(const DirectoryEntries& dir, const DirectoryEntries::Entry& entry) {
  if (!dir.directory(entry)) return std::nullopt;
  std::string name(entry.name);
  if (!listable_folder(name)) return std::nullopt;
  return name;
}

std::vector<std::string> preset_names(const fs::path& dir, bool folder, Disk& disk) {
  std::vector<std::string> names;
  DirectoryEntries entries(dir, folder, disk);
  while (const auto entry = entries.next()) {
    if (auto name = preset_at(entries, *entry)) names.push_back(std::move(*name));
  }
  quillframe::presets::sort_names(names);
  return names;
}

// The store's listing one directory entry at a time: the preset folder's entries, noting
// its presets and folders, so that every folder is met before any preset; then the
// preset folder's presets, then each folder's, its entries read as they come.
class DirLister final : public quillframe::presets::PresetLister {
 public:
  DirLister(fs::path root, Disk& disk, std::shared_ptr<FolderTimes> times)
      : root_(std::move(root)), disk_(&disk), times_(std::move(times)), root_time_(modified(root_)) {}

  Met next() override {
    switch (stage_) {
      case Stage::start:
        stage_ = Stage::root_entries;
        entries_.emplace(root_, false, *disk_);
        return Met::folder;
      case Stage::root_entries:
        if (const auto entry = entries_->next()) {
          if (auto preset = preset_at(*entries_, *entry)) {
            root_presets_.push_back(std::move(*preset));
          } else if (auto folder = folder_at(*entries_, *entry)) {
            folders_.push_back(std::move(*folder));
          }
          return Met::other;
        }
        entries_.reset();
        quillframe::presets::sort_names(folders_);
        times_->track(root_, root_time_, folders_);
        stage_ = Stage::folders;
        [[fallthrough]];
      case Stage::folders:
        if (next_folder_ < folders_.size()) {
          folder_ = folders_[next_folder_++];
          return Met::folder;
        }
        folder_.reset();
        stage_ = Stage::root_presets;
        [[fallthrough]];
      case Stage::root_presets:
        if (next_preset_ < root_presets_.size()) {
          name_ = std::move(root_presets_[next_preset_++]);
          return Met::preset;
        }
        root_presets_ = {};
        next_folder_ = 0;
        stage_ = Stage::folder_presets;
        [[fallthrough]];
      case Stage::folder_presets:
        return next_in_folders();
    }
    return Met::end;
  }
  const std::optional<std::string>& folder() const override { return folder_; }
  const std::string& name() const override { return name_; }

 private:
  enum class Stage { start, root_entries, folders, root_presets, folder_presets };

  Met next_in_folders() {
    for (;;) {
      if (entries_) {
        if (const auto entry = entries_->next()) {
          auto preset = preset_at(*entries_, *entry);
          if (!preset) return Met::other;
          name_ = std::move(*preset);
          return Met::preset;
        }
        entries_.reset();
      }
      if (next_folder_ == folders_.size()) return Met::end;
      folder_ = folders_[next_folder_++];
      entries_.emplace(root_ / fs::path(*folder_), true, *disk_);
    }
  }

  fs::path root_;
  Disk* disk_;
  std::shared_ptr<FolderTimes> times_;
  std::optional<std::int64_t> root_time_;  // when the reading began
  Stage stage_ = Stage::start;
  std::optional<DirectoryEntries> entries_;
  std::vector<std::string> root_presets_;
  std::size_t next_preset_ = 0;
  std::vector<std::string> folders_;
  std::size_t next_folder_ = 0;
  std::optional<std::string> folder_;
  std::string name_;
};

// A name in the open directory, other than `except`, whose entry is of the `kind` asked
// for, that equals `name` in plain form (`normal_form`: in NFC, without what does not
// show, any space a space) and that the rules keep (`listable`): the first in byte order of
// those there are; none when there is none. Lists the one directory; entries of another
// kind are passed over by the type the listing gives, their names unread.
std::optional<std::string> look_alike(int directory, std::string_view name, std::string_view suffix,
                                      std::string_view except, Disk& disk,
                                      bool (DirectoryEntries::*kind)(const DirectoryEntries::Entry&) const,
                                      bool (*listable)(const std::string&)) {
  const std::string wanted = normal_form(name);
  std::optional<std::string> found;
  DirectoryEntries entries(directory, disk);
  while (const auto entry = entries.next()) {
    if (!entry->name.ends_with(suffix)) continue;
    std::string stem(entry->name.substr(0, entry->name.size() - suffix.size()));
    if (stem == except || (found && stem >= *found) || !(entries.*kind)(*entry)) continue;
    if (normal_form(stem) == wanted && listable(stem)) found = std::move(stem);
  }
  return found;
}

// The listed preset of the open directory, other than `except`, whose name equals `name`
// in plain form.
std::optional<std::string> look_alike_preset(int directory, std::string_view name, std::string_view except,
                                             Disk& disk) {
  return look_alike(directory, name, "." + std::string(EXTENSION), except, disk, &DirectoryEntries::regular_file,
                    listable_preset);
}

// The listed folder of the open preset folder, other than `except`, whose name equals
// `name` in plain form.
std::optional<std::string> look_alike_folder(int directory, std::string_view name, std::string_view except,
                                             Disk& disk) {
  return look_alike(directory, name, "", except, disk, &DirectoryEntries::directory, listable_folder);
}

// The preset `name` as the open directory holds it: `name` itself when anything is at its
// file name, else a listed preset whose name equals it in plain form; none when neither is
// there.
std::optional<std::string> held_preset(int directory, std::string_view name, Disk& disk) {
  struct stat info {};
  if (::fstatat(directory, preset_file_name(name).c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
    return std::string(name);
  }
  return look_alike_preset(directory, name, {}, disk);
}

// The folder `name` as the preset folder `root` holds it: `name` itself when anything is at
// its name, else a listed folder whose name equals it in plain form; none when neither is
// there.
std::optional<std::string> held_folder(const fs::path& root, std::string_view name, Disk& disk) {
  if (entry_exists(root / fs::path(name))) return std::string(name);
  const FileDescriptor opened = open_directory(root, false);
  if (opened.get() < 0) return std::nullopt;
  return look_alike_folder(opened.get(), name, {}, disk);
}

}  // namespace

DirStore::DirStore(fs::path root, Disk& disk)
    : root_(std::move(root)), disk_(&disk), times_(std::make_shared<FolderTimes>()) {}

std::optional<DirStore> DirStore::default_for(std::string_view vendor, std::string_view product, Disk& disk) {
  const char* home = std::getenv("HOME");
  // An empty or relative HOME would put presets wherever the host happens to run.
  if (home == nullptr || home[0] != '/') return std::nullopt;
  return DirStore(fs::path(home) / "Library" / "Audio" / "Presets" / fs::path(vendor) / fs::path(product), disk);
}

Result<fs::path> DirStore::canonical_root() const {
  std::error_code error;
  fs::create_directories(root_, error);
  if (error) return path_error(root_, error);
  fs::path canonical = fs::canonical(root_, error);
  if (error) return path_error(root_, error);
  return canonical;
}

Result<void> DirStore::ensure_within(const fs::path& path) const {
  auto root = canonical_root();
  if (!root) return fail(root.error());
  std::error_code error;
  const fs::path canonical = fs::canonical(path, error);
  if (error) return path_error(path, error);
  const auto mismatch = std::mismatch(root->begin(), root->end(), canonical.begin(), canonical.end());
  if (mismatch.first != root->end()) {
    return fail(display_path(path) + " is outside the preset folder " + display_path(*root));
  }
  return {};
}

Result<fs::path> DirStore::existing_folder(std::string_view name) const {
  // An empty name, "." or ".." would reach the preset folder itself or its parent.
  auto valid = checked_folder_name(name);
  if (!valid) return fail(valid.error());
  if (*valid != name) return fail(no_folder_message(name));
  const fs::path dir = root_ / fs::path(name);
  struct stat info {};
  if (::lstat(dir.c_str(), &info) != 0) return fail(no_folder_message(name));
  if (!S_ISDIR(info.st_mode)) return fail("\"" + std::string(name) + "\" is not a folder");
  if (auto within = ensure_within(dir); !within) return fail(within.error());
  return dir;
}

fs::path DirStore::directory(const PresetPath& path) const {
  return path.folder ? root_ / fs::path(*path.folder) : root_;
}

fs::path DirStore::file(const PresetPath& path) const {
  return directory(path) / fs::path(preset_file_name(path.name));
}

std::vector<Folder> DirStore::tree() const {
  std::vector<Folder> folders;
  folders.push_back({std::nullopt, preset_names(root_, false, *disk_)});
  for (auto& name : this->folders()) {
    std::vector<std::string> presets = preset_names(root_ / fs::path(name), true, *disk_);
    folders.push_back({std::move(name), std::move(presets)});
  }
  return folders;
}

std::vector<std::string> DirStore::folders() const {
  std::vector<std::string> names;
  DirectoryEntries entries(root_, false, *disk_);
  while (const auto entry = entries.next()) {
    if (auto name = folder_at(entries, *entry)) names.push_back(std::move(*name));
  }
  quillframe::presets::sort_names(names);
  return names;
}

std::vector<std::string> DirStore::presets_in(const std::optional<std::string>& folder) const {
  if (!folder) return preset_names(root_, false, *disk_);
  // Only a folder `tree` lists: a real directory (no link) under a name the rules keep.
  if (!listable_folder(*folder)) return {};
  const fs::path dir = root_ / fs::path(*folder);
  struct stat info {};
  if (::lstat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return {};
  return preset_names(dir, true, *disk_);
}

std::unique_ptr<quillframe::presets::PresetLister> DirStore::lister() const {
  return std::make_unique<DirLister>(root_, *disk_, times_);
}

std::optional<std::string> DirStore::read(const PresetPath& path) const {
  auto valid = valid_path(path);
  if (!valid) return std::nullopt;
  if (auto text = read_at(*valid)) return text;
  // A preset held under a name equal in plain form is the same preset.
  const auto held = find(*valid);
  if (!held || *held == *valid) return std::nullopt;
  return read_at(*held);
}

std::optional<std::string> DirStore::read_at(const PresetPath& valid) const {
  const FileDescriptor dir = open_directory(directory(valid), valid.folder.has_value());
  if (dir.get() < 0) return std::nullopt;
  auto text = quillframe::presets::read_text_file_at(dir.get(), preset_file_name(valid.name), file(valid),
                                                     quillframe::presets::MAX_TEXT_FILE);
  if (!text) return std::nullopt;
  return std::move(*text);
}

Result<void> DirStore::write(const PresetPath& path, std::string_view text) {
  return store_file(path, text, true);
}

Result<void> DirStore::write_new(const PresetPath& path, std::string_view text) {
  return store_file(path, text, false);
}

Result<void> DirStore::store_file(const PresetPath& path, std::string_view text, bool may_replace) {
  auto valid = valid_path(path);
  if (!valid) return fail(valid.error());
  if (auto storable = quillframe::presets::storable_text(text); !storable) return storable;
  if (auto root = canonical_root(); !root) return fail(root.error());
  if (!valid->folder) return store_in(root_, *valid, text, may_replace);
  // A folder held under a name equal in plain form is the same folder.
  if (auto held = held_folder(root_, *valid->folder, *disk_)) {
    const PresetPath at(std::move(*held), valid->name);
    return store_in(directory(at), at, text, may_replace);
  }
  // The folder takes the form every new name takes, and the preset goes into it.
  const PresetPath at(*valid_folder_name(*valid->folder), valid->name);
  const fs::path dir = directory(at);
  if (auto added = add_folder(*valid->folder); !added) {
    // Another writer made the folder meanwhile: it is theirs, and the write goes in.
    if (!entry_exists(dir)) return added;
    return store_in(dir, at, text, may_replace);
  }
  auto written = store_in(dir, at, text, may_replace);
  // A failed save leaves no empty folder of its own behind; one that another writer
  // filled meanwhile stays.
  if (!written) ::rmdir(dir.c_str());
  return written;
}

Result<FileDescriptor> DirStore::open_for_writing(const fs::path& dir, const PresetPath& valid) const {
  if (auto within = ensure_within(dir); !within) return fail(within.error());
  FileDescriptor opened = open_directory(dir, valid.folder.has_value());
  if (opened.get() < 0) {
    // A link at the folder's name, even one back into the preset folder.
    if (errno == ELOOP || errno == ENOTDIR) return fail("\"" + *valid.folder + "\" is not a folder");
    return path_error(dir, errno);
  }
  return opened;
}

Result<void> DirStore::store_in(const fs::path& dir, const PresetPath& valid, std::string_view text,
                                bool may_replace) {
  auto directory_open = open_for_writing(dir, valid);
  if (!directory_open) return fail(directory_open.error());
  const FileDescriptor& opened = *directory_open;
  // A preset held under a name equal in plain form is the same preset: a save replaces it under
  // the name it has, so no look-alike twin is left beside it and nothing that refers to
  // its file by name loses it; a new preset can't take its name.
  const std::optional<std::string> held = held_preset(opened.get(), valid.name, *disk_);
  if (held && *held != valid.name && !may_replace) return fail(preset_exists_message(valid));
  const std::string name = held.value_or(valid.name);
  clear_stale_temporaries_of(opened.get(), dir, name);
  // A save over a preset replaces it; a new one takes the name only while it is free, so
  // that a rename or move onto the name meanwhile is never lost under it.
  const bool replace = may_replace && held.has_value();
  const auto [error, where] = write_and_replace(*disk_, opened.get(), dir, name, text, replace);
  if (error == EEXIST && !replace) return fail(preset_exists_message(valid));
  if (error != 0) return path_error(where, error);
  return {};
}

Result<void> DirStore::flush_directory(const fs::path& dir) {
  const FileDescriptor opened = open_directory(dir, dir != root_);
  if (opened.get() < 0 || disk_->flush(opened.get()) != 0) return path_error(dir, errno);
  return {};
}

std::shared_ptr<NewPresetsWrite> DirStore::write_new_apart(std::vector<NewPresetText> presets) {
  auto group = std::make_shared<NewPresetsWrite>(std::move(presets));
  if (!writer_) writer_ = std::make_shared<Writer>(root_, *disk_);
  writer_->add(group);
  return group;
}

void DirStore::clear_stale_temporaries_of(int opened, const fs::path& dir, std::string_view name) {
  // Listing a folder of thousands of presets on every write would make an import of many
  // quadratic; temporaries only turn stale after an hour, so a listing a minute old will do.
  const auto now = std::chrono::steady_clock::now();
  Leftovers& seen = leftovers_[dir.native()];
  if (!seen.listed || now - *seen.listed > RELIST_AFTER) {
    seen.listed = now;
    seen.names.clear();
    for (std::string& entry : entry_names(opened)) {
      if (is_any_temporary(entry)) seen.names.push_back(std::move(entry));
    }
  }
  const time_t wall = wall_seconds();
  std::erase_if(seen.names, [&](const std::string& entry) {
    return is_temporary_of(entry, name) && clear_if_stale(opened, entry, wall);
  });
}

Result<void> DirStore::remove(const PresetPath& path) {
  auto valid = valid_path(path);
  if (!valid) return fail(valid.error());
  const fs::path target = file(*valid);
  if (!regular_file_at(target)) return fail(no_preset_message(*valid));
  if (auto within = ensure_within(directory(*valid)); !within) return within;
  // As for read: a folder link, even one back into the preset folder, holds no presets.
  const FileDescriptor dir = open_directory(directory(*valid), valid->folder.has_value());
  if (dir.get() < 0) return fail(no_preset_message(*valid));
  if (::unlinkat(dir.get(), preset_file_name(valid->name).c_str(), 0) != 0) return path_error(target, errno);
  return {};
}

Result<void> DirStore::add_folder(std::string_view name) {
  auto valid = valid_folder_name(name);
  if (!valid) return fail(valid.error());
  if (auto root = canonical_root(); !root) return fail(root.error());
  const fs::path dir = root_ / fs::path(*valid);
  // A folder whose name equals the new one in plain form is the same folder.
  if (held_folder(root_, *valid, *disk_)) return fail(folder_exists_message(*valid));
  if (::mkdir(dir.c_str(), 0777) != 0) {
    // Made by another writer since the look above.
    if (errno == EEXIST) return fail(folder_exists_message(*valid));
    return path_error(dir, errno);
  }
  times_->made(root_, *valid);
  return {};
}

Result<void> DirStore::rename_folder(std::string_view old_name, std::string_view new_name) {
  auto valid = valid_folder_name(new_name);
  if (!valid) return fail(valid.error());
  auto old_dir = existing_folder(old_name);
  if (!old_dir) return fail(old_dir.error());
  if (old_name == *valid) return {};
  const fs::path new_dir = root_ / fs::path(*valid);
  // On a file system that ignores case the new name finds the old folder itself; on any
  // other it is a second folder, which the rename would replace.
  if (entry_exists(new_dir) &&
      !(differ_in_case_only(old_name, *valid) && same_entry(*old_dir, new_dir))) {
    return fail(folder_exists_message(*valid));
  }
  // Nor another folder whose name equals the new one in plain form; the folder itself may
  // take its name's plain form.
  if (const FileDescriptor root = open_directory(root_, false);
      root.get() >= 0 && look_alike_folder(root.get(), *valid, old_name, *disk_)) {
    return fail(folder_exists_message(*valid));
  }
  if (::rename(old_dir->c_str(), new_dir.c_str()) != 0) return path_error(*old_dir, errno);
  times_->made(root_, *valid);
  return {};
}

Result<void> DirStore::remove_folder(std::string_view name) {
  auto dir = existing_folder(name);
  if (!dir) return fail(dir.error());
  const FileDescriptor opened = open_directory(*dir, true);
  if (opened.get() < 0) return path_error(*dir, errno);
  // Only what the user was shown goes: the listed presets and temporaries left behind.
  for (const std::string& preset : preset_names(*dir, true, *disk_)) {
    if (::unlinkat(opened.get(), preset_file_name(preset).c_str(), 0) != 0 && errno != ENOENT) {
      return path_error(*dir / preset_file_name(preset), errno);
    }
  }
  clear_stale_temporaries(opened.get());
  if (::rmdir(dir->c_str()) != 0) {
    if (errno == ENOTEMPTY || errno == EEXIST) {
      return fail("\"" + dir->filename().native() + "\" still holds other files; they were kept");
    }
    return path_error(*dir, errno);
  }
  return {};
}

bool DirStore::exists(const PresetPath& path) const { return find(path).has_value(); }

std::optional<PresetPath> DirStore::find(const PresetPath& path) const {
  auto valid = valid_path(path);
  if (!valid) return std::nullopt;
  std::optional<std::string> folder;
  if (valid->folder) {
    folder = held_folder(root_, *valid->folder, *disk_);
    if (!folder) return std::nullopt;
  }
  PresetPath at(std::move(folder), std::move(valid->name));
  const FileDescriptor dir = open_directory(directory(at), at.folder.has_value());
  if (dir.get() < 0) return std::nullopt;
  auto name = held_preset(dir.get(), at.name, *disk_);
  if (!name) return std::nullopt;
  at.name = std::move(*name);
  return at;
}

Result<void> DirStore::rename(const PresetPath& path, std::string_view new_name) {
  auto from = valid_path(path);
  if (!from) return fail(from.error());
  // The new name is stored in the form every new name takes.
  auto to = valid_name(new_name);
  if (!to) return fail(to.error());
  return move_file(*from, PresetPath(from->folder, std::move(*to)));
}

Result<void> DirStore::move_to(const PresetPath& path, std::optional<std::string_view> target) {
  auto from = valid_path(path);
  if (!from) return fail(from.error());
  std::optional<std::string> folder;
  if (target) folder.emplace(*target);
  auto to = valid_path(PresetPath(std::move(folder), from->name));
  if (!to) return fail(to.error());
  return move_file(*from, *to);
}

Result<void> DirStore::move_file(const PresetPath& from, const PresetPath& to) {
  if (from == to) return {};
  const fs::path source = file(from);
  const fs::path target = file(to);
  if (!regular_file_at(source)) return fail(no_preset_message(from));
  // Only on a file system that ignores case may the target be the source itself.
  const bool itself = from.folder == to.folder && differ_in_case_only(from.name, to.name) &&
                      same_entry(source, target);
  if (entry_exists(target) && !itself) {
    return fail(preset_exists_message(to));
  }
  if (to.folder) {
    if (auto folder = existing_folder(*to.folder); !folder) return fail(folder.error());
  }
  if (auto within = ensure_within(directory(from)); !within) return within;
  if (auto within = ensure_within(directory(to)); !within) return within;
  const FileDescriptor from_dir = open_directory(directory(from), from.folder.has_value());
  if (from_dir.get() < 0) return fail(no_preset_message(from));
  const FileDescriptor to_dir = open_directory(directory(to), to.folder.has_value());
  if (to_dir.get() < 0) return path_error(directory(to), errno);
  // Nor may it take the place of another preset whose name equals the new one in plain
  // form; the preset itself may take its name's plain form.
  if (!itself && look_alike_preset(to_dir.get(), to.name, from.folder == to.folder ? from.name : std::string_view{},
                                       *disk_)) {
    return fail(preset_exists_message(to));
  }
  const std::string from_name = preset_file_name(from.name);
  const std::string to_name = preset_file_name(to.name);
  // Another host may save or move a preset onto the name after the look above.
  const int error =
      itself ? (::renameat(from_dir.get(), from_name.c_str(), to_dir.get(), to_name.c_str()) == 0 ? 0 : errno)
             : quillframe_host_native::files::rename_without_replacing(from_dir.get(), from_name.c_str(),
                                                                       to_dir.get(), to_name.c_str());
  if (error == EEXIST) return fail(preset_exists_message(to));
  if (error != 0) return path_error(source, error);
  return {};
}

std::optional<std::uint64_t> DirStore::generation() const { return times_->generation(root_); }

}  // namespace quillframe_host_native::presets
