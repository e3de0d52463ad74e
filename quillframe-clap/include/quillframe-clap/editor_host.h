#pragma once
// The editor as the host embeds it: the "clap.gui" calls on the "x11" window API (embedded
// only), the editor window in the host's X window, and what drives it. Sizes are
// physical pixels: the faceplate size times the zoom step times the host's scale.
//
// Two 16 ms timers drive an open editor: the plug-in's (the adapter pumps the editor
// state around its tick) and the window's own. The plug-in's outlives a closed window
// while a preset import runs, which it then drives to its end. Both are host timers from
// "clap.timer-support"; where the host offers none, timer descriptors watched through
// "clap.posix-fd-support". The X connection's descriptor is watched there too when the
// host offers it, and drained on every tick in any case. A host with neither support
// cannot show the editor.
//
// A host that resizes the editor's window itself (without set_size) gets the zoom step
// that fits the new size: the editor renders at it, get_size reports it, and the window
// keeps the host's size. Once the host has left that size alone for a while (a drag sends
// sizes faster), and when it differs from the step's, the host is asked once, through
// request_resize, for the step's size, which the window takes when the host accepts. So
// no request and no size of the editor's own answers a size that a newer one replaced.
// A zoom the host did not ask for (a restored state's) is asked for the same way, and
// kept only when the host accepts.
//
// Main thread only. Owned by the adapter's main-thread part; the editor-state handle is
// shared with the window.

#include <clap/ext/gui.h>
#include <clap/ext/timer-support.h>
#include <clap/host.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "quillframe-clap/gui.h"
#include "quillframe-clap/posix_fd.h"
#include "quillframe-core/raster.h"
#include "quillframe-core/result.h"
#include "quillframe-clap/binding.h"
#include "quillframe-host-native/window/editor_window.h"
#include "quillframe-host-native/x11/timer_fd.h"
#include "quillframe/state_handle.h"

namespace quillframe_clap::gui {

using quillframe_core::Result;

class EditorHost {
 public:
  using RasterFactory = std::unique_ptr<quillframe_core::raster::RasterSource> (*)();

  // `zoom` is the instance's zoom (kept in its saved state) and `host` the extensions the
  // instance asked for at init; both outlive this.
  EditorHost(const binding::Host& host, quillframe::editor::StateHandle state, RasterFactory raster,
             const char* plugin_id, std::string badge, float& zoom);
  ~EditorHost();
  EditorHost(const EditorHost&) = delete;
  EditorHost& operator=(const EditorHost&) = delete;

  static bool api_supported(const char* api, bool floating);

  // False for a scale that is not finite or outside 0.5 to 4. An open window follows.
  bool set_scale(double scale);
  // Fail while the editor state is being changed (the faceplate size can't be read).
  Result<Snap> size() const;
  // The faceplate at zoom 1 and scale 1.
  Result<Snap> face_size() const;
  Result<Snap> adjust(std::uint32_t width, std::uint32_t height) const;
  Result<void> set_size(std::uint32_t width, std::uint32_t height);

  Result<void> set_parent(const clap_window* window);
  void show();
  void hide();
  // Closes the editor and gives back its timers and descriptors; the plug-in's tick stays
  // while the editor state runs an import, and goes once that ends.
  void close();
  bool is_open() const { return window_.has_value(); }

  // A zoom the host did not ask for (a state's): without a window it is taken; with one,
  // the host is asked for its size, and it is taken only when the host accepts.
  void follow_zoom(float zoom);

  // The host's timer `id`: true when it is the plug-in's tick, which the adapter runs
  // around `tick` (pump before, flush after).
  bool on_timer(clap_id id);
  // A watched descriptor: true when it is the plug-in's tick, as for on_timer.
  bool on_fd(int fd);
  // The plug-in's tick for the window: its frame work, then the X events. Without a
  // window, a step of the import that outlived it (skipped while the state is in use).
  void tick();

 private:
  struct Drive {
    std::optional<clap_id> plugin_timer, window_timer;
    std::optional<quillframe_host_native::x11::TimerFd> plugin_fd, window_fd;
    int x11_fd = -1;
  };

  Result<std::pair<float, float>> face() const;
  Result<void> start_drive(int x11_fd);
  // The window's timer and descriptors; the plug-in's tick apart.
  void stop_drive();
  void stop_tick();
  bool ticking() const;
  // True unless the editor state is free and runs no import.
  bool importing() const;
  void window_timer();
  void dispatch();
  // Takes the zoom step the window chose for a size the host gave it, and asks the host
  // for the step's size once the window says the host has left it at another.
  void follow_window();
  // Asks the host for the size of `zoom`'s step; when it accepts, the zoom is that step
  // and the window takes its size; else nothing changes.
  void request_size(float zoom);

  const binding::Host& extensions_;
  const clap_host* host_;
  const clap_host_timer_support* timers_ = nullptr;
  const clap_host_posix_fd_support* fds_ = nullptr;
  quillframe::editor::StateHandle state_;
  RasterFactory raster_;
  const char* plugin_id_;
  std::string badge_;
  float& zoom_;
  double scale_ = 1.0;
  std::optional<quillframe_host_native::window::EmbeddedWindow> window_;
  Drive drive_;
};

}  // namespace quillframe_clap::gui
