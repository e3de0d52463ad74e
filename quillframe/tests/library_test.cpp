/*
 * Takes preset libraries through their whole life: text is recognised, parsed into folders and
 * entries, imported into a store in steps, and exported back to text. The import tests build a
 * library from string helpers, step the run until nothing is left, and only then compare its
 * summary, the reasons for what was left out, and the store's tree and texts. Memory stores stand
 * in for real ones, beside a double that refuses changes and one that counts what is listed.
 * Messages are compared word for word, so new wording has to be changed here too.
 */
#include <gtest/gtest.h>

#include "quillframe/library.h"
#include "quillframe/memory_store.h"

namespace {

using namespace quillframe::library;
using quillframe::presets::Folder;
using quillframe::presets::MemoryStore;

// Keep this in step with preset_text(), which spells the same product and version: under this
// identity a preset of another product, or of version 0.2.0, is left out.
const AppVersion APP{"qel-7t", "0.1.4"};

// The text ends in one newline and has no blank line at either end, so it passes through a library
// section unchanged and can be compared with stored text directly. The name inside may differ from
// the section's header, which decides the name it is stored under.
std::string preset_text(const std::string& name) {
  return "# quillframe preset\nformat = 1\nproduct = qel-7t\nversion = 0.1.4\nname = " + name + "\np0 = 1\n";
}

std::string library_of(const std::string& sections) {
  return "# quillframe preset library\nlibrary = 1\n" + sections;
}

// A failed parse is reported and replaced by an empty Library, so no value is taken from an error.
Library parsed(const std::string& text) {
  auto library = parse_library(text);
  EXPECT_TRUE(library.ok()) << library.error();
  return library.ok() ? *library : Library{};
}

// The library imported as the product imports it: stepped to its end, each step as short
// as a step can be.
LibraryImport imported(quillframe::presets::PresetStore& store, const std::string& text,
                       const std::optional<AppVersion>& identity) {
  // step() returns true while work remains. A deadline of now has run out by the time the step
  // looks at the clock, which leaves it its smallest piece of work.
  ImportRun run(text, identity);
  while (run.step(store, ImportRun::Clock::now())) {}
  // A refusal concerns the library as a whole and is kept apart from the result, whose reasons are
  // for single folders and presets.
  EXPECT_EQ(run.refusal(), std::nullopt);
  return run.result();
}

// A store that refuses every write and folder, to show that its messages become reasons.
class RefusingStore final : public quillframe::presets::PresetStore {
 public:
  // Just the root, which has no folder name, with nothing in it: no name is taken and there is no
  // folder to reuse.
  std::vector<Folder> tree() const override { return {Folder{std::nullopt, {}}}; }
  std::optional<std::string> read(const PresetPath&) const override { return std::nullopt; }
  // Writes and new folders fail with different words, so a reason shows which call was refused.
  Result<void> write(const PresetPath&, std::string_view) override { return quillframe_core::fail("disk full"); }
  Result<void> remove(const PresetPath&) override { return quillframe_core::fail("no"); }
  Result<void> add_folder(std::string_view) override { return quillframe_core::fail("read-only"); }
  Result<void> rename_folder(std::string_view, std::string_view) override { return quillframe_core::fail("no"); }
  Result<void> remove_folder(std::string_view) override { return quillframe_core::fail("no"); }
};

struct RecognitionCase {
  const char* text;
  bool library;
};

// Blank lines before the header, and spaces or a carriage return around it, are ignored; the rest
// must match in full and in case. The header alone is enough, so a text recognised here can still
// be refused by parse_library() for having no version line.
TEST(Library, IsLibraryLooksAtTheFirstLineThatIsNotBlank) {
  const RecognitionCase cases[] = {
      {"# quillframe preset library\nlibrary = 1\n", true},
      {"  # quillframe preset library  \n", true},
      {"\n \t\n# quillframe preset library\r\n", true},
      {"# quillframe preset library", true},
      {"# quillframe preset library extra\n", false},
      {"# quillframe preset\nformat = 1\n", false},
      {"x\n# quillframe preset library\n", false},
      {"# Quillframe Preset Library\n", false},
      {"", false},
      {"\n\n", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_library(c.text), c.library) << '"' << c.text << '"';
}

struct ErrorCase {
  const char* text;
  const char* error;
};

TEST(Library, ParseRefusesWithTheFirstProblemAndItsLine) {
  // `[Keys/]` and `[]` open no preset, so a line after them is judged like a head line and
  // refused, even an indented `[Pad]`: a section header must start its line. Under `[Pad]` a line
  // belongs to that preset, so `library = 1` there is not the library's version.
  const ErrorCase cases[] = {
      {"# quillframe preset\nname = x\n",
       "not a preset library (its first line isn't \"# quillframe preset library\")"},
      {"# quillframe preset library\nlibrary = 2\n",
       "line 2: preset library version \"2\" is not supported (this build reads version 1)"},
      {"# quillframe preset library\n\n# a comment\nlibrary = -1 # why\n",
       "line 4: preset library version \"-1\" is not supported (this build reads version 1)"},
      {"# quillframe preset library\nlibrary = 4294967297\n",
       "line 2: preset library version \"4294967297\" is not supported (this build reads version 1)"},
      {"# quillframe preset library\nlibrary = 1\ncolour = red\n",
       "line 3: expected `library = 1` or a `[folder/name]` section, found \"colour = red\""},
      {"# quillframe preset library\nLibrary = 1\n",
       "line 2: expected `library = 1` or a `[folder/name]` section, found \"Library = 1\""},
      {"# quillframe preset library\nlibrary = 1\n[Keys/]\nstray  # words\n[Pad]\nname = Pad\n",
       "line 4: expected `library = 1` or a `[folder/name]` section, found \"stray\""},
      {"# quillframe preset library\nlibrary = 1\n[]\n  [Pad]\n",
       "line 4: expected `library = 1` or a `[folder/name]` section, found \"[Pad]\""},
      {"# quillframe preset library\nproduct = qel-7t\n", "no `library = ...` line"},
      {"# quillframe preset library\n[Pad]\nlibrary = 1\n", "no `library = ...` line"},
  };
  for (const auto& c : cases) {
    auto library = parse_library(c.text);
    ASSERT_FALSE(library.ok()) << c.text;
    EXPECT_EQ(library.error(), c.error) << c.text;
  }
}

// Of two product lines the last counts, and `+01` reads as 1. `[]` gives neither folder nor entry,
// while a named section without text becomes an entry holding one newline.
TEST(Library, ParseReadsHeadersFoldersAndIdentity) {
  const auto library = parsed(
      "\n# quillframe preset library\n"
      "library = +01  # comment\n"
      "product = other\nproduct = qel-7t\nversion = 0.1.4\n"
      "[Keys/]\n"
      "[]\n"
      "[Pad]\nname = Pad\n"
      "[Bass/Sub]  \nname = Sub\n"
      "[/x]\n"
      "[a/b/c]\n");
  EXPECT_EQ(library.product, "qel-7t");
  EXPECT_EQ(library.version, "0.1.4");
  EXPECT_EQ(library.folders, std::vector<std::string>{"Keys"});
  // A path is split at its first slash, so `a/b/c` is preset `b/c` in folder `a`. `/x` has an
  // empty folder name, which is not the same as none. The parser passes such names on; judging
  // them is left to the import.
  const std::vector<std::pair<PresetPath, std::string>> entries{
      {{std::nullopt, "Pad"}, "name = Pad\n"},
      {{"Bass", "Sub"}, "name = Sub\n"},
      {{"", "x"}, "\n"},
      {{"a", "b/c"}, "\n"},
  };
  EXPECT_EQ(library.entries, entries);
}

// Blank lines go at the two ends of a section only; the one in the middle, the indent and the
// comment stay. The text ends in one newline whether it had several, like Pad, or none, like Last.
TEST(Library, SectionsDropCarriageReturnsAndOuterBlankLinesButKeepTheRest) {
  const std::string text =
      "# quillframe preset library\r\nlibrary = 1\r\n"
      "[Pad]\r\n\r\n\r\n# quillframe preset\r\n  name = Pad\r\n\r\n# note\r\np1 = 2\r\n\r\n\r\n"
      "[Last]\nname = Last";
  const auto library = parsed(text);
  const std::vector<std::pair<PresetPath, std::string>> entries{
      {{std::nullopt, "Pad"}, "# quillframe preset\n  name = Pad\n\n# note\np1 = 2\n"},
      {{std::nullopt, "Last"}, "name = Last\n"},
  };
  EXPECT_EQ(library.entries, entries);

  // The import stores the section's text as parsed and doesn't write the preset out anew, so
  // indents and comments survive.
  MemoryStore store;
  const auto result = imported(store, text, APP);
  EXPECT_EQ(result.imported, 2u);
  EXPECT_EQ(store.read({std::nullopt, "Pad"}), "# quillframe preset\n  name = Pad\n\n# note\np1 = 2\n");
}

// A folder without presets has no section to name it, so its `[Keys/]` header is what carries it.
// The count is of presets and stays 0.
TEST(Library, ExportOfAnEmptyFolderIsItsHeaderAlone) {
  MemoryStore store;
  ASSERT_TRUE(store.add_folder("Keys").ok());
  const auto exported = export_library(store, APP);
  ASSERT_TRUE(exported.ok()) << exported.error();
  EXPECT_EQ(exported->text,
            "# quillframe preset library\nlibrary = 1\nproduct = qel-7t\nversion = 0.1.4\n\n[Keys/]\n");
  EXPECT_EQ(exported->count, 0u);
  EXPECT_TRUE(exported->unread.empty());

  const auto anonymous = export_library(MemoryStore(), std::nullopt);
  ASSERT_TRUE(anonymous.ok());
  EXPECT_EQ(anonymous->text, "# quillframe preset library\nlibrary = 1\n");
}

TEST(Library, ExportWritesEveryPresetInStoreOrderAndReadsBackTheSame) {
  MemoryStore store;
  ASSERT_TRUE(store.write({std::nullopt, "Pad"}, preset_text("Pad") + "\n\n  \n").ok());
  ASSERT_TRUE(store.write({"Bass", "Sub"}, preset_text("Sub")).ok());
  ASSERT_TRUE(store.write({"Bass", "acid"}, preset_text("acid")).ok());
  ASSERT_TRUE(store.add_folder("Empty").ok());
  const auto exported = export_library(store, APP);
  ASSERT_TRUE(exported.ok());
  EXPECT_EQ(exported->count, 3u);
  // The root comes first and names are sorted regardless of case, which puts `acid` before `Sub`
  // although a capital S has the lower byte value. Bass needs no header of its own because its
  // presets name it. The blank lines stored after Pad's text are dropped.
  EXPECT_EQ(exported->text, "# quillframe preset library\nlibrary = 1\nproduct = qel-7t\nversion = 0.1.4\n"
                            "\n[Pad]\n" + preset_text("Pad") +
                            "\n[Bass/acid]\n" + preset_text("acid") +
                            "\n[Bass/Sub]\n" + preset_text("Sub") +
                            "\n[Empty/]\n");

  const auto library = parsed(exported->text);
  EXPECT_EQ(library.folders, std::vector<std::string>{"Empty"});
  ASSERT_EQ(library.entries.size(), 3u);
  EXPECT_EQ(library.entries[0].second, preset_text("Pad"));
  MemoryStore copy;
  const auto result = imported(copy, exported->text, APP);
  EXPECT_EQ(result.summary(), "Imported 3 presets");
  EXPECT_EQ(copy.tree(), store.tree());
  EXPECT_EQ(copy.read({"Bass", "Sub"}), preset_text("Sub"));
}

TEST(Library, ExportRefusesALibraryImportWouldRefuse) {
  MemoryStore store;
  // Each near the 1 MiB a store keeps: 65 of them pass 64 MiB.
  const std::string big = preset_text("Big") + "# " + std::string((std::size_t{1} << 20) - 200, 'x') + "\n";
  // Each text is 1,048,461 bytes, 115 short of 1 MiB. 65 of them come to 68,149,965, over the
  // 67,108,864 of 64 MiB; the 63 left further down come to 66,053,043.
  for (int i = 0; i < 65; ++i) ASSERT_TRUE(store.write({std::nullopt, "Big " + std::to_string(i)}, big).ok());
  const auto exported = export_library(store, APP);
  ASSERT_FALSE(exported.ok());
  EXPECT_EQ(exported.error(), "the presets come to more than the 64 MiB a library may hold");

  ASSERT_TRUE(store.remove({std::nullopt, "Big 0"}).ok());
  ASSERT_TRUE(store.remove({std::nullopt, "Big 1"}).ok());
  const auto smaller = export_library(store, APP);
  ASSERT_TRUE(smaller.ok());
  EXPECT_EQ(smaller->count, 63u);
  EXPECT_LE(smaller->text.size(), MAX_LIBRARY_BYTES);
}

TEST(Library, TakenNamesAreNumberedIgnoringCase) {
  MemoryStore store;
  ASSERT_TRUE(store.write({std::nullopt, "pad"}, preset_text("pad")).ok());
  // The store drops the blank at the end, so `Pad 2` is taken too. The first `[Pad]` therefore
  // becomes `Pad 3`, and the second meets that new name and becomes `Pad 4`. Numbering has to see
  // what this same run has written, or the second text would replace the first.
  ASSERT_TRUE(store.write({std::nullopt, "Pad 2 "}, preset_text("x")).ok());
  const auto result = imported(store, library_of("[Pad]\n" + preset_text("one") + "[Pad]\n" + preset_text("two")), APP);
  EXPECT_EQ(result.summary(), "Imported 2 presets (2 renamed)");
  EXPECT_EQ(store.tree(), (std::vector<Folder>{Folder{std::nullopt, {"pad", "Pad 2", "Pad 3", "Pad 4"}}}));
  EXPECT_EQ(store.read({std::nullopt, "Pad 3"}), preset_text("one"));
  EXPECT_EQ(store.read({std::nullopt, "Pad 4"}), preset_text("two"));
  EXPECT_EQ(store.read({std::nullopt, "pad"}), preset_text("pad"));
}

// A name as long as a name may be takes its number by giving up its end: never inside a
// character, whether of one code point or several, and never with a blank before the number.
TEST(Library, NamesAtTheLengthLimitAreNumberedWithinIt) {
  const std::size_t limit = quillframe::presets::MAX_PRESET_NAME_BYTES;
  struct Case {
    std::string unit;  // repeated to the limit (in NFC)
    std::size_t kept;  // bytes of the name kept before " 2" to " 5"
    std::string lead = {};
  };
  // A number takes two bytes with its blank. `a` and the two-byte é give up just that. The dotted
  // q is a letter and a mark, three bytes that go together, and a Han character is three bytes as
  // well. For `x ` the cut would leave a blank at the end, so that goes too.
  for (const Case& c : {Case{"a", limit - 2}, Case{"\u00e9", limit - 2}, Case{"q\u0307", limit - 3},
                        // One cluster of it all: cut between code points.
                        Case{"\u0301", limit - 2, "\u00e1"}, Case{"\u6f22\u5b57", limit - 3}, Case{"x ", limit - 3}}) {
    std::string name = c.lead;
    while (name.size() + c.unit.size() <= limit) name += c.unit;
    // Repeating `x ` can end in a blank, which a stored name doesn't keep; without it `name` is
    // what the tree will show.
    name = name.substr(0, name.find_last_not_of(' ') + 1);
    std::string sections;
    // The headers are alike but the texts are named 0 to 4, so the last check can tell that number
    // 5 holds the fifth section.
    for (int i = 0; i < 5; ++i) sections += "[" + name + "]\n" + preset_text(std::to_string(i));
    MemoryStore store;
    const auto result = imported(store, library_of(sections), APP);
    EXPECT_EQ(result.summary(), "Imported 5 presets (4 renamed)") << c.unit;
    const std::string base = name.substr(0, c.kept);
    std::vector<std::string> expected{name, base + " 2", base + " 3", base + " 4", base + " 5"};
    quillframe::presets::sort_names(expected);
    EXPECT_EQ(store.tree(), (std::vector<Folder>{Folder{std::nullopt, expected}})) << c.unit;
    EXPECT_EQ(store.read({std::nullopt, base + " 5"}), preset_text("4")) << c.unit;
  }
}

// Names that show nothing or hide what they hold are left out with their reasons; one name
// spelt with composed or decomposed accents is one name, numbered like any other, also
// against a preset stored decomposed before.
TEST(Library, LookAlikeNamesAreLeftOutOrNumbered) {
  MemoryStore store;
  // Written straight to the store, this name stays decomposed. The library's composed spelling
  // must still meet it and become number 2, while this preset keeps its own spelling and text.
  ASSERT_TRUE(store.write({std::nullopt, "Cre\u0300me"}, preset_text("old")).ok());
  // Looks the same as the library's name with a zero-width space in it. That one is refused, not
  // stripped down to this name and numbered.
  ASSERT_TRUE(store.write({std::nullopt, "ZeroWidth"}, preset_text("plain")).ok());
  std::string sections;
  // Of nine names five are left out. The first Café finds its name free, the decomposed and the
  // capital one get 2 and 3, and Crème gets 2: four imported, three numbered. The new names are
  // stored composed, but the texts keep the accents they came with.
  for (const char* name : {"\u2800", "\u0301", "Caf\u00e9", "Cafe\u0301", "Zero\u200bWidth", "\u202eevil.exe",
                           "\ufeffBom", "Cr\u00e8me", "CAFE\u0301"}) {
    sections += std::string("[") + name + "]\n" + preset_text(name);
  }
  const auto result = imported(store, library_of(sections), APP);
  const std::string hiding = "(no zero-width spaces or text direction controls)";
  const std::vector<std::string> skipped{
      "\u201c\u2800\u201d: \"\u2800\" can't be a preset name (it has nothing visible)",
      "\u201c\u0301\u201d: \"\u0301\" can't be a preset name (it has nothing visible)",
      "\u201cZero\u200bWidth\u201d: \"Zero\u200bWidth\" can't be a preset name " + hiding,
      "\u201c\u202eevil.exe\u201d: \"\u202eevil.exe\" can't be a preset name " + hiding,
      "\u201c\ufeffBom\u201d: \"\ufeffBom\" can't be a preset name " + hiding,
  };
  EXPECT_EQ(result.skipped, skipped);
  EXPECT_EQ(result.imported, 4u);
  EXPECT_EQ(result.numbered, 3u);
  EXPECT_EQ(store.tree(), (std::vector<Folder>{Folder{
                              std::nullopt, {"Caf\u00e9", "Caf\u00e9 2", "CAF\u00c9 3", "Cre\u0300me", "Cr\u00e8me 2", "ZeroWidth"}}}));
  EXPECT_EQ(store.read({std::nullopt, "Caf\u00e9 2"}), preset_text("Cafe\u0301"));
  EXPECT_EQ(store.read({std::nullopt, "Cre\u0300me"}), preset_text("old"));
}

// Blanks inside the brackets are dropped, so `[ Pad ]` is `Pad` again. The store began empty, so
// the clash is with the run's own first preset.
TEST(Library, TwoOfOneNameInAnEmptyRootBecomeNameAndName2) {
  MemoryStore store;
  const auto result =
      imported(store, library_of("[Pad]\n" + preset_text("a") + "[ Pad ]\n" + preset_text("b")), APP);
  EXPECT_EQ(result.summary(), "Imported 2 presets (1 renamed)");
  EXPECT_EQ(store.tree(), (std::vector<Folder>{Folder{std::nullopt, {"Pad", "Pad 2"}}}));
}

// A folder already there keeps its spelling, so `Keys` and `KEYS` both lead to `keys`. `pads/Warm`
// goes into the `Pads` made just before it, so the run must also see the folders it has added
// itself.
TEST(Library, FoldersMatchIgnoringCaseAndAreCreatedOnlyWhenMissing) {
  MemoryStore store;
  ASSERT_TRUE(store.add_folder("keys").ok());
  const auto result = imported(
      store, library_of("[Keys/]\n[KEYS/Pad]\n" + preset_text("Pad") + "[Pads/]\n[pads/Warm]\n" + preset_text("Warm")),
      APP);
  EXPECT_EQ(result.summary(), "Imported 2 presets");
  EXPECT_EQ(store.tree(), (std::vector<Folder>{Folder{std::nullopt, {}}, Folder{"keys", {"Pad"}},
                                               Folder{"Pads", {"Warm"}}}));
}

// `../x` splits into folder `..` and preset `x`. The refused folder name costs just this preset;
// the library as a whole is still accepted.
TEST(Library, UnsafePathsWriteNothing) {
  MemoryStore store;
  const auto result = imported(store, library_of("[../x]\n" + preset_text("x")), APP);
  EXPECT_EQ(result.summary(),
            "Imported 0 presets (1 skipped: \u201c../x\u201d: \"..\" can't be a folder name (no / \\ : or "
            "leading dot))");
  EXPECT_EQ(store.tree(), (std::vector<Folder>{Folder{std::nullopt, {}}}));
}

TEST(Library, EveryPresetLeftOutGivesItsReasonAndTheRestGoIn) {
  MemoryStore store;
  const auto library = library_of(
      "[Uncategorised/]\n"
      "[.hidden]\n" + preset_text("h") +
      "[Broken]\nname = x\np1 = abc\n"
      "[Foreign]\n# quillframe preset\nproduct = other\nname = Foreign\n"
      "[Newer]\n# quillframe preset\nversion = 0.2.0\nname = Newer\n"
      "[Old]\n# quillframe preset\nname = Old\n"
      "[Good]\n" + preset_text("Good"));
  const auto result = imported(store, library, APP);
  const std::vector<std::string> skipped{
      "folder \u201cUncategorised\u201d: \"Uncategorised\" is the root's name; choose another",
      "\u201c.hidden\u201d: \".hidden\" can't be a preset name (no / \\ : or leading dot)",
      "\u201cBroken\u201d: line 2: \"abc\" is not a number",
      "\u201cForeign\u201d: it is a other preset, not qel-7t",
      "\u201cNewer\u201d: it was made by qel-7t 0.2.0; this is 0.1.4, which reads 0.1.x",
  };
  EXPECT_EQ(result.skipped, skipped);
  EXPECT_EQ(result.imported, 2u);
  EXPECT_EQ(store.tree(), (std::vector<Folder>{Folder{std::nullopt, {"Good", "Old"}}}));

  // Without an identity, product and version are not looked at.
  MemoryStore anything;
  // Foreign and Newer now go in beside Good and Old; the bad names and the bad number don't depend
  // on the identity.
  EXPECT_EQ(imported(anything, library, std::nullopt).imported, 4u);
}

TEST(Library, StoreRefusalsAreReasonsAndTheImportGoesOn) {
  RefusingStore store;
  const auto result = imported(
      store, library_of("[Keys/]\n[Pad]\n" + preset_text("Pad") + "[Bass/Sub]\n" + preset_text("Sub")), APP);
  // Bass can't be made, so Sub is left out with the folder's message and not with the "disk full"
  // of a write.
  const std::vector<std::string> skipped{"folder \u201cKeys\u201d: read-only", "\u201cPad\u201d: disk full",
                                         "\u201cBass/Sub\u201d: read-only"};
  EXPECT_EQ(result.skipped, skipped);
  EXPECT_EQ(result.summary(), "Imported 0 presets (3 skipped: folder \u201cKeys\u201d: read-only)");
}

TEST(Library, EmptyLibraryImportsNothing) {
  MemoryStore store;
  const auto result = imported(store, library_of(""), APP);
  EXPECT_EQ(result.summary(), "Imported 0 presets");
}

// Millions of broken sections must not keep a reason each: the first ones are kept and
// the rest counted.
TEST(Library, KeepsTheFirstReasonsAndCountsTheRest) {
  // The list of reasons stops growing at MAX_REASONS, so the number in the summary has to come
  // from skipped_count() and not from the list's size.
  std::string sections;
  for (int i = 0; i < 1000; ++i) sections += "[P" + std::to_string(i) + "]\nbroken\n";
  MemoryStore store;
  const auto result = imported(store, library_of(sections), APP);
  EXPECT_EQ(result.skipped.size(), LibraryImport::MAX_REASONS);
  EXPECT_EQ(result.skipped_count(), 1000u);
  EXPECT_TRUE(result.summary().starts_with("Imported 0 presets (1000 skipped: \u201cP0\u201d: ")) << result.summary();
}

// Run a step at a time, an import does what one step with all the time it needs does, and a
// library the reader refuses is refused before anything is written.
TEST(Library, SteppedRunMatchesTheWholeImport) {
  // `Pad` is in both stores already, so the two pads become numbers 2 and 3. The summary quotes
  // `[/]`, though it comes last in the text, because folders are dealt with before presets.
  const std::string good = library_of("[Keys/]\n\n[Pad]\n" + preset_text("a") + "[pad]\n" + preset_text("b") +
                                      "[KEYS/Bell]\n" + preset_text("c") + "[x]\nbroken\n[/]\n");
  // A bad line after a good preset, a head without its version line, and a library from version
  // 0.3.0. The first shows that the text must be read to its end before the first write, or Pad
  // would already be in the store.
  const std::string refused[] = {library_of("[Pad]\n" + preset_text("a") + "[Keys/]\ncolour = red\n"),
                                 "# quillframe preset library\n[Pad]\n" + preset_text("a"),
                                 "# quillframe preset library\nlibrary = 1\nversion = 0.3.0\n[Pad]\n" + preset_text("a")};
  MemoryStore whole;
  ASSERT_TRUE(whole.write({std::nullopt, "Pad"}, preset_text("old")).ok());
  // Copied before either import runs, so both start from equal stores.
  MemoryStore stepped = whole;
  ImportRun at_once(good, APP);
  // A deadline that is never reached lets one call do the whole import.
  EXPECT_FALSE(at_once.step(whole, ImportRun::Clock::time_point::max()));
  const LibraryImport& expected = at_once.result();
  EXPECT_EQ(expected.summary(), "Imported 3 presets (2 renamed, 2 skipped: folder \u201c\u201d: a folder needs a name)");
  ImportRun run(good, APP);
  std::size_t steps = 0;
  while (run.step(stepped, ImportRun::Clock::now())) ++steps;
  EXPECT_GT(steps, 4u);
  EXPECT_EQ(run.refusal(), std::nullopt);
  EXPECT_EQ(run.result().summary(), expected.summary());
  EXPECT_EQ(run.result().skipped, expected.skipped);
  // Progress is counted in presets, the broken `x` included; the two folder headers are not in it.
  EXPECT_EQ(run.done(), 4u);
  EXPECT_EQ(run.total(), 4u);
  EXPECT_EQ(stepped.tree(), whole.tree());

  for (const auto& text : refused) {
    MemoryStore untouched;
    ImportRun bad(text, APP);
    while (bad.step(untouched, ImportRun::Clock::now())) {}
    ASSERT_TRUE(bad.refusal().has_value()) << text;
    auto reader = parse_library(text);
    // The first two texts fail in the reader, and the run must give the same error. The third
    // parses and is turned down by the identity, so its reason comes from accepts().
    EXPECT_EQ(*bad.refusal(), reader.ok() ? *APP.accepts(reader->product, reader->version) : reader.error());
    EXPECT_EQ(untouched.tree(), MemoryStore().tree());
  }
}

// A memory store that counts the presets listed to its callers, whole or in pieces.
class CountingStore final : public quillframe::presets::PresetStore {
 public:
  std::vector<Folder> tree() const override {
    auto folders = inner.tree();
    // A whole listing counts its presets at once, so a run that used it would show 900 in one
    // step.
    for (const auto& folder : folders) listed += folder.presets.size();
    return folders;
  }
  // Counts presets one by one as they are met. The wrapper refers to `listed`, so the store must
  // outlive the listers it hands out.
  std::unique_ptr<quillframe::presets::PresetLister> lister() const override {
    return std::make_unique<Lister>(inner.lister(), listed);
  }
  std::optional<std::string> read(const PresetPath& path) const override { return inner.read(path); }
  Result<void> write(const PresetPath& path, std::string_view text) override { return inner.write(path, text); }
  Result<void> remove(const PresetPath& path) override { return inner.remove(path); }
  Result<void> add_folder(std::string_view name) override { return inner.add_folder(name); }
  Result<void> rename_folder(std::string_view from, std::string_view to) override {
    return inner.rename_folder(from, to);
  }
  Result<void> remove_folder(std::string_view name) override { return inner.remove_folder(name); }

  MemoryStore inner;
  mutable std::size_t listed = 0;

 private:
  class Lister final : public quillframe::presets::PresetLister {
   public:
    Lister(std::unique_ptr<PresetLister> inner, std::size_t& listed) : inner_(std::move(inner)), listed_(listed) {}
    Met next() override {
      const Met met = inner_->next();
      if (met == Met::preset) ++listed_;
      return met;
    }
    const std::optional<std::string>& folder() const override { return inner_->folder(); }
    const std::string& name() const override { return inner_->name(); }

   private:
    std::unique_ptr<PresetLister> inner_;
    std::size_t& listed_;
  };
};

// However many presets the store holds, one step of an import lists only a few of them:
// a small library dropped into a large store never holds the main thread.
TEST(Library, ARunListsTheStoreAFewPresetsPerStep) {
  CountingStore store;
  for (const char* folder : {"Bass", "Keys", "Pads"}) {
    for (int i = 0; i < 300; ++i) {
      ASSERT_TRUE(store.inner.write({folder, "P" + std::to_string(i)}, preset_text("p")).ok());
    }
  }
  ImportRun run(library_of("[Keys/P7]\n" + preset_text("b") + "[Lead]\n" + preset_text("c")), APP);
  std::size_t most = 0;
  // Written this way so that the last step, the one that returns false, is measured too.
  for (bool more = true; more;) {
    const std::size_t before = store.listed;
    more = run.step(store, ImportRun::Clock::now());
    most = std::max(most, store.listed - before);
  }
  // Three folders of 300 make 900: the store is listed once in the whole run, not again for each
  // preset imported.
  EXPECT_EQ(store.listed, 900u);
  EXPECT_LE(most, 1u);
  EXPECT_EQ(run.result().summary(), "Imported 2 presets (1 renamed)");
  EXPECT_TRUE(store.read({"Keys", "P7 2"}));
}

// A section of megabytes is read across steps, a megabyte or so at a time, and left out
// without its text being joined or parsed in one step: no store takes a preset that long.
// Read whole, the same library gives the section's text unchanged.
TEST(Library, ALongSectionIsReadAcrossStepsAndLeftOut) {
  std::string lines;
  while (lines.size() < (std::size_t{5} << 20)) lines += "p0 = 0.5\n";
  const std::string huge = preset_text("Huge") + lines;
  const std::string text = library_of("[Huge]\n" + huge + "\n[Small]\n" + preset_text("Small"));

  const Library whole = parsed(text);
  ASSERT_EQ(whole.entries.size(), 2u);
  EXPECT_EQ(whole.entries[0].second, huge);

  MemoryStore store;
  ImportRun run(text, APP);
  std::size_t steps = 0;
  while (run.step(store, ImportRun::Clock::now())) ++steps;
  EXPECT_GE(steps, 10u) << "five megabytes, read twice, a megabyte a step";
  EXPECT_EQ(run.result().summary(), "Imported 1 preset (1 skipped: \u201cHuge\u201d: the preset is larger than 1 MiB)");
  EXPECT_EQ(store.tree(), (std::vector<Folder>{{std::nullopt, {"Small"}}}));
}

// Built by hand to check the wording alone: reasons, then imported, then renamed. Zero takes the
// plural, and the brackets go when nothing was renamed or skipped.
TEST(Library, SummaryWordsTheCounts) {
  struct Case {
    LibraryImport import;
    const char* summary;
  };
  const Case cases[] = {
      {{{}, 1, 0}, "Imported 1 preset"},
      {{{}, 12, 0}, "Imported 12 presets"},
      {{{}, 1, 1}, "Imported 1 preset (1 renamed)"},
      {{{"first", "second"}, 0, 0}, "Imported 0 presets (2 skipped: first)"},
      {{{"why"}, 3, 2}, "Imported 3 presets (2 renamed, 1 skipped: why)"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.import.summary(), c.summary);
}

}  // namespace
