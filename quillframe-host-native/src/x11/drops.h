#pragma once
// Files dragged onto the editor over XDND 5. The editor's window takes drops itself, and
// while it is shown it also stands as the proxy of the host's top-level window when that
// window takes none: GTK's sources look at the top level only, never at its children. A
// top level that takes drops or names a proxy of its own is left as it is. Replies name
// the window the source addressed, as a proxy's must. Main thread.

#include <xcb/xcb.h>

#include "connection.h"
#include "quillframe-host-native/window/layer.h"

namespace quillframe_host_native::x11 {

class Drops {
 public:
  // Marks the editor's window as a drop target and as its own proxy.
  explicit Drops(Connection& connection);
  Drops(const Drops&) = delete;
  Drops& operator=(const Drops&) = delete;

  // An XDND client message; other messages are ignored.
  void on_message(const xcb_client_message_event_t& message, window::WindowHandler& handler);
  // The dropped list, or its refusal.
  void on_selection(const xcb_selection_notify_event_t& notify, window::WindowHandler& handler);

  // While the editor is shown.
  void claim_proxy();
  // Takes the top level's proxy back, unless someone else has replaced it meanwhile.
  void release_proxy();

 private:
  xcb_window_t top_level();
  void end_drag();

  Connection& cn_;
  xcb_window_t source_ = 0;
  // The window the source sends to: the editor's own, or the top level it stands for.
  xcb_window_t target_ = 0;
  bool offers_files_ = false;
  bool over_editor_ = false;
  double x_ = 0.0, y_ = 0.0;
  // The top level whose proxy the editor is.
  xcb_window_t proxied_ = 0;
};

}  // namespace quillframe_host_native::x11
