/*
 * Maps a key name to a key: named keys first, then modifiers, then single characters. No value
 * means the name is a bare modifier, which differs from a key that is merely unidentified.
 */
#include "quillframe-core/input.h"

#include <array>
#include <utility>

#include "quillframe-core/utf8.h"

namespace quillframe_core::input {

std::optional<Key> Key::from_name(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, KeyCode>, 13> NAMED = {{
      {"Enter", KeyCode::Enter},
      {"Escape", KeyCode::Escape},
      {"Backspace", KeyCode::Backspace},
      {"Delete", KeyCode::Delete},
      {"Tab", KeyCode::Tab},
      {"ArrowUp", KeyCode::ArrowUp},
      {"ArrowDown", KeyCode::ArrowDown},
      {"ArrowLeft", KeyCode::ArrowLeft},
      {"ArrowRight", KeyCode::ArrowRight},
      {"Home", KeyCode::Home},
      {"End", KeyCode::End},
      {"PageUp", KeyCode::PageUp},
      {"PageDown", KeyCode::PageDown},
  }};
  static constexpr std::array<std::string_view, 7> MODIFIERS = {
      "Shift", "Control", "Alt", "AltGraph", "Meta", "Fn", "CapsLock"};

  for (const auto& [text, code] : NAMED) {
    if (name == text) return Key{code};
  }
  for (const auto text : MODIFIERS) {
    if (name == text) return std::nullopt;
  }
  const utf8::Decoded one = utf8::decode(name, 0);
  // The one decoded character must fill the whole name: "a" becomes a character, but "F1" decodes
  // to F with length 1 of 2 and stays unidentified.
  if (one.valid && one.length == name.size()) return Key::Character(one.scalar);
  return Key::Unidentified;
}

}  // namespace quillframe_core::input
