/*
 * Drives folder and preset changes through the store against a real directory and checks the reply
 * as well as what is left on disk. The tests plant starting states straight into the preset folder
 * with put() and fs calls, because links, plain files and old temporaries are not things a store
 * call would make. They then act through store() and look back with tree(), read() or the file
 * system. Error texts are compared word for word, so rewording a message in the store means
 * changing it here too. A path whose folder is std::nullopt names a preset at the root.
 */
#include "dir_store_fixture.h"

namespace dir_store_test {
namespace {

TEST_F(DirStoreTest, AddFolderRefusesAnythingAlreadyAtTheName) {
  // Adding trims the spaces around a name, so this makes "Pads". remove_folder does not trim:
  // further down, " Pads" is reported as no such folder.
  ASSERT_TRUE(store().add_folder(" Pads ").ok());
  EXPECT_TRUE(fs::is_directory(root_ / "Pads"));
  put(root_ / "File", "not a folder");
  // The link leads to a real folder, yet its own name counts as taken. A folder, a file and a link
  // all give the same message.
  fs::create_symlink(root_ / "Pads", root_ / "Link");
  for (const char* name : {"Pads", "File", "Link"}) {
    auto added = store().add_folder(name);
    ASSERT_FALSE(added.ok());
    EXPECT_EQ(added.error(), "a folder called \"" + std::string(name) + "\" already exists");
  }
  // The root is listed under this name, so a real folder of that name would be confused with it.
  // The match ignores letter case, as the "uncategorised" case of the removal test shows.
  auto root_name = store().add_folder("Uncategorised");
  ASSERT_FALSE(root_name.ok());
  EXPECT_EQ(root_name.error(), "\"Uncategorised\" is the root's name; choose another");
}

TEST_F(DirStoreTest, RemoveFolderTakesItsPresets) {
  put(root_ / "Pads" / "Warm.preset", "warm");
  // A preset at the root, which must outlive the removal of a folder beside it.
  put(root_ / "Pad.preset", "pad");
  ASSERT_TRUE(store().remove_folder("Pads").ok());
  EXPECT_FALSE(fs::exists(root_ / "Pads"));
  EXPECT_EQ(store().tree(), std::vector<Folder>{root_folder({"Pad"})});

  auto missing = store().remove_folder("Pads");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "no folder \"Pads\"");
}

TEST_F(DirStoreTest, RemoveFolderKeepsWhatItDoesNotList) {
  // The presets go with stale temporaries; other files, deeper folders and presets under
  // names the rules refuse stay with the folder, which is kept.
  const fs::path pads = root_ / "Pads";
  put(pads / "Warm.preset", "warm");
  put(pads / ".Warm.preset.0123abcd.tmp", "stale");
  // Temporaries come in two forms, with and without a token before ".tmp", and both have to be
  // recognised.
  put(pads / ".Cold.preset.tmp", "stale too");
  // This one keeps its fresh modification time, so it may belong to a save still under way and
  // must stay. The two set back by two hours below count as stale.
  put(pads / ".Busy.preset.zzzz9999.tmp", "being written");
  fs::last_write_time(pads / ".Warm.preset.0123abcd.tmp",
                      fs::file_time_type::clock::now() - std::chrono::hours(2));
  fs::last_write_time(pads / ".Cold.preset.tmp",
                      fs::file_time_type::clock::now() - std::chrono::hours(2));
  put(pads / "notes.txt", "mine");
  put(pads / "Deeper" / "Old.preset", "old");

  auto kept = store().remove_folder("Pads");
  // A failure here does not mean that nothing happened: the preset and the stale temporaries are
  // already gone when the error comes back.
  ASSERT_FALSE(kept.ok());
  EXPECT_EQ(kept.error(), "\"Pads\" still holds other files; they were kept");
  EXPECT_FALSE(fs::exists(pads / "Warm.preset"));
  EXPECT_FALSE(fs::exists(pads / ".Warm.preset.0123abcd.tmp"));
  EXPECT_FALSE(fs::exists(pads / ".Cold.preset.tmp"));
  EXPECT_EQ(contents(pads / ".Busy.preset.zzzz9999.tmp"), "being written");
  EXPECT_EQ(contents(pads / "notes.txt"), "mine");
  EXPECT_EQ(contents(pads / "Deeper" / "Old.preset"), "old");
  // The folder is still listed, but empty: neither "Deeper" nor the preset inside it shows up in
  // the tree.
  EXPECT_EQ(store().tree(), (std::vector<Folder>{root_folder({}), Folder{"Pads", {}}}));
}

TEST_F(DirStoreTest, RemoveFolderCanNeverRemoveThePresetFolder) {
  put(root_ / "Pad.preset", "pad");
  put(root_ / "Pads" / "Warm.preset", "warm");
  struct Case {
    const char* name;
    const char* message;
  };
  // Joined to the root unchecked, "", "." and "Pads/.." would all lead to the preset folder
  // itself, and ".." to its parent. They have to be refused by their spelling, before a path is
  // built from them.
  const Case cases[] = {
      {"", "a folder needs a name"},
      {" ", "a folder needs a name"},
      {".", "\".\" can't be a folder name (no / \\ : or leading dot)"},
      {"..", "\"..\" can't be a folder name (no / \\ : or leading dot)"},
      {"./", "\"./\" can't be a folder name (no / \\ : or leading dot)"},
      {"Pads/..", "\"Pads/..\" can't be a folder name (no / \\ : or leading dot)"},
      {"../qel-7t", "\"../qel-7t\" can't be a folder name (no / \\ : or leading dot)"},
      {"uncategorised", "\"uncategorised\" is the root's name; choose another"},
      {" Pads", "no folder \" Pads\""},
  };
  // Nothing is set up again between cases, so the two reads after the loop cover the whole table:
  // one wrong removal in any case would lose a preset.
  for (const Case& c : cases) {
    auto removed = store().remove_folder(c.name);
    ASSERT_FALSE(removed.ok()) << c.name;
    EXPECT_EQ(removed.error(), c.message);
  }
  EXPECT_EQ(store().read({std::nullopt, "Pad"}), "pad");
  EXPECT_EQ(store().read({"Pads", "Warm"}), "warm");
}

TEST_F(DirStoreTest, RemoveFolderRefusesLinksAndPlainFiles) {
  const fs::path outside = home_ / "elsewhere";
  put(outside / "Far.preset", "far");
  // Creating a link does not create its parent, and so far only the outside folder has been made.
  fs::create_directories(root_);
  fs::create_symlink(outside, root_ / "Out");
  put(root_ / "File", "x");
  for (const char* name : {"Out", "File"}) {
    auto removed = store().remove_folder(name);
    ASSERT_FALSE(removed.ok());
    EXPECT_EQ(removed.error(), "\"" + std::string(name) + "\" is not a folder");
  }
  // Following the link would have deleted this preset, which lies outside the preset folder.
  EXPECT_EQ(contents(outside / "Far.preset"), "far");
}

TEST_F(DirStoreTest, RenameFolderKeepsItsPresets) {
  put(root_ / "Bass" / "Sub.preset", "sub");
  // Left empty on purpose: a plain POSIX rename silently replaces an empty directory, so the store
  // has to refuse the name itself.
  fs::create_directories(root_ / "Lead");

  // Once trimmed, the new name is the old one. That must succeed and not be mistaken for a clash
  // with the folder itself.
  ASSERT_TRUE(store().rename_folder("Bass", " Bass ").ok());
  auto taken = store().rename_folder("Bass", "Lead");
  ASSERT_FALSE(taken.ok());
  EXPECT_EQ(taken.error(), "a folder called \"Lead\" already exists");
  auto missing = store().rename_folder("Keys", "Piano");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "no folder \"Keys\"");

  ASSERT_TRUE(store().rename_folder("Bass", "Basses").ok());
  EXPECT_EQ(store().read({"Basses", "Sub"}), "sub");
  EXPECT_EQ(store().tree(), (std::vector<Folder>{root_folder({}), named_folder("Basses", {"Sub"}),
                                                 named_folder("Lead", {})}));
}

TEST_F(DirStoreTest, CaseOnlyFolderRenameNeverReplacesAnotherFolder) {
  put(root_ / "Bass" / "Sub.preset", "sub");
  ASSERT_TRUE(store().rename_folder("Bass", "bass").ok());
  EXPECT_EQ(store().tree(), (std::vector<Folder>{root_folder({}), named_folder("bass", {"Sub"})}));

  // Both spellings present, the other one empty: a rename would silently replace it.
  fs::create_directories(root_ / "BASS");
  auto replaced = store().rename_folder("bass", "BASS");
  ASSERT_FALSE(replaced.ok());
  EXPECT_EQ(replaced.error(), "a folder called \"BASS\" already exists");
  EXPECT_EQ(store().read({"bass", "Sub"}), "sub");
  EXPECT_TRUE(fs::is_directory(root_ / "BASS"));
}

TEST_F(DirStoreTest, CaseOnlyPresetRenameNeverReplacesAnotherPreset) {
  // The text differs from the later file names only by case, so the reads below can tell which
  // file they reached. They also show that a rename leaves the text as it was.
  put(root_ / "Pads" / "Pad.preset", "Pad");
  ASSERT_TRUE(store().rename({"Pads", "Pad"}, "pad").ok());
  EXPECT_EQ(store().tree(), (std::vector<Folder>{root_folder({}), named_folder("Pads", {"pad"})}));
  EXPECT_EQ(store().read({"Pads", "pad"}), "Pad");

  // A plain POSIX rename replaces an existing file whatever it holds, so here a missed clash would
  // lose "PAD" for good.
  put(root_ / "Pads" / "PAD.preset", "PAD");
  auto replaced = store().rename({"Pads", "pad"}, "PAD");
  ASSERT_FALSE(replaced.ok());
  EXPECT_EQ(replaced.error(), "a preset called \"Pads/PAD\" already exists");
  EXPECT_EQ(store().read({"Pads", "pad"}), "Pad");
  EXPECT_EQ(store().read({"Pads", "PAD"}), "PAD");
}

TEST_F(DirStoreTest, RenamePreset) {
  put(root_ / "Pad.preset", "pad");
  put(root_ / "Lead.preset", "lead");

  ASSERT_TRUE(store().rename({std::nullopt, "Pad"}, " Pad ").ok());
  EXPECT_EQ(store().read({std::nullopt, "Pad"}), "pad");

  auto onto = store().rename({std::nullopt, "Pad"}, "Lead");
  ASSERT_FALSE(onto.ok());
  EXPECT_EQ(onto.error(), "a preset called \"Lead\" already exists");
  EXPECT_EQ(store().read({std::nullopt, "Pad"}), "pad");
  EXPECT_EQ(store().read({std::nullopt, "Lead"}), "lead");

  auto missing = store().rename({std::nullopt, "Keys"}, "Piano");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "no preset \"Keys\"");
  // Taken as a path, this name would carry the preset out of the preset folder.
  auto bad = store().rename({std::nullopt, "Pad"}, "../Pad");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "\"../Pad\" can't be a preset name (no / \\ : or leading dot)");

  ASSERT_TRUE(store().rename({std::nullopt, "Pad"}, "Warm Pad").ok());
  EXPECT_EQ(store().tree(), std::vector<Folder>{root_folder({"Lead", "Warm Pad"})});
}

// The longest names the rules accept fit the file system with the temporary around them.
TEST_F(DirStoreTest, LongestNamesAreSavedRenamedAndSavedAgain) {
  using quillframe::presets::MAX_FOLDER_NAME_BYTES;
  using quillframe::presets::MAX_PRESET_NAME_BYTES;
  // The limit leaves room for the temporary's name: a dot, 234 bytes, ".preset" (7), a dot, an
  // 8-character token and ".tmp" (4) make 255, the usual longest file name. Folders have no such
  // wrapping and may use all 255 bytes.
  const std::string longest(MAX_PRESET_NAME_BYTES, 'a');
  // The limit counts bytes, not characters: the accented letter takes two in UTF-8, so 232 + 2
  // gives 234 bytes in 233 characters.
  const std::string other = std::string(MAX_PRESET_NAME_BYTES - 2, 'b') + "\u00e9";
  const std::string folder(MAX_FOLDER_NAME_BYTES, 'f');
  // The first pass works at the root. The second needs no add_folder, since write makes the
  // missing folder.
  for (const auto& place : {std::optional<std::string>(), std::optional<std::string>(folder)}) {
    auto first = store().write({place, longest}, "first");
    ASSERT_TRUE(first.ok()) << first.error();
    auto renamed = store().rename({place, longest}, other);
    ASSERT_TRUE(renamed.ok()) << renamed.error();
    auto again = store().write({place, other}, "again");
    ASSERT_TRUE(again.ok()) << again.error();
    EXPECT_EQ(store().read({place, other}), "again");
    EXPECT_FALSE(store().exists({place, longest}));
  }
  EXPECT_EQ(store().tree(), (std::vector<Folder>{root_folder({other}), named_folder(folder, {other})}));

  // One byte more is refused by every way a name comes in, before the disk is touched.
  const std::string preset_message = "a preset name can't be longer than 234 bytes";
  const auto too_long = store().write({std::nullopt, longest + "a"}, "x");
  ASSERT_FALSE(too_long.ok());
  EXPECT_EQ(too_long.error(), preset_message);
  // The source exists and is valid, so only the new name, at 235 bytes, can be the reason for the
  // refusal. The last read shows that the preset kept its old name and text.
  const auto renamed = store().rename({std::nullopt, other}, other + "b");
  ASSERT_FALSE(renamed.ok());
  EXPECT_EQ(renamed.error(), preset_message);
  const auto added = store().add_folder(folder + "f");
  ASSERT_FALSE(added.ok());
  EXPECT_EQ(added.error(), "a folder name can't be longer than 255 bytes");
  EXPECT_EQ(store().read({std::nullopt, other}), "again");
}

TEST_F(DirStoreTest, MoveNeverCreatesAFolder) {
  put(root_ / "Pad.preset", "pad");
  fs::create_directories(root_ / "Pads");

  // Unlike write, a move does not make a missing target folder, so a mistyped name gives an error
  // and the preset stays where it was.
  auto nowhere = store().move_to({std::nullopt, "Pad"}, "Nowhere");
  ASSERT_FALSE(nowhere.ok());
  EXPECT_EQ(nowhere.error(), "no folder \"Nowhere\"");
  EXPECT_FALSE(fs::exists(root_ / "Nowhere"));

  ASSERT_TRUE(store().move_to({std::nullopt, "Pad"}, " Pads ").ok());
  EXPECT_EQ(store().tree(), (std::vector<Folder>{root_folder({}), named_folder("Pads", {"Pad"})}));
  ASSERT_TRUE(store().move_to({"Pads", "Pad"}, std::nullopt).ok());
  EXPECT_EQ(store().read({std::nullopt, "Pad"}), "pad");
}

TEST_F(DirStoreTest, MoveRefusesTakenNamesAndLinkedFolders) {
  put(root_ / "Pad.preset", "root pad");
  put(root_ / "Pads" / "Pad.preset", "folder pad");
  const fs::path outside = home_ / "elsewhere";
  fs::create_directories(outside);
  fs::create_symlink(outside, root_ / "Out");

  auto taken = store().move_to({std::nullopt, "Pad"}, "Pads");
  ASSERT_FALSE(taken.ok());
  EXPECT_EQ(taken.error(), "a preset called \"Pads/Pad\" already exists");
  // The link leads to a real directory, but a move into it would take the preset out of the preset
  // folder.
  auto linked = store().move_to({std::nullopt, "Pad"}, "Out");
  ASSERT_FALSE(linked.ok());
  EXPECT_EQ(linked.error(), "\"Out\" is not a folder");
  // Nothing is behind the link yet, so the answer is just that there is no such preset. Once the
  // file is planted below, the same call finds it and is refused for lying outside. The two calls
  // must keep this order.
  auto out_of = store().move_to({"Out", "Far"}, std::nullopt);
  ASSERT_FALSE(out_of.ok());
  EXPECT_EQ(out_of.error(), "no preset \"Out/Far\"");
  put(outside / "Far.preset", "far");
  auto from_outside = store().move_to({"Out", "Far"}, std::nullopt);
  ASSERT_FALSE(from_outside.ok());
  // The message gives the link's path as joined but the preset folder's canonical path, which
  // differ if a parent directory is itself a link.
  EXPECT_EQ(from_outside.error(), (root_ / "Out").string() + " is outside the preset folder " +
                                      fs::canonical(root_).string());
  EXPECT_TRUE(fs::is_empty(outside) == false);
  EXPECT_EQ(contents(outside / "Far.preset"), "far");
  EXPECT_EQ(store().read({std::nullopt, "Pad"}), "root pad");
  EXPECT_EQ(store().read({"Pads", "Pad"}), "folder pad");
}

TEST_F(DirStoreTest, CreateFolderNumbersUntilANameIsFreeOnDisk) {
  ASSERT_EQ(*store().create_folder(), "New Folder");  // creates the preset folder too
  EXPECT_TRUE(fs::is_directory(root_ / "New Folder"));
  // Differs from "New Folder 2" only in letter case and still blocks it, so the next free number
  // is 3.
  fs::create_directories(root_ / "new folder 2");
  ASSERT_EQ(*store().create_folder(), "New Folder 3");

  // Entries the listing doesn't show still take their names.
  fs::remove(root_ / "New Folder");
  put(root_ / "New Folder", "a file");
  fs::create_directories(root_ / ".hidden");
  fs::create_symlink(root_ / ".hidden", root_ / "New Folder 4");
  put(root_ / "New Folder 5", "another file");
  auto created = store().create_folder();
  ASSERT_TRUE(created.ok()) << created.error();
  // The plain name is a file, 2 is held in lower case, 3 is the folder made above, 4 is a link and
  // 5 a file, which leaves 6.
  EXPECT_EQ(*created, "New Folder 6");
  // symlink_status does not follow links, so this proves that the new entry is itself a directory.
  EXPECT_TRUE(fs::is_directory(fs::symlink_status(root_ / "New Folder 6")));
}

}  // namespace
}  // namespace dir_store_test
