#pragma once
// A directory's entries one at a time, each with the type the listing gives: a folder of the
// store is told from a preset without looking at every entry of the preset folder one by
// one, which at a hundred thousand presets holds the host for a second. Where the file
// system gives no type, or a preset is a symbolic link, the entry is looked at through
// the disk seam. Blocks on the file system; any thread, one at a time.

#include <dirent.h>

#include <filesystem>
#include <optional>
#include <string_view>

#include "quillframe-host-native/disk.h"

namespace quillframe_host_native::presets {

class DirectoryEntries {
 public:
  struct Entry {
    std::string_view name;  // valid until the next `next`
    unsigned char type;     // DT_DIR, DT_REG, DT_LNK, ... or DT_UNKNOWN
  };

  // Lists `dir`, following no link at its last component when `folder`: a link is never a
  // folder of the store. Nothing when it can't be opened.
  DirectoryEntries(const std::filesystem::path& dir, bool folder, files::Disk& disk);
  // Lists the open directory from its top; the descriptor stays the caller's.
  DirectoryEntries(int directory, files::Disk& disk);
  ~DirectoryEntries();
  DirectoryEntries(const DirectoryEntries&) = delete;
  DirectoryEntries& operator=(const DirectoryEntries&) = delete;

  // The next entry but "." and ".."; none at the end or when the listing fails.
  std::optional<Entry> next();
  // The entry is a directory itself, not a link to one.
  bool directory(const Entry& entry) const;
  // The entry is a regular file, or a link to one.
  bool regular_file(const Entry& entry) const;

 private:
  DIR* listing_ = nullptr;
  files::Disk* disk_;
};

}  // namespace quillframe_host_native::presets
