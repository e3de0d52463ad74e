// The product's editor window on a real X server ($DISPLAY) at zoom 2 (2120 x 1172 device
// pixels): Layer 1's pan knob moves (its value set as the host's automation sets it),
// then the window's timer tick, the render of what changed, the present, and the server's
// acknowledgement that the pixels are on screen; with MIT-SHM and with banded put-image.

#include <benchmark/benchmark.h>
#include <xcb/xcb.h>

#include <cstdlib>

#include "../tests/recording_link.h"
#include "qel7t/faceplate.h"
#include "qel7t/state.h"
#include "quillframe-host-native/window/state_view.h"
#include "quillframe/host_change.h"
#include "quillframe-host-native/x11/window.h"

namespace {

namespace fp = qel7t::faceplate;
namespace window = quillframe_host_native::window;
namespace x11 = quillframe_host_native::x11;

double NOW = 0.0;

// The row that Layer 1's pan knob turns.
std::uint32_t pan_row(const quillframe::editor::EditorState& state) {
  std::uint16_t knob = 0;
  for (const auto& c : fp::CONTROLS) {
    if (c.name == "layer_pan_l1") knob = c.id.value;
  }
  const auto rows = state.controls_of_param();
  for (std::uint32_t row = 0; row < rows.size(); ++row) {
    for (const auto id : rows[row]) {
      if (id.value == knob) return row;
    }
  }
  throw std::logic_error("Layer 1's pan knob turns no row");
}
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
    std::vector<quillframe_bridge::event::EngineEvent> sent;
    quillframe::editor::StateHandle state(
        qel7t::state(std::make_unique<qel7t_test::RecordingLink>(sent)), "the editor state");
    const std::uint32_t row = pan_row(**state.try_read());
    const auto& spec = (*state.try_read())->params()[row];
    auto make_view = [&](window::WindowContext& context) {
      return window::StateView::open(
          context, state,
          std::make_unique<quillframe_core::raster::EmbeddedRaster>(
              fp::FACEPLATE, quillframe_core::raster::PAGE_FILL));
    };
    auto opened = x11::open_embedded(parent, {"qel-7t", fp::WIDTH, fp::HEIGHT, 2.0f, false, true},
                                     make_view, {1.0, shm, ""}, bench_clock);
    if (!opened) {
      bench.SkipWithError(opened.error().c_str());
    } else {
      auto& win = static_cast<x11::X11Window&>(*opened->handle());
      win.dispatch();
      win.sync();
      int step = 0;
      for (auto _ : bench) {
        // The pan sweeps its range a 64th at a time, then again.
        step = (step + 1) % 65;
        const float value = spec.min + (spec.max - spec.min) * static_cast<float>(step) / 64.0f;
        (*state.try_change())->handle_host(quillframe::editor::HostValue{row, value});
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
