#pragma once
// A temporary HOME for each test, so no test ever touches the real preset folder.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "quillframe-host-native/presets.h"
#include "quillframe/library.h"

namespace quillframe::presets {

inline void PrintTo(const PresetPath& path, std::ostream* os) { *os << '"' << path.text() << '"'; }

inline void PrintTo(const Folder& folder, std::ostream* os) {
  *os << (folder.name ? "\"" + *folder.name + "\"" : std::string("root")) << " {";
  for (const auto& name : folder.presets) *os << " \"" << name << "\"";
  *os << " }";
}

}  // namespace quillframe::presets

namespace dir_store_test {

namespace fs = std::filesystem;
using quillframe::presets::Folder;
using quillframe::presets::PresetPath;
using quillframe_host_native::presets::DirStore;

inline void put(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::optional<std::string> contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every name in the directory, sorted; hidden ones included.
inline std::vector<std::string> entries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Sets the entry's modification time (a link's own) that long into the past.
inline void age(const fs::path& path, std::chrono::seconds by) {
  timespec times[2] {};
  ::clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec -= static_cast<time_t>(by.count());
  times[1] = times[0];
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// Runs `action` with files limited to `bytes`, so that a write stops part of the way
// through, for root too (permissions do not stop root).
template <class Action>
void with_file_size_limit(rlim_t bytes, Action action) {
  struct sigaction ignore {}, previous {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &previous), 0);
  struct rlimit limit {}, saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  limit = saved;
  limit.rlim_cur = bytes;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
  action();
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);
  ASSERT_EQ(::sigaction(SIGXFSZ, &previous, nullptr), 0);
}

inline Folder root_folder(std::vector<std::string> presets) {
  return Folder{std::nullopt, std::move(presets)};
}

inline Folder named_folder(std::string name, std::vector<std::string> presets) {
  return Folder{std::move(name), std::move(presets)};
}

// The group written as an import writes it, on the store's thread; its results once done.
inline std::vector<quillframe_core::Result<void>> write_apart(quillframe::presets::PresetStore& store,
                                                              std::vector<quillframe::presets::NewPresetText> presets) {
  const auto group = store.write_new_apart(std::move(presets));
  while (!group->done()) std::this_thread::yield();
  return group->results;
}

// The library imported as the editor imports it, stepped to its end.
inline quillframe::library::LibraryImport import_text(quillframe::presets::PresetStore& store, const std::string& text,
                                                      const std::optional<quillframe_model::preset::AppVersion>& identity) {
  quillframe::library::ImportRun run(text, identity);
  while (run.step(store, quillframe::library::ImportRun::Clock::now())) std::this_thread::yield();
  EXPECT_EQ(run.refusal(), std::nullopt);
  return run.result();
}

class DirStoreTest : public testing::Test {
 protected:
  void SetUp() override {
    if (const char* home = ::getenv("HOME")) saved_home_ = home;
    std::string pattern = (fs::temp_directory_path() / "qel7t-home-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    home_ = fs::path(pattern);
    ASSERT_EQ(::setenv("HOME", home_.c_str(), 1), 0);
    root_ = home_ / "Library" / "Audio" / "Presets" / "Tarsen Labs" / "qel-7t";
    auto store = DirStore::default_for("Tarsen Labs", "qel-7t");
    ASSERT_TRUE(store.has_value());
    store_.emplace(std::move(*store));
  }

  void TearDown() override {
    // A store's writer may outlive it; nothing is removed under it.
    store_.reset();
    quillframe_host_native::presets::end_closed_writers();
    // Tests may leave folders without write permission behind.
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(home_, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
      if (it->is_directory() && !it->is_symlink()) ::chmod(it->path().c_str(), 0755);
    }
    ::chmod(home_.c_str(), 0755);
    fs::remove_all(home_, error);
    if (saved_home_) {
      ::setenv("HOME", saved_home_->c_str(), 1);
    } else {
      ::unsetenv("HOME");
    }
  }

  DirStore& store() { return *store_; }

  fs::path home_;
  fs::path root_;
  std::optional<DirStore> store_;
  std::optional<std::string> saved_home_;
};

}  // namespace dir_store_test
