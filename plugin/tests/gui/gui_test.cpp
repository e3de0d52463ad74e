// The editor through the CLAP gui calls, as a host embeds it in an X11 window on a
// virtual X server.

#include <clap/ext/gui.h>
#include <clap/ext/timer-support.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <utility>
#include <vector>

#include "gui_rig.h"

namespace {

using clap_test_host::Host;
using clap_test_host::Module;
using clap_test_host::Plugin;

constexpr const char* ID = "labs.tarsen.qel7t";

using gui_rig::Size;

class Gui : public ::testing::Test {
 protected:
  Gui() {
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(client.c, client.parent, XCB_CW_EVENT_MASK, &mask);
    client.sync();
  }

  void start() {
    ASSERT_TRUE(module.loaded()) << module.error();
    instance.emplace(module, host, ID);
    ASSERT_TRUE(instance->create());
    plugin = &instance->plugin;
    gui = instance->gui;
  }

  Size size() const { return instance->size(); }
  bool set_parent(std::uint64_t window) const { return instance->set_parent(window); }
  // The size of the editor's window inside the parent once it is `want` (0 by 0: no
  // window), however long the server takes to get there (a size never reached ends at
  // the test runner's timeout). The window belongs to the plug-in's own X connection,
  // and the server keeps no order between the requests of two connections: a resize or
  // a close shows here only once the server has reached it, which the parent's
  // structure events tell.
  Size child_size(Size want) {
    while (true) {
      Size seen;
      if (const xcb_window_t child = client.child()) {
        auto* g = xcb_get_geometry_reply(client.c, xcb_get_geometry(client.c, child), nullptr);
        if (g) seen = {g->width, g->height};
        std::free(g);
      }
      if (seen == want) return seen;
      // An event the round trips above read is the server's news already; wait only
      // when none came.
      bool queued = false;
      while (auto* e = xcb_poll_for_queued_event(client.c)) {
        std::free(e);
        queued = true;
      }
      if (queued) continue;
      pollfd p{xcb_get_file_descriptor(client.c), POLLIN, 0};
      ::poll(&p, 1, -1);
      while (auto* e = xcb_poll_for_event(client.c)) std::free(e);
    }
  }
  // Runs the host's event loop (every watched descriptor and timer, at least every 16 ms)
  // until `done` holds, however long that takes: a failure ends at the test's timeout.
  void run_until(const std::function<bool()>& done) {
    while (!done()) {
      std::vector<pollfd> watched{{xcb_get_file_descriptor(client.c), POLLIN, 0}};
      for (const int fd : host.fds) watched.push_back({fd, POLLIN, 0});
      ::poll(watched.data(), watched.size(), 16);
      while (auto* e = xcb_poll_for_event(client.c)) std::free(e);
      instance->run_timers();
    }
  }
  // The sizes the editor's window takes, as the server reports them, until it has `want`
  // (a size never reached ends at the test runner's timeout).
  std::vector<Size> child_sizes_until(Size want) {
    const xcb_window_t child = client.child();
    std::vector<Size> seen;
    while (seen.empty() || !(seen.back() == want)) {
      xcb_generic_event_t* e = xcb_wait_for_event(client.c);
      if (!e) break;
      if ((e->response_type & 0x7f) == XCB_CONFIGURE_NOTIFY) {
        const auto* configure = reinterpret_cast<const xcb_configure_notify_event_t*>(e);
        if (configure->window == child) seen.push_back({configure->width, configure->height});
      }
      std::free(e);
    }
    return seen;
  }
  Size child_geometry() {
    Size seen;
    if (const xcb_window_t child = client.child()) {
      auto* g = xcb_get_geometry_reply(client.c, xcb_get_geometry(client.c, child), nullptr);
      if (g) seen = {g->width, g->height};
      std::free(g);
    }
    return seen;
  }
  // The host resizes the editor's window itself, without set_size.
  void resize_child(Size size) {
    const std::uint32_t wh[] = {size.w, size.h};
    xcb_configure_window(client.c, client.child(), XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, wh);
    client.sync();
  }
  bool logged(const std::string& text) const {
    return std::any_of(host.log.begin(), host.log.end(),
                       [&](const std::string& line) { return line.find(text) != std::string::npos; });
  }

  xtest_support::Client client;
  Module module{QEL7T_MODULE_PATH};
  Host host;
  std::optional<gui_rig::Instance> instance;
  Plugin* plugin = nullptr;
  const clap_plugin_gui* gui = nullptr;
};

TEST_F(Gui, SizesArePhysicalPixelsOfAZoomStep) {
  start();
  EXPECT_EQ(size(), (Size{1060, 586}));
  ASSERT_TRUE(gui->set_size(plugin->clap(), 1325, 733));
  EXPECT_EQ(size(), (Size{1325, 733}));
  ASSERT_TRUE(gui->set_size(plugin->clap(), 1590, 879));
  EXPECT_EQ(size(), (Size{1590, 879}));
  Size adjusted{0, 0};
  ASSERT_TRUE(gui->adjust_size(plugin->clap(), &adjusted.w, &adjusted.h));
  EXPECT_EQ(adjusted, (Size{795, 440}));
  EXPECT_EQ(size(), (Size{1590, 879}));  // adjusting changes no zoom

  ASSERT_TRUE(gui->set_size(plugin->clap(), 1060, 586));
  ASSERT_TRUE(gui->set_scale(plugin->clap(), 2.0));
  EXPECT_EQ(size(), (Size{2120, 1172}));
  for (const double bad : {0.25, 5.0, std::numeric_limits<double>::quiet_NaN()}) {
    EXPECT_FALSE(gui->set_scale(plugin->clap(), bad)) << bad;
  }
  clap_gui_resize_hints_t hints{};
  ASSERT_TRUE(gui->get_resize_hints(plugin->clap(), &hints));
  EXPECT_TRUE(hints.preserve_aspect_ratio);
  EXPECT_EQ(hints.aspect_ratio_width, 1060u);
  EXPECT_EQ(hints.aspect_ratio_height, 586u);
}

TEST_F(Gui, ABadWindowIdFailsCleanly) {
  start();
  EXPECT_FALSE(set_parent(0x3fffff0));
  EXPECT_TRUE(logged("host window has no usable handle"));
  EXPECT_TRUE(host.timers.empty());
  EXPECT_TRUE(set_parent(client.parent));  // a good one still opens afterwards
}

TEST_F(Gui, TimersAndDescriptorsOfEachHost) {
  struct Case {
    bool timers, fds;
    std::size_t host_timers, watched;
  };
  const Case cases[] = {
      {true, false, 2, 0},  // both timers from the host; the X events drained on ticks
      {true, true, 2, 1},   // and the X connection watched
      {false, true, 0, 3},  // two timer descriptors and the X connection
  };
  for (const auto& c : cases) {
    host.offer_timer = c.timers;
    host.offer_fds = c.fds;
    start();
    ASSERT_TRUE(set_parent(client.parent));
    EXPECT_EQ(host.timers.size(), c.host_timers);
    EXPECT_EQ(host.fds.size(), c.watched);
    EXPECT_EQ(child_size({1060, 586}), (Size{1060, 586}));

    // Every tick the host can deliver is taken.
    instance->run_timers();

    ASSERT_TRUE(gui->set_size(plugin->clap(), 1590, 879));
    EXPECT_EQ(child_size({1590, 879}), (Size{1590, 879}));

    instance.reset();
    EXPECT_TRUE(host.timers.empty());
    EXPECT_TRUE(host.fds.empty());
    EXPECT_EQ(child_size({0, 0}), (Size{0, 0}));
  }
}

TEST_F(Gui, WithoutTimerOrDescriptorSupportTheEditorCannotOpen) {
  host.offer_timer = false;
  host.offer_fds = false;
  start();
  EXPECT_FALSE(set_parent(client.parent));
  EXPECT_TRUE(logged("the host offers no timer for the editor"));
}

TEST_F(Gui, ASecondParentReplacesTheWindowWithoutASecondTimerPair) {
  start();
  ASSERT_TRUE(set_parent(client.parent));
  ASSERT_TRUE(set_parent(client.parent));
  EXPECT_EQ(host.timers.size(), 2u);
  EXPECT_EQ(child_size({1060, 586}), (Size{1060, 586}));
}

// A state with another zoom, loaded while the editor shows, asks the host for that
// zoom's size. The zoom, get_size and the window follow only when the host accepts; a
// host that refuses, or offers no "clap.gui", keeps the editor as it was.
TEST_F(Gui, AZoomFromARestoredStateFollowsOnlyWhenTheHostAccepts) {
  using Request = std::pair<std::uint32_t, std::uint32_t>;
  struct Case {
    const char* host;
    bool offer_gui, accept;
    std::vector<Request> requests;
    Size after;
  };
  const Case cases[] = {
      {"accepts", true, true, {{1590, 879}}, {1590, 879}},
      {"refuses", true, false, {{1590, 879}}, {1060, 586}},
      {"offers no clap.gui", false, true, {}, {1060, 586}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    host.offer_gui = c.offer_gui;
    host.accept_resize = c.accept;
    host.resize_requests.clear();
    start();
    ASSERT_TRUE(gui->set_size(plugin->clap(), 1590, 879));
    const auto zoomed = plugin->save();
    ASSERT_TRUE(zoomed);
    ASSERT_TRUE(gui->set_size(plugin->clap(), 1060, 586));
    ASSERT_TRUE(set_parent(client.parent));
    EXPECT_EQ(child_size({1060, 586}), (Size{1060, 586}));

    ASSERT_TRUE(plugin->load(*zoomed));
    EXPECT_EQ(host.resize_requests, c.requests);
    EXPECT_EQ(size(), c.after);
    // The window: every size it took on the way to a later step's, which the editor's
    // connection asks for after anything the load asked for.
    ASSERT_TRUE(gui->set_size(plugin->clap(), 1325, 733));
    const auto sizes = child_sizes_until({1325, 733});
    EXPECT_EQ(std::count(sizes.begin(), sizes.end(), Size{1590, 879}), c.accept && c.offer_gui ? 1 : 0);
    instance.reset();
  }
}

// A host that resizes the editor's window itself (its own window resized by the user)
// gets the zoom step that fits the new size: get_size reports it at once. When the step's
// size differs from the window's, the host is asked for it once; the window takes it
// when the host accepts, keeps the host's size when it refuses, and a host that gives
// the same size again is not asked again.
TEST_F(Gui, AWindowTheHostResizesTakesTheStepThatFitsIt) {
  for (const bool accept : {true, false}) {
    SCOPED_TRACE(testing::Message() << "the host accepts: " << accept);
    host.offer_fds = true;  // the editor's X connection is watched
    host.accept_resize = accept;
    host.resize_requests.clear();
    start();
    ASSERT_TRUE(set_parent(client.parent));
    run_until([&] { return child_geometry() == Size{1060, 586}; });

    // A step's own size: nothing to ask.
    resize_child({1325, 733});
    run_until([&] { return size() == Size{1325, 733}; });
    EXPECT_TRUE(host.resize_requests.empty());

    // Between two steps: the nearer one, and its size asked for.
    resize_child({1400, 760});
    run_until([&] { return !host.resize_requests.empty(); });
    EXPECT_EQ(size(), (Size{1325, 733}));
    ASSERT_EQ(host.resize_requests.size(), 1u);
    EXPECT_EQ(host.resize_requests[0], (std::pair<std::uint32_t, std::uint32_t>{1325, 733}));
    const Size kept = accept ? Size{1325, 733} : Size{1400, 760};
    run_until([&] { return child_geometry() == kept; });

    // The same size again, then a step's: one request in all, the zoom of the last.
    resize_child({1400, 760});
    resize_child({795, 440});
    run_until([&] { return size() == Size{795, 440}; });
    EXPECT_EQ(host.resize_requests.size(), 1u);
    EXPECT_EQ(child_geometry(), (Size{795, 440}));

    // The project keeps that zoom.
    const auto saved = plugin->save();
    ASSERT_TRUE(saved);
    start();
    ASSERT_TRUE(plugin->load(*saved));
    EXPECT_EQ(size(), (Size{795, 440}));
    instance.reset();
  }
}

// set_scale while the editor shows: the window follows, so that it, get_size and the
// frame agree (the frame's own size against the window's is the window layer's test).
TEST_F(Gui, SetScaleWhileShownResizesTheWindow) {
  start();
  ASSERT_TRUE(set_parent(client.parent));
  struct Step {
    double scale;
    std::optional<Size> set_size;
    Size expected;
  };
  const Step steps[] = {
      {2.0, std::nullopt, {2120, 1172}},
      {1.5, std::nullopt, {1590, 879}},
      {1.5, Size{2385, 1319}, {2385, 1319}},  // zoom 1.5 at scale 1.5
      {0.8, std::nullopt, {1272, 703}},       // 1060 x 1.5 x 0.8, 586 x 1.5 x 0.8 rounded
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(testing::Message() << "scale " << step.scale);
    ASSERT_TRUE(gui->set_scale(plugin->clap(), step.scale));
    if (step.set_size) {
      ASSERT_TRUE(gui->set_size(plugin->clap(), step.set_size->w, step.set_size->h));
    }
    EXPECT_EQ(size(), step.expected);
    run_until([&] { return child_geometry() == step.expected; });
  }
}

}  // namespace
