#include <unistd.h>

#include <variant>

#include "dir_store_fixture.h"
#include "quillframe-host-native/disk.h"
#include "quillframe/library.h"

namespace dir_store_test {
namespace {

using quillframe::presets::NewPreset;
using quillframe_host_native::files::Disk;

// The real calls, each noted with the file it concerns, in the order made.
class RecordingDisk final : public Disk {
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
    calls.push_back(Wrote{path_of(file)});
    return Disk::write(file, data, size);
  }
  int flush(int file) override {
    calls.push_back(Flushed{path_of(file)});
    return Disk::flush(file);
  }
  int flush_file_system(int any) override {
    calls.push_back(FlushedAll{});
    return Disk::flush_file_system(any);
  }
  int rename(int directory, const char* from, const char* to, bool replace) override {
    const fs::path dir = path_of(directory);
    calls.push_back(Renamed{dir / from, dir / to});
    return Disk::rename(directory, from, to, replace);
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
  std::size_t count_writes() const {
    return static_cast<std::size_t>(std::count_if(calls.begin(), calls.end(), [](const Call& call) {
      return std::holds_alternative<Wrote>(call);
    }));
  }

  std::vector<Call> calls;

 private:
  static fs::path path_of(int fd) {
    std::error_code error;
    return fs::read_symlink("/proc/self/fd/" + std::to_string(fd), error);
  }
};

class DiskOrderTest : public DirStoreTest {
 protected:
  void SetUp() override {
    DirStoreTest::SetUp();
    auto recorded = DirStore::default_for("Tarsen Labs", "qel-7t", disk_);
    ASSERT_TRUE(recorded.has_value());
    store_.emplace(std::move(*recorded));
  }

  RecordingDisk disk_;
};

std::string preset_text(const std::string& name) {
  return "# quillframe preset\nformat = 1\nname = " + name + "\np3 = 0.5\n";
}

// A name must never reach the disk before its text: the file system may commit a rename
// long before the data, and a power cut in between leaves an empty preset under the name.
TEST_F(DiskOrderTest, EveryPresetTextIsFlushedBeforeItTakesItsName) {
  ASSERT_TRUE(store().write({std::nullopt, "Saved"}, preset_text("Saved")).ok());
  ASSERT_TRUE(store().write({std::nullopt, "Saved"}, preset_text("Saved again")).ok());
  ASSERT_TRUE(store().write_new({"Keys", "New"}, preset_text("New")).ok());
  const std::vector<NewPreset> group{{{std::nullopt, "One"}, "# quillframe preset\nname = One\n"},
                                     {{"Keys", "Two"}, "# quillframe preset\nname = Two\n"}};
  for (const auto& written : store().write_new_all(group)) EXPECT_TRUE(written.ok()) << written.error();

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
  auto parsed = quillframe::library::parse_library(library);
  ASSERT_TRUE(parsed.ok());
  const auto result = quillframe::library::import_library(store(), *parsed, std::nullopt);
  EXPECT_EQ(result.imported, count);
  EXPECT_EQ(disk_.count_flushes(), 3u);
  EXPECT_EQ(disk_.named_before_flushed(), std::vector<fs::path>{});
}

// Each preset of a group has its own outcome, in order; a failed one leaves no temporary.
TEST_F(DiskOrderTest, AGroupWriteAnswersForEachPreset) {
  ASSERT_TRUE(store().write({std::nullopt, "Taken"}, preset_text("Taken")).ok());
  ASSERT_TRUE(store().add_folder("Keys").ok());
  const std::string free = preset_text("Free"), mine = preset_text("Not mine"), bell = preset_text("Bell"),
                    pad = preset_text("Pad");
  const std::vector<NewPreset> group{
      {{std::nullopt, "Free"}, free},  {{std::nullopt, "Taken"}, mine},  {{std::nullopt, "a/b"}, free},
      {{std::nullopt, "Binary"}, "\xff\xfe"}, {{"Keys", "Bell"}, bell}, {{"New Folder", "Pad"}, pad},
  };
  const auto results = store().write_new_all(group);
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

}  // namespace
}  // namespace dir_store_test
