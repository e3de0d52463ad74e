/*
 * Pins down the rules of the in-memory preset store, then the operations that PresetStore builds
 * on top of a store's basic ones. Presets are addressed by an optional folder and a name, where no
 * folder means the root. New names are trimmed and validated on the way in, while lookups match
 * exactly, case and spaces included. Failures come back as results whose messages are compared
 * word for word, and a refused call must leave the store as it was. SpyStore wraps a MemoryStore
 * to count changes and to refuse chosen folder names.
 */
#include <gtest/gtest.h>

#include "quillframe/memory_store.h"

namespace {

using namespace quillframe::presets;

// A folder without a name is the root; it is listed even when it holds nothing.
Folder root(std::vector<std::string> presets) { return Folder{std::nullopt, std::move(presets)}; }
Folder folder(std::string name, std::vector<std::string> presets) {
  return Folder{std::move(name), std::move(presets)};
}

TEST(MemoryStore, StartsWithTheEmptyRootOnly) {
  MemoryStore store;
  EXPECT_EQ(store.tree(), std::vector<Folder>{root({})});
  EXPECT_FALSE(store.problem());
}

TEST(MemoryStore, TreeListsRootFirstThenFoldersAndPresetsInNameOrder) {
  MemoryStore store;
  // Written out of order on purpose, so the listing can't pass by keeping the order of insertion.
  ASSERT_TRUE(store.write({"pads", "b"}, "1").ok());
  ASSERT_TRUE(store.write({"Bass", "Sub"}, "2").ok());
  ASSERT_TRUE(store.write({"Bass", "acid"}, "3").ok());
  ASSERT_TRUE(store.write({std::nullopt, "pad 2"}, "4").ok());
  ASSERT_TRUE(store.write({std::nullopt, "Pad"}, "5").ok());
  // Differs from the existing "pads" by case alone and is still a folder of its own.
  ASSERT_TRUE(store.add_folder("Pads").ok());
  ASSERT_TRUE(store.add_folder("apple").ok());
  // Case is ignored first: "acid" comes before "Sub", though plain byte order would put the
  // capital S first. Names equal but for case still need a fixed order, and "Pads" comes before
  // "pads".
  EXPECT_EQ(store.tree(), (std::vector<Folder>{root({"Pad", "pad 2"}), folder("apple", {}),
                                                folder("Bass", {"acid", "Sub"}), folder("Pads", {}),
                                                folder("pads", {"b"})}));
}

TEST(MemoryStore, WriteTrimsAndCreatesTheFolderWhileReadMatchesExactly) {
  MemoryStore store;
  ASSERT_TRUE(store.write({" Pads ", " Soft Glass "}, "text").ok());
  EXPECT_EQ(store.tree(), (std::vector<Folder>{root({}), folder("Pads", {"Soft Glass"})}));
  EXPECT_EQ(store.read({"Pads", "Soft Glass"}), "text");
  // Only writing trims. A lookup with stray spaces finds nothing, so callers must use the name as
  // the tree lists it.
  EXPECT_FALSE(store.read({"Pads", " Soft Glass "}));
  EXPECT_FALSE(store.read({" Pads", "Soft Glass"}));
  EXPECT_FALSE(store.read({std::nullopt, "Soft Glass"}));

  // Writing to a path that exists replaces its text without an error.
  ASSERT_TRUE(store.write({"Pads", "Soft Glass"}, "new").ok());
  EXPECT_EQ(store.read({"Pads", "Soft Glass"}), "new");
}

TEST(MemoryStore, WriteRefusesTextItCouldNotReadBack) {
  MemoryStore store;
  ASSERT_TRUE(store.write({std::nullopt, "Pad"}, "name = Pad\n").ok());
  // One byte over 1 << 20, which is 1,048,576 bytes.
  EXPECT_FALSE(store.write({std::nullopt, "Pad"}, std::string((std::size_t{1} << 20) + 1, '#')).ok());
  // 0xC3 opens a two-byte UTF-8 sequence, and "(" can't continue one, so the text isn't valid
  // UTF-8.
  EXPECT_FALSE(store.write({std::nullopt, "Pad"}, "name = \xc3(\n").ok());
  // Neither refused write has touched the earlier text.
  EXPECT_EQ(store.read({std::nullopt, "Pad"}), "name = Pad\n");
}

TEST(MemoryStore, WriteRefusesBadNamesAndChangesNothing) {
  MemoryStore store;
  auto bad_name = store.write({std::nullopt, ".x"}, "t");
  ASSERT_FALSE(bad_name.ok());
  EXPECT_EQ(bad_name.error(), "\".x\" can't be a preset name (no / \\ : or leading dot)");
  // The preset name is fine here; the folder is what fails. It must be checked before it is
  // created, or the tree would gain an entry.
  auto bad_folder = store.write({"uncategorised", "x"}, "t");
  ASSERT_FALSE(bad_folder.ok());
  EXPECT_EQ(bad_folder.error(), "\"uncategorised\" is the root's name; choose another");
  EXPECT_EQ(store.tree(), std::vector<Folder>{root({})});
}

TEST(MemoryStore, RemoveTakesExactlyThatEntry) {
  MemoryStore store;
  ASSERT_TRUE(store.write({"Pads", "A"}, "t").ok());
  auto missing = store.remove({"Pads", " A"});
  ASSERT_FALSE(missing.ok());
  // The message quotes the name untrimmed, so the stray space that caused the miss can be seen.
  EXPECT_EQ(missing.error(), "no preset \"Pads/ A\"");
  auto no_folder = store.remove({"Leads", "A"});
  ASSERT_FALSE(no_folder.ok());
  EXPECT_EQ(no_folder.error(), "no preset \"Leads/A\"");
  ASSERT_TRUE(store.remove({"Pads", "A"}).ok());
  // Removing the last preset leaves its folder behind, empty.
  EXPECT_EQ(store.tree(), (std::vector<Folder>{root({}), folder("Pads", {})}));
}

TEST(MemoryStore, AddFolderComparesExactly) {
  MemoryStore store;
  ASSERT_TRUE(store.add_folder(" Pads ").ok());
  // The first call stored the trimmed "Pads", so this one collides with it.
  auto again = store.add_folder("Pads");
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), "a folder called \"Pads\" already exists");
  // A different case is a different folder, so this is accepted.
  EXPECT_TRUE(store.add_folder("pads").ok());
  auto bad = store.add_folder("");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "a folder needs a name");
}

TEST(MemoryStore, RenameFolderMovesItsPresets) {
  MemoryStore store;
  ASSERT_TRUE(store.write({"Bass", "Sub"}, "sub").ok());
  ASSERT_TRUE(store.add_folder("Lead").ok());

  // Trimmed, the new name equals the old. That has to be let through before the check for a taken
  // name, or the folder would collide with itself.
  ASSERT_TRUE(store.rename_folder("Bass", " Bass ").ok());  // its own name: no change
  auto taken = store.rename_folder("Bass", "Lead");
  ASSERT_FALSE(taken.ok());
  EXPECT_EQ(taken.error(), "a folder called \"Lead\" already exists");
  auto missing = store.rename_folder("Keys", "Piano");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "no folder \"Keys\"");
  auto bad = store.rename_folder("Bass", "a/b");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "\"a/b\" can't be a folder name (no / \\ : or leading dot)");

  // Names compare exactly, so "bass" isn't taken by "Bass" and the rename really happens.
  ASSERT_TRUE(store.rename_folder("Bass", "bass").ok());  // a change of case only
  EXPECT_EQ(store.tree(), (std::vector<Folder>{root({}), folder("bass", {"Sub"}), folder("Lead", {})}));
  EXPECT_EQ(store.read({"bass", "Sub"}), "sub");
}

TEST(MemoryStore, RemoveFolderTakesItsPresetsAndNeverTheRoot) {
  MemoryStore store;
  ASSERT_TRUE(store.write({"Pads", "A"}, "a").ok());
  ASSERT_TRUE(store.write({std::nullopt, "B"}, "b").ok());
  // An empty name and "." don't stand for the root, and "pads" doesn't match "Pads". Each is
  // simply a folder that doesn't exist.
  for (const char* name : {"Leads", "", ".", "pads"}) {
    auto missing = store.remove_folder(name);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "no folder \"" + std::string(name) + "\"");
  }
  ASSERT_TRUE(store.remove_folder("Pads").ok());
  // The root preset survives; only what was in the removed folder goes with it.
  EXPECT_EQ(store.tree(), std::vector<Folder>{root({"B"})});
  EXPECT_FALSE(store.read({"Pads", "A"}));
}

TEST(MemoryStore, ExistsIsWhetherReadGivesText) {
  MemoryStore store;
  // An empty text is still a text: exists asks whether read returns a value, not whether that
  // value has content.
  ASSERT_TRUE(store.write({"Pads", "A"}, "").ok());
  EXPECT_TRUE(store.exists({"Pads", "A"}));
  EXPECT_FALSE(store.exists({"Pads", "a"}));
  EXPECT_FALSE(store.exists({std::nullopt, "A"}));
}

TEST(MemoryStore, RenameAndMoveGoThroughRelocate) {
  MemoryStore store;
  ASSERT_TRUE(store.write({std::nullopt, "Pad"}, "pad").ok());
  ASSERT_TRUE(store.write({std::nullopt, "Lead"}, "lead").ok());

  // Renaming never overwrites. Both presets keep their own text, as the two reads below confirm.
  auto onto = store.rename({std::nullopt, "Pad"}, "Lead");
  ASSERT_FALSE(onto.ok());
  EXPECT_EQ(onto.error(), "a preset called \"Lead\" already exists");
  EXPECT_EQ(store.read({std::nullopt, "Pad"}), "pad");
  EXPECT_EQ(store.read({std::nullopt, "Lead"}), "lead");

  auto missing = store.rename({std::nullopt, "Keys"}, "Piano");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "no preset \"Keys\"");
  // Trimming leaves nothing, so this counts as having no name.
  auto bad = store.rename({std::nullopt, "Pad"}, " ");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "a preset needs a name");

  ASSERT_TRUE(store.rename({std::nullopt, "Pad"}, " Warm Pad ").ok());
  EXPECT_EQ(store.read({std::nullopt, "Warm Pad"}), "pad");
  EXPECT_FALSE(store.read({std::nullopt, "Pad"}));

  // The target folder doesn't exist yet; moving creates it under its trimmed name, as write does.
  ASSERT_TRUE(store.move_to({std::nullopt, "Warm Pad"}, " Pads ").ok());
  EXPECT_EQ(store.read({"Pads", "Warm Pad"}), "pad");
  EXPECT_EQ(store.tree(), (std::vector<Folder>{root({"Lead"}), folder("Pads", {"Warm Pad"})}));

  // The root's name is reserved in any case, unlike ordinary folder names, which compare exactly.
  auto root_name = store.move_to({"Pads", "Warm Pad"}, "UNCATEGORISED");
  ASSERT_FALSE(root_name.ok());
  EXPECT_EQ(root_name.error(), "\"UNCATEGORISED\" is the root's name; choose another");

  // The way back to the root is to give no folder at all, not the root's name.
  ASSERT_TRUE(store.move_to({"Pads", "Warm Pad"}, std::nullopt).ok());
  EXPECT_EQ(store.read({std::nullopt, "Warm Pad"}), "pad");
}

// Counts the changes that reach a memory store, and can refuse folder names it doesn't
// list, as a directory holding a file of that name does.
class SpyStore : public PresetStore {
 public:
  std::vector<Folder> tree() const override { return inner.tree(); }
  std::optional<std::string> read(const PresetPath& p) const override { return inner.read(p); }
  Result<void> write(const PresetPath& p, std::string_view text) override {
    // Counted before the inner call, so a refused attempt counts too.
    ++changes;
    return inner.write(p, text);
  }
  Result<void> remove(const PresetPath& p) override {
    ++changes;
    return inner.remove(p);
  }
  Result<void> add_folder(std::string_view name) override {
    ++changes;
    for (const auto& taken : hidden) {
      // Gives the same message as for a folder that exists, so create_folder takes the name as
      // taken and tries the next.
      if (taken == name) return quillframe_core::fail(folder_exists_message(name));
    }
    return inner.add_folder(name);
  }
  Result<void> rename_folder(std::string_view a, std::string_view b) override {
    ++changes;
    return inner.rename_folder(a, b);
  }
  Result<void> remove_folder(std::string_view name) override {
    ++changes;
    return inner.remove_folder(name);
  }

  // Open to the tests, which fill it directly so that the setup isn't counted.
  MemoryStore inner;
  std::vector<std::string> hidden;
  int changes = 0;
};

TEST(DefaultRename, ToTheSameNameTouchesNothing) {
  SpyStore store;
  ASSERT_TRUE(store.inner.write({"Pads", "Pad"}, "pad").ok());
  // The rename is recognised as no change once trimmed. Going on would write and then remove the
  // same path, and so lose the preset.
  EXPECT_TRUE(store.rename({"Pads", "Pad"}, " Pad ").ok());
  EXPECT_TRUE(store.move_to({"Pads", "Pad"}, "Pads").ok());
  EXPECT_EQ(store.changes, 0);
}

TEST(DefaultCreateFolder, NumbersPastTakenNamesInAnyCase) {
  struct Case {
    std::vector<std::string> folders;
    std::vector<std::string> hidden;  // refused by the store though not listed
    const char* created;
  };
  // The first free number wins, not the highest plus one: with "NEW FOLDER" and "new folder 3"
  // taken, the result is "New Folder 2". Listed names block in any case, though the store itself
  // would accept a different case.
  const Case cases[] = {
      {{}, {}, "New Folder"},
      {{"Pads"}, {}, "New Folder"},
      {{"new folder", "New Folder 2"}, {}, "New Folder 3"},
      {{"NEW FOLDER", "new folder 3"}, {}, "New Folder 2"},
      {{"New Folder"}, {"New Folder 2"}, "New Folder 3"},
      {{}, {"New Folder", "New Folder 2", "New Folder 3"}, "New Folder 4"},
  };
  for (const Case& c : cases) {
    SpyStore store;
    for (const auto& name : c.folders) ASSERT_TRUE(store.inner.add_folder(name).ok());
    store.hidden = c.hidden;
    auto created = store.create_folder();
    ASSERT_TRUE(created.ok()) << created.error();
    EXPECT_EQ(*created, c.created);
    // Renaming works only on a folder that exists, so success proves that the returned name was
    // really added.
    EXPECT_TRUE(store.inner.rename_folder(c.created, "Checked").ok()) << "not added: " << c.created;
  }
}

TEST(DefaultCreateFolder, PassesOnOtherFailures) {
  // Refuses each attempt for a reason other than a taken name. Trying further numbers couldn't
  // help, so the error must come back unchanged.
  class Refusing : public SpyStore {
   public:
    Result<void> add_folder(std::string_view) override { return quillframe_core::fail("disk full"); }
  } store;
  auto created = store.create_folder();
  ASSERT_FALSE(created.ok());
  EXPECT_EQ(created.error(), "disk full");
}

}  // namespace
