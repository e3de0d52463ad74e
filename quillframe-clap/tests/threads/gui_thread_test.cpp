// Gui calls a host makes from a thread that is not its main one, while the main thread
// goes on using the editor. Nothing here depends on timing. Also run under
// ThreadSanitizer.

#include <clap/ext/gui.h>
#include <clap/ext/thread-check.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "quillframe-clap/clap.h"
#include "quillframe-clap/log.h"
#include "test_product.h"

namespace {

using test_product::Product;

// Offers "clap.thread-check" (its main thread is the one that made it) and "clap.log",
// which any thread may write.
struct ThreadCheckingHost {
  ThreadCheckingHost();
  static ThreadCheckingHost& of(const clap_host* h) {
    return *static_cast<ThreadCheckingHost*>(h->host_data);
  }
  std::vector<std::string> lines() {
    std::lock_guard lock(mutex);
    return log;
  }

  const std::thread::id main = std::this_thread::get_id();
  std::mutex mutex;
  std::vector<std::string> log;
  clap_host host{};
};

constexpr clap_host_thread_check THREADS{
    [](const clap_host* h) { return std::this_thread::get_id() == ThreadCheckingHost::of(h).main; },
    [](const clap_host* h) { return std::this_thread::get_id() != ThreadCheckingHost::of(h).main; }};
constexpr clap_host_log LOG{[](const clap_host* h, clap_log_severity, const char* m) {
  auto& self = ThreadCheckingHost::of(h);
  std::lock_guard lock(self.mutex);
  self.log.emplace_back(m);
}};

ThreadCheckingHost::ThreadCheckingHost() {
  host.host_data = this;
  host.get_extension = [](const clap_host*, const char* id) -> const void* {
    if (std::strcmp(id, CLAP_EXT_THREAD_CHECK) == 0) return &THREADS;
    if (std::strcmp(id, CLAP_EXT_LOG) == 0) return &LOG;
    return nullptr;
  };
}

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

}  // namespace
