// Names that look the same are one name, through the editor, the directory store and a
// library import: characters that do not show and that no script or emoji needs there are
// dropped, and a no-break space or blank braille is a space. Names that need such
// characters (emoji sequences, flags, Persian) are kept byte for byte.

#include <algorithm>

#include "browser_fixture.h"

namespace browser_test {
namespace {

using quillframe::dialog::Confirm;
using quillframe::dialog::SaveAs;
using quillframe::textfield::TextField;
using Strings = std::vector<std::string>;

struct LookAlike {
  const char* what;
  std::u32string typed;
  std::string stored;  // the one name the typed one is
};

// Each character a name could hide behind "Pad" or "Pa d".
const std::vector<LookAlike>& look_alikes() {
  static const std::vector<LookAlike> cases{
      {"soft hyphen", U"Pa\u00ADd", "Pad"},
      {"grapheme joiner", U"Pa\u034Fd", "Pad"},
      {"Arabic letter mark", U"Pa\u061Cd", "Pad"},
      {"Hangul choseong filler", U"Pa\u115Fd", "Pad"},
      {"Mongolian vowel separator", U"Pa\u180Ed", "Pad"},
      {"left-to-right mark", U"Pad\u200E", "Pad"},
      {"right-to-left mark", U"Pa\u200Fd", "Pad"},
      {"word joiner", U"Pa\u2060d", "Pad"},
      {"function application", U"Pa\u2061d", "Pad"},
      {"Hangul filler", U"Pa\u3164d", "Pad"},
      {"halfwidth Hangul filler", U"Pa\uFFA0d", "Pad"},
      {"tag letter", U"Pa\U000E0041d", "Pad"},
      {"emoji style after a letter", U"Pa\uFE0Fd", "Pad"},
      {"joiner before a space", U"Pa\u200D d", "Pa d"},
      {"leading lone accent", U"\u0301Pad", "Pad"},
      {"no-break space", U"Pa\u00A0d", "Pa d"},
      {"blank braille", U"Pa\u2800d", "Pa d"},
  };
  return cases;
}

std::string utf8(std::u32string_view text) {
  std::string out;
  for (const char32_t c : text) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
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

Strings files_in(const fs::path& dir) {
  Strings names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.is_regular_file()) names.push_back(entry.path().stem().native());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class LookAlikeNamesTest : public BrowserTest {
 protected:
  void select_all_and_type(std::u32string_view text) {
    rig.key(view_rig::Key::End);
    for (int i = 0; i < 40; ++i) rig.key(view_rig::Key::Backspace);
    type(text);
  }
  void save_as(std::u32string_view name) {
    footer("Save As\u2026");
    ASSERT_NE(top<SaveAs>(), nullptr);
    select_all_and_type(name);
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
  EXPECT_EQ(files_in(root_), (Strings{"Other", "Pa d", "Pad"}));
  EXPECT_EQ(store().read({std::nullopt, "Pad"}), "old");

  // Renaming a preset onto a look-alike is refused as onto the name itself.
  right_click(preset_row(preset_index("Other")));
  pick(0);
  ASSERT_NE(top<TextField>(), nullptr);
  select_all_and_type(U"Pa\u2060d");
  rig.key(view_rig::Key::Enter);
  settle();
  EXPECT_EQ(status(), "a preset called \"Pad\" already exists");
  EXPECT_EQ(files_in(root_), (Strings{"Other", "Pa d", "Pad"}));
}

TEST_F(LookAlikeNamesTest, ANewNameIsStoredWithoutWhatDoesNotShow) {
  rig.state->current.name = "Velvet";
  rig.state->current.place = UserRoot{};
  open();
  save_as(U"Pa\u00AD\u2060d\u00A0Two\u200E");
  EXPECT_EQ(open_panels(), 1u);
  EXPECT_EQ(files_in(root_), Strings{"Pad Two"});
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
  EXPECT_EQ(files_in(root_), Strings{hidden});
}

TEST_F(LookAlikeNamesTest, NamesThatNeedJoinersSelectorsAndTagsAreKeptAsWritten) {
  rig.state->current.name = "Velvet";
  rig.state->current.place = UserRoot{};
  open();
  for (const auto& name : kept_names()) {
    SCOPED_TRACE(name);
    std::u32string typed;
    // Typed one code point at a time, as a window gives them.
    for (std::size_t i = 0; i < name.size();) {
      const auto byte = static_cast<unsigned char>(name[i]);
      const std::size_t n = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
      char32_t c = n == 1 ? byte : byte & (0x3F >> (n - 1));
      for (std::size_t k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(name[i + k]) & 0x3F);
      typed += c;
      i += n;
    }
    ASSERT_EQ(utf8(typed), name);
    save_as(typed);
    EXPECT_EQ(open_panels(), 1u);
    EXPECT_EQ(rig.state->current.name, name);
    EXPECT_TRUE(fs::exists(root_ / (name + ".preset")));
  }
  Strings sorted = kept_names();
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(files_in(root_), sorted);
}

TEST_F(LookAlikeNamesTest, ALibraryOfLookAlikesImportsOneNameAndNumbersTheRest) {
  std::string library = "# quillframe preset library\nlibrary = 1\n\n[Pad]\n" + preset_text() + "\n";
  for (const auto& c : look_alikes()) library += "[" + utf8(c.typed) + "]\n" + preset_text() + "\n";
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
  EXPECT_EQ(files_in(root_), expected);
  const std::size_t total = 1 + look_alikes().size() + kept_names().size();
  EXPECT_EQ(rig.state->current.status, "Imported " + std::to_string(total) + " presets (" +
                                           std::to_string(total - kept_names().size() - 2) + " renamed)");
}

}  // namespace
}  // namespace browser_test
