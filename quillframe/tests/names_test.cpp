#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quillframe/preset_io.h"
#include "quillframe/presets.h"

namespace {

using namespace quillframe::presets;

struct NameCase {
  const char* input;
  const char* result;  // the trimmed name, or the message
  bool ok;
};

#define HIDING "no zero-width spaces or text direction controls"

class ValidName : public testing::TestWithParam<NameCase> {};

TEST_P(ValidName, TrimsOrRefusesWithMessage) {
  const NameCase& c = GetParam();
  auto name = valid_name(c.input);
  ASSERT_EQ(name.ok(), c.ok) << c.input;
  EXPECT_EQ(c.ok ? *name : name.error(), c.result);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ValidName,
    testing::Values(
        NameCase{"  Soft Glass  ", "Soft Glass", true},
        NameCase{"\t\u3000Pad\u00A0\u2029", "Pad", true},  // Unicode white space
        NameCase{"\u0085Bell", "Bell", true},              // NEL is white space, not refused
        NameCase{"Pads.v2", "Pads.v2", true},
        NameCase{"Ünïcödé Strings", "Ünïcödé Strings", true},
        NameCase{"Uncategorised", "Uncategorised", true},  // only folders can't take it
        NameCase{"", "a preset needs a name", false},
        NameCase{"   \t ", "a preset needs a name", false},
        NameCase{" .hidden ", "\".hidden\" can't be a preset name (no / \\ : or leading dot)", false},
        NameCase{"a/b", "\"a/b\" can't be a preset name (no / \\ : or leading dot)", false},
        NameCase{"a\\b", "\"a\\b\" can't be a preset name (no / \\ : or leading dot)", false},
        NameCase{"C: Pad", "\"C: Pad\" can't be a preset name (no / \\ : or leading dot)", false},
        NameCase{"a\x01z", "\"a\x01z\" can't be a preset name (no control characters)", false},
        NameCase{"a\x7fz", "\"a\x7fz\" can't be a preset name (no control characters)", false},
        NameCase{"a\u0080z", "\"a\u0080z\" can't be a preset name (no control characters)", false},
        NameCase{"a\u009fz", "\"a\u009fz\" can't be a preset name (no control characters)", false},
        NameCase{"bad \xff byte", "\"bad \xff byte\" can't be a preset name (no / \\ : or leading dot)",
                 false},
        // Tabs and line breaks inside a name say so; at the ends they are white space.
        NameCase{"Pa\td", "\"Pa\td\" can't be a preset name (no tabs)", false},
        NameCase{"Pa\nd", "\"Pa\nd\" can't be a preset name (no line breaks)", false},
        NameCase{"Pa\r\nd", "\"Pa\r\nd\" can't be a preset name (no line breaks)", false},
        NameCase{"Pa\u0085d", "\"Pa\u0085d\" can't be a preset name (no line breaks)", false},
        NameCase{"a/b\tc", "\"a/b\tc\" can't be a preset name (no / \\ : or leading dot)", false},
        // Line separators break the name wherever it is shown; at the ends they are white space.
        NameCase{"new\u2028line", "\"new\u2028line\" can't be a preset name (no line breaks)", false},
        NameCase{"Pad\u2029 B", "\"Pad\u2029 B\" can't be a preset name (no line breaks)", false},
        // Nothing that shows: zero-width spaces and joiners, fillers, format controls.
        NameCase{"\u200b", "\"\u200b\" can't be a preset name (it has nothing visible)", false},
        NameCase{" \u200b\u200d\u2060\ufeff ",
                 "\"\u200b\u200d\u2060\ufeff\" can't be a preset name (it has nothing visible)", false},
        NameCase{"\u3164\u00ad\u200e\ufe0f",
                 "\"\u3164\u00ad\u200e\ufe0f\" can't be a preset name (it has nothing visible)", false},
        NameCase{"\U0001F3B9", "\U0001F3B9", true},
        // Look-alikes. Nothing shows: blank braille, a mark with no letter to sit on, a lone joiner.
        NameCase{"\u2800", "\"\u2800\" can't be a preset name (it has nothing visible)", false},
        NameCase{"\u0301", "\"\u0301\" can't be a preset name (it has nothing visible)", false},
        NameCase{" \u0301\u20dd\u200c ", "\"\u0301\u20dd\u200c\" can't be a preset name (it has nothing visible)",
                 false},
        NameCase{"\u200d", "\"\u200d\" can't be a preset name (it has nothing visible)", false},
        // Hidden spaces and direction controls inside a name that shows.
        NameCase{"Zero\u200bWidth", "\"Zero\u200bWidth\" can't be a preset name (" HIDING ")", false},
        NameCase{"\u200bPad\u200d", "\"\u200bPad\u200d\" can't be a preset name (" HIDING ")", false},
        NameCase{"\ufeffBom", "\"\ufeffBom\" can't be a preset name (" HIDING ")", false},
        NameCase{"\u202a1\u202c", "\"\u202a1\u202c\" can't be a preset name (" HIDING ")", false},
        NameCase{"Pad \u202b2", "\"Pad \u202b2\" can't be a preset name (" HIDING ")", false},
        NameCase{"\u202d3", "\"\u202d3\" can't be a preset name (" HIDING ")", false},
        NameCase{"\u202eevil.exe", "\"\u202eevil.exe\" can't be a preset name (" HIDING ")", false},
        NameCase{"\u2066Pad\u2069", "\"\u2066Pad\u2069\" can't be a preset name (" HIDING ")", false},
        NameCase{"\u2067x", "\"\u2067x\" can't be a preset name (" HIDING ")", false},
        NameCase{"x\u2068", "\"x\u2068\" can't be a preset name (" HIDING ")", false},
        // Stored in NFC: a decomposed accent comes back composed; marks on a letter are kept.
        NameCase{"Cafe\u0301", "Caf\u00e9", true},
        NameCase{"Caf\u00e9", "Caf\u00e9", true},
        NameCase{"e\u0301", "\u00e9", true},
        NameCase{"q\u0307\u0323", "q\u0323\u0307", true},  // no composed form; marks in canonical order
        NameCase{"Cr\u00e8me Br\u00fbl\u00e9e", "Cr\u00e8me Br\u00fbl\u00e9e", true},
        // Joiners that scripts and emoji need.
        NameCase{"\u0645\u06cc\u200c\u062e\u0648\u0627\u0647\u0645", "\u0645\u06cc\u200c\u062e\u0648\u0627\u0647\u0645",
                 true},                                                                   // Persian, ZWNJ
        NameCase{"\u0915\u094d\u200d\u0937", "\u0915\u094d\u200d\u0937", true},  // Devanagari half form, ZWJ
        NameCase{"\u0915\u094d\u200c\u0937", "\u0915\u094d\u200c\u0937", true},  // Devanagari explicit virama, ZWNJ
        NameCase{"\U0001F469\u200d\U0001F4BB Lead", "\U0001F469\u200d\U0001F4BB Lead", true},
        NameCase{"\u0915\u093f", "\u0915\u093f", true},  // a spacing vowel sign after its letter
        NameCase{"\u0DC1\u0DCA\u200D\u0DBB\u0DD3", "\u0DC1\u0DCA\u200D\u0DBB\u0DD3", true},  // Sinhala rakaransaya
        NameCase{"\u0D9A\u200D\u0DCA", "\u0D9A\u200D\u0DCA", true},  // Sinhala touching letters: a sign after
        NameCase{"\u0628\u064E\u200C\u0628", "\u0628\u064E\u200C\u0628", true},  // after an Arabic vowel mark
        NameCase{"\U0001F469\U0001F3FD\u200D\U0001F4BB", "\U0001F469\U0001F3FD\u200D\U0001F4BB", true},  // skin tone
        // Joiners no script or emoji needs there: between letters of scripts that don't join,
        // between two scripts, beside a letter and an emoji, a non-joiner between emoji.
        NameCase{"Pa\u200Cd", "Pad", true},
        NameCase{"Pa\u200Dd", "Pad", true},
        NameCase{"\u0391\u200D\u0392 \u0416\u200C\u0417 \u65E5\u200D\u672C", "\u0391\u0392 \u0416\u0417 \u65E5\u672C",
                 true},
        NameCase{"\u0628\u200Cb", "\u0628b", true},
        NameCase{"\u0915\u094D\u200D\u0628", "\u0915\u094D\u0628", true},
        NameCase{"a\u200D\U0001F525\u200Db", "a\U0001F525b", true},
        NameCase{"\U0001F469\u200C\U0001F4BB", "\U0001F469\U0001F4BB", true},
        // Look-alikes: what does not show and no script or emoji needs there is dropped, and a
        // no-break space or blank braille is a space.
        NameCase{"Pa\u00add", "Pad", true},
        NameCase{"Pa\u034fd", "Pad", true},
        NameCase{"Pa\u061cd", "Pad", true},
        NameCase{"Pa\u115fd", "Pad", true},
        NameCase{"Pa\u180ed", "Pad", true},
        NameCase{"Pad\u200e", "Pad", true},
        NameCase{"\u200fPad", "Pad", true},
        NameCase{"Pa\u2060d", "Pad", true},
        NameCase{"Pa\u2061d", "Pad", true},
        NameCase{"Pa\u3164d", "Pad", true},
        NameCase{"Pa\uffa0d", "Pad", true},
        NameCase{"Pa\U000E0041d", "Pad", true},
        NameCase{"Pa\ufe0fd", "Pad", true},        // no emoji to style
        NameCase{"Pa\u200d d", "Pa d", true},      // no character that shows after the joiner
        NameCase{"\u200cPad", "Pad", true},        // nor before
        NameCase{"\u0301Pad", "Pad", true},        // a mark with nothing to sit on
        NameCase{"\u00a0\u0301Pad", "Pad", true},  // a space is nothing to sit on either
        NameCase{"Pa\u00a0d", "Pa d", true},
        NameCase{"Pa\u2007d\u202fX", "Pa d X", true},
        // Every space separator, of whatever width.
        NameCase{"Pa\u1680d\u2000X\u2001Y\u2002Z", "Pa d X Y Z", true},
        NameCase{"Pa\u2003d\u2004X\u2005Y\u2006Z", "Pa d X Y Z", true},
        NameCase{"Pa\u2008d\u2009X\u200AY\u205FZ\u3000!", "Pa d X Y Z !", true},
        NameCase{"Pa\u2800d", "Pa d", true},
        NameCase{"\u2800Pad\u2800", "Pad", true},
        NameCase{"e\u034f\u0301", "\u00e9", true},  // without the grapheme joiner the accent composes
        NameCase{"\u2060.hidden", "\"\u2060.hidden\" can't be a preset name (no / \\ : or leading dot)", false},
        // Each alone shows nothing.
        NameCase{"\u00ad", "\"\u00ad\" can't be a preset name (it has nothing visible)", false},
        NameCase{"\u034f", "\"\u034f\" can't be a preset name (it has nothing visible)", false},
        NameCase{"\u061c", "\"\u061c\" can't be a preset name (it has nothing visible)", false},
        NameCase{"\u115f", "\"\u115f\" can't be a preset name (it has nothing visible)", false},
        NameCase{"\u180e", "\"\u180e\" can't be a preset name (it has nothing visible)", false},
        NameCase{"\u200e\u200f", "\"\u200e\u200f\" can't be a preset name (it has nothing visible)", false},
        NameCase{"\u2060\u2061", "\"\u2060\u2061\" can't be a preset name (it has nothing visible)", false},
        NameCase{"\uffa0", "\"\uffa0\" can't be a preset name (it has nothing visible)", false},
        NameCase{"\U000E0041", "\"\U000E0041\" can't be a preset name (it has nothing visible)", false},
        NameCase{"\u00a0", "a preset needs a name", false},  // white space, trimmed
        // What emoji sequences need stays as written.
        NameCase{"\u2764\ufe0f\u200d\U0001F525", "\u2764\ufe0f\u200d\U0001F525", true},  // heart on fire
        NameCase{"1\ufe0f\u20e3", "1\ufe0f\u20e3", true},                                 // keycap
        NameCase{"\U0001F3F4\U000E0067\U000E0062\U000E0073\U000E0063\U000E0074\U000E007F",
                 "\U0001F3F4\U000E0067\U000E0062\U000E0073\U000E0063\U000E0074\U000E007F", true},  // a flag
        NameCase{"\U0001F3F4\U000E0067\U000E0062 Pipes", "\U0001F3F4 Pipes", true},  // tags never cancelled
        NameCase{"x\U000E0067\U000E007F", "x", true},                                  // tags on no emoji
        NameCase{"\u845b\U000E0100", "\u845b\U000E0100", true},                      // an ideograph's variant
        NameCase{"\u1820\u180b", "\u1820\u180b", true}));                            // a Mongolian variant

TEST(ValidFolderName, SpeaksOfFoldersAndRefusesTheRootsName) {
  struct Case {
    const char* input;
    const char* result;
    bool ok;
  };
  const Case cases[] = {
      {" Pads ", "Pads", true},
      {"", "a folder needs a name", false},
      {"preset/x", "\"preset/x\" can't be a folder name (no / \\ : or leading dot)", false},
      {".", "\".\" can't be a folder name (no / \\ : or leading dot)", false},
      {"\u200b\u200b", "\"\u200b\u200b\" can't be a folder name (it has nothing visible)", false},
      {"A\u2028B", "\"A\u2028B\" can't be a folder name (no line breaks)", false},
      {"\u2800", "\"\u2800\" can't be a folder name (it has nothing visible)", false},
      {"\ufeffPads", "\"\ufeffPads\" can't be a folder name (" HIDING ")", false},
      {"Cafe\u0301 Keys", "Caf\u00e9 Keys", true},
      {"..", "\"..\" can't be a folder name (no / \\ : or leading dot)", false},
      {"uncategorised", "\"uncategorised\" is the root's name; choose another", false},
      {" UNCATEGORISED ", "\"UNCATEGORISED\" is the root's name; choose another", false},
      {"Uncategorised 2", "Uncategorised 2", true},
  };
  for (const Case& c : cases) {
    auto name = valid_folder_name(c.input);
    ASSERT_EQ(name.ok(), c.ok) << c.input;
    EXPECT_EQ(c.ok ? *name : name.error(), c.result);
  }
}

// Every accepted name must fit a file name of 255 bytes with the store's extension and
// temporary around it; bytes count, not characters.
TEST(NameLength, LongestNamesAreAcceptedAndOneByteMoreIsRefused) {
  const std::string longest(MAX_PRESET_NAME_BYTES, 'a');
  const std::string longest_folder(MAX_FOLDER_NAME_BYTES, 'f');
  const std::string refused = "a preset name can't be longer than 234 bytes";
  const std::string refused_folder = "a folder name can't be longer than 255 bytes";
  struct Case {
    std::string input;
    bool folder;
    std::string result;  // the trimmed name, or the message
    bool ok;
  };
  const Case cases[] = {
      {longest, false, longest, true},
      {"  " + longest + "\u3000", false, longest, true},  // blanks around don't count
      {longest + "a", false, refused, false},
      {std::string(MAX_PRESET_NAME_BYTES - 1, 'a') + "\u00e9", false, refused, false},
      {std::string(MAX_PRESET_NAME_BYTES - 2, 'a') + "\u00e9", false,
       std::string(MAX_PRESET_NAME_BYTES - 2, 'a') + "\u00e9", true},
      // Measured in NFC: the decomposed accent takes one byte more than fits, its NFC form none.
      {std::string(MAX_PRESET_NAME_BYTES - 2, 'a') + "e\u0301", false,
       std::string(MAX_PRESET_NAME_BYTES - 2, 'a') + "\u00e9", true},
      {longest_folder, true, longest_folder, true},
      {longest_folder + "f", true, refused_folder, false},
  };
  for (const Case& c : cases) {
    auto name = c.folder ? valid_folder_name(c.input) : valid_name(c.input);
    ASSERT_EQ(name.ok(), c.ok) << c.input.size();
    EXPECT_EQ(c.ok ? *name : name.error(), c.result);
  }
  auto path = valid_path(PresetPath(longest_folder, longest + "a"));
  ASSERT_FALSE(path.ok());
  EXPECT_EQ(path.error(), refused);
}

TEST(ValidPath, TrimsBothPartsAndTheFoldersMessageWins) {
  auto path = valid_path(PresetPath(" Pads ", " Soft Glass "));
  ASSERT_TRUE(path.ok());
  EXPECT_EQ(*path, PresetPath("Pads", "Soft Glass"));

  auto root = valid_path(PresetPath(std::nullopt, "Lead "));
  ASSERT_TRUE(root.ok());
  EXPECT_EQ(*root, PresetPath(std::nullopt, "Lead"));

  auto both_bad = valid_path(PresetPath("a:b", ""));
  ASSERT_FALSE(both_bad.ok());
  EXPECT_EQ(both_bad.error(), "\"a:b\" can't be a folder name (no / \\ : or leading dot)");

  auto bad_name = valid_path(PresetPath("Pads", " "));
  ASSERT_FALSE(bad_name.ok());
  EXPECT_EQ(bad_name.error(), "a preset needs a name");
}

// New names are stored in NFC; a path reaches what a store already holds in the form it was
// written in, under the same rules.
TEST(ValidPath, KeepsTheFormAStoredNameHasWhileNewNamesTakeNfc) {
  const std::string decomposed = "Cafe\u0301";
  const std::string composed = "Caf\u00e9";
  auto path = valid_path(PresetPath(" " + decomposed + " ", " " + decomposed));
  ASSERT_TRUE(path.ok());
  EXPECT_EQ(*path, PresetPath(decomposed, decomposed));
  EXPECT_EQ(*checked_name(decomposed + " "), decomposed);
  EXPECT_EQ(*checked_folder_name(decomposed), decomposed);
  EXPECT_EQ(*valid_name(decomposed), composed);
  EXPECT_EQ(*valid_folder_name(decomposed), composed);

  // A character that does not show is kept in a name a store holds, and dropped in a new one.
  EXPECT_EQ(*checked_name("Pa\u2060d"), "Pa\u2060d");
  EXPECT_EQ(*valid_name("Pa\u2060d"), "Pad");
  EXPECT_EQ(normal_form("Pa\u2060d"), normal_form("Pad"));
  EXPECT_EQ(normal_form("Pa\u00a0d"), normal_form("Pa d"));
  EXPECT_NE(normal_form("Pad"), normal_form("pad"));

  auto hidden = valid_path(PresetPath("Pads", "Zero\u200bWidth"));
  ASSERT_FALSE(hidden.ok());
  EXPECT_EQ(hidden.error(), "\"Zero\u200bWidth\" can't be a preset name (" HIDING ")");
  auto folder = checked_folder_name("\u202eslaP");
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error(), "\"\u202eslaP\" can't be a folder name (" HIDING ")");
  auto root = checked_folder_name(" UNCATEGORISED");
  ASSERT_FALSE(root.ok());
  EXPECT_EQ(root.error(), "\"UNCATEGORISED\" is the root's name; choose another");
}

TEST(PresetPathText, IsTheNameAloneForTheRoot) {
  EXPECT_EQ(PresetPath(std::nullopt, "Soft Glass").text(), "Soft Glass");
  EXPECT_EQ(PresetPath("Pads", "Soft Glass").text(), "Pads/Soft Glass");
}

TEST(SortNames, LowerCaseFirstThenUnchangedBytes) {
  struct Case {
    std::vector<std::string> input;
    std::vector<std::string> sorted;
  };
  const Case cases[] = {
      {{"banana", "Banana", "apple"}, {"apple", "Banana", "banana"}},
      {{"pad 2", "Pad"}, {"Pad", "pad 2"}},
      {{"Pad", "pad"}, {"Pad", "pad"}},
      {{"b", "B", "a", "A"}, {"A", "a", "B", "b"}},
      // Lower-cased bytes: "é" (C3 A9) sorts after every ASCII letter.
      {{"Élan", "zebra", "Eagle"}, {"Eagle", "zebra", "Élan"}},
      // Full Unicode lower case: Ä and ä tie, then the unchanged bytes decide.
      {{"äpfel", "Äpfel", "Zoo"}, {"Zoo", "Äpfel", "äpfel"}},
      // Full, not simple, lower case: İ becomes i and a combining dot, which sorts after b.
      {{"İa", "ib"}, {"ib", "İa"}},
      // Composed and decomposed accents tie as one name, then the unchanged bytes decide.
      {{"Caf\u00e9", "Cafe\u0301 2", "Cafe\u0301", "Cafeteria"},
       {"Cafeteria", "Cafe\u0301", "Caf\u00e9", "Cafe\u0301 2"}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> names = c.input;
    sort_names(names);
    EXPECT_EQ(names, c.sorted);
  }
}

TEST(IsImportFile, WantsTheDottedExtensionInAnyCase) {
  struct Case {
    const char* name;
    bool importable;
  };
  const Case cases[] = {
      {"Pad.preset", true},        {"All.PRESETBANK", true},  {"x.PreSet", true},
      {".preset", true},           {"preset", false},         {"Pad.preset.txt", false},
      {"Pad.presets", false},      {"Padpreset", false},      {"", false},
      {"Kelvin.presetban\u212a", true},  // KELVIN SIGN lower-cases to k
  };
  for (const Case& c : cases) EXPECT_EQ(is_import_file(c.name), c.importable) << c.name;
}

class BareIo : public PresetIo {
 public:
  void export_(std::string_view, std::string_view) override {}
  void import_() override {}
  std::optional<IoEvent> take_event() override { return std::nullopt; }
};

TEST(PresetIoDefaults, ShareIsUnavailableAndDropsAreNotTaken) {
  BareIo io;
  const std::uint32_t payload[] = {1, 2};
  EXPECT_FALSE(io.import_dropped(payload));
  EXPECT_FALSE(io.can_share());
  auto shared = io.share("# quillframe preset\n");
  ASSERT_FALSE(shared.ok());
  EXPECT_EQ(shared.error(), "sharing isn't available here");
}

}  // namespace
