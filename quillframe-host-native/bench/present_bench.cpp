// The editor window's frame path on a real X server ($DISPLAY): a timer tick, a view that
// repaints one knob-sized square of a zoom-2 frame (2120 x 1172 device pixels), the
// present, and the server's acknowledgement that the pixels are on screen; with MIT-SHM
// and with banded put-image.

#include <benchmark/benchmark.h>
#include <xcb/xcb.h>

#include <cstdlib>

#include "quillframe-host-native/x11/window.h"

namespace {

using namespace quillframe_host_native::window;
using quillframe_core::draw::PixmapView;
using quillframe_core::draw::Rgba8;

// The time the window sees through bench_clock. It is advanced by hand and not reset between runs,
// so it does not step back when the second variant starts.
double NOW = 0.0;
double bench_clock() { return NOW; }

class KnobView final : public FrameView {
 public:
  bool state_in_use() const override { return false; }
  void handle(const quillframe_core::input::RawKind&, double) override {}
  void tick(double) override {
    // The count becomes the red channel in render, so consecutive frames differ; it wraps at 256.
    ++turn;
    damaged = true;
  }
  void render(PixmapView pixmap) override {
    const Rgba8 c{static_cast<std::uint8_t>(turn), 80, 160, 255};
    // 96 x 96 device pixels, 48 x 48 units at zoom 2. The rest of the frame is left as it was.
    for (std::uint32_t y = 400; y < 496; ++y) {
      for (std::uint32_t x = 600; x < 696; ++x) pixmap.set_pixel(x, y, c);
    }
    damaged = false;
  }
  std::uint8_t cursor() override { return 0; }
  bool takes_text() override { return false; }
  bool panel_open() override { return false; }
  bool has_damage() override { return damaged; }
  void cancel() override {}
  void set_scale(float s) override { scale = s; }
  // 1060 * 2 = 2120 and 586 * 2 = 1172 at zoom 2, the size of the parent window created below.
  std::uint32_t frame_width() override { return static_cast<std::uint32_t>(1060 * scale); }
  std::uint32_t frame_height() override { return static_cast<std::uint32_t>(586 * scale); }
  void set_badge(std::string_view) override {}
  void undo() override {}
  void redo() override {}

  float scale = 1.0f;
  bool damaged = true;
  int turn = 0;
};

void BM_TickToPresentedPixels(benchmark::State& state) {
  const bool shm = state.range(0) != 0;
  xcb_connection_t* host = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(host)) {
    state.SkipWithError("no X display");
    // xcb_connect returns a connection object even on failure, so it has to be released here too.
    xcb_disconnect(host);
    return;
  }
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(host)).data;
  const xcb_window_t parent = xcb_generate_id(host);
  xcb_create_window(host, XCB_COPY_FROM_PARENT, parent, screen->root, 0, 0, 2120, 1172, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
  xcb_map_window(host, parent);
  // A round trip: the reply comes after the server has handled the requests before it, so the
  // parent exists when the editor window asks for it by id.
  std::free(xcb_get_input_focus_reply(host, xcb_get_input_focus(host), nullptr));
  {
    auto make_view = [](WindowContext&) -> quillframe_core::Result<std::unique_ptr<FrameView>> {
      return std::unique_ptr<FrameView>(std::make_unique<KnobView>());
    };
    auto opened = quillframe_host_native::x11::open_embedded(
        parent, {"qel-7t", 1060.0f, 586.0f, 2.0f, false, true}, make_view, {1.0, shm, ""},
        bench_clock);
    if (!opened) {
      state.SkipWithError(opened.error().c_str());
    } else {
      auto& x11 = static_cast<quillframe_host_native::x11::X11Window&>(*opened->handle());
      for (auto _ : state) {
        // The clock moves before the timer fires, so each tick sees 16 ms gone by. sync comes last
        // and puts the server's work inside the measured time.
        NOW += 16.0;
        x11.dispatch();
        x11.fire_timer();
        x11.sync();
      }
    }
  }
  // `opened` was destroyed at the end of the block above. Disconnecting earlier would destroy the
  // parent while the editor window was still open inside it.
  xcb_disconnect(host);
}
// 1 runs with MIT-SHM, 0 with put-image.
BENCHMARK(BM_TickToPresentedPixels)->ArgName("shm")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace
