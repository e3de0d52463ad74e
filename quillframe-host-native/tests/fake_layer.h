/*
 * Stands in for the windowing layer so a test can open an editor window with no screen and read
 * back what passed between them. Opened gives the window two callbacks: one runs the window's
 * builder against the shared context and wraps the resulting handler in a handle, the other makes
 * the view. Presenters and views write through references into logs kept outside them, so those
 * records outlast the objects. Tests steer the run by changing plain fields and the global NOW.
 */
#pragma once
// A windowing layer of recordings: what the editor window asked of the layer, and a view
// that records what the window gave it.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quillframe-host-native/window/editor_window.h"

namespace fake {

using namespace quillframe_host_native::window;
namespace in = quillframe_core::input;

using quillframe_core::geom::PixelRect;

struct Presented {
  std::uint32_t width = 0, height = 0;
  // A call to present_areas with no rectangles gives an empty vector here, which is not the same
  // as none.
  std::optional<std::vector<PixelRect>> areas;  // none: the whole pixmap
};

class FakePresenter final : public Presenter {
 public:
  // Both are held by reference: they must outlive the presenter, and flipping the flag later
  // changes its very next present.
  FakePresenter(std::vector<Presented>& log, const bool& failing) : log_(log), failing_(failing) {}
  Result<void> present(quillframe_core::draw::ConstPixmapView pixmap) override {
    return record({pixmap.width(), pixmap.height(), std::nullopt});
  }
  Result<void> present_areas(quillframe_core::draw::ConstPixmapView pixmap,
                             std::span<const PixelRect> areas) override {
    // Copied, because the span only borrows the caller's rectangles.
    return record({pixmap.width(), pixmap.height(),
                   std::vector<PixelRect>(areas.begin(), areas.end())});
  }

 private:
  Result<void> record(Presented presented) {
    // A refused present leaves no entry, so the log holds successful ones only.
    if (failing_) return quillframe_core::fail("no screen");
    log_.push_back(std::move(presented));
    return {};
  }
  std::vector<Presented>& log_;
  const bool& failing_;
};

class FakeContext final : public WindowContext {
 public:
  void request_redraw() override { ++redraws; }
  Result<void> resize(LogicalSize size) override {
    resizes.push_back(size);
    return {};
  }
  Result<void> set_cursor(std::uint8_t code) override {
    cursors.push_back(code);
    return {};
  }
  Result<void> start_timer(std::chrono::nanoseconds period) override {
    timer = period;
    return {};
  }
  double backing_scale() const override { return backing; }
  Result<std::unique_ptr<Presenter>> make_presenter() override {
    // Every presenter made here appends to the same log, so frames stay in order when one replaces
    // another.
    return std::unique_ptr<Presenter>(std::make_unique<FakePresenter>(presented, failing_presents));
  }
  void want_keyboard(bool wanted) override { keyboard.push_back(wanted); }
  void want_keys(bool wanted) override { keys.push_back(wanted); }
  void want_escape(bool wanted) override { escape.push_back(wanted); }
  std::shared_ptr<quillframe::clipboard::Clipboard> clipboard() override { return nullptr; }
  std::optional<std::uint32_t> native_window() const override { return std::nullopt; }

  double backing = 1.0;
  int redraws = 0;
  std::vector<LogicalSize> resizes;
  std::vector<std::uint8_t> cursors;
  std::vector<bool> keyboard;
  std::vector<bool> keys;
  std::vector<bool> escape;
  std::vector<Presented> presented;
  bool failing_presents = false;
  // The last period asked for; zero until a timer is started with another one.
  std::chrono::nanoseconds timer{0};
};

// Owns the handler, as a layer does.
class FakeHandle final : public WindowHandle {
 public:
  // Sizes go to the caller's vector, which must outlive the handle, while scales are lost with the
  // handle.
  FakeHandle(std::vector<LogicalSize>& resizes, std::unique_ptr<WindowHandler> handler)
      : handler(std::move(handler)), resizes_(resizes) {}
  Result<void> hide() override { return {}; }
  Result<void> show() override { return {}; }
  Result<void> resize(LogicalSize size) override {
    resizes_.push_back(size);
    return {};
  }
  Result<void> set_scale(double scale) override {
    scales.push_back(scale);
    return {};
  }

  std::unique_ptr<WindowHandler> handler;
  std::vector<double> scales;

 private:
  std::vector<LogicalSize>& resizes_;
};

struct ViewLog {
  std::vector<in::RawKind> events;
  std::vector<double> ticks;
  std::vector<float> scales;
  std::vector<float> ahead;  // scales asked to be prepared
  int renders = 0, undos = 0, redos = 0, cancels = 0;
};

class FakeView final : public FrameView {
 public:
  explicit FakeView(ViewLog& log) : log_(log) {}

  bool state_in_use() const override { return in_use; }
  void handle(const in::RawKind& event, double) override {
    log_.events.push_back(event);
    // Runs after the event is logged, so the callback already finds it there.
    if (on_handle) on_handle();
  }
  void tick(double now) override { log_.ticks.push_back(now); }
  std::span<const PixelRect> render(quillframe_core::draw::PixmapView) override {
    ++log_.renders;
    // Damage ends here, before the caller has presented anything. No pixels are written, and the
    // returned span points into `drawn`, so leave that vector alone while the span is in use.
    damaged = false;
    return drawn;
  }
  std::uint8_t cursor() override { return cursor_code; }
  bool takes_text() override { return text; }
  bool panel_open() override { return panel; }
  bool has_damage() override { return damaged; }
  void cancel() override { ++log_.cancels; }
  void set_scale(float scale) override {
    log_.scales.push_back(scale);
    scale_ = scale;
  }
  // Notes the scale and hands back no work; the frame size changes only through set_scale.
  std::unique_ptr<StepWork> prepare(float scale) override {
    log_.ahead.push_back(scale);
    return nullptr;
  }
  // The cast drops the fraction: at scale 1.25 the frame is 12 x 6, from 12.5 x 6.25.
  std::uint32_t frame_width() override { return static_cast<std::uint32_t>(10 * scale_); }
  std::uint32_t frame_height() override { return static_cast<std::uint32_t>(5 * scale_); }
  void set_badge(std::string_view text) override {
    badge = text;
    damaged = true;
  }
  void undo() override { ++log_.undos; }
  void redo() override { ++log_.redos; }

  bool in_use = false, text = false, panel = false, damaged = false;
  std::uint8_t cursor_code = 0;
  std::string badge;
  std::vector<PixelRect> drawn;  // what each render reports it wrote
  std::function<void()> on_handle;

 private:
  ViewLog& log_;
  float scale_ = 1.0f;
};

// One variable for the whole test program, so a value set by one test stays for the next unless it
// is reset.
inline double NOW = 0.0;
inline double clock() { return NOW; }

// One editor open over the fake layer at zoom 1, base size 100 x 50.
struct Opened {
  explicit Opened(WindowOptions options = {"t", 100.0f, 50.0f, 1.0f, false, true},
                  double backing = 1.0) {
    // Set before opening, since the builder gets this context during the open.
    context.backing = backing;
    auto open_child = [&](const WindowSettings& settings,
                          WindowBuilder builder) -> Result<std::unique_ptr<WindowHandle>> {
      opened_size = settings.size;
      auto handler = builder(context);
      if (!handler) return quillframe_core::fail(handler.error());
      // The raw pointer is taken before ownership moves into the handle below; `this->` is needed
      // because the local has the same name.
      this->handler = handler.value().get();
      return std::unique_ptr<WindowHandle>(
          std::make_unique<FakeHandle>(handle_resizes, std::move(handler).value()));
    };
    auto make_view = [&](WindowContext&) -> Result<std::unique_ptr<FrameView>> {
      auto made = std::make_unique<FakeView>(log);
      view = made.get();
      return std::unique_ptr<FrameView>(std::move(made));
    };
    window.emplace(EmbeddedWindow::open(open_child, options, make_view, clock).value());
  }

  // The fakes keep references to these members, so an Opened must stay where it was built.
  // `window` is declared last and so destroyed first, while the context and logs still exist.
  FakeContext context;
  LogicalSize opened_size;
  std::vector<LogicalSize> handle_resizes;
  ViewLog log;
  // Borrowed, like `view`: neither pointer keeps its object alive.
  WindowHandler* handler = nullptr;
  FakeView* view = nullptr;
  std::optional<EmbeddedWindow> window;
};

}  // namespace fake
