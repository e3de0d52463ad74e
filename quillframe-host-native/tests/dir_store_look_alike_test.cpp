// Presets and folders that another program wrote with decomposed accents: a name equal to
// theirs in NFC reaches them, and never makes a twin that looks the same beside them.

#include <functional>

#include "dir_store_fixture.h"

namespace dir_store_test {
namespace {

const std::string CAFE_NFC = "Caf\u00e9";
const std::string CAFE_NFD = "Cafe\u0301";
const std::string KEYS_NFC = "Caf\u00e9 Keys";
const std::string KEYS_NFD = "Cafe\u0301 Keys";

// Every file and folder under the preset folder, relative to it, sorted.
std::vector<std::string> everything(const fs::path& root) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    names.push_back(fs::relative(entry.path(), root).native());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(DirStoreTest, ANameEqualInNfcFindsThePresetAsStored) {
  put(root_ / KEYS_NFD / (CAFE_NFD + ".preset"), "held");
  put(root_ / "Pads" / "Warm.preset", "warm");
  const PresetPath stored(KEYS_NFD, CAFE_NFD);
  for (const PresetPath& asked : {stored, PresetPath(KEYS_NFC, CAFE_NFC), PresetPath(KEYS_NFD, CAFE_NFC),
                                  PresetPath(" " + KEYS_NFC, CAFE_NFC + " ")}) {
    SCOPED_TRACE(asked.text());
    EXPECT_EQ(store().find(asked), stored);
    EXPECT_TRUE(store().exists(asked));
    EXPECT_EQ(store().read(asked), "held");
  }
  // Letter case and other names stay apart, as the file system keeps them.
  for (const PresetPath& other : {PresetPath(KEYS_NFC, "CAF\u00c9"), PresetPath(KEYS_NFC, "Cafe"),
                                  PresetPath("Cafe Keys", CAFE_NFC), PresetPath("Pads", CAFE_NFC)}) {
    SCOPED_TRACE(other.text());
    EXPECT_EQ(store().find(other), std::nullopt);
    EXPECT_FALSE(store().exists(other));
    EXPECT_EQ(store().read(other), std::nullopt);
  }
  EXPECT_EQ(store().find({"Pads", "Warm"}), PresetPath("Pads", "Warm"));
}

TEST_F(DirStoreTest, ANameEqualInNfcIsTheSameNameForEveryChange) {
  using Store = quillframe::presets::PresetStore;
  struct Case {
    const char* what;
    std::vector<std::string> files;  // written directly, under the preset folder
    std::function<quillframe_core::Result<void>(Store&)> change;
    std::optional<std::string> error;  // none: the change succeeds
    std::vector<std::string> after;    // everything under the preset folder
    std::string holding_new = {};      // the file that holds "new" after it
  };
  const std::string exists = "a preset called \"" + CAFE_NFC + "\" already exists";
  const std::string folder_exists = "a folder called \"" + KEYS_NFC + "\" already exists";
  const std::vector<Case> cases{
      {"a save replaces the preset under the name it has",
       {CAFE_NFD + ".preset"},
       [&](Store& s) { return s.write({std::nullopt, CAFE_NFC}, "new"); },
       std::nullopt,
       {CAFE_NFD + ".preset"},
       CAFE_NFD + ".preset"},
      {"a new preset can't take the name",
       {CAFE_NFD + ".preset"},
       [&](Store& s) { return s.write_new({std::nullopt, CAFE_NFC}, "new"); },
       exists,
       {CAFE_NFD + ".preset"}},
      {"a save into the folder goes into the folder it is",
       {KEYS_NFD + "/Pad.preset"},
       [&](Store& s) { return s.write({KEYS_NFC, "Pad"}, "new"); },
       std::nullopt,
       {KEYS_NFD, KEYS_NFD + "/Pad.preset"},
       KEYS_NFD + "/Pad.preset"},
      {"a save of a decomposed folder that has gone makes it in NFC and writes into it",
       {"Pad.preset"},
       [&](Store& s) { return s.write({KEYS_NFD, "Pad"}, "new"); },
       std::nullopt,
       {KEYS_NFC, KEYS_NFC + "/Pad.preset", "Pad.preset"},
       KEYS_NFC + "/Pad.preset"},
      {"a rename can't take the name",
       {CAFE_NFD + ".preset", "Pad.preset"},
       [&](Store& s) { return s.rename({std::nullopt, "Pad"}, CAFE_NFC); },
       exists,
       {CAFE_NFD + ".preset", "Pad.preset"}},
      {"a rename of the preset to its own name in NFC is allowed",
       {CAFE_NFD + ".preset"},
       [&](Store& s) { return s.rename({std::nullopt, CAFE_NFD}, CAFE_NFC); },
       std::nullopt,
       {CAFE_NFC + ".preset"}},
      {"a move can't take the name in the target folder",
       {CAFE_NFC + ".preset", "Keys/" + CAFE_NFD + ".preset"},
       [&](Store& s) { return s.move_to({std::nullopt, CAFE_NFC}, "Keys"); },
       "a preset called \"Keys/" + CAFE_NFC + "\" already exists",
       {CAFE_NFC + ".preset", "Keys", "Keys/" + CAFE_NFD + ".preset"}},
      {"a new folder can't take the name",
       {KEYS_NFD + "/Pad.preset"},
       [&](Store& s) { return s.add_folder(KEYS_NFC); },
       folder_exists,
       {KEYS_NFD, KEYS_NFD + "/Pad.preset"}},
      {"a folder rename can't take the name",
       {KEYS_NFD + "/Pad.preset", "Pads/Warm.preset"},
       [&](Store& s) { return s.rename_folder("Pads", KEYS_NFC); },
       folder_exists,
       {KEYS_NFD, KEYS_NFD + "/Pad.preset", "Pads", "Pads/Warm.preset"}},
      {"a folder rename to its own name in NFC is allowed",
       {KEYS_NFD + "/Pad.preset"},
       [&](Store& s) { return s.rename_folder(KEYS_NFD, KEYS_NFC); },
       std::nullopt,
       {KEYS_NFC, KEYS_NFC + "/Pad.preset"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code error;
    fs::remove_all(root_, error);
    for (const auto& file : c.files) put(root_ / file, "old");
    const auto result = c.change(store());
    if (c.error) {
      EXPECT_EQ(result.ok() ? std::string("success") : result.error(), *c.error);
    } else {
      EXPECT_TRUE(result.ok()) << result.error();
    }
    EXPECT_EQ(everything(root_), c.after);
    if (!c.holding_new.empty()) {
      EXPECT_EQ(contents(root_ / c.holding_new), "new");
    }
  }
}

// An import whose folder another writer made meanwhile under a decomposed name: the preset
// lands in it and its result says so, rather than failing on a folder that isn't there.
TEST_F(DirStoreTest, AGroupIntoAFolderHeldDecomposedLandsInIt) {
  fs::create_directories(root_ / KEYS_NFD);
  const auto results = write_apart(store(), {{{KEYS_NFC, "Pad"}, "new"}});
  ASSERT_EQ(results.size(), 1u);
  EXPECT_TRUE(results[0].ok()) << results[0].error();
  EXPECT_EQ(everything(root_), (std::vector<std::string>{KEYS_NFD, KEYS_NFD + "/Pad.preset"}));
}

}  // namespace
}  // namespace dir_store_test
