// Gui and parameter calls a host makes from a thread that is not its main one, while the
// main thread goes on using the editor. Nothing here depends on timing. Also run under
// ThreadSanitizer.

#include <clap/ext/gui.h>
#include <clap/ext/params.h>
#include <clap/ext/timer-support.h>
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "quillframe-clap/clap.h"
#include "test_product.h"
#include "thread_checking_host.h"

namespace {

using test_product::Product;
using thread_checking_host::ThreadCheckingHost;

TEST(GuiThreads, CallsFromAnotherThreadAreRefusedAndTheFirstLogged) {
  Product::table = {quillframe_model::param::ParamSpec::toggle("A", 0).with_id(0)};
  ThreadCheckingHost host;
  const clap_plugin* plugin = quillframe_clap::Clap<Product>::create(&host.host, nullptr);
  ASSERT_TRUE(plugin->init(plugin));
  const auto* gui = static_cast<const clap_plugin_gui*>(plugin->get_extension(plugin, CLAP_EXT_GUI));
  ASSERT_TRUE(gui->create(plugin, CLAP_WINDOW_API_X11, false));

  std::atomic<bool> done{false};
  std::vector<bool> answers;
  std::thread other([&] {
    std::uint32_t w = 0, h = 0;
    answers = {gui->create(plugin, CLAP_WINDOW_API_X11, false), gui->set_scale(plugin, 2.0),
               gui->set_size(plugin, 300, 150),   gui->get_size(plugin, &w, &h),
               gui->show(plugin),                 gui->hide(plugin)};
    gui->destroy(plugin);
    done = true;
  });
  // The main thread goes on sizing the editor meanwhile (at least once, however soon the
  // other thread is done).
  std::uint32_t w = 0, h = 0;
  do {
    EXPECT_TRUE(gui->set_scale(plugin, 1.0));
    EXPECT_TRUE(gui->set_size(plugin, 125, 62));
    EXPECT_TRUE(gui->get_size(plugin, &w, &h));
  } while (!done);
  other.join();

  EXPECT_EQ(answers, std::vector<bool>(6, false));
  // The first refusal is logged; the rest are refused without a word.
  EXPECT_EQ(host.lines(), std::vector<std::string>{
                              "gui create called off the main thread; such calls are refused"});
  // None of it took effect: the main thread's scale and zoom hold.
  ASSERT_TRUE(gui->get_size(plugin, &w, &h));
  EXPECT_EQ(w, 125u);
  EXPECT_EQ(h, 63u);  // 62.5 rounded
  gui->destroy(plugin);
  plugin->destroy(plugin);
}

// The main-thread parameter calls from a second thread, while the main thread ticks the
// editor state and reads values: refused with nothing written and nothing run (an invalid
// id would log its own failure), the first logged. A gui call off the thread after them
// is logged in its own right.
TEST(ParamsThreads, MainThreadCallsFromAnotherThreadAreRefusedAndTheFirstLogged) {
  Product::table = {quillframe_model::param::ParamSpec::toggle("A", 0).with_id(0)};
  ThreadCheckingHost host;
  const clap_plugin* plugin = quillframe_clap::Clap<Product>::create(&host.host, nullptr);
  ASSERT_TRUE(plugin->init(plugin));
  const auto* params = static_cast<const clap_plugin_params*>(plugin->get_extension(plugin, CLAP_EXT_PARAMS));
  const auto* gui = static_cast<const clap_plugin_gui*>(plugin->get_extension(plugin, CLAP_EXT_GUI));
  const auto* timer =
      static_cast<const clap_plugin_timer_support*>(plugin->get_extension(plugin, CLAP_EXT_TIMER_SUPPORT));
  constexpr clap_id INVALID = CLAP_INVALID_ID;

  clap_param_info untouched_info;
  std::memset(&untouched_info, 0xAB, sizeof untouched_info);
  clap_param_info info = untouched_info;
  double value = -7.0, parsed = -7.0;
  std::array<char, 16> text{"untouched"};
  std::uint32_t count = 99;
  std::vector<bool> answers;
  std::atomic<bool> done{false};
  std::thread other([&] {
    count = params->count(plugin);
    answers = {params->get_info(plugin, 0, &info),
               params->get_value(plugin, 0, &value),
               params->get_value(plugin, INVALID, &value),
               params->value_to_text(plugin, 0, 1.0, text.data(), text.size()),
               params->text_to_value(plugin, 0, "1", &parsed),
               params->text_to_value(plugin, INVALID, "1", &parsed)};
    std::uint32_t w = 0, h = 0;
    answers.push_back(gui->get_size(plugin, &w, &h));
    done = true;
  });
  // The main thread ticks the editor and reads a value meanwhile (at least once, however
  // soon the other thread is done).
  double seen = 0.0;
  do {
    timer->on_timer(plugin, 0);
    EXPECT_TRUE(params->get_value(plugin, 0, &seen));
  } while (!done);
  other.join();

  EXPECT_EQ(count, 0u);
  EXPECT_EQ(answers, std::vector<bool>(7, false));
  EXPECT_EQ(std::memcmp(&info, &untouched_info, sizeof info), 0);
  EXPECT_EQ(value, -7.0);
  EXPECT_EQ(parsed, -7.0);
  EXPECT_STREQ(text.data(), "untouched");
  EXPECT_EQ(host.lines(),
            (std::vector<std::string>{"params count called off the main thread; such calls are refused",
                                      "gui get_size called off the main thread; such calls are refused"}));

  // On the main thread the same calls answer.
  EXPECT_EQ(params->count(plugin), 1u);
  EXPECT_TRUE(params->get_info(plugin, 0, &info));
  EXPECT_EQ(info.id, 0u);
  EXPECT_TRUE(params->value_to_text(plugin, 0, 1.0, text.data(), text.size()));
  EXPECT_STRNE(text.data(), "untouched");
  EXPECT_FALSE(params->get_value(plugin, INVALID, &value));
  EXPECT_EQ(host.lines().back(), "Invalid param_id");
  plugin->destroy(plugin);
}

}  // namespace
