/*
 * Checks that changing presets on disk either succeeds whole or leaves what was there. A write
 * goes into a temporary beside the preset, named with a leading dot, an eight-character token and
 * .tmp, and is then renamed over the preset. The failure tests break this at a chosen step: the
 * path, the text, making the temporary, filling it or renaming it. The usual course is to store
 * OLD_TEXT, make a second write fail, and then look at the error text, the old preset and
 * leftovers.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>

#include <chrono>
#include <cstring>
#include <span>

#include "dir_store_fixture.h"

namespace dir_store_test {
namespace {

// "<prefix>XXXXXXXX.tmp: <why>", the X a temporary's token.
bool is_temporary_message(const std::string& message, const fs::path& prefix, const std::string& why) {
  const std::string start = prefix.string();
  const std::string end = ".tmp: " + why;
  // The token is not known beforehand, so its eight characters are left open and the length is
  // compared instead; an equal length also keeps the start and the end from overlapping.
  return message.size() == start.size() + 8 + end.size() && message.starts_with(start) &&
         message.ends_with(end);
}

// OLD_TEXT has 52 bytes and NEW_TEXT 4149 (52 + 4096 + 1), so a file size limit of 100 lets the
// first through and cuts the second off.
const std::string OLD_TEXT = "# quillframe preset\nformat = 1\nname = Pad\np0 = 0.25\n";
const std::string NEW_TEXT = "# quillframe preset\nformat = 1\nname = Pad\np0 = 0.75\n" +
                             std::string(4096, '#') + "\n";

TEST_F(DirStoreTest, WriteReplacesAnEarlierPreset) {
  ASSERT_TRUE(store().write({"Pads", "Pad"}, OLD_TEXT).ok());
  ASSERT_TRUE(store().write({"Pads", " Pad "}, NEW_TEXT).ok());
  EXPECT_EQ(store().read({"Pads", "Pad"}), NEW_TEXT);
  EXPECT_EQ(store().tree(), (std::vector<Folder>{root_folder({}), named_folder("Pads", {"Pad"})}));
}

// A text that reading would refuse is never stored, so the preset it would replace stays.
TEST_F(DirStoreTest, WriteRefusesTextItCouldNotReadBack) {
  ASSERT_TRUE(store().write({"Pads", "Pad"}, OLD_TEXT).ok());
  // The first text has 1048628 bytes, 52 over the limit; in the second, \xff is a byte that UTF-8
  // never uses.
  const std::pair<std::string, std::string> cases[] = {
      {OLD_TEXT + std::string(std::size_t{1} << 20, '#'), "the preset is larger than 1 MiB"},
      {"name = \xff\n", "the preset is not UTF-8 text"},
  };
  for (const auto& [text, message] : cases) {
    const auto written = store().write({"Pads", "Pad"}, text);
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error(), message);
    EXPECT_EQ(store().read({"Pads", "Pad"}), OLD_TEXT);
  }
}

TEST_F(DirStoreTest, WriteRefusesBadPathsWithTheNameMessages) {
  auto bad_name = store().write({std::nullopt, "../x"}, "t");
  ASSERT_FALSE(bad_name.ok());
  EXPECT_EQ(bad_name.error(), "\"../x\" can't be a preset name (no / \\ : or leading dot)");
  auto bad_folder = store().write({"..", "x"}, "t");
  ASSERT_FALSE(bad_folder.ok());
  EXPECT_EQ(bad_folder.error(), "\"..\" can't be a folder name (no / \\ : or leading dot)");
  EXPECT_FALSE(fs::exists(home_ / "Library"));
}

TEST_F(DirStoreTest, WriteIntoAFolderLinkedOutsideIsRefused) {
  const fs::path outside = home_ / "elsewhere";
  fs::create_directories(outside);
  fs::create_directories(root_);
  fs::create_symlink(outside, root_ / "Out");

  auto written = store().write({"Out", "Pad"}, OLD_TEXT);
  ASSERT_FALSE(written.ok());
  // The first path is the one asked for, the second the resolved root; they begin differently when
  // home_ itself lies behind a link. A link that leads back inside root_ is refused too, with
  // another message.
  EXPECT_EQ(written.error(), (root_ / "Out").string() + " is outside the preset folder " +
                                 fs::canonical(root_).string());
  EXPECT_TRUE(fs::is_empty(outside));
}

TEST_F(DirStoreTest, WriteOverALinkedPresetReplacesTheLinkNotItsTarget) {
  const fs::path outside = home_ / "elsewhere" / "Far.preset";
  put(outside, "far");
  fs::create_directories(root_);
  fs::create_symlink(outside, root_ / "Far.preset");

  // Opening the preset for writing would follow the link and overwrite the far file. Renaming a
  // finished temporary over the name swaps the link itself.
  ASSERT_TRUE(store().write({std::nullopt, "Far"}, NEW_TEXT).ok());
  EXPECT_EQ(contents(outside), "far");
  EXPECT_FALSE(fs::is_symlink(root_ / "Far.preset"));
  EXPECT_EQ(store().read({std::nullopt, "Far"}), NEW_TEXT);
}

// Temporaries of a writer that stopped long ago go; a link there is removed, not followed.
// Temporaries of other writers that may still be busy, and of other presets, stay.
TEST_F(DirStoreTest, WriteClearsOnlyStaleTemporariesOfItsPreset) {
  const fs::path outside = home_ / "elsewhere" / "victim";
  put(outside, "untouched");
  const fs::path stale[] = {root_ / ".Pad.preset.tmp", root_ / ".Pad.preset.0a1b2c3d.tmp"};
  const fs::path linked = root_ / ".Pad.preset.zzzzzzzz.tmp";
  const fs::path kept[] = {
      root_ / ".Pad.preset.busy1234.tmp",        // young: another writer may be at it
      root_ / ".Other.preset.0a1b2c3d.tmp",      // another preset's
      root_ / ".Pad.preset.x.preset.0a1b2c3d.tmp",  // the preset "Pad.preset.x"
      root_ / ".Pad.preset.0A1B2C3D.tmp",        // not a token of ours
  };
  for (const fs::path& path : stale) put(path, "half a preset from a crash");
  fs::create_symlink(outside, linked);
  put(kept[0], "in progress");
  for (const fs::path& path : std::span(kept).subspan(1)) put(path, "old but not this preset's");
  // Two hours against fifty minutes: the age at which a temporary counts as abandoned lies between
  // them. Times are set after the files are filled, since writing would make them young again.
  for (const fs::path& path : {stale[0], stale[1], linked, kept[1], kept[2], kept[3]}) {
    age(path, std::chrono::hours(2));
  }
  age(kept[0], std::chrono::minutes(50));

  ASSERT_TRUE(store().write({std::nullopt, "Pad"}, NEW_TEXT).ok());
  EXPECT_EQ(store().read({std::nullopt, "Pad"}), NEW_TEXT);
  EXPECT_EQ(contents(outside), "untouched");
  for (const fs::path& path : {stale[0], stale[1], linked}) {
    EXPECT_FALSE(fs::exists(fs::symlink_status(path))) << path;
  }
  for (const fs::path& path : kept) EXPECT_TRUE(fs::exists(path)) << path;
  EXPECT_EQ(store().tree(), (std::vector<Folder>{root_folder({"Pad"})}));
}

// Another process is half-way through saving the same preset when this one saves: its
// temporary must still be there when it renames it, and its save then wins.
TEST_F(DirStoreTest, WriteLeavesAnotherWritersTemporaryAlone) {
  ASSERT_TRUE(store().write({std::nullopt, "Pad"}, OLD_TEXT).ok());
  // The fixed name older builds use, and one of this build's names.
  for (const char* name : {".Pad.preset.tmp", ".Pad.preset.other000.tmp"}) {
    const fs::path theirs = root_ / name;
    // O_EXCL makes the round fail if the name is already taken. The descriptor stays open across
    // the store's own write, as it would in a process that is still saving.
    const int fd = ::open(theirs.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    ASSERT_GE(fd, 0) << name;
    const std::string half = NEW_TEXT.substr(0, NEW_TEXT.size() / 2);
    ASSERT_EQ(::write(fd, half.data(), half.size()), static_cast<ssize_t>(half.size()));

    ASSERT_TRUE(store().write({std::nullopt, "Pad"}, OLD_TEXT).ok()) << name;
    EXPECT_EQ(store().read({std::nullopt, "Pad"}), OLD_TEXT) << name;

    const std::string rest = NEW_TEXT.substr(half.size());
    ASSERT_EQ(::write(fd, rest.data(), rest.size()), static_cast<ssize_t>(rest.size()));
    ASSERT_EQ(::close(fd), 0);
    // Had the store removed this file, the writes through the open descriptor would still have
    // worked, and the rename would be the first call to fail.
    ASSERT_EQ(::rename(theirs.c_str(), (root_ / "Pad.preset").c_str()), 0)
        << name << ": " << std::strerror(errno);
    EXPECT_EQ(store().read({std::nullopt, "Pad"}), NEW_TEXT) << name;
  }
  EXPECT_EQ(entries(root_), (std::vector<std::string>{"Pad.preset"}));
}

TEST_F(DirStoreTest, WriteThatCannotMakeItsTemporaryKeepsTheOldPreset) {
  ASSERT_TRUE(store().write({"Pads", "Pad"}, OLD_TEXT).ok());
  std::string why;
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  if (::geteuid() != 0) {
    // A read-only folder.
    ASSERT_EQ(::chmod((root_ / "Pads").c_str(), 0555), 0);
    why = "Permission denied";
  } else {
    // Root writes into read-only folders: room for the folder's descriptor but not for
    // the temporary's stops the write the same way.
    const int lowest = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(lowest, 0);
    ::close(lowest);
    struct rlimit limit = saved;
    // open gives the lowest free number, and the limit is one above the highest number allowed.
    // With lowest at 5 the limit is 6: the folder gets 5 and the temporary, needing 6, is refused.
    limit.rlim_cur = static_cast<rlim_t>(lowest) + 1;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
    why = "Too many open files";
  }
  auto written = store().write({"Pads", "Pad"}, NEW_TEXT);
  // Put back before the result is checked, because a failed ASSERT leaves the test at once and
  // read() below needs descriptors of its own.
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
  ASSERT_FALSE(written.ok());
  EXPECT_TRUE(is_temporary_message(written.error(), root_ / "Pads" / ".Pad.preset.", why))
      << written.error();
  EXPECT_EQ(store().read({"Pads", "Pad"}), OLD_TEXT);
}

TEST_F(DirStoreTest, WriteThatFailsHalfWayKeepsTheOldPresetAndNoTemporary) {
  ASSERT_TRUE(store().write({"Pads", "Pad"}, OLD_TEXT).ok());

  quillframe_core::Result<void> written;
  // The 100 bytes stop the write after the temporary was made, so this covers cleaning up as well
  // as keeping the old text.
  with_file_size_limit(100, [&] { written = store().write({"Pads", "Pad"}, NEW_TEXT); });

  ASSERT_FALSE(written.ok());
  EXPECT_TRUE(is_temporary_message(written.error(), root_ / "Pads" / ".Pad.preset.", "File too large"))
      << written.error();
  EXPECT_EQ(store().read({"Pads", "Pad"}), OLD_TEXT);
  // tree() passes over dot names and would not show a leftover, so the folder's entries are
  // compared too.
  EXPECT_EQ(entries(root_ / "Pads"), (std::vector<std::string>{"Pad.preset"}));
  EXPECT_EQ(store().tree(), (std::vector<Folder>{root_folder({}), named_folder("Pads", {"Pad"})}));
}

TEST_F(DirStoreTest, WriteThatCannotRenameLeavesNoTemporary) {
  fs::create_directories(root_ / "Pad.preset" / "inside");  // a folder where the file goes
  auto written = store().write({std::nullopt, "Pad"}, NEW_TEXT);
  ASSERT_FALSE(written.ok());
  // rename can't put a file over a folder. By then the text is complete, and the error names the
  // preset's path instead of the temporary's.
  EXPECT_EQ(written.error(), (root_ / "Pad.preset").string() + ": Is a directory");
  EXPECT_EQ(entries(root_), (std::vector<std::string>{"Pad.preset"}));
  EXPECT_TRUE(fs::exists(root_ / "Pad.preset" / "inside"));
}

TEST_F(DirStoreTest, WriteWhenThePresetFolderCannotBeMade) {
  put(home_ / "Library" / "Audio" / "Presets", "a file where a folder should be");
  auto written = store().write({std::nullopt, "Pad"}, NEW_TEXT);
  ASSERT_FALSE(written.ok());
  // rfind from position 0 tests for a prefix; the system's reason after it is left open.
  EXPECT_EQ(written.error().rfind(root_.string() + ": ", 0), 0u) << written.error();
}

TEST_F(DirStoreTest, ExistsMeansAFileIsThereReadableOrNot) {
  put(root_ / "Huge.preset", std::string((1 << 20) + 1, 'x'));
  put(root_ / "Latin1.preset", "Caf\xe9");
  ASSERT_EQ(::mkfifo((root_ / "Fifo.preset").c_str(), 0644), 0);
  fs::create_symlink(root_ / "Missing.preset", root_ / "Dangling.preset");
  put(root_ / "Pads" / "Locked.preset", OLD_TEXT);
  ASSERT_EQ(::chmod((root_ / "Pads" / "Locked.preset").c_str(), 0), 0);

  // exists() goes by the entry in the folder, so a file that can't be read and a link without a
  // target still count.
  for (const PresetPath& path : {PresetPath(std::nullopt, "Huge"), PresetPath(std::nullopt, "Latin1"),
                                 PresetPath(std::nullopt, "Fifo"), PresetPath(std::nullopt, "Dangling"),
                                 PresetPath(" Pads", "Locked ")}) {
    EXPECT_TRUE(store().exists(path)) << path.text();
  }
  for (const PresetPath& path : {PresetPath(std::nullopt, "Huge"), PresetPath(std::nullopt, "Latin1"),
                                 PresetPath(std::nullopt, "Fifo")}) {
    EXPECT_FALSE(store().read(path)) << path.text();
  }
  // Root may read a file whatever its mode, so the check is left out for it.
  if (::geteuid() != 0) {
    EXPECT_FALSE(store().read({"Pads", "Locked"}));
  }
  EXPECT_FALSE(store().exists({std::nullopt, "Missing"}));
  EXPECT_FALSE(store().exists({std::nullopt, ".Huge"}));
}

TEST_F(DirStoreTest, RemoveTakesOnlyPresetFilesInside) {
  put(root_ / "Pad.preset", "pad");
  fs::create_directories(root_ / "Dir.preset");
  const fs::path outside = home_ / "elsewhere";
  put(outside / "Far.preset", "far");
  fs::create_symlink(outside, root_ / "Out");

  ASSERT_TRUE(store().remove({std::nullopt, " Pad "}).ok());
  EXPECT_FALSE(fs::exists(root_ / "Pad.preset"));

  auto missing = store().remove({std::nullopt, "Pad"});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "no preset \"Pad\"");
  auto folder = store().remove({std::nullopt, "Dir"});
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error(), "no preset \"Dir\"");
  // Unlike a link back into root_, which is reported as no preset, one that leads outside is named
  // as such.
  auto far = store().remove({"Out", "Far"});
  ASSERT_FALSE(far.ok());
  EXPECT_EQ(far.error(), (root_ / "Out").string() + " is outside the preset folder " +
                             fs::canonical(root_).string());
  EXPECT_EQ(contents(outside / "Far.preset"), "far");
}

}  // namespace
}  // namespace dir_store_test
