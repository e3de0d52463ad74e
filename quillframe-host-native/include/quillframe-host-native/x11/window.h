#pragma once
// The windowing layer over X11 through xcb: the editor as a child of the host's window,
// on a connection of its own (one per editor). The owner drives it from the host's main
// thread: `dispatch` whenever the connection's descriptor is readable and on every
// timer tick, `fire_timer` on the window's 16 ms timer. No thread of its own, and no X
// error or lost connection ever stops the host: errors are dropped, and after a lost
// connection every operation does nothing.
//
// The context's clipboard reads the CLIPBOARD selection's text (UTF8_STRING, else
// STRING): none without an owner, with an owner that does not answer within
// `Options::clipboard_wait`, for
// an incremental transfer or text over 1 MiB. Events that arrive meanwhile are kept for
// `dispatch`.
//
// Focus is lost only when it leaves the host's top level (focus moving between the
// editor and the host's windows around it is not), and never while a button pressed on
// the editor is held: a drag keeps its pointer grab, and the loss is reported at the
// release.
//
// Key events are selected only while the view wants keys (`WindowContext::want_keys`):
// otherwise X hands a key pressed over the editor on to the host's window. The undo and
// redo chords reach the editor through passive key grabs either way, and Escape alone
// through one while the view wants it (`WindowContext::want_escape`).
//
// A size the host gives the window itself (a configure event that is not ours, and not
// made stale by a size we gave it since) reaches the handler through `resized`, in
// logical units of the current scale; the window keeps that size, cropping the frame on
// screen until the step that fits is made. A new size of the host's own window (the
// parent's structure events are selected) reaches it through `host_resized`. A larger
// size the owner asks for is given at once, so what it uncovers shows the window's
// background until the frame arrives; a smaller one goes with the first frame that fits
// it, the old frame staying whole until then.
//
// The window has the visual the presenter's pixels need and a colormap of its own
// visual, so it opens in a parent of any visual or depth.
//
// Pixels go through MIT-SHM when the server offers it, else through put-image in row
// bands. The pixmap's B, G, R, A bytes are what a 24-bit TrueColor visual takes; a
// server without one is refused when the window opens.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "quillframe-host-native/window/editor_window.h"
#include "quillframe-host-native/window/layer.h"

namespace quillframe_host_native::x11 {

using quillframe_core::Result;
using namespace quillframe_host_native::window;

struct Options {
  // Device pixels per logical unit: the host's scale.
  double scale = 1.0;
  // MIT-SHM when the server offers it.
  bool shared_memory = true;
  // The display to connect to; empty for $DISPLAY.
  std::string display;
  // How long a clipboard read waits for the owner's answer, holding the host's thread.
  std::chrono::milliseconds clipboard_wait{200};
};

struct Connection;

class X11Window final : public WindowHandle {
 public:
  // A child of the host's window `parent` (an X window id), mapped, with the builder's
  // handler. Fails with "host window has no usable handle" when the parent is no window
  // of the display.
  static Result<std::unique_ptr<X11Window>> open(std::uint64_t parent,
                                                 const WindowSettings& settings,
                                                 WindowBuilder builder, Options options = {});
  ~X11Window() override;

  Result<void> hide() override;
  Result<void> show() override;
  Result<void> resize(LogicalSize size) override;
  Result<void> set_scale(double scale) override;

  // The connection's descriptor, for the host's fd support; -1 once the connection is
  // lost.
  int fd() const;
  // Handles every event that has arrived, then draws when a redraw was requested.
  void dispatch();
  // The window's repeating timer.
  void fire_timer();
  // The period the handler asked for, none before it did.
  std::optional<std::chrono::nanoseconds> timer_period() const;
  bool connected() const;

  // The X window id of the editor.
  std::uint32_t id() const;
  // Waits until the server has handled every request sent so far (presented pixels are
  // on the screen): for tests and benchmarks, never the frame loop.
  void sync();

  class Context;

 private:
  X11Window() = default;
  Result<void> resize_to(LogicalSize size, double scale);
  void handle(const void* event);
  // A configure event of the editor's window.
  void on_configure(const void* event);
  void draw_if_requested();
  void report_focus_lost_after_grab();
  void forget_keys_down();

  std::shared_ptr<Connection> connection_;
  std::unique_ptr<Context> context_;
  std::unique_ptr<WindowHandler> handler_;
  LogicalSize size_;  // the window's, as we gave it or the host did
};

// The editor window in the host's X window `parent`; `EmbeddedWindow::handle` is then the
// X11Window, which the owner dispatches and whose timer it fires.
Result<EmbeddedWindow> open_embedded(std::uint64_t parent, const WindowOptions& options,
                                     ViewFactory make_view, Options x11 = {},
                                     Clock clock = clock_ms);

}  // namespace quillframe_host_native::x11
