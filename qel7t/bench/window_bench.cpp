// The editor window on a real X server ($DISPLAY) at zoom 2 (2120 x 1172 device pixels):
// a knob of the faceplate moves (its value set as the host's automation sets it), then
// the window's timer tick, the render of what changed, the present, and the server's
// acknowledgement that the pixels are on screen; with MIT-SHM and with banded put-image.

#include <benchmark/benchmark.h>
#include <xcb/xcb.h>

#include <cstdlib>

#include "../tests/view_rig.h"
#include "quillframe-host-native/window/state_view.h"
#include "quillframe/host_change.h"
#include "quillframe-host-native/x11/window.h"

namespace {

using namespace view_rig;
namespace window = quillframe_host_native::window;
namespace x11 = quillframe_host_native::x11;

double NOW = 0.0;
double bench_clock() { return NOW; }

void BM_KnobTickToPresentedPixels(benchmark::State& bench) {
  const bool shm = bench.range(0) != 0;
  xcb_connection_t* host = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(host)) {
    bench.SkipWithError("no X display");
    xcb_disconnect(host);
    return;
  }
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(host)).data;
  const xcb_window_t parent = xcb_generate_id(host);
  xcb_create_window(host, XCB_COPY_FROM_PARENT, parent, screen->root, 0, 0, 2120, 1172, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
  xcb_map_window(host, parent);
  std::free(xcb_get_input_focus_reply(host, xcb_get_input_focus(host), nullptr));
  {
    const ControlId knob = first_of(Kind::Knob);
    std::vector<EngineEvent> sent;
    auto state = quillframe_core::shared::make<EditorState>(
        "the editor state", fp::LAYOUT, qel7t::PARAMS,
        fixture_bindings(knob, first_of(Kind::Fader), ControlId{0xFFFF}, ControlId{0xFFFF}, 0),
        std::make_unique<qel7t_test::RecordingLink>(sent));
    auto make_view = [&](window::WindowContext& context) {
      return window::StateView::open(context, state, Rig::fresh_raster());
    };
    auto opened = x11::open_embedded(parent, {"qel-7t", fp::WIDTH, fp::HEIGHT, 2.0f, false, true},
                                     make_view, {1.0, shm, ""}, bench_clock);
    if (!opened) {
      bench.SkipWithError(opened.error().c_str());
    } else {
      auto& win = static_cast<x11::X11Window&>(*opened->handle());
      win.dispatch();
      win.sync();
      float value = 0.0f;
      for (auto _ : bench) {
        // The knob's row sweeps its range a 64th at a time, then starts again.
        value = value >= 1.0f ? 0.0f : value + 1.0f / 64.0f;
        (*state.try_change())->handle_host(quillframe::editor::HostValue{KNOB_ROW, value});
        NOW += 16.0;
        // The host's tick: the X events first (the last put's completion among them).
        win.dispatch();
        win.fire_timer();
        win.sync();
      }
      sent.clear();
    }
  }
  xcb_disconnect(host);
}
BENCHMARK(BM_KnobTickToPresentedPixels)->ArgName("shm")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace
