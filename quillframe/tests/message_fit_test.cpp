#include "quillframe/message_fit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "quillframe/lettering.h"
#include "quillframe/presets.h"

namespace {

using quillframe::message::fit;
using Lines = std::vector<std::string>;

constexpr std::string_view ELLIPSIS = "\u2026";

std::string without_spaces(std::string_view s) {
  std::string out;
  std::copy_if(s.begin(), s.end(), std::back_inserter(out), [](char c) { return c != ' '; });
  return out;
}

std::string joined(const Lines& lines) {
  std::string out;
  for (const auto& line : lines) out += line + " ";
  return out;
}

std::string refused(std::string_view name) { return quillframe::presets::valid_name(name).error(); }
std::string refused_folder(std::string_view name) {
  return quillframe::presets::valid_folder_name(name).error();
}

// 64 characters, the most the name fields take.
const std::string LONG = "Evening Strings Through An Old Tape Machine With Wow And Flutter";
// As long, with a character no name may hold.
const std::string LONG_REFUSED = "Evening Strings Through An Old Tape Machine With Wow/And Flutter";
const std::string LONG_CJK = [] {
  std::string s;
  for (int i = 0; i < 64; ++i) s += "\u97F3";
  return s;
}();
const std::string HOME_PATH = "/home/somebody/Library/Audio/Presets/Tarsen Labs/qel-7t";

struct Case {
  std::string message;
  std::vector<std::string> reason;  // parts that must show, in order
  std::string name;                 // the name or path that may be shortened
  bool keeps_start;                 // a name keeps its start, a path its end
};

// Every kind of message the stores and Save As give, with the longest names they meet.
std::vector<Case> messages() {
  using namespace quillframe::presets;
  const std::string separators = " can't be a preset name (no / \\ : or leading dot)";
  return {
      {refused("Bass/Lead"), {separators}, "Bass/Lead", true},
      {refused("Pa\u200Bd"), {" can't be a preset name (no zero-width spaces or text direction controls)"},
       "Pa\u200Bd", true},
      {refused_folder("A:B"), {" can't be a folder name (no / \\ : or leading dot)"}, "A:B", true},
      {refused(LONG_REFUSED), {separators}, LONG_REFUSED, true},
      {refused(LONG_CJK + ":"), {separators}, LONG_CJK + ":", true},
      {refused(std::string(MAX_PRESET_NAME_BYTES, 'a') + "\\"), {separators},
       std::string(MAX_PRESET_NAME_BYTES, 'a') + "\\", true},
      {refused_folder("Uncategorised"), {" is the root's name; choose another"}, "Uncategorised", true},
      {refused(std::string(MAX_PRESET_NAME_BYTES + 1, 'a')), {"a preset name can't be longer than 234 bytes"},
       "", true},
      {preset_exists_message(PresetPath(LONG, LONG)), {"a preset called ", " already exists"},
       LONG + "/" + LONG, true},
      {no_preset_message(PresetPath(LONG, LONG)), {"no preset "}, LONG + "/" + LONG, true},
      {folder_exists_message(LONG), {"a folder called ", " already exists"}, LONG, true},
      {no_folder_message(LONG), {"no folder "}, LONG, true},
      {"\"" + LONG + "\" is not a folder", {" is not a folder"}, LONG, true},
      {"\"" + LONG + "\" still holds other files; they were kept",
       {" still holds other files; they were kept"}, LONG, true},
      {HOME_PATH + "/" + LONG + "/." + LONG + ".preset.tmp: No space left on device",
       {": No space left on device"}, HOME_PATH + "/" + LONG + "/." + LONG + ".preset.tmp", false},
      {HOME_PATH + ": Permission denied", {": Permission denied"}, HOME_PATH, false},
      {HOME_PATH + "/" + LONG + " is outside the preset folder " + HOME_PATH,
       {" is outside the preset folder "}, HOME_PATH + "/" + LONG, false},
      {"the preset store closed before the preset was written",
       {"the preset store closed before the preset was written"}, "", true},
  };
}

// At the rooms the messages get: the browser's status line with six footer buttons (200
// units), the Save As dialog's band, and the view's large Save As dialog; measured at the
// first zoom step and at 200 % (100 % is the next test's).
TEST(MessageFit, EveryMessageShowsItsReasonInTwoLines) {
  const auto lettering = quillframe::tooltip::Lettering::shared();
  const std::vector<Case> cases = messages();
  for (const float scale : {0.75f, 2.0f}) {
    const auto measure = [&](std::string_view s) { return lettering.width(s, scale); };
    for (const float width : {200.0f, 260.0f, 500.0f}) {
      for (const Case& c : cases) {
        SCOPED_TRACE(c.message + " at " + std::to_string(width) + " x" + std::to_string(scale));
        const Lines lines = fit(c.message, width, 2, measure);
        ASSERT_GE(lines.size(), 1u);
        ASSERT_LE(lines.size(), 2u);
        for (const auto& line : lines) EXPECT_LE(measure(line), width) << line;
        const std::string shown = without_spaces(joined(lines));
        // The reason, in order, with nothing lost but the name.
        std::size_t at = 0;
        for (const auto& part : c.reason) {
          const std::size_t found = shown.find(without_spaces(part), at);
          ASSERT_NE(found, std::string::npos) << part << " in " << joined(lines);
          at = found + without_spaces(part).size();
        }
        if (shown.find(ELLIPSIS) == std::string::npos) {
          EXPECT_EQ(shown, without_spaces(c.message));
          // Unshortened only where the whole message fits in two lines.
          continue;
        }
        ASSERT_FALSE(c.name.empty()) << "only a name or a path is shortened";
        const std::string name = without_spaces(c.name);
        const std::size_t cut = shown.find(ELLIPSIS);
        if (c.keeps_start) {
          const std::size_t open = shown.rfind('"', cut);
          ASSERT_NE(open, std::string::npos);
          const std::string kept = shown.substr(open + 1, cut - open - 1);
          EXPECT_TRUE(name.starts_with(kept)) << kept;
          EXPECT_GE(kept.size(), 4u) << "a shortened name keeps enough to know it by";
        } else {
          const std::string after = shown.substr(cut + ELLIPSIS.size());
          const std::string kept = after.substr(0, after.find(without_spaces(c.reason.front())));
          EXPECT_TRUE(name.ends_with(kept)) << kept;
        }
      }
    }
  }
}

// A text that fits is one line, unchanged; short names are never shortened; long ones
// are, where the lines given can't hold them, and what follows the name always shows.
TEST(MessageFit, ShortensOnlyWhatDoesNotFit) {
  const auto lettering = quillframe::tooltip::Lettering::shared();
  const auto measure = [&](std::string_view s) { return lettering.width(s, 1.0f); };
  struct Expect {
    std::string message;
    float width;
    std::size_t lines;
    bool shortened;
  };
  const Expect cases[] = {
      {"no preset \"X\"", 106.0f, 1, false},
      {"a preset needs a name", 106.0f, 2, false},
      {refused("Bass/Lead"), 1000.0f, 1, false},
      {refused("Bass/Lead"), 260.0f, 2, false},
      {refused("Bass/Lead"), 200.0f, 2, false},
      {refused("Pa\u200Bd"), 260.0f, 2, false},
      {refused(LONG_REFUSED), 500.0f, 2, false},
      {refused(LONG_REFUSED), 260.0f, 2, true},
      {refused(LONG_REFUSED), 200.0f, 2, true},
      // A confirmation's one line keeps its question mark and count.
      {"Replace \u201C" + LONG + "\u201D?", 240.0f, 1, true},
      {"Delete \u201C" + LONG + "\u201D and its 7 presets?", 240.0f, 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message + " at " + std::to_string(c.width));
    const Lines lines = fit(c.message, c.width, c.lines, measure);
    EXPECT_EQ(lines.size(), c.lines);
    EXPECT_EQ(joined(lines).find(ELLIPSIS) != std::string::npos, c.shortened) << joined(lines);
    if (c.lines == 1 && !c.shortened) {
      EXPECT_EQ(lines, Lines{c.message});
    }
    const std::size_t quote = std::min(c.message.rfind('"'), c.message.rfind("\u201D"));
    if (quote != std::string::npos) {
      EXPECT_TRUE(without_spaces(joined(lines)).ends_with(without_spaces(c.message.substr(quote))))
          << "what follows the name shows";
    }
  }
}

// With one unit a byte: where lines break, how names and paths are cut, and the limits.
TEST(MessageFit, BreaksAndCuts) {
  const auto bytes = [](std::string_view s) { return static_cast<float>(s.size()); };
  struct Expect {
    std::string text;
    float width;
    std::size_t max_lines;
    Lines lines;
  };
  const Expect cases[] = {
      {"abc def ghi", 11.0f, 2, {"abc def ghi"}},
      {"abc def ghi", 8.0f, 2, {"abc def", "ghi"}},
      {"abcdefghij", 4.0f, 3, {"abcd", "efgh", "ij"}},
      {"\"abcdefghijkl\" is bad", 10.0f, 2, {"\"abcde\xE2\x80\xA6\"", "is bad"}},
      {"\"abcd\" is bad", 12.0f, 1, {"\"\xE2\x80\xA6\" is bad"}},
      {"\"abc\" is bad", 10.0f, 1, {"\"abc\" i\xE2\x80\xA6"}},
      {"/a/b/c/d/e/f: gone", 10.0f, 2, {"/a/b/c/d/", "e/f: gone"}},
      {"/a/b/c/d/e/f: gone", 13.0f, 1, {"\xE2\x80\xA6/e/f: gone"}},
      {"no quotes in a long text", 9.0f, 2, {"no quotes", "in a l\xE2\x80\xA6"}},
      {"", 10.0f, 2, {""}},
      {"abc", 0.0f, 0, {"\xE2\x80\xA6"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fit(c.text, c.width, c.max_lines, bytes), c.lines) << c.text << " in " << c.width;
  }
}

}  // namespace
