#pragma once
// Key events by xkbcommon: the server's keymap, kept current by XKB state and map
// events, and the locale's compose table for dead keys. Main thread.

#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon-compose.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdint>
#include <optional>

#include "connection.h"
#include "quillframe-host-native/window/layer.h"

namespace quillframe_host_native::x11 {

class Keyboard {
 public:
  // Without XKB on the server the keyboard stays unusable and every key is dropped.
  explicit Keyboard(Connection& connection);
  ~Keyboard();
  Keyboard(const Keyboard&) = delete;
  Keyboard& operator=(const Keyboard&) = delete;

  // An XKB event (state, map or new keyboard): a new keymap grabs its chords again.
  void on_xkb_event(const xcb_generic_event_t* event);
  // None while composing, for a cancelled sequence and without a keymap.
  std::optional<window::event::Key> key(xcb_keycode_t code, std::uint16_t state, bool pressed);
  // Escape alone, pressed over the editor, reaches it while wanted; not flushed.
  void want_escape(bool wanted);

 private:
  void load_keymap();
  // Passive grabs on the editor's window of the undo and redo chords (Ctrl with the
  // keymap's keys for z and y, with or without Shift) and, while wanted, of Escape alone,
  // each under any Caps Lock and Num Lock: pressed over the editor they reach it also
  // while it selects no key events. A grab of the host's window above takes them first.
  void grab_keys();
  // The keymap's keys whose first level gives `sym`.
  template <class Each>
  void for_keys_of(xkb_keysym_t sym, Each each) const;
  void grab(xcb_keycode_t code, std::uint16_t modifiers);
  void grab_escape(bool grabbed);

  Connection& connection_;
  xkb_context* context_ = nullptr;
  xkb_keymap* keymap_ = nullptr;
  xkb_state* state_ = nullptr;
  xkb_compose_table* compose_table_ = nullptr;
  xkb_compose_state* compose_ = nullptr;
  std::int32_t device_ = -1;
  bool escape_ = false;
};

// Modifiers of a core event's state; Ctrl is the command key, so it sets control and
// meta both.
quillframe_core::input::Modifiers modifiers_of(std::uint16_t state);

}  // namespace quillframe_host_native::x11
