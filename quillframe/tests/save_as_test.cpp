#include "quillframe/save_as.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fake_prompt.h"
#include "small_state.h"

namespace {

using quillframe::dialog::SaveAs;
using quillframe::panel::Rect;
using quillframe::panel::Reply;
using quillframe_core::input::Key;
using quillframe_core::input::RawKind;

constexpr Rect DIALOG{390, 228, 280, 130};

struct Saved {
  std::string name;
  std::optional<std::string> folder;
};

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
                 saves.push_back({name, folder});
                 if (refuse) return quillframe_core::fail(*refuse);
                 return Reply(Reply::Close{});
               }) {}

  Reply send(RawKind e) { return dialog.input(e, *small.state); }
  Reply down(float x, float y) { return send(RawKind::PointerDown{{}, {x, y}, {}}); }
};

TEST(SaveAs, Layout) {
  Fixture f;
  EXPECT_EQ(f.dialog.field().rect(), (Rect{452, 238, 208, 20}));
  EXPECT_EQ(f.dialog.field().text(), "Warm Pad");
  EXPECT_EQ(f.dialog.field().anchor(), 0u) << "the name starts selected";
  EXPECT_EQ(f.dialog.field().title, "Save Preset As");
  EXPECT_EQ(f.dialog.opaque(), (Rect{393, 231, 274, 124}));
  EXPECT_TRUE(f.dialog.takes_text());
}

TEST(SaveAs, ButtonsPressesAndKeys) {
  Fixture f;
  EXPECT_TRUE(f.send(RawKind::PointerMove{{}, {520, 330}}).is<Reply::Damage>());
  const Reply across = f.send(RawKind::PointerMove{{}, {600, 330}});
  ASSERT_TRUE(across.is<Reply::Damage>());
  EXPECT_EQ(std::get<Reply::Damage>(across.value).rects,
            (std::vector<Rect>{{510, 326, 72, 22}, {588, 326, 72, 22}}));
  EXPECT_TRUE(f.send(RawKind::PointerMove{{}, {601, 331}}).is<Reply::Nothing>());

  EXPECT_TRUE(f.down(400, 300).is<Reply::Redraw>());
  EXPECT_TRUE(f.saves.empty());
  EXPECT_TRUE(f.send(RawKind::Key{Key::Character('X'), {}, true}).is<Reply::Redraw>());
  EXPECT_EQ(f.dialog.field().text(), "X") << "other keys go to the field";

  f.refuse = "a preset called \"X\" already exists";
  EXPECT_TRUE(f.send(RawKind::Key{Key::Enter, {}, true}).is<Reply::Redraw>());
  EXPECT_EQ(f.dialog.error(), f.refuse) << "a failing save shows its text and stays";
  f.refuse.reset();
  EXPECT_TRUE(f.down(600, 330).is<Reply::Close>()) << "Save";
  ASSERT_EQ(f.saves.size(), 2u);
  EXPECT_EQ(f.saves[1].name, "X");
  EXPECT_EQ(f.saves[1].folder, std::nullopt);
  EXPECT_TRUE(f.down(520, 330).is<Reply::Close>()) << "Cancel";
  EXPECT_EQ(f.saves.size(), 2u);
}

TEST(SaveAs, FolderChooser) {
  struct Case {
    std::size_t folders;
    Rect dialog;
    Rect chooser;
  };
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
  auto& list = dynamic_cast<quillframe::list::List&>(*chooser);
  EXPECT_EQ(list.selected, 2u) << "the chosen folder";
  list.selected = 3;
  EXPECT_TRUE(list.input(RawKind::Key{Key::Enter, {}, true}, *f.small.state).is<Reply::Close>());
  EXPECT_EQ(f.dialog.folder(), "Keys") << "the chooser writes the dialog's folder";
  list.selected = 0;
  list.input(RawKind::Key{Key::Enter, {}, true}, *f.small.state);
  EXPECT_EQ(f.dialog.folder(), std::nullopt);

  Fixture unknown({"Bass"}, "Gone");
  EXPECT_EQ(unknown.dialog.folder_list()->selected, 0u);
}

TEST(SaveAs, NativePrompt) {
  Fixture f;
  EXPECT_TRUE(f.dialog.poll(*f.small.state).is<Reply::Nothing>()) << "no service: in place";
  auto prompt = std::make_shared<quillframe_test::FakePrompt>();
  f.small.state->set_text_prompt(prompt);
  Fixture native;
  native.small.state->set_text_prompt(prompt);
  EXPECT_TRUE(native.dialog.poll(*native.small.state).is<Reply::Nothing>());
  ASSERT_EQ(prompt->asked.size(), 1u);
  EXPECT_EQ(prompt->asked[0].message, "Save Preset As");
  EXPECT_FALSE(native.dialog.takes_text());

  EXPECT_TRUE(native.down(500, 245).is<Reply::Redraw>());
  EXPECT_EQ(prompt->asked.size(), 1u) << "no second prompt while one waits";

  prompt->answer(std::nullopt);
  EXPECT_TRUE(native.dialog.poll(*native.small.state).is<Reply::Nothing>()) << "stays open";
  EXPECT_EQ(native.dialog.field().text(), "Warm Pad");
  EXPECT_TRUE(native.dialog.poll(*native.small.state).is<Reply::Nothing>());
  EXPECT_EQ(prompt->asked.size(), 1u) << "a cancelled prompt is not asked again by polling";

  EXPECT_TRUE(native.down(500, 245).is<Reply::Redraw>());
  ASSERT_EQ(prompt->asked.size(), 2u) << "a click on the name asks again";
  prompt->answer("Night Pad");
  EXPECT_TRUE(native.dialog.poll(*native.small.state).is<Reply::Close>());
  ASSERT_EQ(native.saves.size(), 1u);
  EXPECT_EQ(native.saves[0].name, "Night Pad");
}

}  // namespace
