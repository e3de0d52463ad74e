/*
 * Turns X key codes into key names or text, from an xkbcommon copy of the server's keymap and
 * modifier state. The constructor sets XKB up, loads the keymap, subscribes to its changes and
 * builds the compose state; on_xkb_event then keeps keymap and state current, and key reads them.
 * A stage that fails leaves its pointer null, and later methods test for that. Grabs go by key
 * code, which depends on the keymap, so loading one also renews the grabs.
 */
#include "keyboard.h"

// xkb.h names a field "explicit", a C++ keyword.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#include <xkbcommon/xkbcommon-x11.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <string>

#include "quillframe-host-native/x11/keys.h"

namespace quillframe_host_native::x11 {

namespace {

// Follows the POSIX order: LC_ALL overrides LC_CTYPE, which overrides LANG, and an empty variable
// counts as unset. It reads the environment, so the result does not depend on whether the process
// has called setlocale.
const char* compose_locale() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return value;
  }
  return "C";
}

}  // namespace

// Mod1 is taken as Alt; lock and button bits are ignored. A core event carries the state from just
// before it, so the press of Shift itself reports no shift.
quillframe_core::input::Modifiers modifiers_of(std::uint16_t state) {
  quillframe_core::input::Modifiers m;
  m.shift = (state & XCB_MOD_MASK_SHIFT) != 0;
  m.alt = (state & XCB_MOD_MASK_1) != 0;
  m.control = (state & XCB_MOD_MASK_CONTROL) != 0;
  m.meta = m.control;
  return m;
}

Keyboard::Keyboard(Connection& connection) : connection_(connection) {
  xcb_connection_t* c = connection.c;
  std::uint8_t event_base = 0;
  if (!xkb_x11_setup_xkb_extension(c, XKB_X11_MIN_MAJOR_XKB_VERSION,
                                   XKB_X11_MIN_MINOR_XKB_VERSION,
                                   XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr,
                                   &event_base, nullptr)) {
    return;
  }
  // Set only once setup has succeeded: the window's event handler takes 0 to mean that there are
  // no XKB events.
  connection.xkb_event_base = event_base;
  device_ = xkb_x11_get_core_keyboard_device_id(c);
  context_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  if (context_ == nullptr || device_ < 0) return;
  load_keymap();

  constexpr std::uint16_t EVENTS = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY |
                                   XCB_XKB_EVENT_TYPE_MAP_NOTIFY |
                                   XCB_XKB_EVENT_TYPE_STATE_NOTIFY;
  constexpr std::uint16_t MAP_PARTS =
      XCB_XKB_MAP_PART_KEY_TYPES | XCB_XKB_MAP_PART_KEY_SYMS | XCB_XKB_MAP_PART_MODIFIER_MAP |
      XCB_XKB_MAP_PART_EXPLICIT_COMPONENTS | XCB_XKB_MAP_PART_KEY_ACTIONS |
      XCB_XKB_MAP_PART_VIRTUAL_MODS | XCB_XKB_MAP_PART_VIRTUAL_MOD_MAP;
  // The six parts that on_xkb_event passes to xkb_state_update_mask. One left out here could
  // change on the server without an event.
  constexpr std::uint16_t STATE_PARTS =
      XCB_XKB_STATE_PART_MODIFIER_BASE | XCB_XKB_STATE_PART_MODIFIER_LATCH |
      XCB_XKB_STATE_PART_MODIFIER_LOCK | XCB_XKB_STATE_PART_GROUP_BASE |
      XCB_XKB_STATE_PART_GROUP_LATCH | XCB_XKB_STATE_PART_GROUP_LOCK;
  xcb_xkb_select_events_details_t details{};
  details.affectNewKeyboard = XCB_XKB_NKN_DETAIL_KEYCODES;
  details.newKeyboardDetails = XCB_XKB_NKN_DETAIL_KEYCODES;
  details.affectState = STATE_PARTS;
  details.stateDetails = STATE_PARTS;
  // An "affect" mask names the bits to change and its partner gives their new values, so the same
  // mask in both turns those bits on.
  xcb_xkb_select_events_aux(c, static_cast<xcb_xkb_device_spec_t>(device_), EVENTS, 0, 0,
                            MAP_PARTS, MAP_PARTS, &details);

  // A locale without a compose table gives null; compose_ then stays null and key goes straight to
  // the keysym's own text.
  compose_table_ = xkb_compose_table_new_from_locale(context_, compose_locale(),
                                                     XKB_COMPOSE_COMPILE_NO_FLAGS);
  if (compose_table_ != nullptr) {
    compose_ = xkb_compose_state_new(compose_table_, XKB_COMPOSE_STATE_NO_FLAGS);
  }
}

// The unref calls accept null, which covers a constructor that returned early.
Keyboard::~Keyboard() {
  xkb_compose_state_unref(compose_);
  xkb_compose_table_unref(compose_table_);
  xkb_state_unref(state_);
  xkb_keymap_unref(keymap_);
  xkb_context_unref(context_);
}

// Both new objects are made before the old ones go, so a failure leaves the previous keymap and
// state in use. They are replaced together because a state belongs to one keymap.
void Keyboard::load_keymap() {
  xkb_keymap* keymap = xkb_x11_keymap_new_from_device(context_, connection_.c, device_,
                                                      XKB_KEYMAP_COMPILE_NO_FLAGS);
  if (keymap == nullptr) return;
  xkb_state* state = xkb_x11_state_new_from_device(keymap, connection_.c, device_);
  if (state == nullptr) {
    xkb_keymap_unref(keymap);
    return;
  }
  xkb_state_unref(state_);
  xkb_keymap_unref(keymap_);
  keymap_ = keymap;
  state_ = state;
  // Comes after the swap, since the grabs are looked up in keymap_.
  grab_keys();
}

// Looks at the first layout only, and skips keys whose first level gives more than one symbol. On
// a German first layout, z is found at the key that a US layout calls y.
template <class Each>
void Keyboard::for_keys_of(xkb_keysym_t sym, Each each) const {
  if (keymap_ == nullptr) return;
  // Core key codes end at 255 and `each` takes the 8-bit type. The counter itself is wider, so
  // stepping past 255 ends the loop instead of wrapping.
  const xkb_keycode_t last = std::min<xkb_keycode_t>(xkb_keymap_max_keycode(keymap_), 255);
  for (xkb_keycode_t code = xkb_keymap_min_keycode(keymap_); code <= last; ++code) {
    const xkb_keysym_t* syms = nullptr;
    if (xkb_keymap_key_get_syms_by_level(keymap_, code, 0, 0, &syms) == 1 && syms[0] == sym) {
      each(static_cast<xcb_keycode_t>(code));
    }
  }
}

namespace {
// Without, with Caps Lock, with Num Lock, with both.
constexpr std::uint16_t LOCKS[] = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2,
                                   XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};
}  // namespace

// A grab matches its modifiers exactly, so a chord needs one per lock combination: Ctrl (0x4) is
// grabbed as 0x4, 0x6, 0x14 and 0x16. Mod2 is taken as Num Lock. A refused grab comes back as an
// error event, which the window drops.
void Keyboard::grab(xcb_keycode_t code, std::uint16_t modifiers) {
  for (const std::uint16_t locks : LOCKS) {
    xcb_grab_key(connection_.c, 0, connection_.window, static_cast<std::uint16_t>(modifiers | locks),
                 code, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
  }
}

void Keyboard::grab_keys() {
  // Clears the previous keymap's grabs, whose codes may now give other symbols. This takes
  // Escape's grabs too, hence the last step.
  xcb_ungrab_key(connection_.c, XCB_GRAB_ANY, connection_.window, XCB_MOD_MASK_ANY);
  for (const xkb_keysym_t sym : {XKB_KEY_z, XKB_KEY_y}) {
    for_keys_of(sym, [&](xcb_keycode_t code) {
      grab(code, XCB_MOD_MASK_CONTROL);
      grab(code, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT);
    });
  }
  if (escape_) grab_escape(true);
}

void Keyboard::grab_escape(bool grabbed) {
  for_keys_of(XKB_KEY_Escape, [&](xcb_keycode_t code) {
    if (grabbed) {
      grab(code, 0);
    } else {
      // A press it grabbed keeps its grab until the release: the release stays ours.
      for (const std::uint16_t locks : LOCKS) {
        xcb_ungrab_key(connection_.c, code, connection_.window, locks);
      }
    }
  });
}

// The wish is recorded even while there is no keymap to look Escape up in; the next load_keymap
// then grabs it.
void Keyboard::want_escape(bool wanted) {
  if (wanted == escape_) return;
  escape_ = wanted;
  grab_escape(wanted);
}

void Keyboard::on_xkb_event(const xcb_generic_event_t* event) {
  if (context_ == nullptr) return;
  // Every XKB event starts with the type, its XKB kind, a sequence, a time and a device.
  struct Head {
    std::uint8_t response_type, xkb_type;
    std::uint16_t sequence;
    xcb_timestamp_t time;
    std::uint8_t device;
  };
  const auto* head = reinterpret_cast<const Head*>(event);
  // The keymap and state are the core keyboard's, so another device's changes must not reach them.
  if (head->device != device_) return;
  switch (head->xkb_type) {
    case XCB_XKB_NEW_KEYBOARD_NOTIFY:
    case XCB_XKB_MAP_NOTIFY:
      // The reload also reads the state afresh from the server, so modifiers held across the
      // change stay right.
      load_keymap();
      break;
    case XCB_XKB_STATE_NOTIFY: {
      const auto* s = reinterpret_cast<const xcb_xkb_state_notify_event_t*>(event);
      if (state_ != nullptr) {
        // The event carries complete masks, which replace the old ones; nothing is tracked key by
        // key. The base and latched groups are signed in the event, hence the casts.
        xkb_state_update_mask(state_, s->baseMods, s->latchedMods, s->lockedMods,
                              static_cast<xkb_layout_index_t>(s->baseGroup),
                              static_cast<xkb_layout_index_t>(s->latchedGroup), s->lockedGroup);
      }
      break;
    }
    default:
      break;
  }
}

// Tries the named keys first, then the compose sequence, then the keysym's own text. Named keys
// bypass compose, so Backspace neither extends nor cancels a sequence. A dead acute gives none,
// and the e pressed after it gives "é".
std::optional<window::event::Key> Keyboard::key(xcb_keycode_t code, std::uint16_t state,
                                                bool pressed) {
  if (state_ == nullptr) return std::nullopt;
  window::event::Key key;
  key.modifiers = modifiers_of(state);
  key.pressed = pressed;
  const xkb_keysym_t sym = xkb_state_key_get_one_sym(state_, code);
  if (const auto name = named_key(sym)) {
    key.key = std::string(*name);
    return key;
  }
  // Releases are not fed, or they would count as further keys of the sequence. Modifier keysyms
  // are not accepted by the feed and fall through.
  if (pressed && compose_ != nullptr && xkb_compose_state_feed(compose_, sym) ==
                                            XKB_COMPOSE_FEED_ACCEPTED) {
    switch (xkb_compose_state_get_status(compose_)) {
      case XKB_COMPOSE_COMPOSING:
        return std::nullopt;
      // The key that broke the sequence is swallowed with it; after the reset the next key starts
      // afresh.
      case XKB_COMPOSE_CANCELLED:
        xkb_compose_state_reset(compose_);
        return std::nullopt;
      case XKB_COMPOSE_COMPOSED: {
        char text[64];
        // This length leaves out the terminator, unlike that of xkb_keysym_to_utf8 below. A
        // sequence that yields no text gives none.
        const int n = xkb_compose_state_get_utf8(compose_, text, sizeof text);
        xkb_compose_state_reset(compose_);
        if (n <= 0) return std::nullopt;
        key.key.assign(text, static_cast<std::size_t>(n));
        return key;
      }
      case XKB_COMPOSE_NOTHING:
        break;
    }
  }
  // The keysym's own text, not the Ctrl-transformed one: Ctrl+Z is "z".
  char text[8];
  const int n = xkb_keysym_to_utf8(sym, text, sizeof text);
  // n counts the terminator: "z" gives 2 and "é" gives 3, while 0 means no text. Control
  // characters and DEL become "Unidentified" rather than raw bytes.
  if (n > 1 && static_cast<unsigned char>(text[0]) >= 0x20 && text[0] != 0x7f) {
    key.key.assign(text, static_cast<std::size_t>(n - 1));
  } else {
    key.key = "Unidentified";
  }
  return key;
}

}  // namespace quillframe_host_native::x11
