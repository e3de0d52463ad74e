/*
 * Checks the small value types that carry user input: how a host's key name becomes a key, how
 * UTF-8 text is decoded, when two pointer buttons are equal, and which index each event
 * alternative has. The key and decoder tests belong together, since a character key is a name that
 * holds exactly one valid UTF-8 sequence. The tests share no state and run in any order.
 */
#include "quillframe-core/input.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "quillframe-core/control_event.h"
#include "quillframe-core/utf8.h"

namespace {

using namespace quillframe_core::input;

// Three outcomes are kept apart: a known name gives its key, a modifier or lock name gives no key
// at all (nullopt), and everything else gives Unidentified unless the whole string is one valid
// scalar. Matching is case-sensitive, so "enter" is not Enter.
TEST(Key, FromName) {
  struct Case {
    std::string name;
    std::optional<Key> want;
  };
  const Case cases[] = {
      {"Enter", Key::Enter},
      {"Escape", Key::Escape},
      {"Backspace", Key::Backspace},
      {"Delete", Key::Delete},
      {"Tab", Key::Tab},
      {"ArrowUp", Key::ArrowUp},
      {"ArrowDown", Key::ArrowDown},
      {"ArrowLeft", Key::ArrowLeft},
      {"ArrowRight", Key::ArrowRight},
      {"Home", Key::Home},
      {"End", Key::End},
      {"PageUp", Key::PageUp},
      {"PageDown", Key::PageDown},
      {"Shift", std::nullopt},
      {"Control", std::nullopt},
      {"Alt", std::nullopt},
      {"AltGraph", std::nullopt},
      {"Meta", std::nullopt},
      {"Fn", std::nullopt},
      {"CapsLock", std::nullopt},
      {"a", Key::Character(U'a')},
      {"\xC3\xA9", Key::Character(U'\u00E9')},        // é, two bytes
      {"\xF0\x9F\x8E\xB9", Key::Character(U'\U0001F3B9')},  // four bytes
      {"\t", Key::Character(U'\t')},                  // a tab character is not the Tab key
      {std::string(1, '\0'), Key::Character(U'\0')},
      {"ab", Key::Unidentified},
      {"enter", Key::Unidentified},
      {"", Key::Unidentified},
      {"\xC3", Key::Unidentified},               // truncated
      {"\xC0\xA1", Key::Unidentified},           // overlong
      {"\xED\xA0\x80", Key::Unidentified},       // surrogate
      {"\xF4\x90\x80\x80", Key::Unidentified},   // above U+10FFFF
      {"\xFF", Key::Unidentified},
      {"\xC3\xA9\x80", Key::Unidentified},       // a character and a stray byte
  };
  for (const Case& c : cases) {
    // The byte count is printed because several names are empty, hold a NUL or are not printable.
    EXPECT_EQ(Key::from_name(c.name), c.want) << "name of " << c.name.size() << " bytes: " << c.name;
  }
}

TEST(Utf8, InvalidSequencesAlwaysAdvance) {
  const std::string text = "a\xE2\x82z\xF0\x9F\x8E\xB9";
  std::vector<char32_t> got;
  // The header has no step of its own; the position moves only by the length the decoder reports.
  for (std::size_t pos = 0; pos < text.size();) {
    const auto d = quillframe_core::utf8::decode(text, pos);
    // Fatal on purpose: a length of 0 would leave the position where it is and the loop would
    // never end.
    ASSERT_GE(d.length, 1u);
    got.push_back(d.scalar);
    pos += d.length;
  }
  // E2 82 is a three-byte sequence cut short by 'z'. Both bytes give a single U+FFFD of length 2,
  // so decoding starts at 0, 1, 3 and 4 and ends at 8, with 'z' kept.
  EXPECT_EQ(got, (std::vector<char32_t>{U'a', U'\uFFFD', U'z', U'\U0001F3B9'}));
}

TEST(PointerButton, SameButton) {
  EXPECT_EQ(PointerButton::primary(0), PointerButton::primary(7));  // code only tells others apart
  EXPECT_NE(PointerButton::primary(), PointerButton::secondary());
  EXPECT_EQ(PointerButton::other(4), PointerButton::other(4));
  EXPECT_NE(PointerButton::other(4), PointerButton::other(5));
  // The kind is compared as well as the code, so a button built as other(2) stays distinct from
  // the middle one.
  EXPECT_NE(PointerButton::middle(), PointerButton::other(2));
}

TEST(InputRecords, VariantOrder) {
  // Tables and hosts rely on the listed order of the variants.
  const RawKind drop = RawKind::Drop{DropPayload{DropPayload::Values{{1, 2}}}, {1, 2}};
  const RawKind focus = RawKind::FocusLost{};
  const RawKind key = RawKind::Key{Key::Enter, {}, false};
  // Inserting or moving an alternative ahead of a checked one shifts its index and fails here.
  EXPECT_EQ(drop.event.index(), 0u);
  EXPECT_EQ(key.event.index(), 6u);
  EXPECT_EQ(focus.event.index(), 7u);

  using quillframe_core::gesture::ControlEvent;
  const ControlEvent paths = ControlEvent::DroppedPaths{{"/tmp/a.preset"}};
  const ControlEvent hold = ControlEvent::HoverHold{};
  const ControlEvent k = ControlEvent::Key{Key::Character(U'x'), {.shift = true}, true};
  EXPECT_EQ(paths.event.index(), 0u);
  EXPECT_EQ(hold.event.index(), 12u);
  EXPECT_EQ(k.event.index(), 13u);
}

}  // namespace
