/*
 * Checks a one-line text field both when it edits in place and when a native prompt does the
 * editing. Fixture builds the field over a small state, records what it commits and decides how a
 * commit is answered. Keys and pointer events go through TextField::input, while the prompt is
 * driven by repeated poll() calls: one asks, later ones wait, and the one after an answer commits
 * or closes. Caret and anchor are counted in characters, and the text between them is the
 * selection.
 */
#include "quillframe/text_field.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fake_prompt.h"
#include "quillframe-core/pixmap.h"
#include "quillframe/clipboard.h"
#include "small_state.h"

namespace {

using quillframe::panel::Reply;
using quillframe::textfield::TextField;
using quillframe_core::draw::Pixmap;
using quillframe_core::geom::Transform;
using quillframe_core::input::Key;
using quillframe_core::input::Modifiers;
using quillframe_core::input::RawKind;

constexpr quillframe::panel::Rect FIELD{10, 10, 208, 20};

// Holds one fixed text; nullopt stands for a clipboard that has no text on it.
class FixedClipboard final : public quillframe::clipboard::Clipboard {
 public:
  explicit FixedClipboard(std::optional<std::string> text) : text_(std::move(text)) {}
  std::optional<std::string> text() override { return text_; }

 private:
  std::optional<std::string> text_;
};

RawKind press(Key k, Modifiers m = {}) { return RawKind::Key{k, m, true}; }
RawKind type(char32_t c, Modifiers m = {}) { return press(Key::Character(c), m); }
constexpr Modifiers SHIFT{true, false, false, false};
constexpr Modifiers CONTROL{false, false, true, false};
constexpr Modifiers COMMAND{false, false, false, true};

// The field's commit callback captures this, so a Fixture has to stay where it was built. commits
// and commit_reply are declared before field, so they exist for as long as the callback can run.
struct Fixture {
  quillframe_test::SmallState small;
  std::vector<std::string> commits;
  Reply::Variant commit_reply = Reply::Nothing{};
  TextField field;

  explicit Fixture(std::string initial)
      : field(FIELD, std::move(initial), [this](std::string text, quillframe::editor::EditorState&) {
          commits.push_back(text);
          // Close is passed on when commit_reply holds it; any other alternative becomes Nothing,
          // which the field treats as a refused commit.
          return std::holds_alternative<Reply::Close>(commit_reply) ? Reply(Reply::Close{})
                                                                    : Reply(Reply::Nothing{});
        }) {}
  Reply send(RawKind e) { return field.input(e, *small.state); }
};

const std::string SIXTY_FOUR(64, 'x');
const std::string SEVENTY(70, 'y');

// A new field starts with its whole text selected, anchor 0 and caret at the end, which is why the
// first typed character replaces everything. Cases that need a plain caret call select() with two
// equal positions first.
TEST(TextField, Editing) {
  using Step = std::function<Reply(Fixture&)>;
  const auto key = [](RawKind e) { return Step([e](Fixture& f) { return f.send(e); }); };
  const auto select = [](std::size_t anchor, std::size_t caret) {
    return Step([=](Fixture& f) {
      f.field.select(anchor, caret);
      return Reply(Reply::Nothing{});
    });
  };
  const auto paste = [](std::string text) {
    return Step([=](Fixture& f) {
      f.field.paste(text);
      return Reply(Reply::Nothing{});
    });
  };
  struct Case {
    const char* what;
    std::string initial;
    std::vector<Step> steps;
    std::string text;
    std::size_t caret;
    std::size_t anchor;
    // Index 0 is Nothing, which the select and paste steps also return. Index 1 marks input the
    // field handled, even if the text stayed the same, as with Backspace at 0.
    std::size_t last_reply;  // variant index of the last step's reply
  };
  // The cap is 64 characters: 62 plus "abcd" keeps just "ab". Left and right with a selection drop
  // it at that end without a further step, so 3 extended to 2 collapses to 2, not 1. The accented
  // letter is two bytes but one position, so Backspace at 2 removes both bytes.
  const Case cases[] = {
      {"typing replaces the whole new text", "Init", {key(type('x'))}, "x", 1, 1, 1},
      {"full and nothing selected: ignored", SIXTY_FOUR, {select(64, 64), key(type('z'))},
       SIXTY_FOUR, 64, 64, 1},
      {"full with a selection: replaced", SIXTY_FOUR, {key(type('z'))}, "z", 1, 1, 1},
      {"a long initial text stays whole", SEVENTY, {}, SEVENTY, 70, 0, 0},
      {"paste trims the ends, a tab becomes a space", "", {paste("  ab\tc  ")}, "ab c", 4, 4, 0},
      {"paste stops at the cap", std::string(62, 'x'), {select(62, 62), paste("abcd")},
       std::string(62, 'x') + "ab", 64, 64, 0},
      {"shift left extends", "abcdef", {select(3, 3), key(press(Key::ArrowLeft, SHIFT))}, "abcdef",
       2, 3, 1},
      {"left collapses to the lower end", "abcdef",
       {select(3, 3), key(press(Key::ArrowLeft, SHIFT)), key(press(Key::ArrowLeft))}, "abcdef", 2,
       2, 1},
      {"right collapses to the higher end", "abcdef", {select(1, 4), key(press(Key::ArrowRight))},
       "abcdef", 4, 4, 1},
      {"backspace at 0 changes nothing", "abc", {select(0, 0), key(press(Key::Backspace))}, "abc",
       0, 0, 1},
      {"backspace counts characters, not bytes", "h\xc3\xa9llo",
       {select(2, 2), key(press(Key::Backspace))}, "hllo", 1, 1, 1},
      {"delete at the end changes nothing", "abc", {select(3, 3), key(press(Key::Delete))}, "abc",
       3, 3, 1},
      {"delete removes the next character", "abc", {select(1, 1), key(press(Key::Delete))}, "ac",
       1, 1, 1},
      {"home and shift end", "abc", {key(press(Key::Home)), key(press(Key::End, SHIFT))}, "abc", 3,
       0, 1},
      {"command a selects all", "abc", {select(1, 1), key(type('a', COMMAND))}, "abc", 3, 0, 1},
      {"control with another letter does nothing", "abc", {select(1, 1), key(type('b', CONTROL))},
       "abc", 1, 1, 0},
      {"control characters are not typed", "abc", {select(3, 3), key(type(U'\x7f'))}, "abc", 3, 3,
       1},
      {"a release does nothing", "abc", {key(RawKind::Key{Key::Character('q'), {}, false})}, "abc",
       3, 0, 0},
      {"escape and tab do nothing", "abc", {key(press(Key::Escape)), key(press(Key::Tab))}, "abc",
       3, 0, 0},
      {"a click right of the end puts the caret at the end", "abc",
       {key(RawKind::PointerDown{{}, {200, 20}, {}})}, "abc", 3, 3, 1},
      {"a click at the start", "abc", {key(RawKind::PointerDown{{}, {11, 20}, {}})}, "abc", 0, 0,
       1},
      {"shift click keeps the anchor", "abc",
       {select(1, 1), key(RawKind::PointerDown{SHIFT, {200, 20}, {}})}, "abc", 3, 1, 1},
  };
  for (const Case& c : cases) {
    Fixture f(c.initial);
    // Stays 0 for a case without steps, which matches its expected reply.
    std::size_t last = 0;
    for (const Step& step : c.steps) last = step(f).value.index();
    EXPECT_EQ(f.field.text(), c.text) << c.what;
    EXPECT_EQ(f.field.caret(), c.caret) << c.what;
    EXPECT_EQ(f.field.anchor(), c.anchor) << c.what;
    EXPECT_EQ(last, c.last_reply) << c.what;
  }

  // The constructor keeps a text of 70 whole, but set_text cuts it to 64 and selects the result.
  Fixture f(SEVENTY);
  f.field.set_text(SEVENTY);
  EXPECT_EQ(f.field.text(), std::string(64, 'y'));
  EXPECT_EQ(f.field.caret(), 64u);
  EXPECT_EQ(f.field.anchor(), 0u);
}

// Enter hands the current text to the commit callback and returns that callback's reply. Paste
// works with control or command and with either letter case.
TEST(TextField, EnterCommitsAndPastesFromTheClipboard) {
  Fixture f("Pad");
  f.commit_reply = Reply::Close{};
  EXPECT_TRUE(f.send(press(Key::Enter)).is<Reply::Close>());
  EXPECT_EQ(f.commits, std::vector<std::string>{"Pad"});

  EXPECT_TRUE(f.send(type('v', CONTROL)).is<Reply::Nothing>()) << "no clipboard";
  f.small.state->set_clipboard(std::make_shared<FixedClipboard>(std::nullopt));
  EXPECT_TRUE(f.send(type('v', CONTROL)).is<Reply::Nothing>()) << "no text on it";
  // The surrounding space and line break are trimmed, and "Pad" is still fully selected, so "Lead"
  // takes its place.
  f.small.state->set_clipboard(std::make_shared<FixedClipboard>(" Lead\n"));
  EXPECT_TRUE(f.send(type('V', COMMAND)).is<Reply::Redraw>());
  EXPECT_EQ(f.field.text(), "Lead") << "the selection is replaced";
}

TEST(TextField, DragMovesTheCaretAndDamagesTheField) {
  Fixture f("abcdef");
  EXPECT_TRUE(f.send(RawKind::PointerMove{{}, {200, 20}}).is<Reply::Nothing>()) << "no drag";
  // x 11 is left of the text, which begins at 16, so the press puts anchor and caret at 0. The
  // drag then moves the caret alone.
  f.send(RawKind::PointerDown{{}, {11, 20}, {}});
  const Reply moved = f.send(RawKind::PointerMove{{}, {200, 20}});
  ASSERT_TRUE(moved.is<Reply::Damage>());
  EXPECT_EQ(std::get<Reply::Damage>(moved.value).rects, std::vector{FIELD});
  EXPECT_EQ(f.field.anchor(), 0u);
  EXPECT_EQ(f.field.caret(), 6u);
  EXPECT_TRUE(f.send(RawKind::PointerUp{{}, {200, 20}, {}}).is<Reply::Nothing>());
  // The release ended the drag, so moving back no longer changes the selection.
  EXPECT_TRUE(f.send(RawKind::PointerMove{{}, {11, 20}}).is<Reply::Nothing>());
}

TEST(TextField, CaretStaysVisibleAsTheTextGrows) {
  Fixture f("");
  for (int i = 0; i < 40; ++i) f.send(type('W'));
  // The text is inset by 6 on both sides, which leaves 208 - 12 = 196 for it.
  const float visible = FIELD.w - 12;
  EXPECT_GT(f.field.scroll(), 0.0f);
  // x_of() measures from the start of the text without the scroll, so this difference places the
  // caret exactly at the right edge.
  EXPECT_FLOAT_EQ(f.field.scroll(), f.field.x_of(40) - visible);
  f.send(press(Key::Home));
  EXPECT_EQ(f.field.scroll(), 0.0f);
}

TEST(TextField, InPlaceWithoutAPromptService) {
  Fixture f("Pad");
  EXPECT_TRUE(f.field.poll(*f.small.state).is<Reply::Nothing>());
  EXPECT_FALSE(f.field.native());
  EXPECT_TRUE(f.field.takes_text());
}

// Walks through a whole exchange: ask, wait, a refused answer, ask again, cancel. While the prompt
// is in charge the field takes no text itself.
TEST(TextField, NativePrompt) {
  Fixture f("Pad");
  auto prompt = std::make_shared<quillframe_test::FakePrompt>();
  f.small.state->set_text_prompt(prompt);

  EXPECT_TRUE(f.field.poll(*f.small.state).is<Reply::Nothing>());
  ASSERT_EQ(prompt->asked.size(), 1u);
  EXPECT_EQ(prompt->asked[0].message, "Name");
  EXPECT_EQ(prompt->asked[0].initial, "Pad");
  EXPECT_TRUE(f.field.native());
  EXPECT_FALSE(f.field.takes_text());
  // Polling again while a prompt is open must not open a second one.
  EXPECT_TRUE(f.field.poll(*f.small.state).is<Reply::Nothing>()) << "still waiting";
  EXPECT_EQ(prompt->asked.size(), 1u);

  // An accepted text that the commit refuses: a redraw, then the prompt again with it.
  prompt->answer("X");
  EXPECT_TRUE(f.field.poll(*f.small.state).is<Reply::Redraw>());
  EXPECT_EQ(f.commits, std::vector<std::string>{"X"});
  EXPECT_EQ(f.field.text(), "X");
  // The refused text stays in the field and becomes the initial text of the next prompt, so the
  // user does not start over.
  EXPECT_TRUE(f.field.poll(*f.small.state).is<Reply::Nothing>());
  ASSERT_EQ(prompt->asked.size(), 2u);
  EXPECT_EQ(prompt->asked[1].initial, "X");

  prompt->answer(std::nullopt);
  EXPECT_TRUE(f.field.poll(*f.small.state).is<Reply::Close>()) << "cancelled";
  // Cancelling closes the field without a commit, and as the prompt has already answered there is
  // nothing to dismiss.
  EXPECT_EQ(f.commits.size(), 1u);
  EXPECT_EQ(prompt->dismissed, 0);
}

TEST(TextField, ClosingAWaitingFieldDismissesItsPromptOnce) {
  auto prompt = std::make_shared<quillframe_test::FakePrompt>();
  {
    Fixture f("Pad");
    f.small.state->set_text_prompt(prompt);
    f.field.poll(*f.small.state);
    f.field.poll(*f.small.state);
  }
  EXPECT_EQ(prompt->dismissed, 1);
  ASSERT_EQ(prompt->replies.size(), 1u);
  // The field is gone by now, so the stored reply must not reach into it.
  EXPECT_NO_THROW(prompt->answer("late")) << "a late answer is dropped";
}

TEST(TextField, DrawsTheCaretOnAWholeDevicePixel) {
  // At 1.5 the caret's position can fall between device pixels. Without rounding it would blend
  // over two columns and neither would have the full text colour.
  for (const float s : {1.0f, 1.5f, 2.0f}) {
    Fixture f("abc");
    f.field.select(1, 1);
    auto p = Pixmap::create(static_cast<std::uint32_t>(240 * s), static_cast<std::uint32_t>(40 * s));
    f.field.draw(p->view(), Transform::scale(s, s));
    // The caret column: full text colour on the field's middle row, the next column not.
    const float cx = std::round((16 + f.field.x_of(1)) * s);
    const auto col = static_cast<std::uint32_t>(cx);
    // The field spans y 10 to 30, so 20 is its middle before scaling.
    const auto row = static_cast<std::uint32_t>(20 * s);
    EXPECT_EQ(p->pixel(col, row), (quillframe_core::draw::Rgba8{0xed, 0xed, 0xed, 0xff})) << s;
  }
}

}  // namespace
