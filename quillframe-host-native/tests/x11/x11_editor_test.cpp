#include <gtest/gtest.h>
#include <poll.h>
#include <xcb/xtest.h>

#include <cmath>
#include <condition_variable>
#include <mutex>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>

#include "held_work.h"
#include "quillframe-host-native/x11/timer_fd.h"
#include "x_server.h"

namespace {

using namespace xtest_support;
namespace in = quillframe_core::input;
using quillframe_core::draw::PixmapView;
using quillframe_core::draw::Rgba8;
using quillframe_core::geom::PixelRect;

using held_work::Gate;
using held_work::HeldWork;

// Paints a gradient over its whole frame of 40 x 20 points at the window's scale (with
// `marks_scale`, its blue tells the scale), or, when asked to change one rect, that rect
// alone in a tint of its own; records the events it is handed.
class Gradient final : public FrameView {
 public:
  bool state_in_use() const override { return false; }
  void handle(const in::RawKind& event, double) override { events.push_back(event); }
  void tick(double) override { ++ticks; }
  std::span<const PixelRect> render(PixmapView pixmap) override {
    if (on_render) on_render(pixmap.width(), pixmap.height());
    drawn = change ? *change : PixelRect{0, 0, static_cast<std::int32_t>(pixmap.width()),
                                         static_cast<std::int32_t>(pixmap.height())};
    if (change) {
      tinted = *change;
      tint = static_cast<std::uint8_t>(tint + 64);
      change.reset();
    }
    for (std::int32_t y = drawn.y; y < drawn.y + drawn.h; ++y) {
      for (std::int32_t x = drawn.x; x < drawn.x + drawn.w; ++x) {
        pixmap.set_pixel(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y),
                         shown(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)));
      }
    }
    damaged = false;
    return std::span(&drawn, 1);
  }
  std::uint8_t cursor() override { return 1; }
  bool takes_text() override { return false; }
  bool panel_open() override { return false; }
  bool has_damage() override { return damaged; }
  void cancel() override {}
  void set_scale(float s) override {
    scale = s;
    ++rescales;
    damaged = true;
  }
  // With a gate, every new scale is made on the worker, held there until the gate opens.
  std::unique_ptr<StepWork> prepare(float s) override {
    if (!gate) return nullptr;
    return std::make_unique<HeldWork>(s, gate);
  }
  void adopt(std::unique_ptr<StepWork>) override { ++adopted; }
  std::uint32_t frame_width() override { return frame_width_now(); }
  std::uint32_t frame_height() override { return frame_height_now(); }
  std::uint32_t frame_width_now() const { return static_cast<std::uint32_t>(std::round(40 * scale)); }
  std::uint32_t frame_height_now() const { return static_cast<std::uint32_t>(std::round(20 * scale)); }
  void set_badge(std::string_view) override {}
  void undo() override {}
  void redo() override {}

  static Rgba8 colour(std::uint32_t x, std::uint32_t y) {
    return {static_cast<std::uint8_t>(x * 3), static_cast<std::uint8_t>(y * 5), 200, 255};
  }
  // What the pixmap holds at (x, y).
  Rgba8 shown(std::uint32_t x, std::uint32_t y) const {
    Rgba8 c = colour(x, y);
    if (marks_scale) c.b = static_cast<std::uint8_t>(std::lround(scale * 80.0f));
    const auto sx = static_cast<std::int32_t>(x), sy = static_cast<std::int32_t>(y);
    if (sx >= tinted.x && sx < tinted.x + tinted.w && sy >= tinted.y && sy < tinted.y + tinted.h) {
      c.b = static_cast<std::uint8_t>(c.b ^ tint);
    }
    return c;
  }

  float scale = 1.0f;
  bool marks_scale = false;
  bool damaged = true;
  std::optional<PixelRect> change;  // the next render paints this rect alone
  PixelRect tinted, drawn;
  std::uint8_t tint = 0;
  int ticks = 0, rescales = 0, adopted = 0;
  std::shared_ptr<Gate> gate;
  std::vector<in::RawKind> events;
  std::function<void(std::uint32_t, std::uint32_t)> on_render;  // before each render
};

// The editor's background, which the window shows where it has no frame.
constexpr Rgba8 BACKGROUND{0x18, 0x18, 0x1b, 0xff};

// Every pixel of the window against `expected` (B, G, R), the gradient by default.
void expect_window_shows(Client& client, std::uint32_t window, std::uint32_t w, std::uint32_t h,
                         const std::function<Rgba8(std::uint32_t, std::uint32_t)>& expected) {
  auto* image = xcb_get_image_reply(
      client.c,
      xcb_get_image(client.c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0,
                    static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h), ~0u),
      nullptr);
  ASSERT_NE(image, nullptr);
  const std::uint8_t* bytes = xcb_get_image_data(image);
  int wrong = 0;
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      const std::uint8_t* p = bytes + (y * w + x) * 4;
      const Rgba8 want = expected(x, y);
      if (p[0] != want.b || p[1] != want.g || p[2] != want.r) ++wrong;
    }
  }
  std::free(image);
  EXPECT_EQ(wrong, 0);
}

void expect_window_shows_the_frame(Client& client, std::uint32_t window, std::uint32_t w,
                                   std::uint32_t h) {
  expect_window_shows(client, window, w, h, Gradient::colour);
}

// The editor window over a gradient view of 40 x 20 points at `zoom` in the client's
// parent (or in `parent`), its first frame dispatched and on screen.
struct OpenGradient {
  OpenGradient(Client& client, float zoom, bool shm, xcb_window_t parent = XCB_NONE,
               bool marks_scale = false, Clock clock = clock_ms) {
    auto make_view = [&](WindowContext&) -> Result<std::unique_ptr<FrameView>> {
      auto made = std::make_unique<Gradient>();
      made->marks_scale = marks_scale;
      view = made.get();
      return std::unique_ptr<FrameView>(std::move(made));
    };
    auto made = quillframe_host_native::x11::open_embedded(
        parent != XCB_NONE ? parent : client.parent,
        {"qel-7t", 40.0f, 20.0f, zoom, false, true, BACKGROUND}, make_view, {1.0, shm, ""},
        clock);
    if (!made.ok()) throw std::runtime_error(made.error());
    opened.emplace(std::move(made).value());
    x11().dispatch();
    x11().sync();
  }
  X11Window& x11() { return static_cast<X11Window&>(*opened->handle()); }

  Gradient* view = nullptr;
  std::optional<EmbeddedWindow> opened;
};

TEST(X11Editor, WindowPixelsEqualTheFrameAtEveryZoom) {
  for (const bool shm : {true, false}) {
    Client client;
    OpenGradient open(client, 1.5f, shm);
    auto& opened = open.opened;
    Gradient* view = open.view;
    auto& x11 = open.x11();
    EXPECT_EQ(x11.timer_period(), std::chrono::nanoseconds(16'000'000));
    expect_window_shows_the_frame(client, x11.id(), 60, 30);

    opened->set_zoom(2.0f);
    x11.dispatch();
    x11.sync();
    expect_window_shows_the_frame(client, x11.id(), 80, 40);

    // A press at zoom 2 lands at half its device position.
    xcb_test_fake_input(client.c, XCB_MOTION_NOTIFY, 0, 0, client.screen->root, 30, 20, 0);
    xcb_test_fake_input(client.c, XCB_BUTTON_PRESS, 1, 0, client.screen->root, 0, 0, 0);
    xcb_test_fake_input(client.c, XCB_BUTTON_RELEASE, 1, 0, client.screen->root, 0, 0, 0);
    client.sync();
    ASSERT_TRUE(pump_until(x11, [&] {
      return std::any_of(view->events.begin(), view->events.end(), [](const auto& e) {
        return std::holds_alternative<in::RawKind::PointerUp>(e.event);
      });
    }));
    for (const auto& e : view->events) {
      if (const auto* down = std::get_if<in::RawKind::PointerDown>(&e.event)) {
        EXPECT_EQ(down->position.x, 15.0f);
        EXPECT_EQ(down->position.y, 10.0f);
      }
    }
    x11.fire_timer();
    EXPECT_EQ(view->ticks, 1);
  }
}

// While a new zoom step is made on the worker, the window shows the last whole frame in
// its top-left corner with the editor's background around it, and frames of the old step
// go on; once made, the new step's whole frame, as a full redraw at that step paints it.
TEST(X11Editor, ANewStepAppearsWholeOnceMade) {
  for (const bool shm : {true, false}) {
    SCOPED_TRACE(shm ? "shm" : "put-image");
    Client client;
    OpenGradient open(client, 1.0f, shm, XCB_NONE, true);
    Gradient& view = *open.view;
    auto& x11 = open.x11();
    const auto old_frame = [&](std::uint32_t x, std::uint32_t y) {
      if (x >= 40 || y >= 20) return BACKGROUND;
      Rgba8 c = Gradient::colour(x, y);
      c.b = 80;
      return c;
    };
    expect_window_shows(client, x11.id(), 40, 20, old_frame);

    view.gate = std::make_shared<Gate>();
    open.opened->set_zoom(2.0f);
    x11.dispatch();
    for (int i = 0; i < 3; ++i) {
      view.damaged = true;  // the old step's frames go on
      x11.fire_timer();
    }
    x11.sync();
    EXPECT_EQ(view.rescales, 1);
    EXPECT_EQ(view.scale, 1.0f);
    expect_window_shows(client, x11.id(), 80, 40, old_frame);

    view.gate->let_go();
    ASSERT_TRUE(pump_until(x11, [&] {
      x11.fire_timer();
      return view.scale == 2.0f;
    }));
    x11.sync();
    EXPECT_GE(view.adopted, 1);
    expect_window_shows(client, x11.id(), 80, 40, [&](std::uint32_t x, std::uint32_t y) {
      Rgba8 c = Gradient::colour(x, y);
      c.b = 160;
      return c;
    });
  }
}

// The window's size as the server has it.
std::pair<std::uint32_t, std::uint32_t> window_size(Client& client, std::uint32_t window) {
  auto* g = xcb_get_geometry_reply(client.c, xcb_get_geometry(client.c, window), nullptr);
  if (g == nullptr) return {0, 0};
  const std::pair<std::uint32_t, std::uint32_t> size{g->width, g->height};
  std::free(g);
  return size;
}

// A shrink to a smaller zoom step while the step is made on the worker. The editor's own
// shrink keeps the window's size and the last whole frame (frames of the old step going
// on), also when another smaller step replaces the one being made, and drops the new
// size when asked back to the step shown; once made, the window takes the step's size
// and shows its whole frame. A window the host shrank has the host's size at once, so the
// old frame is cropped at its edge until the step that fits is made: nothing better can
// be shown, and the background alone would flash.
TEST(X11Editor, AShrinkingWindowKeepsItsWholeFrameUntilTheNewStepIsMade) {
  const auto frame_at = [](float zoom) {
    return [zoom](std::uint32_t x, std::uint32_t y) {
      Rgba8 c = Gradient::colour(x, y);
      c.b = static_cast<std::uint8_t>(std::lround(zoom * 80.0f));
      return c;
    };
  };
  for (const bool shm : {true, false}) {
    for (const bool by_host : {false, true}) {
      SCOPED_TRACE(testing::Message() << (shm ? "shm" : "put-image") << (by_host ? ", host" : ", editor"));
      Client client;
      OpenGradient open(client, 2.0f, shm, XCB_NONE, true);
      Gradient& view = *open.view;
      auto& x11 = open.x11();
      const auto old_steps_frames_go_on = [&] {
        for (int i = 0; i < 3; ++i) {
          view.damaged = true;
          x11.fire_timer();
        }
        x11.sync();
      };
      ASSERT_EQ(window_size(client, x11.id()), std::make_pair(80u, 40u));

      view.gate = std::make_shared<Gate>();
      if (by_host) {
        const std::uint32_t host_size[] = {30, 15};
        xcb_configure_window(client.c, x11.id(), XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                             host_size);
        client.sync();
        x11.sync();  // the configure event is in the editor's queue
        x11.dispatch();
        old_steps_frames_go_on();
        EXPECT_EQ(view.scale, 2.0f);
        EXPECT_EQ(window_size(client, x11.id()), std::make_pair(30u, 15u));
        expect_window_shows(client, x11.id(), 30, 15, frame_at(2.0f));
      } else {
        open.opened->set_zoom(1.0f);
        old_steps_frames_go_on();
        EXPECT_EQ(window_size(client, x11.id()), std::make_pair(80u, 40u));
        expect_window_shows(client, x11.id(), 80, 40, frame_at(2.0f));

        // Back to the step shown: nothing waits any more.
        open.opened->set_zoom(2.0f);
        view.gate->let_go();
        ASSERT_TRUE(pump_until(x11, [&] {
          x11.fire_timer();
          return view.adopted == 1;
        }));
        old_steps_frames_go_on();
        EXPECT_EQ(view.scale, 2.0f);
        EXPECT_EQ(window_size(client, x11.id()), std::make_pair(80u, 40u));
        expect_window_shows(client, x11.id(), 80, 40, frame_at(2.0f));

        view.gate = std::make_shared<Gate>();
        open.opened->set_zoom(1.0f);
        old_steps_frames_go_on();
        open.opened->set_zoom(0.75f);
        old_steps_frames_go_on();
        EXPECT_EQ(view.scale, 2.0f);
        EXPECT_EQ(window_size(client, x11.id()), std::make_pair(80u, 40u));
        expect_window_shows(client, x11.id(), 80, 40, frame_at(2.0f));
      }

      view.gate->let_go();
      ASSERT_TRUE(pump_until(x11, [&] {
        x11.fire_timer();
        return view.scale == 0.75f;
      }));
      x11.sync();
      EXPECT_EQ(window_size(client, x11.id()), std::make_pair(30u, 15u));
      expect_window_shows(client, x11.id(), 30, 15, frame_at(0.75f));
    }
  }
}

// The window is read right after the call that resized it, before any dispatch: the new
// size's frame is already there, with no cleared (black) pixel. The server orders requests
// only within one connection, so the editor's own connection is synced before the test's
// client reads what it sent. While the new frame renders, a window that grows has its new
// size already, the old frame in its top-left corner and the editor's background in what
// it uncovered (not the host's); one that shrinks keeps its old size, so the old frame is
// not cropped: it changes together with the put of its frame.
TEST(X11Editor, ResizeShowsTheNewFrameAtOnce) {
  for (const bool shm : {true, false}) {
    Client client;
    OpenGradient open(client, 1.0f, shm);
    auto& opened = open.opened;
    auto& x11 = open.x11();
    std::uint32_t old_w = 40, old_h = 20;
    int renders = 0;
    open.view->on_render = [&](std::uint32_t w, std::uint32_t h) {
      ++renders;
      x11.sync();
      const bool grows = w > old_w;
      const std::uint32_t win_w = grows ? w : old_w, win_h = grows ? h : old_h;
      auto* g = xcb_get_geometry_reply(client.c, xcb_get_geometry(client.c, x11.id()), nullptr);
      ASSERT_NE(g, nullptr);
      EXPECT_EQ(std::make_pair(std::uint32_t{g->width}, std::uint32_t{g->height}),
                std::make_pair(win_w, win_h))
          << "rendering " << w << " x " << h << " after " << old_w << " x " << old_h;
      std::free(g);
      expect_window_shows(client, x11.id(), win_w, win_h, [&](std::uint32_t x, std::uint32_t y) {
        return x < old_w && y < old_h ? Gradient::colour(x, y) : BACKGROUND;
      });
    };
    for (const float zoom : {1.25f, 2.0f, 0.75f}) {
      SCOPED_TRACE(testing::Message() << "shm " << shm << " zoom " << zoom);
      renders = 0;
      opened->set_zoom(zoom);
      EXPECT_EQ(renders, 1);
      old_w = static_cast<std::uint32_t>(40 * zoom);
      old_h = static_cast<std::uint32_t>(20 * zoom);
      x11.sync();
      expect_window_shows_the_frame(client, x11.id(), old_w, old_h);
    }
  }
}

// What the window shows: the frame in its top-left corner, the background past it.
void expect_window_shows_frame_and_background(Client& client, X11Window& x11, const Gradient& view) {
  auto* g = xcb_get_geometry_reply(client.c, xcb_get_geometry(client.c, x11.id()), nullptr);
  ASSERT_NE(g, nullptr);
  const std::uint32_t w = g->width, h = g->height;
  std::free(g);
  const std::uint32_t fw = view.frame_width_now(), fh = view.frame_height_now();
  expect_window_shows(client, x11.id(), w, h, [&](std::uint32_t x, std::uint32_t y) {
    return x < fw && y < fh ? view.shown(x, y) : BACKGROUND;
  });
}

// The host resizes the editor's window itself, without asking (as some hosts do with
// their own window): the editor renders the zoom step that fits the new size, as a size
// request would snap it, and the window keeps the host's size, showing the whole frame
// of that step and the editor's background past it. Each size is read once the editor's
// connection has the host's configure event and its frame is on the server.
TEST(X11Editor, AWindowTheHostResizesShowsTheStepThatFitsIt) {
  struct Case {
    std::uint16_t w, h;
    float zoom;
  };
  const Case cases[] = {
      {50, 25, 1.25f},  // a step's own size
      {80, 40, 2.0f},
      {66, 30, 1.5f},   // wider than the step: background on the right
      {30, 15, 0.75f},  // smaller than the smallest step
      {44, 26, 1.25f},  // narrower: the frame is cropped at the window's edge
  };
  for (const bool shm : {true, false}) {
    Client client;
    OpenGradient open(client, 1.0f, shm, XCB_NONE, true);
    auto& x11 = open.x11();
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << "shm " << shm << " host size " << c.w << " x " << c.h);
      const std::uint32_t size[] = {c.w, c.h};
      xcb_configure_window(client.c, x11.id(), XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                           size);
      client.sync();
      x11.sync();  // the configure event is in the editor's queue
      x11.dispatch();
      x11.sync();  // and the frame it drew on the server
      EXPECT_EQ(open.view->scale, c.zoom);
      const auto shown = open.opened->shown();
      ASSERT_TRUE(shown);
      EXPECT_EQ(shown->zoom, c.zoom);
      EXPECT_EQ(shown->size, (LogicalSize{double(c.w), double(c.h)}));
      expect_window_shows_frame_and_background(client, x11, *open.view);
    }
  }
}

double drag_now = 0.0;
double drag_clock() { return drag_now; }

// A host that sizes the editor's window through a corner drag, its configure events
// coming faster than the editor's ticks, and the owner asking the host for the step's
// size whenever the window says so, as the plug-in does. Every ask is about the size the
// host gave last, once it has stood; while sizes keep coming nothing is asked and the
// editor gives its window no size of its own. The host refuses the ask of a pause in the
// drag and accepts the last, whose step's size is then the only one the editor gives. A
// new size of the host's own window after the last holds the ask back as well.
TEST(X11Editor, ADragIsAskedAboutOnlyForItsLatestSizeOnceItStands) {
  Client client;
  drag_now = 1000.0;
  OpenGradient open(client, 2.0f, true, XCB_NONE, false, drag_clock);
  auto& x11 = open.x11();
  auto& opened = *open.opened;
  const xcb_window_t child = x11.id();
  // Every size the window takes, the host's and the editor's, in order.
  const std::uint32_t structure = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
  xcb_change_window_attributes(client.c, child, XCB_CW_EVENT_MASK, &structure);

  using Size = std::pair<std::uint32_t, std::uint32_t>;
  std::vector<Size> given;  // by the host, in order
  struct Ask {
    float step;
    Size latest;  // the size the host gave last
    double at;
  };
  std::vector<Ask> asks;
  bool accept = false;
  const auto host_gives = [&](Size size) {
    const std::uint32_t wh[] = {size.first, size.second};
    xcb_configure_window(client.c, child, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, wh);
    client.sync();
    given.push_back(size);
  };
  // The host's idle: the window's timer or the plug-in's tick, each reading the editor's
  // events first, then the owner's look at the window.
  int idles = 0;
  const auto idle = [&] {
    drag_now += 16.0;
    x11.sync();  // what the host sent is in the editor's queue
    if (++idles % 2 == 0) {
      x11.dispatch();
      x11.fire_timer();
    } else {
      opened.tick();
      x11.dispatch();
    }
    if (const auto step = opened.step_to_ask()) {
      asks.push_back({*step, given.back(), drag_now});
      if (accept) opened.set_zoom(*step);
    }
  };

  // 24 moves from 78 x 40 to 32 x 17, none a step's own size, three between two idles,
  // with a pause longer than the settle time after the 12th (56 x 29, step 1.5).
  for (std::uint32_t n = 1; n <= 24; ++n) {
    host_gives({80 - 2 * n, 41 - n});
    if (n % 3 == 0) idle();
    if (n == 12) {
      for (double paused = 0.0; paused <= HOST_SIZE_SETTLE_MS; paused += 16.0) idle();
    }
  }
  accept = true;
  for (int i = 0; i < 8; ++i) idle();
  const std::uint32_t host_window[] = {500, 300};
  xcb_configure_window(client.c, client.parent, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                       host_window);
  client.sync();
  idle();
  const double host_window_seen = drag_now;
  for (int i = 0; i < 20; ++i) idle();

  ASSERT_EQ(asks.size(), 2u);
  EXPECT_EQ(asks[0].step, 1.5f);
  EXPECT_EQ(asks[0].latest, (Size{56, 29}));
  EXPECT_EQ(asks[1].step, 0.75f);
  EXPECT_EQ(asks[1].latest, (Size{32, 17}));
  EXPECT_GE(asks[1].at - host_window_seen, HOST_SIZE_SETTLE_MS);
  // The sizes the window took: the host's and, at the end, the accepted step's.
  x11.sync();
  client.sync();
  std::vector<Size> taken;
  while (auto* e = xcb_poll_for_event(client.c)) {
    if ((e->response_type & 0x7f) == XCB_CONFIGURE_NOTIFY) {
      const auto* c = reinterpret_cast<const xcb_configure_notify_event_t*>(e);
      if (c->window == child) taken.push_back({c->width, c->height});
    }
    std::free(e);
  }
  std::vector<Size> expected = given;
  expected.push_back({30, 15});
  EXPECT_EQ(taken, expected);
  EXPECT_EQ(window_size(client, child), (Size{30, 15}));
  EXPECT_EQ(opened.shown()->zoom, 0.75f);
}

// A host whose own window wraps the editor, at a backing scale of 2: its window moves to a
// size of another step, then back to the editor's size, which the editor's window kept.
// The step asked for once the sizes stand is the one nearest the size the user gave.
TEST(X11Editor, AHostWindowPutBackToTheEditorsSizeEndsOnTheStepOfItsLastSize) {
  Client client;
  drag_now = 1000.0;
  OpenGradient open(client, 1.25f, true, XCB_NONE, false, drag_clock);
  auto& x11 = open.x11();
  auto& opened = *open.opened;
  opened.set_scale(2.0);
  const auto host_window = [&](std::uint32_t w, std::uint32_t h) {
    const std::uint32_t wh[] = {w, h};
    xcb_configure_window(client.c, client.parent, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, wh);
    client.sync();
    x11.sync();
    x11.dispatch();
    drag_now += 20.0;
    EXPECT_FALSE(opened.step_to_ask());
  };
  host_window(100, 50);  // the editor's 50 x 25 points
  host_window(120, 60);  // 60 x 30 points: 1.5
  host_window(100, 50);
  drag_now += HOST_SIZE_SETTLE_MS;
  EXPECT_EQ(opened.step_to_ask(), 1.5f);
  EXPECT_EQ(window_size(client, x11.id()), (std::pair<std::uint32_t, std::uint32_t>{100, 50}));
}

// The editor's own sizes are not taken for the host's: the configure event of a zoom
// change leaves that zoom; a host size that the editor's later size replaced is stale;
// and a host size equal to the window's changes nothing.
TEST(X11Editor, SizesOfTheEditorsOwnAreNotTakenForTheHosts) {
  Client client;
  OpenGradient open(client, 1.0f, true, XCB_NONE, true);
  auto& x11 = open.x11();
  auto& opened = open.opened;
  int& rescales = open.view->rescales;
  rescales = 0;
  const auto configure_events_handled = [&] {
    client.sync();
    x11.sync();
    x11.dispatch();
    x11.sync();
  };

  opened->set_zoom(2.0f);
  configure_events_handled();
  EXPECT_EQ(opened->shown()->zoom, 2.0f);
  EXPECT_EQ(rescales, 1);

  // The host's size reaches the server before the editor's next one.
  const std::uint32_t host_size[] = {50, 25};
  xcb_configure_window(client.c, x11.id(), XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                       host_size);
  client.sync();
  opened->set_zoom(0.75f);
  configure_events_handled();
  EXPECT_EQ(opened->shown()->zoom, 0.75f);
  EXPECT_EQ(open.view->scale, 0.75f);
  EXPECT_EQ(rescales, 2);
  expect_window_shows_frame_and_background(client, x11, *open.view);
  auto* g = xcb_get_geometry_reply(client.c, xcb_get_geometry(client.c, x11.id()), nullptr);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(std::make_pair(g->width, g->height), (std::pair<std::uint16_t, std::uint16_t>{30, 15}));
  std::free(g);

  const std::uint32_t same[] = {30, 15};
  xcb_configure_window(client.c, x11.id(), XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, same);
  configure_events_handled();
  EXPECT_EQ(rescales, 2);
}

// A new host scale while the editor shows: the window keeps its size in points, so its
// device size, the frame's and the scale the view renders at all follow.
TEST(X11Editor, ANewHostScaleResizesTheWindowAndItsFrame) {
  for (const bool shm : {true, false}) {
    Client client;
    OpenGradient open(client, 1.25f, shm, XCB_NONE, true);
    auto& x11 = open.x11();
    for (const double scale : {2.0, 1.5, 0.8}) {
      SCOPED_TRACE(testing::Message() << "shm " << shm << " scale " << scale);
      open.opened->set_scale(scale);
      x11.sync();
      EXPECT_EQ(open.view->scale, static_cast<float>(1.25 * scale));
      EXPECT_EQ(open.opened->shown()->zoom, 1.25f);
      auto* g = xcb_get_geometry_reply(client.c, xcb_get_geometry(client.c, x11.id()), nullptr);
      ASSERT_NE(g, nullptr);
      EXPECT_EQ(g->width, open.view->frame_width_now());
      EXPECT_EQ(g->height, open.view->frame_height_now());
      std::free(g);
      expect_window_shows_frame_and_background(client, x11, *open.view);
    }
  }
}

// A frame that changes one rect puts that rect alone: what another client painted over the
// rest of the window stays, and the window stays equal to the pixmap where it was put.
TEST(X11Editor, AFrameThatChangesOneRectPutsOnlyThatRect) {
  for (const bool shm : {true, false}) {
    SCOPED_TRACE(testing::Message() << "shm " << shm);
    Client client;
    OpenGradient open(client, 2.0f, shm);
    Gradient* view = open.view;
    auto& x11 = open.x11();
    const auto frame_shown = [&](std::uint32_t x, std::uint32_t y) { return view->shown(x, y); };

    // Equal to a whole present: the changed rect over the earlier frame.
    view->change = PixelRect{10, 6, 12, 8};
    view->damaged = true;
    x11.fire_timer();
    x11.sync();
    expect_window_shows(client, x11.id(), 80, 40, frame_shown);

    // Another client paints the whole window; the next change puts its rect alone.
    constexpr Rgba8 MARK{255, 0, 255, 255};
    const xcb_gcontext_t gc = xcb_generate_id(client.c);
    const std::uint32_t magenta = 0xff00ff;
    xcb_create_gc(client.c, gc, x11.id(), XCB_GC_FOREGROUND, &magenta);
    const xcb_rectangle_t all{0, 0, 80, 40};
    xcb_poly_fill_rectangle(client.c, x11.id(), gc, 1, &all);
    xcb_free_gc(client.c, gc);
    client.sync();
    // Past the last put's completion, so the shared segment is free again.
    x11.dispatch();
    const PixelRect scope{30, 20, 25, 6};
    view->change = scope;
    view->damaged = true;
    x11.fire_timer();
    x11.sync();
    expect_window_shows(client, x11.id(), 80, 40, [&](std::uint32_t x, std::uint32_t y) {
      const auto sx = static_cast<std::int32_t>(x), sy = static_cast<std::int32_t>(y);
      const bool in = sx >= scope.x && sx < scope.x + scope.w && sy >= scope.y &&
                      sy < scope.y + scope.h;
      return in ? view->shown(x, y) : MARK;
    });
  }
}

// Hosts whose toolkit picks a visual of its own for their window (an OpenGL one, a
// 32-bit one with alpha) embed the editor as any other: it opens and shows its frame.
TEST(X11Editor, OpensInAParentOfAnotherVisual) {
  Client client;
  std::vector<std::pair<std::uint8_t, xcb_visualid_t>> others;  // one of each depth
  for (auto d = xcb_screen_allowed_depths_iterator(client.screen); d.rem; xcb_depth_next(&d)) {
    if (d.data->depth != 24 && d.data->depth != 32) continue;
    for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
      if (v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR &&
          v.data->visual_id != client.screen->root_visual) {
        others.emplace_back(d.data->depth, v.data->visual_id);
        break;
      }
    }
  }
  ASSERT_EQ(others.size(), 2u) << "the test server offers no second 24-bit or no 32-bit visual";
  for (const auto& [depth, visual] : others) {
    SCOPED_TRACE(testing::Message() << "depth " << int(depth) << " visual " << visual);
    const xcb_colormap_t colormap = xcb_generate_id(client.c);
    xcb_create_colormap(client.c, XCB_COLORMAP_ALLOC_NONE, colormap, client.screen->root, visual);
    const xcb_window_t parent = xcb_generate_id(client.c);
    const std::uint32_t values[] = {0, 0, 1, colormap};
    xcb_create_window(client.c, depth, parent, client.screen->root, 0, 0, 100, 60, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_OVERRIDE_REDIRECT |
                          XCB_CW_COLORMAP,
                      values);
    xcb_map_window(client.c, parent);
    client.sync();
    for (const bool shm : {true, false}) {
      OpenGradient open(client, 1.5f, shm, parent);
      expect_window_shows_the_frame(client, open.x11().id(), 60, 30);
    }
    xcb_destroy_window(client.c, parent);
    xcb_free_colormap(client.c, colormap);
  }
}

TEST(X11Editor, TimerDescriptorBecomesReadable) {
  auto timer = quillframe_host_native::x11::TimerFd::start(std::chrono::milliseconds(1));
  ASSERT_TRUE(timer.ok()) << timer.error();
  pollfd p{timer->fd(), POLLIN, 0};
  // Waits as long as it takes: a loaded machine may run the timer late, never not at all.
  ASSERT_EQ(::poll(&p, 1, -1), 1);
  EXPECT_GE(timer->take(), 1u);
}

}  // namespace
