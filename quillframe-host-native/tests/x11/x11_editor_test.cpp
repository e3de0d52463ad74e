#include <gtest/gtest.h>
#include <poll.h>
#include <xcb/xtest.h>

#include <cmath>

#include "quillframe-host-native/x11/timer_fd.h"
#include "x_server.h"

namespace {

using namespace xtest_support;
namespace in = quillframe_core::input;
using quillframe_core::draw::PixmapView;
using quillframe_core::draw::Rgba8;

// Paints a gradient over its whole frame of 40 x 20 points at the window's scale, and
// records the events it is handed.
class Gradient final : public FrameView {
 public:
  bool state_in_use() const override { return false; }
  void handle(const in::RawKind& event, double) override { events.push_back(event); }
  void tick(double) override { ++ticks; }
  void render(PixmapView pixmap) override {
    for (std::uint32_t y = 0; y < pixmap.height(); ++y) {
      for (std::uint32_t x = 0; x < pixmap.width(); ++x) {
        pixmap.set_pixel(x, y, colour(x, y));
      }
    }
    damaged = false;
  }
  std::uint8_t cursor() override { return 1; }
  bool takes_text() override { return false; }
  bool panel_open() override { return false; }
  bool has_damage() override { return damaged; }
  void cancel() override {}
  void set_scale(float s) override {
    scale = s;
    damaged = true;
  }
  std::uint32_t frame_width() override { return static_cast<std::uint32_t>(std::round(40 * scale)); }
  std::uint32_t frame_height() override { return static_cast<std::uint32_t>(std::round(20 * scale)); }
  void set_badge(std::string_view) override {}
  void undo() override {}
  void redo() override {}

  static Rgba8 colour(std::uint32_t x, std::uint32_t y) {
    return {static_cast<std::uint8_t>(x * 3), static_cast<std::uint8_t>(y * 5), 200, 255};
  }

  float scale = 1.0f;
  bool damaged = true;
  int ticks = 0;
  std::vector<in::RawKind> events;
};

// Every pixel of the window against the gradient of its size.
void expect_window_shows_the_frame(Client& client, std::uint32_t window, std::uint32_t w,
                                   std::uint32_t h) {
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
      const Rgba8 want = Gradient::colour(x, y);
      if (p[0] != want.b || p[1] != want.g || p[2] != want.r) ++wrong;
    }
  }
  std::free(image);
  EXPECT_EQ(wrong, 0);
}

TEST(X11Editor, WindowPixelsEqualTheFrameAtEveryZoom) {
  for (const bool shm : {true, false}) {
    Client client;
    Gradient* view = nullptr;
    auto make_view = [&](WindowContext&) -> Result<std::unique_ptr<FrameView>> {
      auto made = std::make_unique<Gradient>();
      view = made.get();
      return std::unique_ptr<FrameView>(std::move(made));
    };
    auto opened = quillframe_host_native::x11::open_embedded(
        client.parent, {"qel-7t", 40.0f, 20.0f, 1.5f, false, true}, make_view, {1.0, shm, ""});
    ASSERT_TRUE(opened.ok()) << opened.error();
    auto& x11 = static_cast<X11Window&>(*opened->handle());
    EXPECT_EQ(x11.timer_period(), std::chrono::nanoseconds(16'000'000));
    x11.dispatch();
    x11.sync();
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

// The window is read right after the call that resized it, before any dispatch: the new
// size's frame is already there, with no cleared (black) pixel.
TEST(X11Editor, ResizeShowsTheNewFrameAtOnce) {
  for (const bool shm : {true, false}) {
    Client client;
    auto make_view = [&](WindowContext&) -> Result<std::unique_ptr<FrameView>> {
      return std::unique_ptr<FrameView>(std::make_unique<Gradient>());
    };
    auto opened = quillframe_host_native::x11::open_embedded(
        client.parent, {"qel-7t", 40.0f, 20.0f, 1.0f, false, true}, make_view, {1.0, shm, ""});
    ASSERT_TRUE(opened.ok()) << opened.error();
    auto& x11 = static_cast<X11Window&>(*opened->handle());
    x11.dispatch();
    x11.sync();
    for (const float zoom : {1.25f, 2.0f, 0.75f}) {
      opened->set_zoom(zoom);
      client.sync();
      SCOPED_TRACE(testing::Message() << "shm " << shm << " zoom " << zoom);
      expect_window_shows_the_frame(client, x11.id(), static_cast<std::uint32_t>(40 * zoom),
                                    static_cast<std::uint32_t>(20 * zoom));
    }
  }
}

TEST(X11Editor, TimerDescriptorBecomesReadable) {
  auto timer = quillframe_host_native::x11::TimerFd::start(std::chrono::milliseconds(1));
  ASSERT_TRUE(timer.ok()) << timer.error();
  pollfd p{timer->fd(), POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 5000), 1);
  EXPECT_GE(timer->take(), 1u);
}

}  // namespace
