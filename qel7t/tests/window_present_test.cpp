// The product's editor in the editor window, over a layer that records what is presented:
// a tick in which only Layer 1's scope moves presents the scope's rect alone.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "live_rig.h"
#include "qel7t/state.h"
#include "quillframe-host-native/window/editor_window.h"
#include "quillframe-host-native/window/state_view.h"

namespace {

namespace fp = qel7t::faceplate;
namespace window = quillframe_host_native::window;
using quillframe_core::geom::PixelRect;

// One present: none for the whole pixmap, else its areas.
using Present = std::optional<std::vector<PixelRect>>;

// Appends to a log it holds by reference, because the window takes ownership of the recorder while
// the test still reads the log. The log must therefore outlive the recorder.
class Recorder final : public window::Presenter {
 public:
  explicit Recorder(std::vector<Present>& log) : log_(log) {}
  window::Result<void> present(quillframe_core::draw::ConstPixmapView) override {
    log_.emplace_back(std::nullopt);
    return {};
  }
  window::Result<void> present_areas(quillframe_core::draw::ConstPixmapView,
                                     std::span<const PixelRect> areas) override {
    // Copied, since the span only borrows the caller's rectangles for the length of the call.
    log_.emplace_back(std::vector<PixelRect>(areas.begin(), areas.end()));
    return {};
  }

 private:
  std::vector<Present>& log_;
};

// Stub host for the window: requests do nothing and report success. Only make_presenter fails, as
// the test passes its recorder to Inner directly.
class Context final : public window::WindowContext {
 public:
  void request_redraw() override {}
  window::Result<void> resize(window::LogicalSize) override { return {}; }
  window::Result<void> set_cursor(std::uint8_t) override { return {}; }
  window::Result<void> start_timer(std::chrono::nanoseconds) override { return {}; }
  double backing_scale() const override { return 1.0; }
  window::Result<std::unique_ptr<window::Presenter>> make_presenter() override {
    return quillframe_core::fail("not used");
  }
  void want_keyboard(bool) override {}
  void want_keys(bool) override {}
  void want_escape(bool) override {}
  std::shared_ptr<quillframe::clipboard::Clipboard> clipboard() override { return nullptr; }
  std::optional<std::uint32_t> native_window() const override { return std::nullopt; }
};

// Time moves only when the test adds to it, and it runs on from one zoom pass to the next rather
// than starting again.
double NOW = 1000.0;
double test_clock() { return NOW; }

TEST(WindowPresent, ATickThatMovesOnlyTheScopePresentsTheScopesRect) {
  for (const float zoom : {1.0f, 2.0f}) {
    SCOPED_TRACE(testing::Message() << "zoom " << zoom);
    auto owned = std::make_unique<live_rig::LiveLink>();
    // Taken before the pointer is moved away, so that the test can still write blocks into the
    // link the state now owns.
    live_rig::LiveLink& link = *owned;
    quillframe::editor::StateHandle state(qel7t::state(std::move(owned)), "the editor state");
    Context context;
    auto view = window::StateView::open(
        context, state,
        std::make_unique<quillframe_core::raster::EmbeddedRaster>(
            fp::FACEPLATE, quillframe_core::raster::PAGE_FILL));
    ASSERT_TRUE(view.ok()) << view.error();
    // Declared before inner, so it is destroyed after the recorder that refers to it.
    std::vector<Present> log;
    window::Inner inner(context, std::move(view).value(), std::make_unique<Recorder>(log),
                        {"qel-7t", fp::WIDTH, fp::HEIGHT, zoom, false, true}, test_clock);
    ASSERT_TRUE(inner.apply_scale(1.0).ok());
    ASSERT_TRUE(inner.draw().ok());

    // Silent meters; the scope's saw changes its height every block.
    const auto tick = [&](float amp) {
      live_rig::Block block;
      block.scope = live_rig::saw(4096, 97.0f, amp);
      link.write(block);
      NOW += 16.0;
      inner.tick();
      ASSERT_TRUE(inner.draw().ok());
    };
    // Neighbouring ticks use different amplitudes, so no block repeats the height of the one
    // before it.
    tick(0.5f);
    tick(0.9f);
    tick(0.5f);
    // Guards the fixed index: a reordered control table stops here instead of comparing another
    // control's rectangle.
    ASSERT_EQ(fp::CONTROLS[10].name, "scope_l1");
    const PixelRect scope = fp::CONTROLS[10].rect.to_physical(zoom);
    // One entry from the draw before the ticks and at least one from each of the three ticks.
    ASSERT_GE(log.size(), 4u);
    EXPECT_EQ(log.front(), std::nullopt);  // the first frame goes whole
    // Fails on a whole present and also on any additional area beside the scope.
    EXPECT_EQ(log.back(), std::vector<PixelRect>{scope});
  }
}

}  // namespace
