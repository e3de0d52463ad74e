#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <variant>

#include "dir_store_fixture.h"
#include "quillframe/library.h"
#include "recording_disk.h"

namespace dir_store_test {
namespace {


// A name must never reach the disk before its text: the file system may commit a rename
// long before the data, and a power cut in between leaves an empty preset under the name.
TEST_F(DiskOrderTest, EveryPresetTextIsFlushedBeforeItTakesItsName) {
  ASSERT_TRUE(store().write({std::nullopt, "Saved"}, preset_text("Saved")).ok());
  ASSERT_TRUE(store().write({std::nullopt, "Saved"}, preset_text("Saved again")).ok());
  ASSERT_TRUE(store().write_new({"Keys", "New"}, preset_text("New")).ok());
  for (const auto& written : write_apart(store(), {{{std::nullopt, "One"}, "# quillframe preset\nname = One\n"},
                                                  {{"Keys", "Two"}, "# quillframe preset\nname = Two\n"}})) {
    EXPECT_TRUE(written.ok()) << written.error();
  }

  std::string library = "# quillframe preset library\nlibrary = 1\n";
  for (int i = 0; i < 300; ++i) library += "\n[Bank/Patch " + std::to_string(i) + "]\n" + preset_text("Patch");
  quillframe::library::ImportRun run(library, std::nullopt);
  while (run.step(store(), quillframe::library::ImportRun::Clock::now())) {}
  EXPECT_EQ(run.result().summary(), "Imported 300 presets");

  EXPECT_EQ(disk_.count_renames(), 305u);
  EXPECT_EQ(disk_.named_before_flushed(), std::vector<fs::path>{});
}

// An import waits for the disk once for a whole group of presets, not once for each.
TEST_F(DiskOrderTest, AnImportFlushesOncePerGroup) {
  const std::size_t count = 2 * quillframe::library::IMPORT_GROUP + 1;
  std::string library = "# quillframe preset library\nlibrary = 1\n";
  for (std::size_t i = 0; i < count; ++i) library += "\n[Patch " + std::to_string(i) + "]\n" + preset_text("Patch");
  // Steps with time enough hand over full groups only, and the rest at the end.
  quillframe::library::ImportRun run(library, std::nullopt);
  while (run.step(store(), quillframe::library::ImportRun::Clock::time_point::max())) std::this_thread::yield();
  EXPECT_EQ(run.result().imported, count);
  EXPECT_EQ(disk_.count_file_system_flushes(), 3u);
  EXPECT_EQ(disk_.count_file_flushes(), 0u);
  EXPECT_EQ(disk_.named_but_not_flushed(), std::set<fs::path>{});
  EXPECT_EQ(disk_.named_before_flushed(), std::vector<fs::path>{});
}

// Each preset of a group has its own outcome, in order; a failed one leaves no temporary.
TEST_F(DiskOrderTest, AGroupWriteAnswersForEachPreset) {
  ASSERT_TRUE(store().write({std::nullopt, "Taken"}, preset_text("Taken")).ok());
  ASSERT_TRUE(store().add_folder("Keys").ok());
  const std::string free = preset_text("Free"), mine = preset_text("Not mine"), bell = preset_text("Bell"),
                    pad = preset_text("Pad");
  const std::vector<quillframe::presets::NewPresetText> group{
      {{std::nullopt, "Free"}, free},  {{std::nullopt, "Taken"}, mine},  {{std::nullopt, "a/b"}, free},
      {{std::nullopt, "Binary"}, "\xff\xfe"}, {{"Keys", "Bell"}, bell}, {{"New Folder", "Pad"}, pad},
  };
  const auto results = write_apart(store(), group);
  ASSERT_EQ(results.size(), group.size());
  EXPECT_TRUE(results[0].ok());
  ASSERT_FALSE(results[1].ok());
  EXPECT_EQ(results[1].error(), "a preset called \"Taken\" already exists");
  ASSERT_FALSE(results[2].ok());
  EXPECT_EQ(results[2].error(), quillframe::presets::valid_name("a/b").error());
  ASSERT_FALSE(results[3].ok());
  EXPECT_EQ(results[3].error(), "the preset is not UTF-8 text");
  EXPECT_TRUE(results[4].ok());
  EXPECT_TRUE(results[5].ok());

  EXPECT_EQ(store().read({std::nullopt, "Taken"}), preset_text("Taken"));
  EXPECT_EQ(store().read({std::nullopt, "Free"}), preset_text("Free"));
  EXPECT_EQ(store().read({"Keys", "Bell"}), preset_text("Bell"));
  EXPECT_EQ(store().read({"New Folder", "Pad"}), preset_text("Pad"));
  EXPECT_EQ(entries(root_), (std::vector<std::string>{"Free.preset", "Keys", "New Folder", "Taken.preset"}));
  EXPECT_EQ(entries(root_ / "Keys"), (std::vector<std::string>{"Bell.preset"}));
  EXPECT_EQ(disk_.named_before_flushed(), std::vector<fs::path>{});
}

std::string library_of(std::size_t count, const std::string& folder = "") {
  std::string library = "# quillframe preset library\nlibrary = 1\n";
  for (std::size_t i = 0; i < count; ++i) {
    const std::string name = "Patch " + std::to_string(1000 + i);
    library += "\n[" + (i % 2 == 0 ? folder : "") + name + "]\n" + preset_text(name);
  }
  return library;
}

// Holds the flush of a directory that comes after the import's last rename until the test
// lets it go, so the test can see what the import does meanwhile.
constexpr std::size_t GATED_COUNT = 2 * quillframe::library::IMPORT_GROUP + 3;

class GatedDisk final : public RecordingDisk, public Gate {
 public:
  int rename(int directory, const char* from, const char* to, bool replace) override {
    const int error = RecordingDisk::rename(directory, from, to, replace);
    ++renamed_;
    return error;
  }
  int flush(int file) override {
    struct stat info {};
    if (::fstat(file, &info) == 0 && S_ISDIR(info.st_mode) && renamed_ == GATED_COUNT) hold();
    return RecordingDisk::flush(file);
  }

 private:
  std::atomic<std::size_t> renamed_{0};
};

using GatedDiskTest = DiskOrderTestOf<GatedDisk>;

// The stepped import leaves every wait for the disk to the store's own thread, and reports
// its end only once the names it gave are on the disk: a step never blocks, even while the
// last flush is held, and the run is not over until that flush returned.
TEST_F(GatedDiskTest, AnImportWaitsForTheDiskOnlyOffTheCallingThreadAndEndsAfterTheLastFlush) {
  using quillframe::library::ImportRun;
  ImportRun run(library_of(GATED_COUNT, "Bank/"), std::nullopt);
  std::size_t steps = 0;
  while (!disk_.holding()) {
    ASSERT_TRUE(run.step(store(), ImportRun::Clock::now()));
    ++steps;
  }
  // Held: every further step returns, however long it may take, and the import goes on
  // waiting. (A step that ends at once may settle a group answered meanwhile instead.)
  for (int i = 0; i < 100; ++i) {
    EXPECT_TRUE(run.step(store(), ImportRun::Clock::time_point::max()));
    EXPECT_TRUE(run.waiting());
  }
  EXPECT_FALSE(run.finished());
  EXPECT_GT(steps, 3u);
  disk_.open();
  while (run.step(store(), ImportRun::Clock::now())) {}
  EXPECT_EQ(run.result().summary(), "Imported 515 presets");

  const auto flushing = disk_.flushing_threads();
  EXPECT_FALSE(flushing.empty());
  EXPECT_FALSE(flushing.contains(std::this_thread::get_id()));
  EXPECT_EQ(disk_.count_renames(), GATED_COUNT);
  EXPECT_EQ(disk_.count_file_flushes(), 0u);
  EXPECT_EQ(disk_.named_before_flushed(), std::vector<fs::path>{});
  // The folder made for the import is a name in the preset folder: that is flushed too.
  EXPECT_EQ(disk_.named_but_not_flushed(), std::set<fs::path>{});
  EXPECT_TRUE(std::any_of(disk_.calls.begin(), disk_.calls.end(), [&](const RecordingDisk::Call& call) {
    const auto* flushed = std::get_if<RecordingDisk::Flushed>(&call);
    return flushed != nullptr && flushed->file == fs::canonical(root_);
  }));
}

// Two instances import the same library into one folder at once: both list the folder
// before either wrote, so every name clashes once. Each preset is there exactly twice,
// whole; a name taken by the other is numbered on as the text stands, never written again.
TEST_F(DiskOrderTest, TwoInstancesImportingOneLibraryAtOnceKeepEveryPresetTwice) {
  using quillframe::library::ImportRun;
  constexpr std::size_t count = quillframe::library::IMPORT_GROUP + 44;
  RecordingDisk other_disk;
  auto other = DirStore::default_for("Tarsen Labs", "qel-7t", other_disk);
  ASSERT_TRUE(other.has_value());
  const std::string library = library_of(count, "Bank/");
  ImportRun mine(library, std::nullopt), theirs(library, std::nullopt);
  for (bool more = true; more;) {
    const bool mine_more = mine.step(store(), ImportRun::Clock::now());
    const bool theirs_more = theirs.step(*other, ImportRun::Clock::now());
    more = mine_more || theirs_more;
  }
  EXPECT_EQ(mine.result().imported, count);
  EXPECT_EQ(theirs.result().imported, count);
  EXPECT_EQ(mine.result().numbered + theirs.result().numbered, count);
  EXPECT_EQ(mine.result().skipped_count() + theirs.result().skipped_count(), 0u);

  std::map<std::string, int> copies;
  for (const fs::path& dir : {root_, root_ / "Bank"}) {
    for (const auto& entry : fs::directory_iterator(dir)) {
      if (entry.is_directory()) continue;
      const std::string stem = entry.path().stem();
      ASSERT_FALSE(stem.starts_with('.')) << "a temporary left: " << stem;
      // "Patch 1007" or "Patch 1007 2": the text is the library's for the first two words.
      const std::string name = stem.substr(0, std::string("Patch 1000").size());
      EXPECT_EQ(contents(entry.path()), preset_text(name)) << stem;
      ++copies[(dir == root_ ? "" : "Bank/") + name];
    }
  }
  EXPECT_EQ(copies.size(), count);
  for (const auto& [name, n] : copies) EXPECT_EQ(n, 2) << name;
  // Each text is written once: one whose name the other took takes the next number as it
  // is. Only the first preset of the folder both make goes alone, and may go twice.
  EXPECT_LE(disk_.count_writes() + other_disk.count_writes(), 2 * count + 1);
  other.reset();
  quillframe_host_native::presets::end_closed_writers();
  EXPECT_EQ(disk_.count_file_flushes() + other_disk.count_file_flushes(), 0u);
  EXPECT_EQ(disk_.named_but_not_flushed(), std::set<fs::path>{});
  EXPECT_EQ(other_disk.named_but_not_flushed(), std::set<fs::path>{});
}

// A store closed while its groups are written (a plug-in destroyed mid-import) stops between
// presets: what it named is whole, and no temporary of its own is left behind.
TEST_F(DiskOrderTest, AStoreClosedMidImportLeavesNoHalfWrittenPreset) {
  using quillframe::library::ImportRun;
  ImportRun run(library_of(4 * quillframe::library::IMPORT_GROUP), std::nullopt);
  // Closed as soon as the store's thread began on the first group.
  while (disk_.writes_so_far() == 0) ASSERT_TRUE(run.step(store(), ImportRun::Clock::now()));
  store_.reset();
  quillframe_host_native::presets::end_closed_writers();
  for (const auto& entry : fs::directory_iterator(root_)) {
    const std::string stem = entry.path().stem();
    ASSERT_FALSE(stem.starts_with('.')) << "a temporary left: " << stem;
    EXPECT_EQ(contents(entry.path()), preset_text(stem));
  }
}

}  // namespace
}  // namespace dir_store_test
