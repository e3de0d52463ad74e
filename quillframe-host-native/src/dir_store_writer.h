#pragma once
// The thread that writes the groups handed over by `DirStore::write_new_apart`, one after
// another, through a store of its own over the same folder: it shares nothing with the
// store the main thread uses but the disk.
//
// Its end never waits for the disk: the store's end asks the thread to stop and returns.
// The thread stops between two presets of the group at hand; a wait for the disk already
// under way (the flush of a group's texts, then their names) runs to its end first, so
// what it names is whole and no temporary of its own is left. Until then the thread
// outlives the store, never the module: `end_closed_writers` waits for it.

#include <filesystem>
#include <memory>
#include <string_view>
#include <thread>

#include "quillframe-host-native/presets.h"

namespace quillframe_host_native::presets {

// What a preset of a group gets that the store stopped writing before it was named.
inline constexpr std::string_view STOPPED = "the preset store closed before the preset was written";

class DirStore::Writer {
 public:
  // Starts the thread. `disk` must outlive it, past the store's end until
  // `end_closed_writers`.
  Writer(const std::filesystem::path& root, files::Disk& disk);
  // Asks the thread to stop and hands it to `end_closed_writers`, without waiting: groups
  // not begun are answered as stopped.
  ~Writer();

  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  void add(std::shared_ptr<quillframe::presets::NewPresetsWrite> group);

 private:
  // The thread's side, shared with it: it lives as long as either.
  struct Work;

  std::shared_ptr<Work> work_;
  std::thread thread_;
};

}  // namespace quillframe_host_native::presets
