/*
 * Drives a SaveAs dialog with raw input events and checks the Reply it gives back. Saving goes
 * through a callback owned by the fixture, which records the attempt and then either fails with a
 * chosen text or closes the dialog. Errors are also checked as pixels, by comparing drawings made
 * before and after a refused save. The folder chooser is a separate list panel that the dialog
 * pushes and that writes the choice back to it. With a text prompt service set, polling the dialog
 * asks for the name and later collects the answer.
 */
#include "quillframe/save_as.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fake_prompt.h"
#include "quillframe-core/pixmap.h"
#include "quillframe/presets.h"
#include "small_state.h"

namespace {

using quillframe::dialog::SaveAs;
using quillframe::panel::Rect;
using quillframe::panel::Reply;
using quillframe_core::input::Key;
using quillframe_core::input::RawKind;

// Centred in the 1060 by 586 area given to the dialog: (1060 - 280) / 2 = 390 and (586 - 130) / 2
// = 228.
constexpr Rect DIALOG{390, 228, 280, 130};

// The arguments of one call to the save callback; no folder stands for the Uncategorised row.
struct Saved {
  std::string name;
  std::optional<std::string> folder;
};

// The save callback holds this fixture's address, so a fixture must stay where it was built while
// its dialog is in use.
struct Fixture {
  quillframe_test::SmallState small;
  std::vector<Saved> saves;
  std::optional<std::string> refuse;  // the error the next save gives
  SaveAs dialog;

  explicit Fixture(std::vector<std::string> folders = {"Bass", "Pads"},
                   std::optional<std::string> folder = std::nullopt, Rect rect = DIALOG)
      : dialog(rect, "Warm Pad", std::move(folder), std::move(folders), 1060, 586,
               [this](std::string name, std::optional<std::string> folder,
                      quillframe::editor::EditorState&) -> quillframe_core::Result<Reply> {
                 // Recorded before the refusal is looked at, so a failed attempt counts in saves
                 // too.
                 saves.push_back({name, folder});
                 if (refuse) return quillframe_core::fail(*refuse);
                 return Reply(Reply::Close{});
               }) {}

  Reply send(RawKind e) { return dialog.input(e, *small.state); }
  Reply down(float x, float y) { return send(RawKind::PointerDown{{}, {x, y}, {}}); }
};

TEST(SaveAs, Layout) {
  Fixture f;
  // Relative to the dialog the field starts at 62, 10 and ends 10 short of the right edge: 280 -
  // 62 - 10 = 208.
  EXPECT_EQ(f.dialog.field().rect(), (Rect{452, 238, 208, 20}));
  EXPECT_EQ(f.dialog.field().text(), "Warm Pad");
  EXPECT_EQ(f.dialog.field().anchor(), 0u) << "the name starts selected";
  EXPECT_EQ(f.dialog.field().title, "Save Preset As");
  // Three units in from each side, so 280 by 130 shrinks to 274 by 124.
  EXPECT_EQ(f.dialog.opaque(), (Rect{393, 231, 274, 124}));
  EXPECT_TRUE(f.dialog.takes_text());
}

TEST(SaveAs, ButtonsPressesAndKeys) {
  Fixture f;
  EXPECT_TRUE(f.send(RawKind::PointerMove{{}, {520, 330}}).is<Reply::Damage>());
  // The pointer leaves one button for the other, so both need repainting; a move within the same
  // button, as below, needs nothing.
  const Reply across = f.send(RawKind::PointerMove{{}, {600, 330}});
  ASSERT_TRUE(across.is<Reply::Damage>());
  EXPECT_EQ(std::get<Reply::Damage>(across.value).rects,
            (std::vector<Rect>{{510, 326, 72, 22}, {588, 326, 72, 22}}));
  EXPECT_TRUE(f.send(RawKind::PointerMove{{}, {601, 331}}).is<Reply::Nothing>());

  // A press on bare ground inside the dialog neither saves nor closes it.
  EXPECT_TRUE(f.down(400, 300).is<Reply::Redraw>());
  EXPECT_TRUE(f.saves.empty());
  // The name was still wholly selected, so one character replaces it instead of being added to it.
  EXPECT_TRUE(f.send(RawKind::Key{Key::Character('X'), {}, true}).is<Reply::Redraw>());
  EXPECT_EQ(f.dialog.field().text(), "X") << "other keys go to the field";

  f.refuse = "a preset called \"X\" already exists";
  EXPECT_TRUE(f.send(RawKind::Key{Key::Enter, {}, true}).is<Reply::Redraw>());
  EXPECT_EQ(f.dialog.error(), f.refuse) << "a failing save shows its text and stays";
  f.refuse.reset();
  EXPECT_TRUE(f.down(600, 330).is<Reply::Close>()) << "Save";
  // The refused Enter and the accepted Save press; Cancel below adds none.
  ASSERT_EQ(f.saves.size(), 2u);
  EXPECT_EQ(f.saves[1].name, "X");
  EXPECT_EQ(f.saves[1].folder, std::nullopt);
  EXPECT_TRUE(f.down(520, 330).is<Reply::Close>()) << "Cancel";
  EXPECT_EQ(f.saves.size(), 2u);
}

// Where the pixels of two drawings differ, in device pixels: [x0, x1) x [y0, y1).
struct Changed {
  // The box starts inside out, so the first differing pixel sets all four edges.
  int x0 = 1 << 30, y0 = 1 << 30, x1 = 0, y1 = 0;
};

// Both drawings must have the same size, since the offsets computed from a are used for b as well.
Changed changed(const quillframe_core::draw::Pixmap& a, const quillframe_core::draw::Pixmap& b) {
  Changed box;
  const auto pa = a.bytes();
  const auto pb = b.bytes();
  for (std::uint32_t y = 0; y < a.height(); ++y) {
    for (std::uint32_t x = 0; x < a.width(); ++x) {
      // Four bytes a pixel in rows without padding: pixel (2, 1) of a drawing 280 wide starts at
      // (280 + 2) × 4 = 1128.
      const std::size_t at = (static_cast<std::size_t>(y) * a.width() + x) * 4;
      if (std::equal(pa.begin() + at, pa.begin() + at + 4, pb.begin() + at)) continue;
      box.x0 = std::min(box.x0, static_cast<int>(x));
      box.y0 = std::min(box.y0, static_cast<int>(y));
      // One past the pixel, which keeps the right and bottom edges exclusive.
      box.x1 = std::max(box.x1, static_cast<int>(x) + 1);
      box.y1 = std::max(box.y1, static_cast<int>(y) + 1);
    }
  }
  return box;
}

// An error that fits the button row stays there as it always was; a longer one moves to
// the band between the folder row and the buttons, across the dialog in two lines, so
// its reason shows at every zoom step.
TEST(SaveAs, AnErrorTooLongForTheButtonRowTakesTheBandAboveIt) {
  using quillframe_core::draw::Pixmap;
  using quillframe_core::geom::Transform;
  // Takes the message from the real name check, so the test follows its wording. The name given
  // must be an invalid one, as error() is read without asking.
  const auto refused = [](std::string_view name) { return quillframe::presets::valid_name(name).error(); };
  struct Case {
    std::string error;
    int band_lines;  // 0: on the button row
  };
  const Case cases[] = {
      {"disk full", 0},
      {"a preset needs a name", 1},  // 109 units: a little too wide for the row
      {refused("Bass/Lead"), 2},
      {refused("Pa\u200Bd"), 2},
      {refused("Evening Strings Through An Old Tape Machine With Wow/And Flutter"), 2},
  };
  // The dialog drawn at the origin, so only its own pixels are compared.
  const Rect at_origin{0, 0, DIALOG.w, DIALOG.h};
  const auto [x, y, w, h] = at_origin;
  for (const float s : {0.75f, 1.0f, 2.0f}) {
    // Edges can fall inside a device pixel: 10 units at 0.75 are 7.5 pixels. Rounding down for
    // near edges and up for far ones lets a partly covered pixel count as inside.
    const auto px = [s](float v) { return static_cast<int>(std::floor(v * s)); };
    const auto px_up = [s](float v) { return static_cast<int>(std::ceil(v * s)); };
    const auto draw = [&](const SaveAs& dialog) {
      Pixmap out = Pixmap::create(px_up(w), px_up(h)).value();
      dialog.draw(out.view(), Transform::scale(s, s));
      return out;
    };
    // The same dialog without an error, so the difference below shows what the refused save added.
    // The temporary fixture lives until draw has returned.
    const Pixmap before = draw(Fixture({"Bass", "Pads"}, std::nullopt, at_origin).dialog);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.error + " x" + std::to_string(s));
      Fixture f({"Bass", "Pads"}, std::nullopt, at_origin);
      f.refuse = c.error;
      f.send(RawKind::Key{Key::Enter, {}, true});
      ASSERT_EQ(f.dialog.error(), c.error);
      const Pixmap after = draw(f.dialog);
      const Changed box = changed(before, after);
      if (c.band_lines == 0) {
        EXPECT_GE(box.x0, px(x + 10));
        // At scale 1 the row leaves 10 to 116, a width of 106, which is why a text of 109 units
        // has to move.
        EXPECT_LE(box.x1, px_up(x + w - 164));
        EXPECT_GE(box.y0, px(y + h - 32));
        EXPECT_LE(box.y1, px_up(y + h - 10));
        continue;
      }
      EXPECT_GE(box.x0, px(x + 10));
      EXPECT_LE(box.x1, px_up(x + w - 10));
      EXPECT_GT(box.x1, px_up(x + w - 164)) << "wider than the button row leaves";
      EXPECT_GE(box.y0, px(y + 58));
      // Rounded down, unlike the other far edges: a pixel row shared with the buttons belongs to
      // them.
      EXPECT_LE(box.y1, px(y + h - 32)) << "clear of the buttons";
      // Two lines reach further above and below the band's middle than one line does.
      const float middle = y + 58 + (h - 90) / 2;
      // At scale 1 the band runs from 58 to 98 with its middle at 78, so one line must keep within
      // 70 to 86 and two lines must pass both ends.
      EXPECT_EQ(box.y0 < px(middle - 8), c.band_lines == 2);
      EXPECT_EQ(box.y1 > px_up(middle + 8), c.band_lines == 2);
    }
  }
}

TEST(SaveAs, FolderChooser) {
  struct Case {
    std::size_t folders;
    Rect dialog;
    Rect chooser;
  };
  // The list normally opens 59 below the dialog's top: 228 + 59 = 287. From 440 it would end at
  // 499 + 150 = 649, beyond 586, so it ends at 477 instead. Without folders the one remaining row
  // takes 24, and 21 rows are held to 150.
  const Case cases[] = {
      {20, DIALOG, {452, 287, 208, 150}},
      {0, DIALOG, {452, 287, 208, 24}},
      {20, {390, 440, 280, 130}, {452, 327, 208, 150}},  // near the bottom: above the button
      {20, {390, 100, 280, 130}, {452, 159, 208, 150}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < c.folders; ++i) names.push_back("Folder " + std::to_string(i));
    Fixture f(names, std::nullopt, c.dialog);
    const auto chooser = f.dialog.folder_list();
    EXPECT_EQ(chooser->rect(), c.chooser) << c.folders << " at " << c.dialog.y;
    EXPECT_EQ(chooser->row(0), "Uncategorised");
    EXPECT_EQ(chooser->row_count(), c.folders + 1);
  }

  Fixture f({"Bass", "Pads", "Keys"}, "Pads");
  Reply pushed = f.down(500, 270);
  ASSERT_TRUE(pushed.is<Reply::Push>());
  auto& chooser = std::get<Reply::Push>(pushed.value).panel;
  // The reference points into the panel owned by pushed, which must therefore stay alive; a panel
  // of another type makes the cast throw and the test fail.
  auto& list = dynamic_cast<quillframe::list::List&>(*chooser);
  // Row 0 is Uncategorised, so the folder at index 1 is on row 2.
  EXPECT_EQ(list.selected, 2u) << "the chosen folder";
  list.selected = 3;
  EXPECT_TRUE(list.input(RawKind::Key{Key::Enter, {}, true}, *f.small.state).is<Reply::Close>());
  EXPECT_EQ(f.dialog.folder(), "Keys") << "the chooser writes the dialog's folder";
  list.selected = 0;
  list.input(RawKind::Key{Key::Enter, {}, true}, *f.small.state);
  EXPECT_EQ(f.dialog.folder(), std::nullopt);

  // A chosen folder that is not in the list falls back to row 0.
  Fixture unknown({"Bass"}, "Gone");
  EXPECT_EQ(unknown.dialog.folder_list()->selected, 0u);
}

TEST(SaveAs, NativePrompt) {
  Fixture f;
  EXPECT_TRUE(f.dialog.poll(*f.small.state).is<Reply::Nothing>()) << "no service: in place";
  auto prompt = std::make_shared<quillframe_test::FakePrompt>();
  f.small.state->set_text_prompt(prompt);
  // A fresh dialog whose state has the service before its first poll, which is the call that asks.
  Fixture native;
  native.small.state->set_text_prompt(prompt);
  EXPECT_TRUE(native.dialog.poll(*native.small.state).is<Reply::Nothing>());
  ASSERT_EQ(prompt->asked.size(), 1u);
  EXPECT_EQ(prompt->asked[0].message, "Save Preset As");
  EXPECT_FALSE(native.dialog.takes_text());

  // This point lies in the name field, where a press asks for a prompt unless one is waiting.
  EXPECT_TRUE(native.down(500, 245).is<Reply::Redraw>());
  EXPECT_EQ(prompt->asked.size(), 1u) << "no second prompt while one waits";

  // The answer reaches the dialog at its next poll, and a cancelled one leaves the name as it was.
  prompt->answer(std::nullopt);
  EXPECT_TRUE(native.dialog.poll(*native.small.state).is<Reply::Nothing>()) << "stays open";
  EXPECT_EQ(native.dialog.field().text(), "Warm Pad");
  EXPECT_TRUE(native.dialog.poll(*native.small.state).is<Reply::Nothing>());
  EXPECT_EQ(prompt->asked.size(), 1u) << "a cancelled prompt is not asked again by polling";

  EXPECT_TRUE(native.down(500, 245).is<Reply::Redraw>());
  ASSERT_EQ(prompt->asked.size(), 2u) << "a click on the name asks again";
  prompt->answer("Night Pad");
  // A given name is saved straight from the poll, whose reply is the one the save callback
  // returned.
  EXPECT_TRUE(native.dialog.poll(*native.small.state).is<Reply::Close>());
  ASSERT_EQ(native.saves.size(), 1u);
  EXPECT_EQ(native.saves[0].name, "Night Pad");
}

}  // namespace
