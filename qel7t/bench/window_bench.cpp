// The product's editor window on a real X server ($DISPLAY):
// - a knob tick at zoom 2 (2120 x 1172 device pixels): Layer 1's pan knob moves (its value
//   set as the host's automation sets it), then the window's timer tick, the render of
//   what changed, the present, and the server's acknowledgement that the pixels are on
//   screen; with MIT-SHM and with banded put-image;
// - an animated tick with notes playing (the scope and the meters moving) at zoom 1 and 2,
//   with the bytes the window puts to the server and the server's own CPU time per tick
//   (read from /proc through the pid in the server's lock file, when it is there);
// - a zoom change from the request to the new size's frame on screen, in a window opened
//   afresh for each change: at once, so that nothing of the new size is ready, and after
//   a second of idle ticks, in which the editor makes the neighbouring steps' rasters.
//
// The pixel puts are counted by wrapping the two xcb calls that carry them.

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <unistd.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "../tests/feeding_link.h"
#include "../tests/recording_link.h"
#include "qel7t/faceplate.h"
#include "qel7t/state.h"
#include "quillframe-host-native/window/state_view.h"
#include "quillframe-host-native/x11/window.h"
#include "quillframe/host_change.h"

namespace {

std::uint64_t PUT_BYTES = 0;
std::uint64_t PUTS = 0;

template <class F>
F next_definition(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" xcb_void_cookie_t xcb_shm_put_image(xcb_connection_t* c, xcb_drawable_t drawable,
                                               xcb_gcontext_t gc, uint16_t total_width,
                                               uint16_t total_height, uint16_t src_x,
                                               uint16_t src_y, uint16_t src_width,
                                               uint16_t src_height, int16_t dst_x, int16_t dst_y,
                                               uint8_t depth, uint8_t format, uint8_t send_event,
                                               xcb_shm_seg_t shmseg, uint32_t offset) {
  static const auto real = next_definition<decltype(&xcb_shm_put_image)>("xcb_shm_put_image");
  PUT_BYTES += std::uint64_t{src_width} * src_height * 4;
  ++PUTS;
  return real(c, drawable, gc, total_width, total_height, src_x, src_y, src_width, src_height,
              dst_x, dst_y, depth, format, send_event, shmseg, offset);
}

extern "C" xcb_void_cookie_t xcb_put_image(xcb_connection_t* c, uint8_t format,
                                           xcb_drawable_t drawable, xcb_gcontext_t gc,
                                           uint16_t width, uint16_t height, int16_t dst_x,
                                           int16_t dst_y, uint8_t left_pad, uint8_t depth,
                                           uint32_t data_len, const uint8_t* data) {
  static const auto real = next_definition<decltype(&xcb_put_image)>("xcb_put_image");
  PUT_BYTES += data_len;
  ++PUTS;
  return real(c, format, drawable, gc, width, height, dst_x, dst_y, left_pad, depth, data_len,
              data);
}

namespace {

namespace fp = qel7t::faceplate;
namespace window = quillframe_host_native::window;
namespace x11 = quillframe_host_native::x11;

double NOW = 0.0;
double bench_clock() { return NOW; }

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

// The host's side: a connection and a mapped top-level window as the editor's parent.
class Host {
 public:
  Host() : c_(xcb_connect(nullptr, nullptr)) {
    if (xcb_connection_has_error(c_)) return;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    parent_ = xcb_generate_id(c_);
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, parent_, screen->root, 0, 0, 2120, 1172, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    xcb_map_window(c_, parent_);
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
  }
  ~Host() { xcb_disconnect(c_); }
  bool ok() const { return xcb_connection_has_error(c_) == 0; }
  xcb_window_t parent() const { return parent_; }

 private:
  xcb_connection_t* c_;
  xcb_window_t parent_ = 0;
};

// The product's editor in the host's window at `zoom`, its first frame on screen.
quillframe_core::Result<window::EmbeddedWindow> open_editor(const Host& host,
                                                            quillframe::editor::StateHandle& state,
                                                            float zoom, bool shm) {
  auto make_view = [&](window::WindowContext& context) {
    return window::StateView::open(
        context, state,
        std::make_unique<quillframe_core::raster::EmbeddedRaster>(
            fp::FACEPLATE, quillframe_core::raster::PAGE_FILL));
  };
  auto opened = x11::open_embedded(host.parent(), {"qel-7t", fp::WIDTH, fp::HEIGHT, zoom, false, true},
                                   make_view, {1.0, shm, ""}, bench_clock);
  if (opened) {
    auto& win = static_cast<x11::X11Window&>(*opened->handle());
    win.dispatch();
    win.sync();
  }
  return opened;
}

// The X server's user and system CPU time in seconds, from the pid in its lock file.
std::optional<double> server_cpu_seconds() {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || display[0] != ':') return std::nullopt;
  const std::string number(display + 1, std::strcspn(display + 1, "."));
  std::ifstream lock("/tmp/.X" + number + "-lock");
  long pid = 0;
  if (!(lock >> pid) || pid <= 0) return std::nullopt;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return std::nullopt;
  // Fields after the command's closing parenthesis: state is field 3, utime 14, stime 15.
  std::istringstream rest(line.substr(line.rfind(')') + 2));
  std::string field;
  double ticks = 0.0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i >= 14) ticks += std::stod(field);
  }
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

void BM_KnobTickToPresentedPixels(benchmark::State& bench) {
  const bool shm = bench.range(0) != 0;
  Host host;
  if (!host.ok()) {
    bench.SkipWithError("no X display");
    return;
  }
  std::vector<quillframe_bridge::event::EngineEvent> sent;
  quillframe::editor::StateHandle state(
      qel7t::state(std::make_unique<qel7t_test::RecordingLink>(sent)), "the editor state");
  const std::uint32_t row = pan_row(**state.try_read());
  const auto& spec = (*state.try_read())->params()[row];
  auto opened = open_editor(host, state, 2.0f, shm);
  if (!opened) {
    bench.SkipWithError(opened.error().c_str());
    return;
  }
  auto& win = static_cast<x11::X11Window&>(*opened->handle());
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
    sent.clear();
  }
}
BENCHMARK(BM_KnobTickToPresentedPixels)->ArgName("shm")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_AnimatedTickPresented(benchmark::State& bench) {
  const float zoom = static_cast<float>(bench.range(0)) / 100.0f;
  const auto page = static_cast<std::uint16_t>(bench.range(1));
  Host host;
  if (!host.ok()) {
    bench.SkipWithError("no X display");
    return;
  }
  auto owned = std::make_unique<qel7t_test::FeedingLink>();
  qel7t_test::FeedingLink& link = *owned;
  quillframe::editor::StateHandle state(qel7t::state(std::move(owned)), "the editor state");
  (*state.try_change())->show_page(0, page);
  auto opened = open_editor(host, state, zoom, true);
  if (!opened) {
    bench.SkipWithError(opened.error().c_str());
    return;
  }
  auto& win = static_cast<x11::X11Window&>(*opened->handle());
  float level = 1.0f;
  const std::uint64_t bytes_before = PUT_BYTES, puts_before = PUTS;
  const auto server_before = server_cpu_seconds();
  for (auto _ : bench) {
    // Levels swing between blocks so every meter redraws each tick.
    level = level == 1.0f ? 0.5f : 1.0f;
    link.feed(level);
    NOW += 16.0;
    win.dispatch();
    win.fire_timer();
    win.sync();
  }
  const double ticks = static_cast<double>(bench.iterations());
  bench.counters["bytes_put"] = static_cast<double>(PUT_BYTES - bytes_before) / ticks;
  bench.counters["puts"] = static_cast<double>(PUTS - puts_before) / ticks;
  if (const auto server_after = server_cpu_seconds(); server_before && server_after) {
    bench.counters["server_ms"] = (*server_after - *server_before) * 1000.0 / ticks;
  }
}
BENCHMARK(BM_AnimatedTickPresented)
    ->ArgNames({"zoom%", "page"})
    ->ArgsProduct({{100, 200}, {0, 2}})
    ->Unit(benchmark::kMillisecond);

void BM_ZoomChangeToPresentedFrame(benchmark::State& bench) {
  const float from = static_cast<float>(bench.range(0)) / 100.0f;
  const float to = static_cast<float>(bench.range(1)) / 100.0f;
  const auto idle_ticks = bench.range(2);
  Host host;
  if (!host.ok()) {
    bench.SkipWithError("no X display");
    return;
  }
  std::vector<quillframe_bridge::event::EngineEvent> sent;
  quillframe::editor::StateHandle state(
      qel7t::state(std::make_unique<qel7t_test::RecordingLink>(sent)), "the editor state");
  for (auto _ : bench) {
    auto opened = open_editor(host, state, from, true);
    if (!opened) {
      bench.SkipWithError(opened.error().c_str());
      return;
    }
    auto& win = static_cast<x11::X11Window&>(*opened->handle());
    for (std::int64_t t = 0; t < idle_ticks; ++t) {
      NOW += 16.0;
      win.dispatch();
      win.fire_timer();
    }
    win.sync();
    // The request, then the host's dispatch of the window's events until the frame of
    // the new size is on screen; the faceplate has no assets that arrive later.
    const auto start = std::chrono::steady_clock::now();
    const std::uint64_t puts = PUTS;
    opened->set_zoom(to);
    while (PUTS == puts) win.dispatch();
    win.sync();
    const auto end = std::chrono::steady_clock::now();
    bench.SetIterationTime(std::chrono::duration<double>(end - start).count());
    sent.clear();
  }
}
BENCHMARK(BM_ZoomChangeToPresentedFrame)
    ->ArgNames({"from%", "to%", "idle_ticks"})
    ->ArgsProduct({{100}, {75, 125}, {0, 60}})
    ->Args({75, 100, 0})
    ->Args({75, 100, 60})
    ->Args({125, 150, 0})
    ->Args({125, 150, 60})
    ->Args({150, 200, 0})
    ->Args({150, 200, 60})
    ->Args({200, 100, 0})
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

}  // namespace
