// The preset store's writer thread against the main thread: groups handed over and polled
// while the main thread uses the store, a store closed while its thread writes, two
// stores with a thread each over one folder. Built for ThreadSanitizer too.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <set>
#include <thread>
#include <vector>

#include "dir_store_fixture.h"
#include "quillframe/library.h"
#include "recording_disk.h"

namespace dir_store_test {
namespace {

using quillframe::presets::NewPresetsWrite;
using quillframe::presets::NewPresetText;

constexpr std::string_view STOPPED = "the preset store closed before the preset was written";

// Holds the `hold_at`-th write made off the test's thread until the test opens the disk.
class HoldingDisk final : public RecordingDisk, public Gate {
 public:
  ssize_t write(int file, const void* data, std::size_t size) override {
    if (std::this_thread::get_id() != test_thread_ && ++writes_ == hold_at_) hold();
    return RecordingDisk::write(file, data, size);
  }

  // Before the store's thread writes.
  void hold_at(std::size_t write) { hold_at_ = write; }

 private:
  const std::thread::id test_thread_ = std::this_thread::get_id();
  std::atomic<std::size_t> hold_at_{0};
  std::atomic<std::size_t> writes_{0};
};

// `count` presets named "<prefix> N", every other one in one of `folders` folders "Bank M".
std::vector<NewPresetText> group_of(const std::string& prefix, std::size_t count, const std::string& tag = "",
                                    std::size_t folders = 1) {
  std::vector<NewPresetText> group;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string name = prefix + " " + std::to_string(i);
    const std::string folder = "Bank" + (folders > 1 ? " " + std::to_string(i / 2 % folders) : "");
    group.push_back({{i % 2 == 0 ? std::optional<std::string>(folder) : std::nullopt, name},
                     preset_text(name) + tag});
  }
  return group;
}

fs::path file_of(const fs::path& root, const quillframe::presets::PresetPath& path) {
  return (path.folder ? root / *path.folder : root) / (path.name + ".preset");
}

// No hidden temporary is left in the preset folder or its folders.
void expect_no_temporaries(const fs::path& root) {
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    EXPECT_FALSE(entry.path().filename().string().starts_with('.')) << "a temporary left: " << entry.path();
  }
}

bool all_done(const std::vector<std::shared_ptr<NewPresetsWrite>>& groups) {
  return std::all_of(groups.begin(), groups.end(), [](const auto& group) { return group->done(); });
}

// The editor checks names on the main thread (listing the store, preparing an import's
// entries) before it hands a group to the store's thread, so ICU makes its normalizer there
// first, in code that ThreadSanitizer does not see; these tests hand groups over directly.
class NamesCheckedOnTheMainThreadFirst final : public testing::Environment {
 public:
  void SetUp() override { ASSERT_TRUE(quillframe::presets::valid_name("Pad").ok()); }
};
testing::Environment* const NAMES_CHECKED_FIRST =
    testing::AddGlobalTestEnvironment(new NamesCheckedOnTheMainThreadFirst);

using WriterThreadTest = DiskOrderTestOf<HoldingDisk>;

// The main thread saves, renames, lists and reads presets of its own while the store's
// thread writes the groups it handed over; it looks at a group's results only once the
// group is done, and each is then whole.
TEST_F(WriterThreadTest, GroupsAreWrittenWhileTheMainThreadUsesTheStore) {
  std::vector<std::shared_ptr<NewPresetsWrite>> groups;
  for (int g = 0; g < 4; ++g) groups.push_back(store().write_new_apart(group_of("Group " + std::to_string(g), 40)));
  std::size_t saves = 0;
  std::map<std::size_t, bool> answered;
  while (!all_done(groups)) {
    const std::string name = "Mine " + std::to_string(saves % 8);
    ASSERT_TRUE(store().write({std::nullopt, name}, preset_text(name)).ok());
    EXPECT_EQ(store().read({std::nullopt, name}), preset_text(name));
    if (saves % 8 == 7) {
      ASSERT_TRUE(store().rename({std::nullopt, name}, "Mine renamed").ok());
      ASSERT_TRUE(store().remove({std::nullopt, "Mine renamed"}).ok());
    }
    EXPECT_FALSE(store().tree().empty());
    store().generation();
    ++saves;
    // Answers come in the order the groups were handed over.
    for (std::size_t g = 0; g < groups.size(); ++g) {
      if (groups[g]->done()) answered[g] = true;
      if (answered.contains(g + 1)) {
        EXPECT_TRUE(answered.contains(g)) << g;
      }
    }
  }
  for (const auto& group : groups) {
    ASSERT_EQ(group->results.size(), group->presets.size());
    for (std::size_t i = 0; i < group->presets.size(); ++i) {
      const auto& preset = group->presets[i];
      ASSERT_TRUE(group->results[i].ok()) << preset.path.name << ": " << group->results[i].error();
      EXPECT_EQ(contents(file_of(root_, preset.path)), preset.text);
    }
  }
  expect_no_temporaries(root_);
}

// The real caller: a library import stepped on the main thread, which saves and browses
// meanwhile, as a musician does while a large import runs.
TEST_F(WriterThreadTest, AnImportRunsWhileTheMainThreadSavesAndBrowses) {
  using quillframe::library::ImportRun;
  constexpr std::size_t count = quillframe::library::IMPORT_GROUP + 9;
  std::string library = "# quillframe preset library\nlibrary = 1\n";
  for (std::size_t i = 0; i < count; ++i) {
    const std::string name = "Patch " + std::to_string(1000 + i);
    library += "\n[" + std::string(i % 2 == 0 ? "Bank/" : "") + name + "]\n" + preset_text(name);
  }
  ImportRun run(library, std::nullopt);
  for (std::size_t step = 0; run.step(store(), ImportRun::Clock::now()); ++step) {
    if (step % 16 != 0) continue;
    const std::string name = "Live " + std::to_string(step % 64);
    ASSERT_TRUE(store().write({std::nullopt, name}, preset_text(name)).ok());
    EXPECT_TRUE(store().exists({std::nullopt, name}));
    store().tree();
  }
  EXPECT_EQ(run.result().imported, count);
  EXPECT_EQ(run.result().skipped_count(), 0u);
  EXPECT_EQ(contents(root_ / "Bank" / "Patch 1000.preset"), preset_text("Patch 1000"));
  expect_no_temporaries(root_);
}

// A store closed (on another thread, as a host may) while its thread is in the middle of
// a group: the close returns with the thread held, the thread stops before the group's next
// preset, every group is answered, a preset answered as written is there whole, one
// answered as stopped is not there at all, and no temporary is left.
TEST_F(WriterThreadTest, AStoreClosedMidGroupAnswersEveryGroupTruly) {
  // The first preset goes alone (its folder is new), the hold falls on the group's third.
  disk_.hold_at(3);
  std::vector<std::shared_ptr<NewPresetsWrite>> groups;
  for (int g = 0; g < 3; ++g) groups.push_back(store().write_new_apart(group_of("Group " + std::to_string(g), 20)));
  disk_.wait_held();
  std::thread closer([&] { store_.reset(); });
  closer.join();
  disk_.open();
  quillframe_host_native::presets::end_closed_writers();

  ASSERT_TRUE(all_done(groups)) << "the store's end answers for every group";
  std::size_t written = 0;
  for (const auto& group : groups) {
    ASSERT_EQ(group->results.size(), group->presets.size());
    for (std::size_t i = 0; i < group->presets.size(); ++i) {
      const auto& preset = group->presets[i];
      const auto& result = group->results[i];
      SCOPED_TRACE(preset.path.name);
      if (result.ok()) {
        ++written;
        EXPECT_EQ(contents(file_of(root_, preset.path)), preset.text);
      } else {
        EXPECT_EQ(result.error(), STOPPED);
        EXPECT_FALSE(fs::exists(file_of(root_, preset.path))) << "there, but answered as not written";
      }
    }
  }
  // Only the lone first preset had its name when the close came; the thread stopped after
  // the held write.
  EXPECT_EQ(written, 1u);
  EXPECT_TRUE(groups[0]->results[0].ok());
  expect_no_temporaries(root_);
}

using SlowDiskTest = DiskOrderTestOf<FileSystemFlushHeld>;

// The plug-in closed while its store's thread waits for the disk: the close returns while
// the disk still holds the thread (were it to wait, the test would never end). Once the
// disk answers, the group whose texts it was flushing takes its names, each whole, the
// group not begun is answered as stopped and is not there, and no temporary is left; the
// module's end waits for all that.
TEST_F(SlowDiskTest, AStoreClosedWhileItsThreadWaitsForTheDiskReturnsAtOnce) {
  std::vector<NewPresetText> flushing, next;
  for (int i = 0; i < 40; ++i) {
    const std::string name = "Flushing " + std::to_string(i), later = "Later " + std::to_string(i);
    flushing.push_back({{std::nullopt, name}, preset_text(name)});
    next.push_back({{std::nullopt, later}, preset_text(later)});
  }
  const std::vector<std::shared_ptr<NewPresetsWrite>> groups{store().write_new_apart(std::move(flushing)),
                                                             store().write_new_apart(std::move(next))};
  disk_.wait_held();
  store_.reset();
  EXPECT_FALSE(groups[0]->done());
  disk_.open();
  quillframe_host_native::presets::end_closed_writers();

  ASSERT_TRUE(all_done(groups));
  for (std::size_t i = 0; i < groups[0]->presets.size(); ++i) {
    const auto& preset = groups[0]->presets[i];
    ASSERT_TRUE(groups[0]->results[i].ok()) << preset.path.name << ": " << groups[0]->results[i].error();
    EXPECT_EQ(contents(file_of(root_, preset.path)), preset.text);
  }
  for (std::size_t i = 0; i < groups[1]->presets.size(); ++i) {
    ASSERT_FALSE(groups[1]->results[i].ok());
    EXPECT_EQ(groups[1]->results[i].error(), STOPPED);
    EXPECT_FALSE(fs::exists(file_of(root_, groups[1]->presets[i].path)));
  }
  EXPECT_EQ(entries(root_).size(), 40u);
  expect_no_temporaries(root_);
  EXPECT_EQ(disk_.named_before_flushed(), std::vector<fs::path>{});
  EXPECT_EQ(disk_.named_but_not_flushed(), std::set<fs::path>{});
}

// Two stores over one folder, each with its thread, write groups of the same names at
// once, into folders both make, while both main-thread stores list the folder: each name
// goes to exactly one of them, whole, and the other is told the name is taken.
TEST_F(WriterThreadTest, TwoStoresWritingTheSameNamesAtOnceGiveEachNameToOne) {
  RecordingDisk other_disk;
  auto other = DirStore::default_for("Tarsen Labs", "qel-7t", other_disk);
  ASSERT_TRUE(other.has_value());
  std::vector<std::shared_ptr<NewPresetsWrite>> mine, theirs;
  for (int g = 0; g < 3; ++g) {
    mine.push_back(store().write_new_apart(group_of("Shared " + std::to_string(g), 30, "# mine\n", 10)));
    theirs.push_back(other->write_new_apart(group_of("Shared " + std::to_string(g), 30, "# theirs\n", 10)));
  }
  while (!all_done(mine) || !all_done(theirs)) {
    store().tree();
    other->tree();
  }
  for (std::size_t g = 0; g < mine.size(); ++g) {
    for (std::size_t i = 0; i < mine[g]->presets.size(); ++i) {
      const auto& path = mine[g]->presets[i].path;
      SCOPED_TRACE(path.name);
      const bool mine_ok = mine[g]->results[i].ok(), theirs_ok = theirs[g]->results[i].ok();
      ASSERT_NE(mine_ok, theirs_ok) << "exactly one store has the name";
      const auto& winner = mine_ok ? mine[g]->presets[i] : theirs[g]->presets[i];
      const auto& loser = mine_ok ? theirs[g]->results[i] : mine[g]->results[i];
      EXPECT_EQ(contents(file_of(root_, path)), winner.text);
      EXPECT_EQ(loser.error(), quillframe::presets::preset_exists_message(path));
    }
  }
  other.reset();
  expect_no_temporaries(root_);
}

}  // namespace
}  // namespace dir_store_test
