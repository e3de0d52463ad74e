/*
 * Walks a directory through one readdir stream, which either constructor opens and the destructor
 * closes. A failed open leaves the stream null, so next reports the end at once. The type checks
 * resolve names against the stream's own descriptor, so they need an entry that next returned and
 * has not yet replaced.
 */
#include "directory_entries.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillframe_host_native::presets {

DirectoryEntries::DirectoryEntries(const std::filesystem::path& dir, bool folder, files::Disk& disk)
    : disk_(&disk) {
  const int opened = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (folder ? O_NOFOLLOW : 0));
  if (opened < 0) return;
  listing_ = ::fdopendir(opened);
  if (listing_ == nullptr) ::close(opened);
}

DirectoryEntries::DirectoryEntries(int directory, files::Disk& disk) : disk_(&disk) {
  // closedir also closes the descriptor given to fdopendir, so the stream gets a duplicate and the
  // caller's stays open.
  const int copy = ::dup(directory);
  if (copy < 0) return;
  listing_ = ::fdopendir(copy);
  if (listing_ == nullptr) {
    ::close(copy);
    return;
  }
  // The copy shares the directory's read position: start from the top.
  ::rewinddir(listing_);
}

DirectoryEntries::~DirectoryEntries() {
  if (listing_ != nullptr) ::closedir(listing_);
}

std::optional<DirectoryEntries::Entry> DirectoryEntries::next() {
  if (listing_ == nullptr) return std::nullopt;
  while (const dirent* entry = ::readdir(listing_)) {
    const std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    return Entry{name, entry->d_type};
  }
  return std::nullopt;
}

bool DirectoryEntries::directory(const Entry& entry) const {
  if (entry.type != DT_UNKNOWN) return entry.type == DT_DIR;
  struct stat info {};
  return disk_->look_at(::dirfd(listing_), std::string(entry.name).c_str(), info, false) == 0 &&
         S_ISDIR(info.st_mode);
}

bool DirectoryEntries::regular_file(const Entry& entry) const {
  if (entry.type == DT_REG) return true;
  // DT_LNK goes on to the look below, which follows the link to its target; DT_DIR is refused here
  // without a system call.
  if (entry.type != DT_UNKNOWN && entry.type != DT_LNK) return false;
  struct stat info {};
  return disk_->look_at(::dirfd(listing_), std::string(entry.name).c_str(), info, true) == 0 &&
         S_ISREG(info.st_mode);
}

}  // namespace quillframe_host_native::presets
