// Names that look the same are one name, through the editor, the directory store and a
// library import: characters that do not show and that no script or emoji needs there are
// dropped, and every Unicode space or blank braille is a space. Names that need such
// characters (emoji sequences, flags, Persian, Devanagari) are kept byte for byte.

#include <algorithm>

#include "browser_fixture.h"
#include "quillframe-core/utf8.h"

namespace browser_test {
namespace {

using quillframe::dialog::Confirm;
using quillframe::dialog::SaveAs;
using quillframe::textfield::TextField;
using Strings = std::vector<std::string>;

// A character a name could hide behind another: read as a space, or as nothing.
struct Hidden {
  const char* what;
  std::string character;
  bool space;
};

// Every space separator, blank braille, the joiners and the characters that do not show.
const std::vector<Hidden>& hidden_characters() {
  static const std::vector<Hidden> cases{
      {"soft hyphen", "\u00AD", false},
      {"zero-width non-joiner", "\u200C", false},
      {"zero-width joiner", "\u200D", false},
      {"grapheme joiner", "\u034F", false},
      {"Arabic letter mark", "\u061C", false},
      {"Hangul choseong filler", "\u115F", false},
      {"Mongolian vowel separator", "\u180E", false},
      {"left-to-right mark", "\u200E", false},
      {"right-to-left mark", "\u200F", false},
      {"word joiner", "\u2060", false},
      {"function application", "\u2061", false},
      {"Hangul filler", "\u3164", false},
      {"halfwidth Hangul filler", "\uFFA0", false},
      {"tag letter", "\U000E0041", false},
      {"emoji style after a letter", "\uFE0F", false},
      {"space", " ", true},
      {"no-break space", "\u00A0", true},
      {"ogham space mark", "\u1680", true},
      {"en quad", "\u2000", true},
      {"em quad", "\u2001", true},
      {"en space", "\u2002", true},
      {"em space", "\u2003", true},
      {"three-per-em space", "\u2004", true},
      {"four-per-em space", "\u2005", true},
      {"six-per-em space", "\u2006", true},
      {"figure space", "\u2007", true},
      {"punctuation space", "\u2008", true},
      {"thin space", "\u2009", true},
      {"hair space", "\u200A", true},
      {"narrow no-break space", "\u202F", true},
      {"medium mathematical space", "\u205F", true},
      {"ideographic space", "\u3000", true},
      {"blank braille", "\u2800", true},
  };
  return cases;
}

// The character between two letters, and the name that makes: "Pa?d" is "Pad" or "Pa d".
std::string between(const Hidden& c, std::string_view before = "Pa", std::string_view after = "d") {
  return std::string(before) + c.character + std::string(after);
}
std::string like(const Hidden& c, std::string_view before = "Pa", std::string_view after = "d") {
  return std::string(before) + (c.space ? " " : "") + std::string(after);
}

// Why the character alone can't name a preset or folder: white space is trimmed away; blank
// braille, a symbol, and the rest show nothing.
std::string alone_refused(const Hidden& c, std::string_view kind) {
  if (c.character == "\u2800" || !c.space) {
    return "\"" + c.character + "\" can't be a " + std::string(kind) + " name (it has nothing visible)";
  }
  return "a " + std::string(kind) + " needs a name";
}

struct LookAlike {
  std::string what;
  std::string typed;
  std::string stored;  // the one name the typed one is
};

// Each hidden character between two letters, and a few in other places.
const std::vector<LookAlike>& look_alikes() {
  static const std::vector<LookAlike> cases = [] {
    std::vector<LookAlike> all;
    for (const auto& c : hidden_characters()) all.push_back({c.what, between(c), like(c)});
    all.push_back({"mark after the name", "Pad\u200E", "Pad"});
    all.push_back({"joiner before a space", "Pa\u200D d", "Pa d"});
    all.push_back({"leading lone accent", "\u0301Pad", "Pad"});
    return all;
  }();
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
      "\u0915\u094D\u200D\u0937 Pad",                                    // Devanagari half form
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

// The text as a window gives it, one character at a time.
std::u32string utf32(std::string_view text) {
  std::u32string out;
  for (std::size_t at = 0; at < text.size();) {
    const auto decoded = quillframe_core::utf8::decode(text, at);
    out += decoded.scalar;
    at += decoded.length;
  }
  return out;
}

// The folders a folder holds, in byte order.
Strings folders_in(const fs::path& dir) {
  Strings names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.is_directory()) names.push_back(entry.path().filename().native());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class LookAlikeNamesTest : public BrowserTest {
 protected:
  // Empties the name field on top, types the name and presses Enter.
  void enter_name(std::string_view name) {
    select_all_and_type(utf32(name));
    rig.key(view_rig::Key::Enter);
    settle();
  }
  void save_as(std::string_view name) {
    footer("Save As\u2026");
    ASSERT_NE(top<SaveAs>(), nullptr);
    enter_name(name);
  }
};

TEST_F(LookAlikeNamesTest, SaveAsAndRenameTakeALookAlikeForTheNameItLooksLike) {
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
  for (const auto& c : hidden_characters()) {
    SCOPED_TRACE(c.what);
    save_as(c.character);
    ASSERT_NE(top<SaveAs>(), nullptr);
    EXPECT_EQ(top<SaveAs>()->error(), alone_refused(c, "preset"));
    rig.key(view_rig::Key::Escape);
    settle();
    ASSERT_EQ(open_panels(), 1u);
  }
  EXPECT_EQ(presets_in(root_), (Strings{"Other", "Pa d", "Pad"}));
  EXPECT_EQ(store().read({std::nullopt, "Pad"}), "old");

  // Renaming a preset onto a look-alike is refused as onto the name itself; the field stays.
  right_click(preset_row(preset_index("Other")));
  pick(0);
  for (const auto& c : look_alikes()) {
    SCOPED_TRACE(c.what);
    ASSERT_NE(top<TextField>(), nullptr);
    enter_name(c.typed);
    EXPECT_EQ(status(), "a preset called \"" + c.stored + "\" already exists");
  }
  for (const auto& c : hidden_characters()) {
    SCOPED_TRACE(c.what);
    ASSERT_NE(top<TextField>(), nullptr);
    enter_name(c.character);
    EXPECT_EQ(status(), alone_refused(c, "preset"));
  }
  EXPECT_EQ(presets_in(root_), (Strings{"Other", "Pa d", "Pad"}));
}

TEST_F(LookAlikeNamesTest, ANewNameIsStoredWithoutWhatDoesNotShow) {
  rig.state->current.name = "Velvet";
  rig.state->current.place = UserRoot{};
  open();
  save_as("Pa\u00AD\u2060d\u00A0T\u200Cw\u200Do\u3000\u2800\u200E");
  EXPECT_EQ(open_panels(), 1u);
  EXPECT_EQ(presets_in(root_), Strings{"Pad Two"});
  EXPECT_EQ(rig.state->current.name, "Pad Two");
  EXPECT_EQ(quillframe_model::preset::Preset::parse(*store().read({std::nullopt, "Pad Two"}))->name, "Pad Two");
}

// A new folder named as one there looks is refused as that folder's name; the field stays.
TEST_F(LookAlikeNamesTest, ANewFolderCantTakeALookAlikeOfOneThere) {
  ASSERT_TRUE(store().add_folder("Folder").ok());
  ASSERT_TRUE(store().add_folder("Fol der").ok());
  open();
  click(place_row(place_index("   + New Folder")));
  for (const auto& c : hidden_characters()) {
    SCOPED_TRACE(c.what);
    ASSERT_NE(top<TextField>(), nullptr);
    enter_name(between(c, "Fol", "der"));
    EXPECT_EQ(status(), "a folder called \"" + like(c, "Fol", "der") + "\" already exists");
    enter_name(c.character);
    EXPECT_EQ(status(), alone_refused(c, "folder"));
  }
  enter_name("Folders");
  EXPECT_EQ(open_panels(), 1u);
  EXPECT_EQ(folders_in(root_), (Strings{"Fol der", "Folder", "Folders"}));
}

// A preset another program wrote with a character that does not show is listed as it is,
// drawn as the name it looks like, and is the one that name reaches.
TEST_F(LookAlikeNamesTest, APresetWrittenWithAHiddenCharacterIsTheOneItsNameReaches) {
  const std::string hidden = "Pa\u00ADd";
  fs::create_directories(root_ / "Hidden");
  std::ofstream(root_ / "Hidden" / (hidden + ".preset")) << preset_text();
  put({"Plain", "Pad"});
  ASSERT_EQ(store().tree()[1].presets, Strings{hidden});
  EXPECT_TRUE(store().exists({"Hidden", "Pad"}));

  // Its row draws as the plain name's row, with no hyphen.
  open();
  const auto row_of = [&](std::string_view place) {
    show_place(place);
    auto p = quillframe_core::draw::Pixmap::create(1060, 586).value();
    browser().draw(p.view(), {});
    std::vector<quillframe_core::draw::Rgba8> row;
    const auto y = static_cast<std::uint32_t>(preset_row(0).y);
    for (std::uint32_t py = y - 8; py < y + 8; ++py) {
      for (std::uint32_t px = 450; px < 780; ++px) row.push_back(p.view().pixel(px, py));
    }
    return row;
  };
  const auto plain = row_of("   Plain");
  const auto drawn_hidden = row_of("   Hidden");
  EXPECT_EQ(preset_labels(), Strings{hidden});
  EXPECT_TRUE(drawn_hidden == plain);

  ASSERT_TRUE(store().write({"Hidden", "Pad"}, preset_text()).ok());
  EXPECT_EQ(presets_in(root_ / "Hidden"), Strings{hidden});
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
  std::string library = "# quillframe preset library\nlibrary = 1\n\n[Pad]\n" + preset_text() + "\n[Folder/]\n";
  for (const auto& c : look_alikes()) library += "[" + c.typed + "]\n" + preset_text() + "\n";
  for (const auto& c : hidden_characters()) library += "[" + c.character + "]\n" + preset_text() + "\n";
  for (const auto& c : hidden_characters()) library += "[" + between(c, "Fol", "der") + "/]\n";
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
  EXPECT_EQ(folders_in(root_), (Strings{"Fol der", "Folder"}));
  const std::size_t total = 1 + look_alikes().size() + kept_names().size();
  const Hidden& first = hidden_characters().front();
  EXPECT_EQ(rig.state->current.status,
            "Imported " + std::to_string(total) + " presets (" + std::to_string(padded + spaced - 1) + " renamed, " +
                std::to_string(hidden_characters().size()) + " skipped: \u201c" + first.character +
                "\u201d: " + alone_refused(first, "preset") + ")");
}

}  // namespace
}  // namespace browser_test
