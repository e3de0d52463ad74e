#pragma once
// A disk seam that notes every call the preset store makes, from any thread, and a store
// over the test's HOME that writes through it.

#include <sys/types.h>

#include <atomic>
#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "dir_store_fixture.h"
#include "quillframe-host-native/disk.h"

namespace dir_store_test {

using quillframe_host_native::files::Disk;

// The real calls, each noted with the file it concerns, in the order made.
class RecordingDisk : public Disk {
 public:
  struct Wrote {
    fs::path file;
  };
  struct Flushed {
    fs::path file;
  };
  struct FlushedAll {};
  struct Renamed {
    fs::path from;
    fs::path to;
  };
  using Call = std::variant<Wrote, Flushed, FlushedAll, Renamed>;

  ssize_t write(int file, const void* data, std::size_t size) override {
    note(Wrote{path_of(file)});
    return Disk::write(file, data, size);
  }
  int flush(int file) override {
    note(Flushed{path_of(file)});
    return Disk::flush(file);
  }
  int flush_file_system(int any) override {
    note(FlushedAll{});
    return Disk::flush_file_system(any);
  }
  int rename(int directory, const char* from, const char* to, bool replace) override {
    const fs::path dir = path_of(directory);
    note(Renamed{dir / from, dir / to});
    return Disk::rename(directory, from, to, replace);
  }

  // Writes made so far, from any thread.
  std::size_t writes_so_far() const {
    const std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::count_if(calls.begin(), calls.end(), [](const Call& call) {
      return std::holds_alternative<Wrote>(call);
    }));
  }

  // The threads that waited for the disk: flushes of a file, a directory or everything.
  std::set<std::thread::id> flushing_threads() const {
    const std::lock_guard lock(mutex_);
    return flushing_threads_;
  }

  // Every file renamed whose last write was not flushed before the rename.
  std::vector<fs::path> named_before_flushed() const {
    std::vector<fs::path> early;
    std::vector<fs::path> unflushed;
    for (const Call& call : calls) {
      if (const auto* wrote = std::get_if<Wrote>(&call)) {
        unflushed.push_back(wrote->file);
      } else if (const auto* flushed = std::get_if<Flushed>(&call)) {
        std::erase(unflushed, flushed->file);
      } else if (std::holds_alternative<FlushedAll>(call)) {
        unflushed.clear();
      } else {
        const auto& renamed = std::get<Renamed>(call);
        if (std::find(unflushed.begin(), unflushed.end(), renamed.from) != unflushed.end()) {
          early.push_back(renamed.to);
        }
      }
    }
    return early;
  }

  std::size_t count_renames() const {
    return static_cast<std::size_t>(std::count_if(calls.begin(), calls.end(), [](const Call& call) {
      return std::holds_alternative<Renamed>(call);
    }));
  }
  std::size_t count_flushes() const { return calls.size() - count_renames() - count_writes(); }
  std::size_t count_file_system_flushes() const {
    return static_cast<std::size_t>(std::count_if(calls.begin(), calls.end(), [](const Call& call) {
      return std::holds_alternative<FlushedAll>(call);
    }));
  }
  // Flushes of a regular file: the lone writes' own waits for the disk.
  std::size_t count_file_flushes() const {
    return static_cast<std::size_t>(std::count_if(calls.begin(), calls.end(), [](const Call& call) {
      const auto* flushed = std::get_if<Flushed>(&call);
      return flushed != nullptr && fs::is_regular_file(flushed->file);
    }));
  }
  // Every directory renamed into whose entries were not flushed after its last rename.
  std::set<fs::path> named_but_not_flushed() const {
    std::set<fs::path> open;
    for (const Call& call : calls) {
      if (const auto* renamed = std::get_if<Renamed>(&call)) {
        open.insert(renamed->to.parent_path());
      } else if (const auto* flushed = std::get_if<Flushed>(&call)) {
        open.erase(flushed->file);
      }
    }
    return open;
  }
  std::size_t count_writes() const {
    return static_cast<std::size_t>(std::count_if(calls.begin(), calls.end(), [](const Call& call) {
      return std::holds_alternative<Wrote>(call);
    }));
  }

  // Read only once the store is done with the disk.
  std::vector<Call> calls;

 protected:
  void note(Call call) {
    const std::lock_guard lock(mutex_);
    if (!std::holds_alternative<Wrote>(call) && !std::holds_alternative<Renamed>(call)) {
      flushing_threads_.insert(std::this_thread::get_id());
    }
    calls.push_back(std::move(call));
  }

  static fs::path path_of(int fd) {
    std::error_code error;
    return fs::read_symlink("/proc/self/fd/" + std::to_string(fd), error);
  }

  mutable std::mutex mutex_;
  std::set<std::thread::id> flushing_threads_;
};

// Where a disk call of the store's waits until the test opens the gate, so the test decides
// what is under way while it acts.
class Gate {
 public:
  // On the store's thread: waits, noted as held, until the gate is open (not at all once it
  // is).
  void hold() {
    std::unique_lock lock(mutex_);
    if (open_) return;
    held_ = true;
    changed_.notify_all();
    changed_.wait(lock, [&] { return open_; });
  }

  bool holding() {
    const std::lock_guard lock(mutex_);
    return held_;
  }
  void wait_held() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return held_; });
  }
  void open() {
    {
      const std::lock_guard lock(mutex_);
      open_ = true;
    }
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false;
  bool open_ = false;
};

// Holds every flush of the whole file system until the test opens the disk, as 1 GiB of
// another program's data left unsaved holds `syncfs`.
class FileSystemFlushHeld final : public RecordingDisk, public Gate {
 public:
  int flush_file_system(int any) override {
    hold();
    return RecordingDisk::flush_file_system(any);
  }
};

template <class RecordingKind>
class DiskOrderTestOf : public DirStoreTest {
 protected:
  void SetUp() override {
    DirStoreTest::SetUp();
    auto recorded = DirStore::default_for("Tarsen Labs", "qel-7t", disk_);
    ASSERT_TRUE(recorded.has_value());
    store_.emplace(std::move(*recorded));
  }
  void TearDown() override {
    store_.reset();
    // Its writer may outlive it, not the disk.
    quillframe_host_native::presets::end_closed_writers();
    DirStoreTest::TearDown();
  }

  RecordingKind disk_;
};
using DiskOrderTest = DiskOrderTestOf<RecordingDisk>;

inline std::string preset_text(const std::string& name) {
  return "# quillframe preset\nformat = 1\nname = " + name + "\np3 = 0.5\n";
}

}  // namespace dir_store_test
