// The editor's calls to the host through its extensions, asked for once: an open editor
// that the host resizes behind its back, that follows a restored zoom and closes asks the
// host for nothing more than init did.

#include <clap/ext/gui.h>
#include <clap/ext/thread-check.h>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>

#include "gui_rig.h"

namespace {

using clap_test_host::Host;
using clap_test_host::Module;
using gui_rig::Size;

TEST(GuiHostAsks, AnOpenEditorAsksTheHostForNoExtensionAgain) {
  xtest_support::Client client;
  Module module{QEL7T_MODULE_PATH};
  ASSERT_TRUE(module.loaded()) << module.error();
  Host host;
  host.offer_fds = true;
  host.offer_thread_check = true;
  {
    gui_rig::Instance instance(module, host, "labs.tarsen.qel7t");
    ASSERT_TRUE(instance.create());
    const auto at_init = host.asks;
    const clap_plugin* p = instance.plugin.clap();
    const auto zoomed_out = [&] {
      EXPECT_TRUE(instance.gui->set_size(p, 795, 440));
      return instance.plugin.save();
    }();
    ASSERT_TRUE(zoomed_out);
    ASSERT_TRUE(instance.gui->set_size(p, 1060, 586));

    ASSERT_TRUE(instance.set_parent(client.parent));
    ASSERT_TRUE(instance.gui->show(p));
    // The host sizes the window between two steps: the editor asks for the nearer one.
    const std::uint32_t between[] = {1400, 760};
    xcb_configure_window(client.c, client.child(), XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                         between);
    client.sync();
    instance.run_until([&] { return !host.resize_requests.empty(); });
    // A restored zoom is asked for too.
    ASSERT_TRUE(instance.plugin.load(*zoomed_out));
    EXPECT_EQ(host.resize_requests.size(), 2u);
    EXPECT_TRUE(instance.gui->set_scale(p, 2.0));
    instance.run_timers();
    EXPECT_TRUE(instance.gui->hide(p));
    EXPECT_EQ(host.asks, at_init);
  }
  EXPECT_FALSE(host.asks.empty());
  for (const auto& [id, count] : host.asks) EXPECT_EQ(count, 1) << id;
}

}  // namespace
