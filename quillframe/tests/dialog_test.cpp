/*
 * Checks the placement and outline helpers of a dialog, then the confirm box itself. The helper
 * tests compare plain rectangles and single pixels. The Confirm tests share a fixture that feeds
 * raw input to a real box and counts how often its action runs, so a reply and its side effect can
 * be checked together.
 */
#include "quillframe/dialog.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "quillframe-core/pixmap.h"
#include "quillframe/confirm.h"
#include "small_state.h"

namespace {

using quillframe::dialog::Confirm;
using quillframe::panel::Rect;
using quillframe::panel::Reply;
using quillframe_core::draw::Pixmap;
using quillframe_core::draw::Rgba8;
using quillframe_core::geom::Transform;
using quillframe_core::input::Key;
using quillframe_core::input::RawKind;

// Centring 280 by 130 in the 1060 by 586 area gives this box: (1060 - 280) / 2 = 390 and (586 -
// 130) / 2 = 228. Its right and bottom edges are 670 and 358.
constexpr Rect DIALOG{390, 228, 280, 130};

TEST(DialogLook, ButtonsSitTenFromTheEdgesSixApart) {
  // Button 1 ends at 588 + 72 = 660 and 326 + 22 = 348, ten short of both edges; button 0 ends at
  // 582, six before button 1 starts.
  EXPECT_EQ(quillframe::dialog::button_rect(DIALOG, 0), (Rect{510, 326, 72, 22}));
  EXPECT_EQ(quillframe::dialog::button_rect(DIALOG, 1), (Rect{588, 326, 72, 22}));
}

TEST(DialogLook, CentredOverStaysInsideTheArea) {
  struct Case {
    Rect over;
    float w, h;
    Rect expected;
  };
  // The centred corner is rounded, then kept two units inside the area. In the third case x would
  // be 1000 + 30 - 140 = 890, but the limit is 1060 - 2 - 280 = 778. For the box wider than the
  // area the left limit wins, so x is 2.
  const Case cases[] = {
      {{0, 0, 1060, 586}, 280, 130, {390, 228, 280, 130}},
      {{100.3f, 100.2f, 11, 11}, 280, 130, {2, 41, 280, 130}},       // left edge; y 40.7 -> 41
      {{1000, 560, 60, 20}, 280, 130, {778, 454, 280, 130}},         // bottom right
      {{0, 0, 100, 100}, 2000, 130, {2, 2, 2000, 130}},              // wider than the area
      {{10.5f, 0, 10, 100}, 20, 30, {6, 35, 20, 30}},                // 5.5 -> 6
  };
  for (const Case& c : cases) {
    EXPECT_EQ(quillframe::dialog::centred_over(c.over, c.w, c.h, 1060, 586), c.expected)
        << c.over.x;
  }
  EXPECT_THROW(quillframe::dialog::centred_over({}, std::nanf(""), 10, 1060, 586),
               std::logic_error);
  EXPECT_THROW(quillframe::dialog::centred_over({}, 10, 10, 1060, std::nanf("")),
               std::logic_error);
}

TEST(DialogLook, OutlineLiesInsideTheRectOneDevicePixelWide) {
  for (const float scale : {1.0f, 2.0f}) {
    auto p = Pixmap::create(60, 60);
    // A width of 1 / scale is one device pixel. At scale 2 the rect covers pixels 10 to 49, so 10
    // and 49 are inked while 9, 11 and 50 stay clear.
    quillframe::dialog::outline_in(p->view(), {5, 5, 20, 20}, {255, 255, 255, 255},
                                   Transform::scale(scale, scale), 1.0f / scale);
    const auto s = static_cast<std::uint32_t>(scale);
    const std::uint32_t mid = 15 * s;
    EXPECT_EQ(p->pixel(5 * s, mid).a, 255) << "the first column inside, fully";
    EXPECT_EQ(p->pixel(5 * s - 1, mid).a, 0) << "nothing outside";
    EXPECT_EQ(p->pixel(5 * s + 1, mid).a, 0) << "one pixel wide";
    EXPECT_EQ(p->pixel(25 * s - 1, mid).a, 255);
    EXPECT_EQ(p->pixel(25 * s, mid).a, 0);
  }
}

struct ConfirmFixture {
  quillframe_test::SmallState small;
  int acted = 0;
  // The action captures this, so the fixture must stay where it was built; a copy or move would
  // leave the callback counting in the old object.
  Confirm confirm{DIALOG, "Copy layer 1 to layer 2?", "Copy",
                  [this](quillframe::editor::EditorState&) {
                    ++acted;
                    return Reply(Reply::Close{});
                  }};

  Reply send(RawKind e) { return confirm.input(e, *small.state); }
};

TEST(Confirm, ButtonsHoverAndKeys) {
  ConfirmFixture f;
  Reply first = f.send(RawKind::PointerMove{{}, {520, 330}});
  ASSERT_TRUE(first.is<Reply::Damage>());
  EXPECT_EQ(std::get<Reply::Damage>(first.value).rects, (std::vector<Rect>{{510, 326, 72, 22}}));
  EXPECT_TRUE(f.send(RawKind::PointerMove{{}, {530, 340}}).is<Reply::Nothing>()) << "same button";
  // Crossing over damages both buttons, since the one left behind has to lose its highlight.
  Reply across = f.send(RawKind::PointerMove{{}, {600, 330}});
  ASSERT_TRUE(across.is<Reply::Damage>());
  EXPECT_EQ(std::get<Reply::Damage>(across.value).rects,
            (std::vector<Rect>{{510, 326, 72, 22}, {588, 326, 72, 22}}));
  EXPECT_EQ(f.confirm.hovered, 1u);
  EXPECT_EQ(f.confirm.cursor(600, 330), 1);
  EXPECT_EQ(f.confirm.cursor(400, 300), 0);

  EXPECT_TRUE(f.send(RawKind::PointerDown{{}, {400, 300}, {}}).is<Reply::Redraw>());
  EXPECT_TRUE(f.send(RawKind::Key{Key::Enter, {}, false}).is<Reply::Nothing>());
  EXPECT_EQ(f.acted, 0);
  // Close is only a reply: the fixture keeps the box, which goes on taking input below.
  EXPECT_TRUE(f.send(RawKind::Key{Key::Enter, {}, true}).is<Reply::Close>());
  EXPECT_EQ(f.acted, 1) << "Enter is the action button";
  EXPECT_TRUE(f.send(RawKind::PointerDown{{}, {600, 330}, {}}).is<Reply::Close>());
  EXPECT_EQ(f.acted, 2);
  EXPECT_TRUE(f.send(RawKind::PointerDown{{}, {520, 330}, {}}).is<Reply::Close>());
  EXPECT_EQ(f.acted, 2) << "Cancel closes without the action";
  EXPECT_EQ(f.confirm.opaque(), (Rect{393, 231, 274, 124}));
}

TEST(Confirm, PrimaryButtonIsTheAccentAndHoverLightensIt) {
  ConfirmFixture f;
  auto plain = Pixmap::create(700, 400);
  f.confirm.draw(plain->view(), Transform{});
  f.confirm.hovered = 1;
  auto lit = Pixmap::create(700, 400);
  f.confirm.draw(lit->view(), Transform{});
  const Rgba8 background = plain->pixel(400, 300);
  EXPECT_EQ(background, (Rgba8{0x18, 0x18, 0x1b, 0xff}));
  // Both samples lie three pixels in from their button's left and bottom edges, so they read the
  // fill and not the outline.
  const Rgba8 cancel = plain->pixel(513, 345);
  const Rgba8 action = plain->pixel(591, 345);
  EXPECT_EQ(cancel, background) << "Cancel is not filled";
  EXPECT_GT(action.r, background.r + 60) << "the action is the accent";
  EXPECT_GT(lit->pixel(591, 345).r, action.r) << "hover fills over the accent";
  EXPECT_EQ(lit->pixel(513, 345), cancel);
}

}  // namespace
