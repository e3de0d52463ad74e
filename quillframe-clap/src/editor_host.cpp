/*
 * Opens the editor inside the host's X11 window and keeps it running from the host's main thread.
 * set_parent opens the window, and start_drive registers one wake-up for the window and one for
 * the plug-in's tick, each a host timer or a timer descriptor. on_timer and on_fd sort the host's
 * calls: the window's are handled here, and true leaves the call to the caller as the plug-in's
 * tick. close ends the window's wake-up before the window, but the tick goes on while an import
 * runs.
 */
#include "quillframe-clap/editor_host.h"

#include <clap/ext/gui.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <utility>

#include "quillframe-clap/binding.h"
#include "quillframe/editor_state.h"
#include "quillframe-host-native/window/state_view.h"
#include "quillframe-host-native/x11/window.h"
#include "quillframe-host-native/zoom.h"

namespace quillframe_clap::gui {

namespace {

using quillframe_core::fail;
namespace window = quillframe_host_native::window;
namespace x11 = quillframe_host_native::x11;

constexpr std::uint32_t TIMER_PERIOD_MS = 16;
constexpr auto TIMER_PERIOD = std::chrono::milliseconds(TIMER_PERIOD_MS);
constexpr std::string_view NO_HANDLE = "host window has no usable handle";

}  // namespace

EditorHost::EditorHost(const binding::Host& host, quillframe::editor::StateHandle state,
                       RasterFactory raster, const char* plugin_id, std::string badge,
                       float& zoom)
    : extensions_(host),
      host_(host.host),
      state_(std::move(state)),
      raster_(raster),
      plugin_id_(plugin_id),
      badge_(std::move(badge)),
      zoom_(zoom) {}

EditorHost::~EditorHost() {
  // close leaves the tick registered while an import runs, so it is stopped here as well; the host
  // must not call into an object that is gone.
  close();
  stop_tick();
}

bool EditorHost::api_supported(const char* api, bool floating) {
  return api != nullptr && std::string_view(api) == CLAP_WINDOW_API_X11 && !floating;
}

bool EditorHost::set_scale(double scale) {
  // A refused scale leaves the old one in place, so a zero or NaN from the host never reaches the
  // division in snap.
  if (!usable_scale(scale)) return false;
  scale_ = scale;
  if (window_) window_->set_scale(scale);
  return true;
}

Result<std::pair<float, float>> EditorHost::face() const {
  const auto read = state_.try_read();
  // Does not wait: while the state is in use the size is unknown, and each caller fails or gives
  // up.
  if (!read) return fail("the editor state is busy");
  return std::pair{(*read)->layout().w, (*read)->layout().h};
}

Result<Snap> EditorHost::size() const {
  const auto f = face();
  if (!f) return fail(f.error());
  return size_at(f->first, f->second, zoom_, scale_);
}

Result<Snap> EditorHost::face_size() const {
  const auto f = face();
  if (!f) return fail(f.error());
  return size_at(f->first, f->second, 1.0f, 1.0);
}

Result<Snap> EditorHost::adjust(std::uint32_t width, std::uint32_t height) const {
  const auto f = face();
  if (!f) return fail(f.error());
  return snap(width, height, f->first, f->second, scale_);
}

Result<void> EditorHost::set_size(std::uint32_t width, std::uint32_t height) {
  // Only the zoom is kept of the host's size; size() works the sides out from it again.
  const auto s = adjust(width, height);
  if (!s) return fail(s.error());
  zoom_ = s->zoom;
  if (window_) window_->set_zoom(zoom_);
  return {};
}

void EditorHost::follow_zoom(float zoom) {
  // The next window opens at it.
  if (!window_) {
    zoom_ = zoom;
    return;
  }
  request_size(zoom);
}

void EditorHost::request_size(float zoom) {
  const auto f = face();
  if (!f || !window_) return;
  const auto want = size_at(f->first, f->second, zoom, scale_);
  const auto* gui = extensions_.gui;
  // The host is asked before anything changes, so a refusal leaves the zoom and the window as they
  // were. zoom_ is set after the call, so it wins over a snapped zoom from a set_size the host
  // makes during it.
  if (!gui || !gui->request_resize || !gui->request_resize(host_, want.width, want.height)) return;
  zoom_ = zoom;
  // The host need not call set_size for a size it accepted.
  window_->set_zoom(zoom_);
}

Result<void> EditorHost::set_parent(const clap_window* parent) {
  if (parent == nullptr || parent->api == nullptr ||
      std::string_view(parent->api) != CLAP_WINDOW_API_X11) {
    return fail(std::string(NO_HANDLE));
  }
  // An extension counts only with both its functions, since stop_drive and stop_tick call
  // unregister without testing it.
  timers_ = extensions_.timer_support;
  if (timers_ && (!timers_->register_timer || !timers_->unregister_timer)) timers_ = nullptr;
  fds_ = extensions_.posix_fd_support;
  if (fds_ && (!fds_->register_fd || !fds_->unregister_fd)) fds_ = nullptr;
  if (!timers_ && !fds_) return fail("the host offers no timer for the editor");

  const auto f = face();
  if (!f) return fail(f.error());
  window::WindowOptions options{"qel-7t", f->first, f->second, zoom_, false, true};
  if (const auto read = state_.try_read()) {
    const auto& bg = (*read)->theme[quillframe::theme::Role::Background];
    options.background = {bg.r, bg.g, bg.b, 255};
  }
  auto make_view = [&](window::WindowContext& context) {
    return window::StateView::open(context, state_, raster_());
  };
  // Opened before the old window is closed, so a failed open leaves the old one running.
  auto opened = x11::open_embedded(parent->x11, options, make_view, {scale_, true, ""});
  if (!opened) {
    if (opened.error() == NO_HANDLE) return fail(opened.error());
    std::fprintf(stderr, "%s: could not open the editor: %s\n", plugin_id_,
                 opened.error().c_str());
    return fail("could not open the editor window");
  }
  opened->set_badge(badge_);
  // A second parent: the old window goes, the new one stays.
  close();
  window_.emplace(std::move(opened).value());
  // start_drive can fail with some wake-ups already registered; close takes the window's back
  // along with the window, and the tick's unless an import needs it.
  if (auto driven = start_drive(static_cast<x11::X11Window&>(*window_->handle()).fd()); !driven) {
    close();
    return driven;
  }
  return {};
}

Result<void> EditorHost::start_drive(int x11_fd) {
  const auto host_timer = [&]() -> std::optional<clap_id> {
    if (!timers_) return std::nullopt;
    clap_id id = CLAP_INVALID_ID;
    if (!timers_->register_timer(host_, TIMER_PERIOD_MS, &id)) return std::nullopt;
    return id;
  };
  const auto fd_timer = [&]() -> std::optional<x11::TimerFd> {
    if (!fds_) return std::nullopt;
    auto timer = x11::TimerFd::start(TIMER_PERIOD);
    if (!timer || !fds_->register_fd(host_, timer->fd(), CLAP_POSIX_FD_READ)) return std::nullopt;
    return std::move(timer).value();
  };
  // The plug-in's tick may still run from an earlier window, for its import.
  if (!ticking()) {
    // Each wake-up falls back by itself: if the host grants a single timer, the tick gets it and
    // the window runs on a descriptor.
    drive_.plugin_timer = host_timer();
    if (!drive_.plugin_timer) drive_.plugin_fd = fd_timer();
  }
  drive_.window_timer = host_timer();
  if (!drive_.window_timer) drive_.window_fd = fd_timer();
  if ((!drive_.plugin_timer && !drive_.plugin_fd) || (!drive_.window_timer && !drive_.window_fd)) {
    return fail("the host offers no timer for the editor");
  }
  // Optional: without it X11 events wait for the window's wake-up, which dispatches them too.
  if (fds_ && x11_fd >= 0 && fds_->register_fd(host_, x11_fd, CLAP_POSIX_FD_READ)) {
    drive_.x11_fd = x11_fd;
  }
  return {};
}

void EditorHost::stop_drive() {
  // The fields are emptied before the host is called, so a second call finds nothing to undo. The
  // timer descriptor is held until the function returns, so the host unregisters one that still
  // exists.
  const auto window_timer = std::exchange(drive_.window_timer, std::nullopt);
  auto window_fd = std::exchange(drive_.window_fd, std::nullopt);
  const int x11_fd = std::exchange(drive_.x11_fd, -1);
  if (window_timer && timers_) timers_->unregister_timer(host_, *window_timer);
  if (window_fd && fds_) fds_->unregister_fd(host_, window_fd->fd());
  if (x11_fd >= 0 && fds_) fds_->unregister_fd(host_, x11_fd);
}

void EditorHost::stop_tick() {
  const auto plugin_timer = std::exchange(drive_.plugin_timer, std::nullopt);
  auto plugin_fd = std::exchange(drive_.plugin_fd, std::nullopt);
  if (plugin_timer && timers_) timers_->unregister_timer(host_, *plugin_timer);
  if (plugin_fd && fds_) fds_->unregister_fd(host_, plugin_fd->fd());
}

bool EditorHost::ticking() const { return drive_.plugin_timer || drive_.plugin_fd; }

bool EditorHost::importing() const {
  // A state in use may be in the middle of one; the next tick looks again.
  const auto read = state_.try_read();
  return !read || (*read)->importing();
}

void EditorHost::close() {
  // Comes before the window goes, because the X11 descriptor registered with the host belongs to
  // it.
  stop_drive();
  window_.reset();
  // An import goes on to its end without its window, on the plug-in's tick.
  if (!importing()) stop_tick();
}

void EditorHost::show() {
  if (window_) window_->show();
}

void EditorHost::hide() {
  if (window_) window_->hide();
}

void EditorHost::dispatch() {
  if (!window_) return;
  static_cast<x11::X11Window&>(*window_->handle()).dispatch();
  follow_window();
}

void EditorHost::window_timer() {
  if (!window_) return;
  auto& x11 = static_cast<x11::X11Window&>(*window_->handle());
  x11.dispatch();
  x11.fire_timer();
  // Sizes that came while the frame was made are read before the window is looked at.
  dispatch();
}

void EditorHost::tick() {
  if (window_) {
    window_->tick();
    dispatch();
    return;
  }
  // The view steps an import while it is open; without it, this tick does.
  bool running = true;
  // running stays true when the state is busy, so the tick is kept and tries again 16 ms later.
  if (auto change = state_.try_change()) {
    running = (*change)->step_import(std::chrono::steady_clock::now() + quillframe::editor::IMPORT_STEP);
  }
  if (!running) stop_tick();
}

void EditorHost::follow_window() {
  const auto shown = window_->shown();
  if (!shown) return;
  zoom_ = shown->zoom;
  // zoom_ already holds what the window shows; a step is only asked for, and request_size changes
  // zoom_ again if the host agrees.
  if (const auto step = window_->step_to_ask()) request_size(*step);
}

bool EditorHost::on_timer(clap_id id) {
  if (drive_.window_timer && id == *drive_.window_timer) {
    window_timer();
    return false;
  }
  // Any id but the window's counts as the plug-in's tick.
  return true;
}

bool EditorHost::on_fd(int fd) {
  // x11_fd is -1 while none is registered, so a negative fd would match it below.
  if (fd < 0) return false;
  if (fd == drive_.x11_fd) {
    dispatch();
    return false;
  }
  if (drive_.window_fd && fd == drive_.window_fd->fd()) {
    if (drive_.window_fd->take() > 0) window_timer();
    return false;
  }
  if (drive_.plugin_fd && fd == drive_.plugin_fd->fd()) return drive_.plugin_fd->take() > 0;
  return false;
}

}  // namespace quillframe_clap::gui
