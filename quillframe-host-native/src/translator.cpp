/*
 * Turns window events into the editor's raw input events. Positions are divided by `scale`, which
 * `rescale` sets from the zoom and the backing scale, so neither may be zero. An event without a
 * counterpart gives no value, and neither does a key whose name is not known or a drop without
 * files.
 */
#include "quillframe-host-native/window/translator.h"

#include <type_traits>

namespace quillframe_host_native::window {

namespace in = quillframe_core::input;
using quillframe_core::geom::Point;

namespace {

in::PointerButton map_button(Button b) {
  switch (b.kind) {
    case MouseButton::Left: return in::PointerButton::primary();
    case MouseButton::Right: return in::PointerButton::secondary();
    case MouseButton::Middle: return in::PointerButton::middle();
    // Back and Forward take the fixed numbers 3 and 4; a button of kind Other keeps the number it
    // came with.
    case MouseButton::Back: return in::PointerButton::other(3);
    case MouseButton::Forward: return in::PointerButton::other(4);
    case MouseButton::Other: break;
  }
  return in::PointerButton::other(b.number);
}

}  // namespace

void Translator::rescale(double zoom, double backing_scale) {
  scale = zoom * backing_scale;
  backing = backing_scale;
  // The stored position was worked out at the old scale, so it is put outside the editor until the
  // next move.
  last_pointer = {-1.0f, -1.0f};
}

std::optional<in::RawKind> Translator::translate(const WindowEvent& event) {
  const auto at = [this](double x, double y) {
    // With zoom 1.5 and backing scale 2, `scale` is 3, and the pixel (300, 150) becomes the point
    // (100, 50).
    return Point{static_cast<float>(x / scale), static_cast<float>(y / scale)};
  };
  return std::visit(
      [&](const auto& e) -> std::optional<in::RawKind> {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, event::PointerMoved>) {
          last_pointer = at(e.x, e.y);
          return in::RawKind::PointerMove{e.modifiers, last_pointer};
        } else if constexpr (std::is_same_v<E, event::ButtonPressed>) {
          return in::RawKind::PointerDown{e.modifiers, at(e.x, e.y), map_button(e.button)};
        } else if constexpr (std::is_same_v<E, event::ButtonReleased>) {
          return in::RawKind::PointerUp{e.modifiers, at(e.x, e.y), map_button(e.button)};
        } else if constexpr (std::is_same_v<E, event::Wheel>) {
          Point delta{static_cast<float>(e.dx), static_cast<float>(e.dy)};
          if (e.unit == event::Wheel::Unit::Pixels) {
            // Pixel deltas become lines of 16 units at the backing scale, whatever the zoom: at
            // backing scale 2 a line is 32 pixels, so a `dy` of 64 gives 2. Deltas in the other
            // unit pass unchanged.
            const double line = 16.0 * backing;
            delta = {static_cast<float>(e.dx / line), static_cast<float>(e.dy / line)};
          }
          return in::RawKind::Wheel{e.modifiers, at(e.x, e.y), delta};
        } else if constexpr (std::is_same_v<E, event::PointerLeft>) {
          return in::RawKind::PointerLeft{};
        } else if constexpr (std::is_same_v<E, event::DragDropped>) {
          if (!e.files) return std::nullopt;
          return in::RawKind::Drop{in::DropPayload{in::DropPayload::Paths{*e.files}},
                                   at(e.x, e.y)};
        } else if constexpr (std::is_same_v<E, event::Key>) {
          const auto key = in::Key::from_name(e.key);
          if (!key) return std::nullopt;
          return in::RawKind::Key{*key, e.modifiers, e.pressed};
        } else if constexpr (std::is_same_v<E, event::FocusLost>) {
          return in::RawKind::FocusLost{};
        } else {
          return std::nullopt;
        }
      },
      event);
}

}  // namespace quillframe_host_native::window
