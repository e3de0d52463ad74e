// A library dropped on the editor through XDND, as a file manager drops it: the import
// goes on with the editor closed, driven by the plug-in's own timer, and a plug-in
// destroyed halfway leaves only whole presets.

#include <clap/ext/gui.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "gui_rig.h"

namespace {

namespace fs = std::filesystem;
using clap_test_host::Host;
using clap_test_host::Module;

constexpr const char* ID = "labs.tarsen.qel7t";
// Many seconds of writing at the import's pace of a few milliseconds a step, so the
// editor closes long before the import is through.
constexpr int COUNT = 10000;

std::string preset_text(int i) {
  return "# quillframe preset\nformat = 1\nproduct = qel-7t\nversion = 0.1.4\nname = P" + std::to_string(i) +
         "\np0 = 0.25\n";
}

class EditorImport : public ::testing::Test {
 protected:
  void SetUp() override {
    // The user store in a folder of the test's own.
    home_ = fs::temp_directory_path() / ("qel7t-import-home-" + std::to_string(::getpid()));
    fs::remove_all(home_);
    fs::create_directories(home_);
    if (const char* old = std::getenv("HOME")) old_home_ = old;
    ::setenv("HOME", home_.c_str(), 1);
    store_ = home_ / "Library" / "Audio" / "Presets" / "Tarsen Labs" / "qel-7t";

    library_ = home_ / "bulk.presetbank";
    std::ofstream out(library_, std::ios::binary);
    out << "# quillframe preset library\nlibrary = 1\nproduct = qel-7t\nversion = 0.1.4\n";
    for (int i = 0; i < COUNT; ++i) out << "\n[Bulk/P" << i << "]\n" << preset_text(i);
  }
  void TearDown() override {
    instance.reset();
    if (old_home_) ::setenv("HOME", old_home_->c_str(), 1);
    fs::remove_all(home_);
  }

  void open() {
    if (!instance) {
      ASSERT_TRUE(module->loaded()) << module->error();
      instance.emplace(*module, host, ID);
      ASSERT_TRUE(instance->create());
    }
    ASSERT_TRUE(instance->set_parent(client.parent));
    ASSERT_TRUE(instance->run_until([&] { return client.child() != 0; }));
  }
  void close() const { instance->gui->destroy(instance->plugin.clap()); }

  // Drops the library on the editor as an XDND source, running the host's loop until the
  // editor has taken it.
  void drop() {
    const xcb_window_t editor = client.child();
    ASSERT_NE(editor, 0u);
    xcb_set_selection_owner(client.c, client.parent, client.atom("XdndSelection"), XCB_CURRENT_TIME);
    send(editor, "XdndEnter", {client.parent, 5u << 24, client.atom("text/uri-list"), 0, 0});
    send(editor, "XdndPosition", {client.parent, 0, (100u << 16) | 100u, 0, client.atom("XdndActionCopy")});
    ASSERT_EQ(await("XdndStatus"), std::optional<bool>(true));
    send(editor, "XdndDrop", {client.parent, 0, 0, 0, 0});
    ASSERT_EQ(await("XdndFinished"), std::optional<bool>(true));
  }

  // The presets in the import's folder.
  std::set<std::string> stored() const {
    std::set<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(store_ / "Bulk", error), end; !error && it != end; it.increment(error)) {
      if (it->path().extension() == ".preset") names.insert(it->path().stem().string());
    }
    return names;
  }
  static std::string contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // The host's loop until the plug-in gives back its last timer; the presets stored then.
  // The store writes on a thread of its own, which the ticks only look at, so their number
  // says nothing of the import's progress: the loop runs to the end, and the test's time
  // limit guards a tick that never goes.
  std::size_t run_while_ticking() const {
    while (!host.timers.empty()) {
      instance->run_timers();
      std::this_thread::yield();
    }
    return stored().size();
  }

  xtest_support::Client client;
  std::optional<Module> module{std::in_place, QEL7T_MODULE_PATH};
  Host host;
  std::optional<gui_rig::Instance> instance;
  fs::path home_, store_, library_;
  std::optional<std::string> old_home_;

 private:
  void send(xcb_window_t to, const char* type, std::array<std::uint32_t, 5> data) {
    xcb_client_message_event_t m{};
    m.response_type = XCB_CLIENT_MESSAGE;
    m.format = 32;
    m.window = to;
    m.type = client.atom(type);
    std::memcpy(m.data.data32, data.data(), sizeof m.data.data32);
    xcb_send_event(client.c, 0, to, 0, reinterpret_cast<const char*>(&m));
    xcb_flush(client.c);
  }

  // Runs the host's loop, handing the editor the dropped file's URI when it asks, until a
  // reply of `type` comes: whether it took the drag or drop.
  std::optional<bool> await(const char* type) {
    const xcb_atom_t wanted = client.atom(type);
    const std::string uri = "file://" + library_.string() + "\r\n";
    std::optional<bool> taken;
    instance->run_until([&] {
      while (auto* event = xcb_poll_for_event(client.c)) {
        const std::uint8_t kind = event->response_type & 0x7f;
        if (kind == XCB_SELECTION_REQUEST) {
          client.give_uri_list(*reinterpret_cast<xcb_selection_request_event_t*>(event), uri);
        } else if (kind == XCB_CLIENT_MESSAGE) {
          const auto* m = reinterpret_cast<xcb_client_message_event_t*>(event);
          if (m->type == wanted) taken = (m->data.data32[1] & 1) != 0;
        }
        std::free(event);
      }
      return taken.has_value();
    });
    return taken;
  }
};

// Closed and opened again halfway, the editor leaves its import running on the plug-in's
// timer, which stays only as long as the import: every preset arrives, each once.
TEST_F(EditorImport, GoesOnToItsEndWithTheEditorClosed) {
  open();
  drop();
  close();
  ASSERT_LT(stored().size(), std::size_t{COUNT}) << "the import ended before the editor closed";
  EXPECT_EQ(host.timers.size(), 1u) << "the plug-in's timer stays for the import";

  instance->run_timers();
  open();
  EXPECT_EQ(host.timers.size(), 2u) << "the window's timer joins the plug-in's, no second one";
  close();
  EXPECT_EQ(host.timers.size(), 1u);

  ASSERT_EQ(run_while_ticking(), std::size_t{COUNT}) << "the timer went before the import's end";
  const auto names = stored();
  EXPECT_EQ(names.size(), std::size_t{COUNT});
  for (int i : {0, COUNT / 2, COUNT - 1}) {
    EXPECT_EQ(contents(store_ / "Bulk" / ("P" + std::to_string(i) + ".preset")), preset_text(i));
  }
  EXPECT_FALSE(names.contains("P0 2")) << "nothing was written twice";

  // Opened again, the editor's timers come and go as always.
  open();
  EXPECT_EQ(host.timers.size(), 2u);
  close();
  EXPECT_TRUE(host.timers.empty());
}

// Destroyed halfway, the plug-in stops between two presets without waiting for the disk,
// and no timer is left behind; once the module ends, which waits for a flush under way,
// each preset written is whole and no temporary is left.
TEST_F(EditorImport, ADestroyedPlugInLeavesWholePresetsOnly) {
  open();
  drop();
  close();
  instance->run_timers();
  instance.reset();
  EXPECT_TRUE(host.timers.empty());
  module.reset();
  const auto names = stored();
  ASSERT_LT(names.size(), std::size_t{COUNT});
  for (const std::string& name : names) {
    ASSERT_TRUE(name.starts_with("P")) << name;
    EXPECT_EQ(contents(store_ / "Bulk" / (name + ".preset")), preset_text(std::stoi(name.substr(1)))) << name;
  }
  std::error_code error;
  for (fs::directory_iterator it(store_ / "Bulk", error), end; !error && it != end; it.increment(error)) {
    EXPECT_EQ(it->path().extension(), ".preset") << "a temporary left behind: " << it->path();
  }
}

}  // namespace
