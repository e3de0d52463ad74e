#include "folder_times.h"

#include <sys/stat.h>

namespace quillframe_host_native::presets {

namespace fs = std::filesystem;

std::optional<std::int64_t> modified(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return std::int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
}

std::uint64_t FolderTimes::generation(const fs::path& root) {
  bool moved = !looked_;
  looked_ = true;
  if (auto now = modified(root); now != root_time_) {
    root_time_ = now;
    moved = true;
  }
  for (auto& [name, seen] : folders_) {
    if (auto now = modified(root / fs::path(name)); now != seen) {
      seen = now;
      moved = true;
    }
  }
  if (moved) ++generation_;
  return generation_;
}

void FolderTimes::track(const fs::path& root, std::optional<std::int64_t> root_time,
                        const std::vector<std::string>& folders) {
  // Folders made, renamed or removed meanwhile move the preset folder's time: the count
  // moves for them, and the next listing brings the folders as they are then.
  if (modified(root) != root_time) return;
  std::map<std::string, std::optional<std::int64_t>> tracked;
  for (const auto& name : folders) {
    const auto known = folders_.find(name);
    tracked.emplace(name, known != folders_.end() ? known->second : modified(root / fs::path(name)));
  }
  folders_ = std::move(tracked);
}

void FolderTimes::made(const fs::path& root, const std::string& folder) {
  folders_.try_emplace(folder, modified(root / fs::path(folder)));
}

}  // namespace quillframe_host_native::presets
