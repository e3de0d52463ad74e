#pragma once
// The window tests' X server and a test client of their own on it: the host's parent
// window, synthetic input through XTEST, a window that records what the layer reports.

#include <xcb/xcb.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "quillframe-host-native/x11/window.h"

namespace xtest_support {

using namespace quillframe_host_native::window;
using quillframe_host_native::x11::X11Window;

// The test client: a connection and a mapped top-level window at (0, 0) as the host's
// parent, which has the keyboard focus.
class Client {
 public:
  explicit Client(std::uint16_t width = 600, std::uint16_t height = 400);
  ~Client();
  xcb_connection_t* c = nullptr;
  xcb_screen_t* screen = nullptr;
  xcb_window_t parent = 0;

  xcb_atom_t atom(const std::string& name);
  // The window's property as bytes; empty when missing.
  std::vector<std::uint8_t> property(xcb_window_t window, xcb_atom_t property);
  // Pixel (x, y) of a window as B, G, R bytes.
  std::array<std::uint8_t, 3> pixel(xcb_window_t window, int x, int y);
  void sync();
  // Answers a drop target's request for the dragged selection with a URI list.
  void give_uri_list(const xcb_selection_request_event_t& request, const std::string& uri_list);
  // Moves the parent to (x, y) of the screen.
  void move(int x, int y);

  // Keeps the parent's children in pixmaps of their own, so that `image` reads them whole
  // also where they reach past the parent or the screen. Before the children are made.
  void redirect_children();
  struct Image {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> bgrx;  // 4 bytes a pixel, rows packed
  };
  // A redirected child's pixels; empty when it has none.
  Image image(xcb_window_t window);
  // The parent's only child, 0 when it has none or several.
  xcb_window_t child();

  // The key that gives `keysym` without modifiers in the server's keymap; 0 when none.
  std::uint8_t keycode(std::uint32_t keysym);
  // Presses or releases that key through XTEST; false when no key gives it.
  bool key(std::uint32_t keysym, bool press);
  // The key presses of `keysym`'s key that reached the parent so far, which selects them;
  // takes every event the client has.
  int parent_heard(std::uint32_t keysym);
  // Types ASCII text key by key, with Shift for capitals.
  bool type(std::string_view text);
  // Moves the pointer to a position of the screen, through XTEST.
  void move_to(int x, int y);
  void button(int button, bool press);
};

// Records the layer's events; accepts drags as copies.
class Recorder final : public WindowHandler {
 public:
  Result<void> draw() override {
    ++draws;
    return {};
  }
  void damage() override { ++damages; }
  Result<void> resized(WindowInfo) override { return {}; }
  EventStatus on_event(const WindowEvent& event) override {
    events.push_back(event);
    if (std::holds_alternative<event::DragEntered>(event) ||
        std::holds_alternative<event::DragMoved>(event)) {
      return EventStatus::AcceptDropCopy;
    }
    return EventStatus::Captured;
  }
  void on_timer() override { ++timers; }

  std::vector<WindowEvent> events;
  int draws = 0, damages = 0, timers = 0;
};

// Opens the layer's window in the client's parent (or in `parent`) with a recorder as the
// handler; the builder also gets the context.
std::unique_ptr<X11Window> open_recorded(Client& client, Recorder*& recorder,
                                         quillframe_host_native::x11::Options options = {},
                                         std::function<void(WindowContext&)> with_context = {},
                                         xcb_window_t parent = XCB_NONE);

// Dispatches the window until `done` holds, however long the events take to come (a
// test that never sees them ends at the test runner's timeout); false only once the
// connection is lost.
bool pump_until(X11Window& window, const std::function<bool()>& done);

}  // namespace xtest_support
