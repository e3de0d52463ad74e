// The preset browser's status line: a text that fits keeps its one line; a longer one
// takes the line's second row rather than being cut at the first footer button.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "quillframe-core/pixmap.h"
#include "quillframe/browser.h"
#include "quillframe/memory_store.h"
#include "quillframe/preset_io.h"
#include "quillframe/presets.h"
#include "small_state.h"

namespace {

using quillframe::browser::PresetBrowser;
using quillframe_core::draw::Pixmap;
using quillframe_core::geom::Transform;

// A host that exports and imports but cannot share: the footer's six buttons.
struct Exporting final : quillframe::presets::PresetIo {
  void export_(std::string_view, std::string_view) override {}
  void import_() override {}
  std::optional<quillframe::presets::IoEvent> take_event() override { return std::nullopt; }
};

bool same_area(const Pixmap& a, const Pixmap& b, int x0, int x1, int y0, int y1) {
  const auto row = static_cast<std::size_t>(a.width()) * 4;
  for (int y = y0; y < y1; ++y) {
    const std::size_t from = static_cast<std::size_t>(y) * row + static_cast<std::size_t>(x0) * 4;
    const std::size_t count = static_cast<std::size_t>(x1 - x0) * 4;
    if (!std::ranges::equal(a.bytes().subspan(from, count), b.bytes().subspan(from, count))) return false;
  }
  return true;
}

// A refused folder name at the first zoom step, at 100 % and at 200 %: with six footer
// buttons the line has 200 units, too few for the message on one line.
TEST(BrowserStatus, ATextTooLongForTheLineWrapsOntoItsSecondRow) {
  quillframe_test::SmallState small;
  small.state->set_preset_io(std::make_shared<Exporting>());
  const PresetBrowser b({270, 133, 520, 320}, std::make_unique<quillframe::presets::MemoryStore>(),
                        small.state->current.factory, *small.state);
  ASSERT_EQ(b.footer_labels().size(), 6u);
  // Only the browser's bottom 40 units are drawn, its left edge at the origin.
  const float b0 = b.footer_button(0).x - 270;
  const float top = 40 - 29;
  struct Case {
    std::string status;
    bool two_lines;
  };
  const Case cases[] = {
      {"Deleted \u201CPads\u201D", false},
      {quillframe::presets::valid_folder_name("A:B").error(), true},
      {quillframe::presets::valid_name("Evening Strings Through An Old Tape Machine With Wow/And Flutter")
           .error(),
       true},
  };
  for (const float s : {0.75f, 1.0f, 2.0f}) {
    const auto px = [s](float v) { return static_cast<int>(std::floor(v * s)); };
    const auto px_up = [s](float v) { return static_cast<int>(std::ceil(v * s)); };
    const auto draw = [&] {
      Pixmap out = Pixmap::create(px_up(520), px_up(40)).value();
      b.draw(out.view(), Transform::scale_translate(s, -270 * s, -(133 + 320 - 40) * s));
      return out;
    };
    PresetBrowser::say(b.shared(), std::nullopt);
    const Pixmap quiet = draw();
    for (const Case& c : cases) {
      SCOPED_TRACE(c.status + " x" + std::to_string(s));
      PresetBrowser::say(b.shared(), c.status);
      const Pixmap spoken = draw();
      // Ink in the line's top and bottom seven units: a single centred line has none there.
      const bool high = !same_area(quiet, spoken, px(1), px_up(b0), px(top), px_up(top + 7));
      const bool low = !same_area(quiet, spoken, px(1), px_up(b0), px(top + 21), px_up(top + 28));
      EXPECT_EQ(high, c.two_lines);
      EXPECT_EQ(low, c.two_lines);
      EXPECT_FALSE(same_area(quiet, spoken, px(1), px_up(b0), px(top + 7), px_up(top + 21)));
      // Nothing outside the line.
      EXPECT_TRUE(same_area(quiet, spoken, px_up(b0 - 4), px(520), px(top), px(top + 28)));
      EXPECT_TRUE(same_area(quiet, spoken, 0, px(520), px_up(top + 28), px(40)));
      EXPECT_TRUE(same_area(quiet, spoken, 0, px(520), 0, px(top)));
    }
  }
}

}  // namespace
