#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>

#include "quillframe-core/pixmap.h"
#include "quillframe/panel.h"
#include "quillframe/panel_drawn.h"
#include "quillframe/widget_drawn.h"

namespace {

using quillframe::panel::Drawn;
using quillframe::panel::Panel;
using quillframe::panel::Rect;
using quillframe::panel::Reply;
using quillframe::panel::SharedPanel;
using quillframe_core::draw::Pixmap;
using quillframe_core::draw::PixmapView;
using quillframe_core::geom::Transform;

// The smallest complete panel: it ignores input and leaves its opaque area to the standard rule.
class Square final : public Panel {
 public:
  explicit Square(Rect r) : r_(r) {}
  Rect rect() const override { return r_; }
  void draw(PixmapView, const Transform&) const override {}
  std::uint8_t cursor(float, float) const override { return 0; }
  Reply input(const quillframe_core::input::RawKind&, quillframe::editor::EditorState&) override {
    return Reply::Nothing{};
  }
  std::optional<Rect> opaque() const override { return quillframe::panel::standard_opaque(r_); }

 private:
  Rect r_;
};

TEST(PanelDrawn, ReportsTheOpaqueAreaOnlyWhenAsked) {
  SharedPanel panel(std::make_unique<Square>(Rect{10, 20, 7, 7}), "panel");
  Drawn shown(panel, true);
  Drawn hidden(panel, false);
  EXPECT_EQ(shown.rect(), (Rect{10, 20, 7, 7}));
  // The standard opaque area is inset three units on each side, so 7 by 7 at (10, 20) leaves 1 by
  // 1 at (13, 23).
  EXPECT_EQ(shown.opaque(), (Rect{13, 23, 1, 1}));
  EXPECT_EQ(hidden.opaque(), std::nullopt);
}

TEST(PanelDrawn, APanelTakenForAChangeCannotBeDrawn) {
  SharedPanel panel(std::make_unique<Square>(Rect{1, 2, 3, 4}), "panel");
  Drawn drawn(panel, true);
  auto pixels = Pixmap::create(8, 8);
  {
    // The change guard is exclusive until the block ends, and even asking for the rect is refused
    // meanwhile.
    const auto change = panel.change();
    EXPECT_THROW(drawn.draw(pixels->view(), Transform{}), std::logic_error);
    EXPECT_THROW((void)drawn.rect(), std::logic_error);
  }
  const auto read = panel.read();  // reads overlap
  EXPECT_NO_THROW(drawn.draw(pixels->view(), Transform{}));
}

class Counting final : public quillframe::widget::EditorWidget {
 public:
  explicit Counting(int* draws) : draws_(draws) {}
  bool update(const quillframe::editor::EditorState&) override { return false; }
  void draw(PixmapView, const quillframe_core::geom::Rect&, const Transform&,
            const quillframe_core::widget::ControlState&) override {
    ++*draws_;
  }

 private:
  // Not owned: the counter must outlive the widget, so the test declares it first.
  int* draws_;
};

TEST(WidgetDrawn, DrawsThroughTheHandleAndRefusesAWidgetInUse) {
  int draws = 0;
  const quillframe::widget::SharedWidget widget(std::make_unique<Counting>(&draws), "widget");
  quillframe::widget::Drawn drawn{widget};
  auto pixels = Pixmap::create(8, 8);
  drawn.draw(pixels->view(), {0, 0, 4, 4}, Transform{}, {});
  EXPECT_EQ(draws, 1);
  // Unlike a panel, a widget has a non-const draw and needs exclusive access, so even a reader
  // blocks it.
  const auto read = widget.read();
  EXPECT_THROW(drawn.draw(pixels->view(), {0, 0, 4, 4}, Transform{}, {}), std::logic_error);
}

}  // namespace
