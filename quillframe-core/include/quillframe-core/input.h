#pragma once
// Host-neutral input: the keys of the key-name table, modifiers, pointer buttons, dropped
// payloads and `RawKind`, one window event in logical faceplate units. The host layer
// makes these from window events; the gesture recogniser consumes them. Editor thread.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "quillframe-core/geom.h"

namespace quillframe_core::input {

enum class KeyCode : std::uint8_t {
  Enter,
  Escape,
  Backspace,
  Delete,
  Tab,
  ArrowUp,
  ArrowDown,
  ArrowLeft,
  ArrowRight,
  Home,
  End,
  PageUp,
  PageDown,
  Unidentified,  // a key the table does not know
  Character,     // carries one Unicode scalar value
};

struct Key {
  KeyCode code = KeyCode::Unidentified;
  char32_t character = 0;  // only for KeyCode::Character

  static const Key Enter, Escape, Backspace, Delete, Tab, ArrowUp, ArrowDown, ArrowLeft,
      ArrowRight, Home, End, PageUp, PageDown, Unidentified;
  static constexpr Key Character(char32_t c) { return {KeyCode::Character, c}; }

  // A key from a windowing layer's key name (case matters). None for a modifier key
  // alone; one character (valid UTF-8) gives that character; anything else, including
  // the empty text, is Unidentified. Named keys win over the one-character rule.
  static std::optional<Key> from_name(std::string_view name);

  friend bool operator==(const Key&, const Key&) = default;
};

inline constexpr Key Key::Enter{KeyCode::Enter};
inline constexpr Key Key::Escape{KeyCode::Escape};
inline constexpr Key Key::Backspace{KeyCode::Backspace};
inline constexpr Key Key::Delete{KeyCode::Delete};
inline constexpr Key Key::Tab{KeyCode::Tab};
inline constexpr Key Key::ArrowUp{KeyCode::ArrowUp};
inline constexpr Key Key::ArrowDown{KeyCode::ArrowDown};
inline constexpr Key Key::ArrowLeft{KeyCode::ArrowLeft};
inline constexpr Key Key::ArrowRight{KeyCode::ArrowRight};
inline constexpr Key Key::Home{KeyCode::Home};
inline constexpr Key Key::End{KeyCode::End};
inline constexpr Key Key::PageUp{KeyCode::PageUp};
inline constexpr Key Key::PageDown{KeyCode::PageDown};
inline constexpr Key Key::Unidentified{KeyCode::Unidentified};

// Shift is the fine modifier and meta (the command key) the reset modifier.
struct Modifiers {
  bool shift = false;
  bool alt = false;
  bool control = false;
  bool meta = false;

  friend bool operator==(const Modifiers&, const Modifiers&) = default;
};

enum class ButtonKind : std::uint8_t { Primary = 0, Secondary = 1, Middle = 2, Other = 3 };

struct PointerButton {
  ButtonKind kind = ButtonKind::Primary;
  std::uint8_t code = 0;  // tells which other button; carried but ignored for the first three

  static constexpr PointerButton primary(std::uint8_t code = 0) { return {ButtonKind::Primary, code}; }
  static constexpr PointerButton secondary(std::uint8_t code = 0) {
    return {ButtonKind::Secondary, code};
  }
  static constexpr PointerButton middle(std::uint8_t code = 0) { return {ButtonKind::Middle, code}; }
  static constexpr PointerButton other(std::uint8_t code) { return {ButtonKind::Other, code}; }

  // Same button: equal kinds and, for other buttons, equal codes.
  friend bool operator==(const PointerButton& l, const PointerButton& r) {
    return l.kind == r.kind && (l.kind != ButtonKind::Other || l.code == r.code);
  }
};

struct DropPayload {
  struct Paths {
    std::vector<std::filesystem::path> items;
    friend bool operator==(const Paths&, const Paths&) = default;
  };
  struct Values {
    std::vector<std::uint32_t> items;
    friend bool operator==(const Values&, const Values&) = default;
  };

  std::variant<Paths, Values> data;

  friend bool operator==(const DropPayload&, const DropPayload&) = default;
};

// One input event. Positions are logical faceplate units; a window event that maps to
// no editor event is not made into one.
struct RawKind {
  struct Drop {
    DropPayload payload;
    geom::Point position;
  };
  struct PointerDown {
    Modifiers modifiers;
    geom::Point position;
    PointerButton button;
  };
  struct PointerUp {
    Modifiers modifiers;
    geom::Point position;
    PointerButton button;
  };
  struct PointerMove {
    Modifiers modifiers;
    geom::Point position;
  };
  struct PointerLeft {};  // the pointer left the view
  struct Wheel {
    Modifiers modifiers;
    geom::Point position;
    geom::Point delta;  // in lines
  };
  struct Key {
    input::Key key;
    Modifiers modifiers;
    bool pressed = true;  // false for a release
  };
  struct FocusLost {};  // the window lost the keyboard focus

  using Variant =
      std::variant<Drop, PointerDown, PointerUp, PointerMove, PointerLeft, Wheel, Key, FocusLost>;

  template <class T>
    requires std::is_constructible_v<Variant, T&&> &&
             (!std::is_same_v<std::remove_cvref_t<T>, RawKind>)
  RawKind(T&& event) : event(std::forward<T>(event)) {}  // NOLINT: implicit by design

  Variant event;
};

}  // namespace quillframe_core::input
