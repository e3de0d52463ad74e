// The preset browser's menus and dialogs: folder and preset menus, move-to, renames,
// deletes, the save dialog with its replace confirmation, and exports.

#include <algorithm>

#include "browser_fixture.h"

namespace browser_test {
namespace {

using quillframe::dialog::Confirm;
using quillframe::dialog::SaveAs;
using quillframe::list::List;
using quillframe::textfield::TextField;
using Strings = std::vector<std::string>;

// Exports a test can read back.
struct RecordingIo final : quillframe::presets::PresetIo {
  std::vector<std::pair<std::string, std::string>> exported;
  // Copies both views, so the exports stay readable after the caller's text is gone.
  void export_(std::string_view name, std::string_view bytes) override {
    exported.emplace_back(name, bytes);
  }
  void import_() override { ++imports; }
  // No event ever arrives, so an import is counted and goes no further.
  std::optional<quillframe::presets::IoEvent> take_event() override { return std::nullopt; }
  int imports = 0;
};

class BrowserMenusTest : public BrowserTest {
 protected:
  void delete_folder_dialog(std::string_view folder) {
    // Folder rows are indented by three spaces, and the label must match with them. Row 1 of the
    // folder menu is delete; the confirmation is left open for the caller.
    right_click(place_row(place_index("   " + std::string(folder))));
    pick(1);
  }
};

TEST_F(BrowserMenusTest, FolderDeletePromptsCountItsPresets) {
  // Only the empty folder needs add_folder(); writing a preset creates the other two.
  ASSERT_TRUE(store().add_folder("Empty").ok());
  put({"One", "A"});
  for (int i = 0; i < 7; ++i) put({"Seven", "P" + std::to_string(i)});
  open();
  // None, one and several presets each have their own wording.
  const std::pair<const char*, const char*> cases[] = {
      {"Empty", "Delete \u201cEmpty\u201d?"},
      {"One", "Delete \u201cOne\u201d and its preset?"},
      {"Seven", "Delete \u201cSeven\u201d and its 7 presets?"},
  };
  for (const auto& [folder, message] : cases) {
    delete_folder_dialog(folder);
    const auto* dialog = top<Confirm>();
    ASSERT_NE(dialog, nullptr) << folder;
    EXPECT_EQ(dialog->message(), message);
    // Centred on the browser: both have their middle at 530, 293.
    EXPECT_EQ(dialog->rect(), (Rect{400, 256, 260, 74}));
    // Cancelling keeps the folder rows where they are for the next case.
    cancel();
  }
  EXPECT_EQ(store().tree().size(), 4u) << "cancelled: nothing removed";
}

TEST_F(BrowserMenusTest, DeletingAFolderKeepsWhatItDoesNotList) {
  put({"Pads", "Warm"});
  // A subfolder and a text file are not presets, so the folder cannot go with its listed contents.
  fs::create_directories(root_ / "Pads" / "Deeper");
  std::ofstream(root_ / "Pads" / "notes.txt") << "mine";
  rig.state->current.name = "Warm";
  rig.state->current.place = UserFolder{"Pads"};
  open();
  delete_folder_dialog("Pads");
  confirm();
  EXPECT_EQ(status(), "\"Pads\" still holds other files; they were kept");
  EXPECT_FALSE(fs::exists(root_ / "Pads" / "Warm.preset"));
  EXPECT_TRUE(fs::exists(root_ / "Pads" / "notes.txt"));
  EXPECT_TRUE(fs::is_directory(root_ / "Pads" / "Deeper"));
  EXPECT_EQ(rig.state->current.place, Place(UserFolder{"Pads"})) << "the folder is still there";
}

TEST_F(BrowserMenusTest, PresetMenuRenamesMovesAndDeletes) {
  put({std::nullopt, "Root"});
  put({"Pads", "Warm"});
  rig.state->current.name = "Root";
  rig.state->current.place = UserRoot{};
  open();
  ASSERT_EQ(selected_place(), "   Uncategorised");

  // Rename over the row; the current preset's name follows.
  right_click(preset_row(0));
  // The preset menu's rows are rename, move and delete, in that order.
  pick(0);
  const auto* field = top<TextField>();
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->title, "Preset Name");
  // The spaces at both ends are dropped before the file is named.
  select_all_and_type(U" Bright ");
  rig.key(view_rig::Key::Enter);
  settle();
  EXPECT_EQ(open_panels(), 1u);
  EXPECT_TRUE(fs::exists(root_ / "Bright.preset"));
  EXPECT_EQ(rig.state->current.name, "Bright");

  // Move to "Pads": the browser follows it, and so does the current preset.
  right_click(preset_row(0));
  pick(1);
  ASSERT_NE(top<List>(), nullptr);
  // The root is missing from the targets because the preset is already there.
  EXPECT_EQ(rows_of(*top<List>()), (Strings{"Pads"}));
  // This picks from the list of folders, which is now the newest panel.
  pick(0);
  EXPECT_TRUE(fs::exists(root_ / "Pads" / "Bright.preset"));
  EXPECT_EQ(rig.state->current.place, Place(UserFolder{"Pads"}));
  EXPECT_EQ(selected_place(), "   Pads");
  EXPECT_EQ(selected_preset(), "Bright");

  // Delete: the record loses its place, keeps its name.
  right_click(preset_row(0));
  pick(2);
  ASSERT_NE(top<Confirm>(), nullptr);
  EXPECT_EQ(top<Confirm>()->message(), "Delete \u201cBright\u201d?");
  confirm();
  EXPECT_EQ(status(), "Deleted \u201cBright\u201d");
  EXPECT_FALSE(fs::exists(root_ / "Pads" / "Bright.preset"));
  EXPECT_EQ(rig.state->current.place, std::nullopt);
  EXPECT_EQ(rig.state->current.name, "Bright");
}

TEST_F(BrowserMenusTest, MoveMenuOfARootPresetWithoutFolders) {
  put({std::nullopt, "Root"});
  open();
  show_place("   Uncategorised");
  right_click(preset_row(0));
  pick(1);
  const auto* menu = top<List>();
  ASSERT_NE(menu, nullptr);
  // With no folder to move to, the menu is still one row high: 18 plus a margin of 3 above and
  // below makes 24.
  EXPECT_TRUE(rows_of(*menu).empty());
  EXPECT_EQ(menu->rect().w, 150.0f);
  EXPECT_EQ(menu->rect().h, 24.0f);
}

TEST_F(BrowserMenusTest, MenusStayOnTheFaceplate) {
  // A menu that would pass the bottom opens upwards from the point, 560 - 60 = 500, and one too
  // far right stops 2 short of the edge, 1060 - 2 - 150 = 908.
  EXPECT_EQ(quillframe::browser::menu_rect(1000, 560, 60, 1060, 586), (Rect{908, 500, 150, 60}));
  EXPECT_EQ(quillframe::browser::menu_rect(100, 200, 42, 1060, 586), (Rect{100, 200, 150, 42}));
  EXPECT_EQ(quillframe::browser::menu_rect(-5, 570, 42, 1060, 586), (Rect{2, 528, 150, 42}));
  // A NaN position ends at the right limit instead of spreading into the rectangle.
  EXPECT_EQ(quillframe::browser::menu_rect(view_rig::NaN, 10, 42, 1060, 586), (Rect{908, 10, 150, 42}));
}

TEST_F(BrowserMenusTest, RenamingAFolderOntoAnotherKeepsTheFieldOpen) {
  ASSERT_TRUE(store().add_folder("Pads").ok());
  ASSERT_TRUE(store().add_folder("Keys").ok());
  open();
  show_place("   Pads");
  right_click(place_row(place_index("   Pads")));
  pick(0);
  ASSERT_NE(top<TextField>(), nullptr);
  EXPECT_EQ(top<TextField>()->title, "Folder Name");
  select_all_and_type(U"Keys");
  rig.key(view_rig::Key::Enter);
  settle();
  // The refused name leaves the field up, so the next attempt types into the same one.
  EXPECT_NE(top<TextField>(), nullptr);
  EXPECT_EQ(status(), "a folder called \"Keys\" already exists");

  // The shown folder stays shown under its new name.
  select_all_and_type(U"Strings");
  rig.key(view_rig::Key::Enter);
  settle();
  EXPECT_EQ(open_panels(), 1u);
  EXPECT_EQ(status(), std::nullopt);
  EXPECT_EQ(selected_place(), "   Strings");
}

TEST_F(BrowserMenusTest, SaveAsProposesTheRandomCategoryFolder) {
  ASSERT_TRUE(store().add_folder("Alpha").ok());
  ASSERT_TRUE(store().add_folder("Zed").ok());
  ASSERT_TRUE(store().add_folder("bass").ok());
  rig.state->current.name = "Velvet Engine";
  rig.state->current.random_category = "Bass";
  // The first pass finds a folder that differs from the category only in case and takes its
  // spelling. It then removes that folder, so the second pass proposes the category's own
  // spelling, listed in sorted place although no such folder exists.
  for (const char* folder : {"bass", "Bass"}) {
    auto dialog = quillframe::browser::save_as_dialog(*rig.state, BROWSER, std::nullopt);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->field().text(), "Velvet Engine");
    EXPECT_EQ(dialog->rect(), (Rect{390, 228, 280, 130}));
    EXPECT_EQ(dialog->folder(), folder);
    EXPECT_EQ(rows_of(*dialog->folder_list()), (Strings{"Uncategorised", "Alpha", folder, "Zed"}));
    // Removal has to succeed in the first pass only; by the second the folder is gone.
    ASSERT_TRUE(store().remove_folder("bass").ok() || std::string_view(folder) == "Bass");
  }
}

TEST_F(BrowserMenusTest, SaveAsAsksBeforeReplacing) {
  // Text that a save would not write, so a later read tells whether the file was replaced.
  put({"Pads", "Pad"}, "old text");
  rig.state->current.name = "Velvet";
  rig.state->current.place = UserFolder{"Pads"};
  open();
  footer("Save As\u2026");
  ASSERT_NE(top<SaveAs>(), nullptr);
  EXPECT_EQ(top<SaveAs>()->folder(), "Pads");

  // "Pad " is trimmed before the question.
  rig.key(view_rig::Key::Backspace);
  type(U"Pad ");
  rig.key(view_rig::Key::Enter);
  settle();
  ASSERT_NE(top<Confirm>(), nullptr);
  EXPECT_EQ(top<Confirm>()->message(), "Replace \u201cPad\u201d?");
  cancel();
  // Cancelling the question closes the save dialog too, so the next attempt starts from the
  // footer.
  EXPECT_EQ(open_panels(), 1u);
  EXPECT_EQ(store().read({"Pads", "Pad"}), "old text");

  footer("Save As\u2026");
  rig.key(view_rig::Key::Backspace);
  type(U"Pad");
  rig.key(view_rig::Key::Enter);
  settle();
  confirm();
  EXPECT_NE(store().read({"Pads", "Pad"}), "old text");
  EXPECT_EQ(rig.state->current.name, "Pad");
  EXPECT_EQ(status(), "Saved \u201cPad\u201d");

  // A new name saves at once.
  footer("Save As\u2026");
  rig.key(view_rig::Key::Backspace);
  type(U"Fresh");
  rig.key(view_rig::Key::Enter);
  settle();
  EXPECT_EQ(open_panels(), 1u);
  EXPECT_TRUE(fs::exists(root_ / "Pads" / "Fresh.preset"));
  EXPECT_EQ(status(), "Saved \u201cFresh\u201d");
}

// Typed names follow the store's rules: hidden characters are refused in the dialog, and a
// decomposed accent is saved and renamed in NFC, the name inside the text as the file's.
TEST_F(BrowserMenusTest, SavedAndRenamedNamesTakeNfcAndRefuseHiddenCharacters) {
  rig.state->current.name = "Velvet";
  rig.state->current.place = UserRoot{};
  open();
  footer("Save As\u2026");
  // U+200B is the zero-width space, U+2800 below the blank braille pattern: one is hidden inside
  // the name, the other leaves nothing to see.
  select_all_and_type(U"Zero\u200bWidth");
  rig.key(view_rig::Key::Enter);
  settle();
  ASSERT_NE(top<SaveAs>(), nullptr);
  EXPECT_EQ(top<SaveAs>()->error(),
            "\"Zero\u200bWidth\" can't be a preset name (no zero-width spaces or text direction controls)");
  select_all_and_type(U"\u2800");
  rig.key(view_rig::Key::Enter);
  settle();
  ASSERT_NE(top<SaveAs>(), nullptr);
  EXPECT_EQ(top<SaveAs>()->error(), "\"\u2800\" can't be a preset name (it has nothing visible)");

  select_all_and_type(U"Cafe\u0301");
  rig.key(view_rig::Key::Enter);
  settle();
  EXPECT_EQ(open_panels(), 1u);
  // The comparison is by bytes, so a file left with e and U+0301 would not match the single
  // U+00E9.
  EXPECT_EQ(files_in(root_), (Strings{"Caf\u00e9.preset"}));
  const auto saved = store().read({std::nullopt, "Caf\u00e9"});
  ASSERT_TRUE(saved);
  EXPECT_EQ(quillframe_model::preset::Preset::parse(*saved)->name, "Caf\u00e9");
  EXPECT_EQ(rig.state->current.name, "Caf\u00e9");

  right_click(preset_row(0));
  pick(0);
  // U+202E turns the text after it right to left. The rename field has its refusal shown in the
  // browser's status, where the save dialog keeps its own error.
  select_all_and_type(U"\u202eevil.exe");
  rig.key(view_rig::Key::Enter);
  settle();
  EXPECT_NE(top<TextField>(), nullptr);
  EXPECT_EQ(status(), "\"\u202eevil.exe\" can't be a preset name (no zero-width spaces or text direction controls)");
  select_all_and_type(U"Cre\u0300me");
  rig.key(view_rig::Key::Enter);
  settle();
  EXPECT_EQ(open_panels(), 1u);
  EXPECT_EQ(files_in(root_), (Strings{"Cr\u00e8me.preset"}));
  EXPECT_EQ(rig.state->current.name, "Cr\u00e8me");
}

// A preset another program wrote with decomposed accents is the one a name typed in NFC
// names: the dialog asks before replacing it, and replacing writes over its file.
TEST_F(BrowserMenusTest, SaveAsOntoALookAlikeNameAsksAndReplacesTheFileThere) {
  const std::string keys = "Cafe\u0301 Keys";
  const std::string cafe = "Cafe\u0301";
  fs::create_directories(root_ / keys);
  // Written straight to disk, so the decomposed spelling reaches the folder and file names without
  // the store composing it.
  std::ofstream(root_ / keys / (cafe + ".preset")) << preset_text();
  const std::string old = *store().read({keys, cafe});
  rig.state->current.name = "Velvet";
  rig.state->current.place = UserFolder{keys};
  open();
  footer("Save As\u2026");
  ASSERT_NE(top<SaveAs>(), nullptr);
  ASSERT_EQ(top<SaveAs>()->folder(), keys);
  // Cancelling comes first, so the second pass still finds the old file. Only that pass presses
  // the footer, since the first uses the dialog opened above.
  for (const bool replace : {false, true}) {
    SCOPED_TRACE(replace ? "replaced" : "cancelled");
    if (replace) footer("Save As\u2026");
    select_all_and_type(U"Caf\u00e9");
    rig.key(view_rig::Key::Enter);
    settle();
    ASSERT_NE(top<Confirm>(), nullptr);
    EXPECT_EQ(top<Confirm>()->message(), "Replace \u201cCaf\u00e9\u201d?");
    if (replace) {
      confirm();
    } else {
      cancel();
    }
    EXPECT_EQ(open_panels(), 1u);
    EXPECT_EQ(files_in(root_ / keys), (Strings{cafe + ".preset"}));
    EXPECT_EQ(store().read({keys, cafe}) == old, !replace);
  }
  // The current preset takes the spelling of the file on disk, while the status repeats the name
  // in its composed form.
  EXPECT_EQ(rig.state->current.name, cafe);
  EXPECT_EQ(rig.state->current.place, Place(UserFolder{keys}));
  EXPECT_EQ(status(), "Saved \u201cCaf\u00e9\u201d");
}

TEST_F(BrowserMenusTest, TheViewsSaveAsOpensTheDialog) {
  // No browser is open here. The rectangle is the same because the browser and the 1060 by 586
  // faceplate share the middle 530, 293.
  rig.view->open_save_as(*rig.state);
  const auto* dialog = top<SaveAs>();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->field().text(), "New Preset");
  EXPECT_EQ(dialog->folder(), std::nullopt);
  EXPECT_EQ(dialog->rect(), (Rect{390, 228, 280, 130}));
}

TEST_F(BrowserMenusTest, ExportAllReportsEmptyAndUnreadable) {
  auto io = std::make_shared<RecordingIo>();
  // Shared, so the test can still read what the state sent to it.
  rig.state->set_preset_io(io);
  open();
  footer("Import");
  // Import hands over to the io at once, without a panel of its own.
  EXPECT_EQ(io->imports, 1);
  EXPECT_EQ(open_panels(), 1u);
  footer("Export");
  ASSERT_NE(top<List>(), nullptr);
  EXPECT_EQ(rows_of(*top<List>()), (Strings{"This preset\u2026", "All user presets\u2026"}));
  pick(1);
  EXPECT_EQ(status(), "No user presets to export");
  EXPECT_TRUE(io->exported.empty());

  put({"Pads", "Warm"});
  put({"Pads", "Cold"});
  put({std::nullopt, "Bad"}, "x");
  // 0xff and 0xfe never occur in UTF-8, so this file is listed but cannot be read as text.
  std::ofstream(root_ / "Bad.preset", std::ios::binary) << "\xff\xfe not text";
  footer("Export");
  pick(1);
  // All readable presets go into one bank, headed by folder and name; the unreadable one does not
  // stop the export.
  ASSERT_EQ(io->exported.size(), 1u);
  EXPECT_EQ(io->exported[0].first, "User presets.presetbank");
  EXPECT_NE(io->exported[0].second.find("[Pads/Warm]"), std::string::npos);
  EXPECT_EQ(io->exported[0].second.find("[Bad]"), std::string::npos);
  EXPECT_EQ(status(), "Left out 1 unreadable preset: \u201cBad\u201d");

  footer("Export");
  pick(0);
  ASSERT_EQ(io->exported.size(), 2u);
  EXPECT_EQ(io->exported[1].first, "Init.preset");
}

}  // namespace
}  // namespace browser_test
