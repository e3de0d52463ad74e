#pragma once
// One editor's X connection and what its parts share: atoms, the visual, the MIT-SHM
// event base and the count of shared-memory puts the server has not finished. Held by
// the window and by its presenter, so either may go first.

#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace quillframe_host_native::x11 {

struct FreeDeleter {
  void operator()(void* p) const;
};
template <class T>
using Reply = std::unique_ptr<T, FreeDeleter>;

struct Atoms {
  xcb_atom_t xembed_info, clipboard, utf8_string, incr, targets, selection_property,
      drop_property, wm_state, xdnd_aware, xdnd_proxy, xdnd_enter, xdnd_position, xdnd_status,
      xdnd_leave, xdnd_drop, xdnd_finished, xdnd_selection, xdnd_type_list, xdnd_action_copy, text_uri_list;
};

struct Connection {
  ~Connection();

  bool lost() const { return c == nullptr || xcb_connection_has_error(c) != 0; }

  xcb_connection_t* c = nullptr;
  const xcb_screen_t* screen = nullptr;
  xcb_visualid_t visual = 0;
  xcb_colormap_t colormap = 0;  // our own when the visual is not the root's
  xcb_window_t window = 0;
  xcb_window_t parent = 0;
  Atoms atoms{};
  std::uint8_t shm_event_base = 0;
  bool shm = false;
  int shm_puts_in_flight = 0;
  std::uint8_t xkb_event_base = 0;
  // A smaller size asked for and not yet given to the window: the presenter configures it
  // right before it puts a frame that goes with it, so the frame on screen is never
  // cropped while the new one is made. A frame goes with it when it fits the size, or
  // when it is not the frame the size waits on (`held_frame`): a step whose frame
  // overhangs the size by a rounding pixel must not hold it for good.
  std::optional<std::pair<std::uint32_t, std::uint32_t>> pending_size;
  std::pair<std::uint32_t, std::uint32_t> held_frame{0, 0};
  // The size of the pixmap last put; none before the first.
  std::optional<std::pair<std::uint32_t, std::uint32_t>> frame;
  // The window's size in device pixels as we last gave it or saw the host give it, and
  // the sequence number of our last request that set it: a configure event the server
  // sent before handling that request is stale.
  std::pair<std::uint32_t, std::uint32_t> size{0, 0};
  std::uint32_t size_sequence = 0;
  // The host's window's size as last seen: a configure event of it that changes the size
  // tells the handler the host is resizing.
  std::pair<std::uint32_t, std::uint32_t> parent_size{0, 0};
  // How long a clipboard read waits for the owner's answer.
  std::chrono::milliseconds clipboard_wait{200};
  // Events read while waiting for a selection, handled by the next dispatch.
  std::deque<Reply<xcb_generic_event_t>> kept;
};

// A pixmap of `frame`'s size is about to be put: gives the window the pending size when
// that frame goes with it; not flushed.
void configure_for_frame(Connection& cn, std::pair<std::uint32_t, std::uint32_t> frame);
// Gives the window a size now; not flushed.
void configure_size(Connection& cn, std::pair<std::uint32_t, std::uint32_t> size);

// A property of the editor's window whole (type and bytes), deleted once read; none for
// INCR, for more than 1 MiB and on failure.
std::optional<std::pair<xcb_atom_t, std::string>> take_property(Connection& cn,
                                                                 xcb_atom_t property);

}  // namespace quillframe_host_native::x11
