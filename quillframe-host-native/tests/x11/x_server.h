#pragma once
// The window tests' X server and a test client of their own on it: the host's parent
// window, synthetic input through XTEST, a window that records what the layer reports.

#include <xcb/xcb.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "quillframe-host-native/x11/window.h"

namespace xtest_support {

using namespace quillframe_host_native::window;
using quillframe_host_native::x11::X11Window;

// The test client: a connection and a mapped top-level window at (0, 0) as the host's
// parent.
class Client {
 public:
  Client();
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

// Opens the layer's window in the client's parent with a recorder as the handler; the
// builder also gets the context.
std::unique_ptr<X11Window> open_recorded(Client& client, Recorder*& recorder,
                                         quillframe_host_native::x11::Options options = {},
                                         std::function<void(WindowContext&)> with_context = {});

// Dispatches the window until `done` holds or two seconds pass; false on the latter.
bool pump_until(X11Window& window, const std::function<bool()>& done);

}  // namespace xtest_support
