#pragma once
// A host's side of the editor through the CLAP gui calls: the module's instance with its
// gui extension, the host's X parent window of a test client on the virtual X server,
// and the host's timers and descriptors run as a host's event loop would.

#include <clap/ext/gui.h>
#include <clap/ext/timer-support.h>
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
  // Runs the loop every 4 ms until `done` holds or two seconds pass; false on the latter.
  bool run_until(const std::function<bool()>& done) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (true) {
      run_timers();
      if (done()) return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
      ::poll(nullptr, 0, 4);
    }
  }
  // Runs the loop for `ms` milliseconds.
  void run_for(int ms) const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    (void)run_until([&] { return std::chrono::steady_clock::now() >= until; });
  }

 private:
  clap_test_host::Host& host_;

 public:
  clap_test_host::Plugin plugin;
  const clap_plugin_gui* gui = nullptr;
};

}  // namespace gui_rig
