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

#include "dir_store_writer.h"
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

// The preset an entry of a folder holds; none for any other entry.
std::optional<std::string> preset_at(const fs::directory_entry& entry) {
  const fs::path& path = entry.path();
  if (path.extension().native() != "." + std::string(EXTENSION)) return std::nullopt;
  std::string stem = path.stem().native();
  if (!is_utf8(stem) || stem.starts_with('.')) return std::nullopt;
  auto valid = checked_name(stem);
  if (!valid || *valid != stem) return std::nullopt;
  if (!regular_file_at(path)) return std::nullopt;
  return stem;
}

// The folder an entry of the preset folder is; none for any other entry.
std::optional<std::string> folder_at(const fs::directory_entry& entry) {
  std::error_code status_error;
  if (entry.symlink_status(status_error).type() != fs::file_type::directory) return std::nullopt;
  std::string name = entry.path().filename().native();
  if (!listable_folder(name)) return std::nullopt;
  return name;
}

std::vector<std::string> preset_names(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code error;
  for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
    if (auto name = preset_at(*it)) names.push_back(std::move(*name));
  }
  quillframe::presets::sort_names(names);
  return names;
}

// The store's listing one directory entry at a time: the preset folder's entries (its
// presets, and its folders noted), then each folder's in `tree` order.
class DirLister final : public quillframe::presets::PresetLister {
 public:
  explicit DirLister(fs::path root) : root_(std::move(root)) {}

  Met next() override {
    if (!started_) {
      started_ = true;
      open(root_);
      return Met::folder;
    }
    if (it_ != fs::directory_iterator()) {
      const fs::directory_entry entry = *it_;
      it_.increment(error_);
      if (error_) it_ = fs::directory_iterator();
      if (auto preset = preset_at(entry)) {
        name_ = std::move(*preset);
        return Met::preset;
      }
      if (!folder_) {
        if (auto folder = folder_at(entry)) folders_.push_back(std::move(*folder));
      }
      return Met::other;
    }
    if (!folder_ && !sorted_) {
      quillframe::presets::sort_names(folders_);
      sorted_ = true;
    }
    if (next_folder_ == folders_.size()) return Met::end;
    folder_ = folders_[next_folder_++];
    open(root_ / fs::path(*folder_));
    return Met::folder;
  }
  const std::optional<std::string>& folder() const override { return folder_; }
  const std::string& name() const override { return name_; }

 private:
  void open(const fs::path& dir) {
    error_.clear();
    it_ = fs::directory_iterator(dir, error_);
    if (error_) it_ = fs::directory_iterator();
  }

  fs::path root_;
  bool started_ = false;
  bool sorted_ = false;
  std::vector<std::string> folders_;
  std::size_t next_folder_ = 0;
  fs::directory_iterator it_;
  std::error_code error_;
  std::optional<std::string> folder_;
  std::string name_;
};

// A name in the open directory, other than `except`, that equals `name` in plain form
// (`normal_form`: in NFC, without what does not show, any space a space) and that `listed`
// accepts (given the entry's name): the first in byte order of those there are; none when
// there is none. Lists the one directory.
template <class Listed>
std::optional<std::string> look_alike(int directory, std::string_view name, std::string_view suffix,
                                      std::string_view except, Listed listed) {
  const std::string wanted = normal_form(name);
  std::optional<std::string> found;
  each_entry(directory, [&](std::string_view entry) {
    if (!entry.ends_with(suffix)) return;
    const std::string_view stem = entry.substr(0, entry.size() - suffix.size());
    if (stem == except || (found && stem >= *found) || normal_form(stem) != wanted) return;
    if (listed(std::string(stem), std::string(entry))) found = std::string(stem);
  });
  return found;
}

// The listed preset of the open directory, other than `except`, whose name equals `name`
// in plain form.
std::optional<std::string> look_alike_preset(int directory, std::string_view name, std::string_view except) {
  return look_alike(directory, name, "." + std::string(EXTENSION), except,
                    [&](const std::string& stem, const std::string& entry) {
                      if (!is_utf8(stem) || stem.starts_with('.')) return false;
                      auto checked = checked_name(stem);
                      struct stat info {};
                      return checked && *checked == stem && ::fstatat(directory, entry.c_str(), &info, 0) == 0 &&
                             S_ISREG(info.st_mode);
                    });
}

// The listed folder of the open preset folder, other than `except`, whose name equals
// `name` in plain form.
std::optional<std::string> look_alike_folder(int directory, std::string_view name, std::string_view except) {
  return look_alike(directory, name, "", except, [&](const std::string& stem, const std::string&) {
    struct stat info {};
    return listable_folder(stem) && ::fstatat(directory, stem.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISDIR(info.st_mode);
  });
}

// The preset `name` as the open directory holds it: `name` itself when anything is at its
// file name, else a listed preset whose name equals it in plain form; none when neither is
// there.
std::optional<std::string> held_preset(int directory, std::string_view name) {
  struct stat info {};
  if (::fstatat(directory, preset_file_name(name).c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
    return std::string(name);
  }
  return look_alike_preset(directory, name, {});
}

// The folder `name` as the preset folder `root` holds it: `name` itself when anything is at
// its name, else a listed folder whose name equals it in plain form; none when neither is
// there.
std::optional<std::string> held_folder(const fs::path& root, std::string_view name) {
  if (entry_exists(root / fs::path(name))) return std::string(name);
  const FileDescriptor opened = open_directory(root, false);
  if (opened.get() < 0) return std::nullopt;
  return look_alike_folder(opened.get(), name, {});
}

}  // namespace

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
  folders.push_back({std::nullopt, preset_names(root_)});
  for (auto& name : this->folders()) {
    std::vector<std::string> presets = preset_names(root_ / fs::path(name));
    folders.push_back({std::move(name), std::move(presets)});
  }
  return folders;
}

std::vector<std::string> DirStore::folders() const {
  std::vector<std::string> names;
  std::error_code error;
  for (fs::directory_iterator it(root_, error), end; !error && it != end; it.increment(error)) {
    if (auto name = folder_at(*it)) names.push_back(std::move(*name));
  }
  quillframe::presets::sort_names(names);
  return names;
}

std::vector<std::string> DirStore::presets_in(const std::optional<std::string>& folder) const {
  if (!folder) return preset_names(root_);
  // Only a folder `tree` lists: a real directory (no link) under a name the rules keep.
  if (!listable_folder(*folder)) return {};
  const fs::path dir = root_ / fs::path(*folder);
  struct stat info {};
  if (::lstat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return {};
  return preset_names(dir);
}

std::unique_ptr<quillframe::presets::PresetLister> DirStore::lister() const {
  return std::make_unique<DirLister>(root_);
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
  if (auto held = held_folder(root_, *valid->folder)) {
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
  const std::optional<std::string> held = held_preset(opened.get(), valid.name);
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
  if (held_folder(root_, *valid)) return fail(folder_exists_message(*valid));
  if (::mkdir(dir.c_str(), 0777) != 0) {
    // Made by another writer since the look above.
    if (errno == EEXIST) return fail(folder_exists_message(*valid));
    return path_error(dir, errno);
  }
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
      root.get() >= 0 && look_alike_folder(root.get(), *valid, old_name)) {
    return fail(folder_exists_message(*valid));
  }
  if (::rename(old_dir->c_str(), new_dir.c_str()) != 0) return path_error(*old_dir, errno);
  return {};
}

Result<void> DirStore::remove_folder(std::string_view name) {
  auto dir = existing_folder(name);
  if (!dir) return fail(dir.error());
  const FileDescriptor opened = open_directory(*dir, true);
  if (opened.get() < 0) return path_error(*dir, errno);
  // Only what the user was shown goes: the listed presets and temporaries left behind.
  for (const std::string& preset : preset_names(*dir)) {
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
    folder = held_folder(root_, *valid->folder);
    if (!folder) return std::nullopt;
  }
  PresetPath at(std::move(folder), std::move(valid->name));
  const FileDescriptor dir = open_directory(directory(at), at.folder.has_value());
  if (dir.get() < 0) return std::nullopt;
  auto name = held_preset(dir.get(), at.name);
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
  if (!itself && look_alike_preset(to_dir.get(), to.name, from.folder == to.folder ? from.name : std::string_view{})) {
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

namespace {

// Nanoseconds of the path's modification time; none when it cannot be read.
std::optional<std::int64_t> modified(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return std::int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
}

std::uint64_t mix(std::uint64_t digest, std::optional<std::int64_t> time) {
  const std::uint64_t v = time ? static_cast<std::uint64_t>(*time) : ~std::uint64_t{0};
  return (digest ^ v) * 0x100000001b3ULL + 0x9e3779b97f4a7c15ULL;
}

}  // namespace

std::optional<std::uint64_t> DirStore::generation() const {
  const auto root_time = modified(root_);
  if (root_time != seen_.root_time) {
    seen_.root_time = root_time;
    seen_.folders.clear();
    std::error_code error;
    for (fs::directory_iterator it(root_, error), end; !error && it != end; it.increment(error)) {
      if (it->is_directory(error) && !it->is_symlink(error)) seen_.folders.push_back(it->path());
    }
    std::sort(seen_.folders.begin(), seen_.folders.end());
  }
  std::uint64_t digest = mix(0, root_time);
  for (const auto& folder : seen_.folders) digest = mix(digest, modified(folder));
  if (digest != seen_.digest) {
    seen_.digest = digest;
    ++seen_.generation;
  }
  return seen_.generation;
}

}  // namespace quillframe_host_native::presets
