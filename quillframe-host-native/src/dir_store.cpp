#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "quillframe-host-native/presets.h"
#include "quillframe/file_descriptor.h"
#include "quillframe/text_file.h"

namespace quillframe_host_native::presets {

namespace fs = std::filesystem;
using quillframe::presets::display_path;
using quillframe::presets::folder_exists_message;
using quillframe::presets::is_utf8;
using quillframe::presets::no_folder_message;
using quillframe::presets::no_preset_message;
using quillframe::presets::preset_exists_message;
using quillframe::presets::valid_folder_name;
using quillframe::presets::valid_name;
using quillframe::presets::valid_path;
using quillframe_core::fail;

namespace {

constexpr std::string_view EXTENSION = "preset";

quillframe_core::Error path_error(const fs::path& path, int error) {
  return fail(display_path(path) + ": " + std::generic_category().message(error));
}

quillframe_core::Error path_error(const fs::path& path, const std::error_code& error) {
  return fail(display_path(path) + ": " + error.message());
}

// Anything at the path, a symbolic link itself included.
bool entry_exists(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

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
  auto valid = valid_folder_name(name);
  return valid && *valid == name;
}

std::vector<std::string> preset_names(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code error;
  for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
    const fs::path& path = it->path();
    if (path.extension().native() != "." + std::string(EXTENSION)) continue;
    std::string stem = path.stem().native();
    if (!is_utf8(stem) || stem.starts_with('.')) continue;
    auto valid = valid_name(stem);
    if (!valid || *valid != stem) continue;
    if (!regular_file_at(path)) continue;
    names.push_back(std::move(stem));
  }
  quillframe::presets::sort_names(names);
  return names;
}

using quillframe::files::FileDescriptor;

// Writes the whole text to a new file at `temp`, flushed to disk. On failure gives
// errno's value and leaves no file behind.
int write_new_file(const fs::path& temp, std::string_view text) {
  // Made exclusively and never through a link, so nothing else can be written through it.
  FileDescriptor file(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (file.get() < 0) return errno;
  int error = 0;
  for (std::size_t done = 0; done < text.size() && error == 0;) {
    const ssize_t wrote = ::write(file.get(), text.data() + done, text.size() - done);
    if (wrote >= 0) {
      done += static_cast<std::size_t>(wrote);
    } else if (errno != EINTR) {
      error = errno;
    }
  }
  if (error == 0 && ::fsync(file.get()) != 0) error = errno;
  if (file.close() != 0 && error == 0) error = errno;
  if (error != 0) ::unlink(temp.c_str());
  return error;
}

}  // namespace

std::optional<DirStore> DirStore::default_for(std::string_view vendor, std::string_view product) {
  const char* home = std::getenv("HOME");
  // An empty or relative HOME would put presets wherever the host happens to run.
  if (home == nullptr || home[0] != '/') return std::nullopt;
  return DirStore(fs::path(home) / "Library" / "Audio" / "Presets" / fs::path(vendor) /
                  fs::path(product));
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
  auto valid = valid_folder_name(name);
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
  return directory(path) / fs::path(path.name + "." + std::string(EXTENSION));
}

std::vector<Folder> DirStore::tree() const {
  std::vector<Folder> folders;
  folders.push_back({std::nullopt, preset_names(root_)});

  std::vector<std::string> names;
  std::error_code error;
  for (fs::directory_iterator it(root_, error), end; !error && it != end; it.increment(error)) {
    std::error_code status_error;
    if (it->symlink_status(status_error).type() != fs::file_type::directory) continue;
    std::string name = it->path().filename().native();
    if (listable_folder(name)) names.push_back(std::move(name));
  }
  quillframe::presets::sort_names(names);
  for (auto& name : names) {
    std::vector<std::string> presets = preset_names(root_ / fs::path(name));
    folders.push_back({std::move(name), std::move(presets)});
  }
  return folders;
}

std::optional<std::string> DirStore::read(const PresetPath& path) const {
  auto valid = valid_path(path);
  if (!valid) return std::nullopt;
  auto text = quillframe::presets::read_text_file(file(*valid));
  if (!text) return std::nullopt;
  return std::move(*text);
}

Result<void> DirStore::write(const PresetPath& path, std::string_view text) {
  auto valid = valid_path(path);
  if (!valid) return fail(valid.error());
  if (auto storable = quillframe::presets::storable_text(text); !storable) return storable;
  if (auto root = canonical_root(); !root) return fail(root.error());
  const fs::path dir = directory(*valid);
  if (valid->folder && !entry_exists(dir)) {
    if (auto added = add_folder(*valid->folder); !added) return added;
  }
  if (auto within = ensure_within(dir); !within) return within;

  const fs::path temp = dir / fs::path("." + valid->name + "." + std::string(EXTENSION) + ".tmp");
  const fs::path target = file(*valid);
  // A temporary left by an earlier failure goes first; whatever is still in the way makes
  // the exclusive create below fail.
  ::unlink(temp.c_str());
  if (const int error = write_new_file(temp, text); error != 0) return path_error(temp, error);
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    return path_error(target, error);
  }
  return {};
}

Result<void> DirStore::remove(const PresetPath& path) {
  auto valid = valid_path(path);
  if (!valid) return fail(valid.error());
  const fs::path target = file(*valid);
  if (!regular_file_at(target)) return fail(no_preset_message(*valid));
  if (auto within = ensure_within(directory(*valid)); !within) return within;
  if (::unlink(target.c_str()) != 0) return path_error(target, errno);
  return {};
}

Result<void> DirStore::add_folder(std::string_view name) {
  auto valid = valid_folder_name(name);
  if (!valid) return fail(valid.error());
  if (auto root = canonical_root(); !root) return fail(root.error());
  const fs::path dir = root_ / fs::path(*valid);
  if (entry_exists(dir)) return fail(folder_exists_message(*valid));
  if (::mkdir(dir.c_str(), 0777) != 0) return path_error(dir, errno);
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
  if (::rename(old_dir->c_str(), new_dir.c_str()) != 0) return path_error(*old_dir, errno);
  return {};
}

Result<void> DirStore::remove_folder(std::string_view name) {
  auto dir = existing_folder(name);
  if (!dir) return fail(dir.error());
  std::error_code error;
  fs::remove_all(*dir, error);
  if (error) return path_error(*dir, error);
  return {};
}

bool DirStore::exists(const PresetPath& path) const {
  auto valid = valid_path(path);
  return valid && entry_exists(file(*valid));
}

Result<void> DirStore::rename(const PresetPath& path, std::string_view new_name) {
  auto from = valid_path(path);
  if (!from) return fail(from.error());
  auto to = valid_path(PresetPath(from->folder, std::string(new_name)));
  if (!to) return fail(to.error());
  return move_file(*from, *to);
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
  const bool case_only = from.folder == to.folder && differ_in_case_only(from.name, to.name);
  // Only on a file system that ignores case may the target be the source itself.
  if (entry_exists(target) && !(case_only && same_entry(source, target))) {
    return fail(preset_exists_message(to));
  }
  if (to.folder) {
    if (auto folder = existing_folder(*to.folder); !folder) return fail(folder.error());
  }
  if (auto within = ensure_within(directory(from)); !within) return within;
  if (auto within = ensure_within(directory(to)); !within) return within;
  if (::rename(source.c_str(), target.c_str()) != 0) return path_error(source, errno);
  return {};
}

}  // namespace quillframe_host_native::presets
