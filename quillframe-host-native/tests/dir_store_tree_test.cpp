/*
 * Puts preset files, folders, pipes and links on disk, then checks what the store makes of them:
 * which are listed, which can be read, and when its generation moves. The layout is built with
 * direct file system calls, so the store meets it as another program's work. In the generation
 * tests two orders matter: a lister is run to its end before outside changes are made, and folder
 * times are set back after the folder was filled, because filling it moves them again.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include <functional>

#include "dir_store_fixture.h"

namespace dir_store_test {
namespace {

// Unset, empty and relative homes are tried in turn. A relative HOME would make the store's place
// depend on the current directory, so no store is given at all.
TEST_F(DirStoreTest, DefaultForNeedsAnAbsoluteHome) {
  ASSERT_EQ(::unsetenv("HOME"), 0);
  EXPECT_FALSE(DirStore::default_for("Tarsen Labs", "qel-7t").has_value());
  ASSERT_EQ(::setenv("HOME", "", 1), 0);
  EXPECT_FALSE(DirStore::default_for("Tarsen Labs", "qel-7t").has_value());
  ASSERT_EQ(::setenv("HOME", "relative/home", 1), 0);
  EXPECT_FALSE(DirStore::default_for("Tarsen Labs", "qel-7t").has_value());
}

TEST_F(DirStoreTest, LooksAtAnEmptyHomeWithoutCreatingAnything) {
  // The root is listed even while its folder is not on disk, so a caller finds one entry with no
  // presets instead of an empty list.
  EXPECT_EQ(store().tree(), std::vector<Folder>{root_folder({})});
  EXPECT_FALSE(store().read({std::nullopt, "Pad"}));
  EXPECT_FALSE(store().read({"Pads", "Pad"}));
  EXPECT_FALSE(store().exists({std::nullopt, "Pad"}));
  EXPECT_FALSE(store().problem());
  EXPECT_TRUE(fs::is_empty(home_));
}

TEST_F(DirStoreTest, FirstWriteCreatesThePathDownToTheProductFolder) {
  const std::string text = "# quillframe preset\nformat = 1\nname = Soft Glass\n";
  ASSERT_TRUE(store().write({std::nullopt, "Soft Glass"}, text).ok());
  EXPECT_EQ(contents(root_ / "Soft Glass.preset"), text);
  EXPECT_EQ(store().read({std::nullopt, "Soft Glass"}), text);
  // Nothing else: no temporary left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(root_), {}), 1);
  EXPECT_EQ(std::distance(fs::directory_iterator(home_ / "Library" / "Audio" / "Presets"), {}), 1);
}

// Another program's changes move the generation; nothing changed, it holds. The folders'
// times are set back first, so a change made within the same clock tick still shows. The
// store is listed first, as the browser does: its folders count from that listing on.
TEST_F(DirStoreTest, GenerationMovesWithChangesMadeOutside) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> change;
  };
  // Presets added to or removed from Pads alter the time of that folder and leave root_'s alone,
  // so a generation taken from the root alone would miss them.
  const Case cases[] = {
      {"a preset added to the root", [](const fs::path& r) { put(r / "New.preset", "x"); }},
      {"a preset added to a folder", [](const fs::path& r) { put(r / "Pads" / "New.preset", "x"); }},
      {"a preset removed from a folder", [](const fs::path& r) { fs::remove(r / "Pads" / "Soft.preset"); }},
      {"a folder renamed", [](const fs::path& r) { fs::rename(r / "Pads", r / "Keys"); }},
      {"a folder added", [](const fs::path& r) { fs::create_directory(r / "Leads"); }},
  };
  for (const Case& c : cases) {
    fs::remove_all(root_);
    put(root_ / "Pad.preset", "pad");
    put(root_ / "Pads" / "Soft.preset", "soft");
    const timespec old[2] = {{1000, 0}, {1000, 0}};
    for (const fs::path& folder : {root_, root_ / "Pads"}) {
      ASSERT_EQ(::utimensat(AT_FDCWD, folder.c_str(), old, 0), 0);
    }
    const auto before = store().generation();
    ASSERT_TRUE(before.has_value());
    // The first generation was taken before this listing and must still hold after it: listing is
    // reading, not a change.
    const auto lister = store().lister();
    while (lister->next() != quillframe::presets::PresetLister::Met::end) {
    }
    EXPECT_EQ(store().generation(), before) << c.what << ": nothing changed yet";
    c.change(root_);
    EXPECT_NE(store().generation(), before) << c.what;
  }
}

// A folder the store makes or renames after its listing counts at once: the browser shows
// it without listing the store again, and another program may then write into it.
TEST_F(DirStoreTest, GenerationMovesWithChangesInAFolderTheStoreMade) {
  put(root_ / "Pads" / "Soft.preset", "soft");
  const auto lister = store().lister();
  while (lister->next() != quillframe::presets::PresetLister::Met::end) {
  }
  // The listing above knew Pads alone. Leads did not exist then and Keys had another name, so both
  // must be followed because the store itself made or renamed them.
  ASSERT_TRUE(store().add_folder("Leads").ok());
  ASSERT_TRUE(store().rename_folder("Pads", "Keys").ok());
  const timespec old[2] = {{1000, 0}, {1000, 0}};
  for (const char* folder : {"Leads", "Keys"}) {
    ASSERT_EQ(::utimensat(AT_FDCWD, (root_ / folder).c_str(), old, 0), 0);
    // Taken anew for each folder, because the file put into Leads has already moved the generation
    // when Keys has its turn.
    const auto before = store().generation();
    EXPECT_EQ(store().generation(), before) << folder << ": nothing changed yet";
    put(root_ / folder / "New.preset", "x");
    EXPECT_NE(store().generation(), before) << folder;
  }
}

TEST_F(DirStoreTest, TreeListsOnlyWhatTheStoreCanAddress) {
  put(root_ / "Pad.preset", "pad");
  put(root_ / "bell.preset", "bell");
  put(root_ / "Lead.PRESET", "wrong case of extension");
  put(root_ / ".hidden.preset", "hidden");
  put(root_ / ".Pad.preset.tmp", "a temporary");
  put(root_ / "notes.txt", "not a preset");
  put(root_ / "a:b.preset", "refused name");
  put(root_ / "back\\slash.preset", "refused name");
  put(root_ / "tab\tname.preset", "refused name");
  put(root_ / " Spaced.preset", "untrimmed: read would find another file");
  put(root_ / "bad \xff byte.preset", "not UTF-8");
  put(root_ / "Two.dots.preset", "fine");
  // A folder may end in .preset: it is listed as a folder under its full name, not as a preset
  // called Dir.
  fs::create_directories(root_ / "Dir.preset");
  ASSERT_EQ(::mkfifo((root_ / "Fifo.preset").c_str(), 0644), 0);

  put(root_ / "Pads" / "Warm.preset", "warm");
  put(root_ / "Pads" / "Deeper" / "Lost.preset", "deeper folders are ignored");
  put(root_ / "bass" / "Sub.preset", "sub");
  fs::create_directories(root_ / ".cache");
  fs::create_directories(root_ / "uncategorised");
  fs::create_directories(root_ / " Spaced");
  fs::create_directories(root_ / "co:lon");
  fs::create_directories(root_ / "bad \xff folder");

  // Links: to a preset file is listed; to a folder is not a folder.
  const fs::path outside = home_ / "elsewhere";
  put(outside / "Far.preset", "far");
  fs::create_symlink(root_ / "Pad.preset", root_ / "Linked.preset");
  fs::create_symlink(outside / "Far.preset", root_ / "Far.preset");
  fs::create_symlink(root_ / "Missing.preset", root_ / "Dangling.preset");
  fs::create_symlink(outside, root_ / "Out");
  fs::create_symlink(root_ / "Pads", root_ / "PadsLink");

  // Names are in order without regard to case: bell comes before Far, which a plain byte
  // comparison would turn round. One extension is taken off, so Two.dots.preset becomes Two.dots.
  // Dangling is missing because its target is, and Out and PadsLink because a link is no folder
  // here.
  const std::vector<Folder> expected{root_folder({"bell", "Far", "Linked", "Pad", "Two.dots"}),
                                     named_folder("bass", {"Sub"}), named_folder("Dir.preset", {}),
                                     named_folder("Pads", {"Warm"})};
  EXPECT_EQ(store().tree(), expected);

  // The listing in pieces lists the same, one directory entry per step, every folder
  // before any preset.
  using Met = quillframe::presets::PresetLister::Met;
  std::vector<Folder> listed;
  std::size_t steps = 0;
  bool preset_met = false;
  const auto lister = store().lister();
  for (Met met; (met = lister->next()) != Met::end; ++steps) {
    if (met == Met::folder) {
      EXPECT_FALSE(preset_met) << "folder " << lister->folder().value_or("(root)") << " came after a preset";
      // Folders are kept in the order they are met and are not sorted later, so the comparison
      // with expected also fixes the lister's folder order.
      listed.push_back({lister->folder(), {}});
    }
    if (met == Met::preset) {
      preset_met = true;
      const auto folder = std::find_if(listed.begin(), listed.end(),
                                       [&](const Folder& f) { return f.name == lister->folder(); });
      ASSERT_NE(folder, listed.end());
      folder->presets.push_back(lister->name());
    }
  }
  for (Folder& folder : listed) quillframe::presets::sort_names(folder.presets);
  EXPECT_EQ(listed, expected);
  // The preset folder's presets come a step each after its entries were read.
  EXPECT_EQ(steps, expected.size() + entries(root_).size() + expected.front().presets.size() +
                       entries(root_ / "Pads").size() +
                       entries(root_ / "bass").size() + entries(root_ / "Dir.preset").size());

  EXPECT_EQ(store().read({std::nullopt, "Linked"}), "pad");
  EXPECT_EQ(store().read({std::nullopt, "Two.dots"}), "fine");
}

TEST_F(DirStoreTest, ReadTakesTrimmedValidPathsOnly) {
  put(root_ / "Pads" / "Warm.preset", "warm");
  EXPECT_EQ(store().read({" Pads ", " Warm "}), "warm");
  EXPECT_FALSE(store().read({"Pads", "Cold"}));
  EXPECT_FALSE(store().read({"Pads/..", "Warm"}));
  // Joined as plain text, these two parts would lead up out of root_ and back to a file that
  // exists, so a miss shows that the name was refused.
  EXPECT_FALSE(store().read({"..", "qel-7t/Pads/Warm"}));
}

TEST_F(DirStoreTest, ReadOfANameWithASlashNeverTouchesTheDisk) {
  put(home_ / "Secret.preset", "outside");
  EXPECT_FALSE(store().read({std::nullopt, "../../../../../Secret"}));
  EXPECT_FALSE(store().read({std::nullopt, "a/b"}));
  EXPECT_FALSE(fs::exists(home_ / "Library"));
}

TEST_F(DirStoreTest, ReadRefusesFifosDevicesAndHugeFilesWithoutBlocking) {
  fs::create_directories(root_);
  ASSERT_EQ(::mkfifo((root_ / "Fifo.preset").c_str(), 0644), 0);
  // A link to a regular preset file can be read, so what counts is the kind of file it leads to.
  fs::create_symlink("/dev/zero", root_ / "Zero.preset");
  put(root_ / "Huge.preset", std::string((1 << 20) + 1, 'x'));
  // In UTF-8 the byte \xe9 opens a three-byte character, and the newline behind it can't continue
  // one.
  put(root_ / "Latin1.preset", "name = Caf\xe9\n");

  // A blocking open of the FIFO, or reading /dev/zero to its end, would never return.
  EXPECT_FALSE(store().read({std::nullopt, "Fifo"}));
  EXPECT_FALSE(store().read({std::nullopt, "Zero"}));
  EXPECT_FALSE(store().read({std::nullopt, "Huge"}));
  EXPECT_FALSE(store().read({std::nullopt, "Latin1"}));
}

// A folder that is a symbolic link is no folder of the store: nothing is found, read,
// written or removed through one, whether it leads outside or back to the preset folder.
TEST_F(DirStoreTest, NothingGoesThroughAFolderLink) {
  const fs::path outside = home_ / "elsewhere";
  put(outside / "secret.preset", "name = secret\n");
  put(root_ / "Top.preset", "name = Top\n");
  fs::create_directories(root_ / "Pads");
  fs::create_symlink(outside, root_ / "Evil");
  fs::create_symlink(root_, root_ / "Loop");

  for (const PresetPath& path : {PresetPath("Evil", "secret"), PresetPath("Loop", "Top")}) {
    EXPECT_FALSE(store().read(path)) << path.text();
    EXPECT_FALSE(store().exists(path)) << path.text();
  }
  // Loop resolves to a place inside root_, so a check for leaving the folder would let it pass;
  // the link itself has to be noticed.
  auto written = store().write({"Loop", "Top"}, "name = replaced\n");
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error(), "\"Loop\" is not a folder");
  // Removing and moving look for the preset and report it as absent, while writing and renaming
  // complain about the folder.
  auto removed = store().remove({"Loop", "Top"});
  ASSERT_FALSE(removed.ok());
  EXPECT_EQ(removed.error(), "no preset \"Loop/Top\"");
  auto renamed = store().rename({"Loop", "Top"}, "Gone");
  ASSERT_FALSE(renamed.ok());
  EXPECT_EQ(renamed.error(), "\"Loop\" is not a folder");  // the target folder, checked first
  auto moved = store().move_to({"Loop", "Top"}, "Pads");
  ASSERT_FALSE(moved.ok());
  EXPECT_EQ(moved.error(), "no preset \"Loop/Top\"");

  // Loop/Top and Top are the same file on disk, so a call that went through the link would show
  // here.
  EXPECT_EQ(store().read({std::nullopt, "Top"}), "name = Top\n");
  EXPECT_EQ(entries(root_), (std::vector<std::string>{"Evil", "Loop", "Pads", "Top.preset"}));
  EXPECT_EQ(contents(outside / "secret.preset"), "name = secret\n");
}

// The preset folder itself may live elsewhere behind a link; only its folders may not.
TEST_F(DirStoreTest, ThePresetFolderItselfMayBeALink) {
  const fs::path real = home_ / "presets on another disk";
  fs::create_directories(real / "Pads");
  fs::create_directories(root_.parent_path());
  fs::create_symlink(real, root_);

  ASSERT_TRUE(store().write({std::nullopt, "Top"}, "top").ok());
  ASSERT_TRUE(store().write({"Pads", "Pad"}, "pad").ok());
  EXPECT_EQ(store().read({std::nullopt, "Top"}), "top");
  EXPECT_TRUE(store().exists({"Pads", "Pad"}));
  EXPECT_EQ(contents(real / "Pads" / "Pad.preset"), "pad");
  // An empty folder name means the root, and Pads stays listed once its last preset has left.
  ASSERT_TRUE(store().move_to({"Pads", "Pad"}, std::nullopt).ok());
  ASSERT_TRUE(store().remove({std::nullopt, "Pad"}).ok());
  EXPECT_EQ(store().tree(), (std::vector<Folder>{root_folder({"Top"}), named_folder("Pads", {})}));
}

}  // namespace
}  // namespace dir_store_test
