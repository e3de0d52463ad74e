#pragma once
// What the preset store's generation looks at: the modification times of the preset folder
// and of the folders in it, each as last seen. The folders come from a listing of the store
// that has read the preset folder's entries, so that asking for the generation never reads
// the whole preset folder: at a hundred thousand presets that alone holds the host for a
// few hundred milliseconds when the disk is cold. Main thread.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quillframe_host_native::presets {

// The path's modification time in nanoseconds; none when it cannot be read.
std::optional<std::int64_t> modified(const std::filesystem::path& path);

class FolderTimes {
 public:
  // A count that moves when the preset folder's time, or a tracked folder's, moved since the
  // last call. Costs one stat for each.
  std::uint64_t generation(const std::filesystem::path& root);
  // The folders a listing found in the preset folder `root`, whose time was `root_time` when
  // the listing began. Unless the preset folder changed since, they are tracked from now
  // on: one new to the list at its present time, as the listing reads its entries after
  // this; one tracked already at the time last seen, so that a change the listing may have
  // read before it still moves the count.
  void track(const std::filesystem::path& root, std::optional<std::int64_t> root_time,
             const std::vector<std::string>& folders);
  // A folder the store itself made or gave a new name: no listing may come to find it while
  // the one shown is kept up to date by hand, so it is tracked from now on at its present
  // time.
  void made(const std::filesystem::path& root, const std::string& folder);

 private:
  std::uint64_t generation_ = 0;
  bool looked_ = false;
  std::optional<std::int64_t> root_time_;
  std::map<std::string, std::optional<std::int64_t>> folders_;  // by name, each as last seen
};

}  // namespace quillframe_host_native::presets
