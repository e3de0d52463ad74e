// Names that look the same are one name, through the editor, the directory store and a
// library import: characters that do not show and that no script or emoji needs there are
// dropped, and a no-break space or blank braille is a space. Names that need such
// characters (emoji sequences, flags, Persian) are kept byte for byte.

#include <algorithm>

#include "browser_fixture.h"
#include "quillframe-core/utf8.h"

namespace browser_test {
namespace {

using quillframe::dialog::Confirm;
using quillframe::dialog::SaveAs;
using quillframe::textfield::TextField;
using Strings = std::vector<std::string>;

struct LookAlike {
  const char* what;
  std::string typed;
  std::string stored;  // the one name the typed one is
};

// Each character a name could hide behind "Pad" or "Pa d".
const std::vector<LookAlike>& look_alikes() {
  static const std::vector<LookAlike> cases{
      {"soft hyphen", "Pa\u00ADd", "Pad"},
      {"grapheme joiner", "Pa\u034Fd", "Pad"},
      {"Arabic letter mark", "Pa\u061Cd", "Pad"},
      {"Hangul choseong filler", "Pa\u115Fd", "Pad"},
      {"Mongolian vowel separator", "Pa\u180Ed", "Pad"},
      {"left-to-right mark", "Pad\u200E", "Pad"},
      {"right-to-left mark", "Pa\u200Fd", "Pad"},
      {"word joiner", "Pa\u2060d", "Pad"},
      {"function application", "Pa\u2061d", "Pad"},
      {"Hangul filler", "Pa\u3164d", "Pad"},
      {"halfwidth Hangul filler", "Pa\uFFA0d", "Pad"},
      {"tag letter", "Pa\U000E0041d", "Pad"},
      {"emoji style after a letter", "Pa\uFE0Fd", "Pad"},
      {"joiner before a space", "Pa\u200D d", "Pa d"},
      {"leading lone accent", "\u0301Pad", "Pad"},
      {"no-break space", "Pa\u00A0d", "Pa d"},
      {"blank braille", "Pa\u2800d", "Pa d"},
  };
  return cases;
}

// Names whose joiners, selectors and tags a script or an emoji needs.
const Strings& kept_names() {
  static const Strings names{
      "\U0001F469\u200D\U0001F4BB Lead",                               // woman technologist
      "\u2764\uFE0F\u200D\U0001F525 Keys",                             // heart on fire
      "\U0001F3F4\U000E0067\U000E0062\U000E0073\U000E0063\U000E0074\U000E007F Pipes",  // flag of Scotland
      "1\uFE0F\u20E3 Bass",                                            // keycap one
      "\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645",             // Persian, with a non-joiner
      "\u845B\U000E0100 Koto",                                         // an ideograph's variant
  };
  return names;
}

// The presets a folder holds, by the names of their files.
Strings presets_in(const fs::path& dir) {
  Strings names = files_in(dir);
  for (auto& name : names) name.erase(name.size() - std::string_view(".preset").size());
  std::sort(names.begin(), names.end());
  return names;
}

class LookAlikeNamesTest : public BrowserTest {
 protected:
  // Typed one character at a time, as a window gives them.
  void save_as(std::string_view name) {
    footer("Save As\u2026");
    ASSERT_NE(top<SaveAs>(), nullptr);
    std::u32string typed;
    for (std::size_t at = 0; at < name.size();) {
      const auto decoded = quillframe_core::utf8::decode(name, at);
      typed += decoded.scalar;
      at += decoded.length;
    }
    select_all_and_type(typed);
    rig.key(view_rig::Key::Enter);
    settle();
  }
};

TEST_F(LookAlikeNamesTest, SaveAsTakesALookAlikeForTheNameItLooksLike) {
  put({std::nullopt, "Pad"}, "old");
  put({std::nullopt, "Pa d"}, "old");
  put({std::nullopt, "Other"});
  rig.state->current.name = "Velvet";
  rig.state->current.place = UserRoot{};
  open();
  for (const auto& c : look_alikes()) {
    SCOPED_TRACE(c.what);
    save_as(c.typed);
    ASSERT_NE(top<Confirm>(), nullptr);
    EXPECT_EQ(top<Confirm>()->message(), "Replace \u201c" + c.stored + "\u201d?");
    cancel();
    ASSERT_EQ(open_panels(), 1u);
  }
  EXPECT_EQ(presets_in(root_), (Strings{"Other", "Pa d", "Pad"}));
  EXPECT_EQ(store().read({std::nullopt, "Pad"}), "old");

  // Renaming a preset onto a look-alike is refused as onto the name itself.
  right_click(preset_row(preset_index("Other")));
  pick(0);
  ASSERT_NE(top<TextField>(), nullptr);
  select_all_and_type(U"Pa\u2060d");
  rig.key(view_rig::Key::Enter);
  settle();
  EXPECT_EQ(status(), "a preset called \"Pad\" already exists");
  EXPECT_EQ(presets_in(root_), (Strings{"Other", "Pa d", "Pad"}));
}

TEST_F(LookAlikeNamesTest, ANewNameIsStoredWithoutWhatDoesNotShow) {
  rig.state->current.name = "Velvet";
  rig.state->current.place = UserRoot{};
  open();
  save_as("Pa\u00AD\u2060d\u00A0Two\u200E");
  EXPECT_EQ(open_panels(), 1u);
  EXPECT_EQ(presets_in(root_), Strings{"Pad Two"});
  EXPECT_EQ(rig.state->current.name, "Pad Two");
  EXPECT_EQ(quillframe_model::preset::Preset::parse(*store().read({std::nullopt, "Pad Two"}))->name, "Pad Two");

  // Folders alike: a look-alike of a folder there is that folder.
  ASSERT_TRUE(store().add_folder("Pads").ok());
  const auto twin = store().add_folder("Pa\u200Fds");
  ASSERT_FALSE(twin.ok());
  EXPECT_EQ(twin.error(), "a folder called \"Pads\" already exists");
}

// A preset another program wrote with a character that does not show is listed as it is,
// and is the one the name it looks like reaches.
TEST_F(LookAlikeNamesTest, APresetWrittenWithAHiddenCharacterIsTheOneItsNameReaches) {
  const std::string hidden = "Pa\u2060d";
  fs::create_directories(root_);
  std::ofstream(root_ / (hidden + ".preset")) << preset_text();
  ASSERT_EQ(store().tree().front().presets, Strings{hidden});
  EXPECT_TRUE(store().exists({std::nullopt, "Pad"}));
  ASSERT_TRUE(store().write({std::nullopt, "Pad"}, preset_text()).ok());
  EXPECT_EQ(presets_in(root_), Strings{hidden});
}

TEST_F(LookAlikeNamesTest, NamesThatNeedJoinersSelectorsAndTagsAreKeptAsWritten) {
  rig.state->current.name = "Velvet";
  rig.state->current.place = UserRoot{};
  open();
  for (const auto& name : kept_names()) {
    SCOPED_TRACE(name);
    save_as(name);
    EXPECT_EQ(open_panels(), 1u);
    EXPECT_EQ(rig.state->current.name, name);
    EXPECT_TRUE(fs::exists(root_ / (name + ".preset")));
  }
  Strings sorted = kept_names();
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(presets_in(root_), sorted);
}

TEST_F(LookAlikeNamesTest, ALibraryOfLookAlikesImportsOneNameAndNumbersTheRest) {
  std::string library = "# quillframe preset library\nlibrary = 1\n\n[Pad]\n" + preset_text() + "\n";
  for (const auto& c : look_alikes()) library += "[" + c.typed + "]\n" + preset_text() + "\n";
  for (const auto& name : kept_names()) library += "[" + name + "]\n" + preset_text() + "\n";
  rig.state->import_and_flash(library);
  while (rig.state->step_import(std::chrono::steady_clock::now() + quillframe::editor::IMPORT_STEP)) {
  }

  const std::size_t spaced = static_cast<std::size_t>(
      std::count_if(look_alikes().begin(), look_alikes().end(), [](const auto& c) { return c.stored == "Pa d"; }));
  const std::size_t padded = look_alikes().size() - spaced;
  Strings expected = kept_names();
  expected.push_back("Pad");
  for (std::size_t n = 2; n <= padded + 1; ++n) expected.push_back("Pad " + std::to_string(n));
  expected.push_back("Pa d");
  for (std::size_t n = 2; n <= spaced; ++n) expected.push_back("Pa d " + std::to_string(n));
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(presets_in(root_), expected);
  const std::size_t total = 1 + look_alikes().size() + kept_names().size();
  EXPECT_EQ(rig.state->current.status, "Imported " + std::to_string(total) + " presets (" +
                                           std::to_string(total - kept_names().size() - 2) + " renamed)");
}

}  // namespace
}  // namespace browser_test
