#pragma once
// A host's side of the editor through the CLAP gui calls: the module's instance with its
// gui extension, the host's X parent window of a test client on the virtual X server,
// and the host's timers and descriptors run as a host's event loop would.

#include <clap/ext/gui.h>
#include <clap/ext/timer-support.h>

#include <cstring>
#include <gtest/gtest.h>
#include <poll.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "clap-test-host/module.h"
#include "clap-test-host/plugin.h"
#include "quillframe-clap/posix_fd.h"
#include "x_server.h"

namespace gui_rig {

struct Size {
  std::uint32_t w = 0, h = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

class Instance {
 public:
  Instance(const clap_test_host::Module& module, clap_test_host::Host& host, const char* id)
      : host_(host), plugin(module, host, id) {}

  // Initialised with its gui created for "x11", embedded.
  bool create() {
    if (!plugin.init()) return false;
    gui = plugin.extension<clap_plugin_gui>(CLAP_EXT_GUI);
    return gui != nullptr && gui->create(plugin.clap(), CLAP_WINDOW_API_X11, false);
  }
  ~Instance() {
    if (gui) gui->destroy(plugin.clap());
  }

  Size size() const {
    Size s;
    EXPECT_TRUE(gui->get_size(plugin.clap(), &s.w, &s.h));
    return s;
  }
  bool set_parent(std::uint64_t window) const {
    clap_window_t w{};
    w.api = CLAP_WINDOW_API_X11;
    w.x11 = window;
    return gui->set_parent(plugin.clap(), &w);
  }

  // One pass of the host's event loop: every timer fires and every watched descriptor
  // reports readable.
  void run_timers() const {
    if (const auto* timer = plugin.extension<clap_plugin_timer_support>(CLAP_EXT_TIMER_SUPPORT)) {
      for (const auto id : std::vector<clap_id>(host_.timers)) timer->on_timer(plugin.clap(), id);
    }
    if (const auto* fd = plugin.extension<clap_plugin_posix_fd_support>(CLAP_EXT_POSIX_FD_SUPPORT)) {
      for (const int watched : std::vector<int>(host_.fds)) {
        fd->on_fd(plugin.clap(), watched, CLAP_POSIX_FD_READ);
      }
    }
  }
  // Runs the loop every 4 ms until `done` holds, however long that takes (a test that
  // never sees it ends at the test runner's timeout). True, so it reads as a check.
  bool run_until(const std::function<bool()>& done) const {
    while (true) {
      run_timers();
      if (done()) return true;
      ::poll(nullptr, 0, 4);
    }
  }
  // Runs the loop for at least `ms` milliseconds of wall time, then once more: for what
  // the editor times by the clock (a message shown for a while). A slow machine only
  // waits longer.
  void run_for(int ms) const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    run_until([&] { return std::chrono::steady_clock::now() >= until; });
    run_timers();
  }
  // The pixels of the editor's window in `client`'s parent once the editor has drawn all
  // it has to. The window belongs to the plug-in's own X connection, which a host cannot
  // sync, and the server orders requests only within a connection: a read may come
  // before the editor's last put. So the loop runs until two passes in a row leave the
  // pixels as they were; a slow machine takes more passes, never another image.
  xtest_support::Client::Image settled_image(xtest_support::Client& client) const {
    // A step is made on the editor's worker first: until then the window shows only the
    // background, one colour throughout.
    const auto one_colour = [](const xtest_support::Client::Image& im) {
      for (std::size_t i = 4; i < im.bgrx.size(); i += 4) {
        if (std::memcmp(&im.bgrx[i], &im.bgrx[0], 3) != 0) return false;
      }
      return true;
    };
    run_until([&] { return !one_colour(client.image(client.child())); });
    auto last = client.image(client.child());
    for (int unchanged = 0; unchanged < 2;) {
      run_timers();
      auto now = client.image(client.child());
      unchanged = now.width == last.width && now.height == last.height && now.bgrx == last.bgrx ? unchanged + 1 : 0;
      last = std::move(now);
    }
    return last;
  }

 private:
  clap_test_host::Host& host_;

 public:
  clap_test_host::Plugin plugin;
  const clap_plugin_gui* gui = nullptr;
};

}  // namespace gui_rig
