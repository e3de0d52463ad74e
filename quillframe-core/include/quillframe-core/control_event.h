#pragma once
// What one control receives from the gesture recogniser; always paired with its
// `ControlId`. Editor thread.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <type_traits>
#include <variant>
#include <vector>

#include "quillframe-core/geom.h"
#include "quillframe-core/input.h"
#include "quillframe-core/layout.h"

namespace quillframe_core::gesture {

struct ControlEvent {
  struct DroppedPaths {
    std::vector<std::filesystem::path> paths;
  };
  struct DroppedValues {
    std::vector<std::uint32_t> values;
  };
  struct Press {
    input::Modifiers modifiers;
    geom::Point position;
    input::PointerButton button;
  };
  struct Release {
    input::Modifiers modifiers;
    geom::Point position;
    input::PointerButton button;
  };
  struct Click {
    input::Modifiers modifiers;
    std::uint8_t count = 1;  // 1 to 255; 2 for a double click
  };
  struct DragStart {
    input::Modifiers modifiers;
    geom::Point origin;  // the press point
  };
  struct DragMove {
    input::Modifiers modifiers;
    float dx = 0.0f;  // since the previous move; positive downwards for dy
    float dy = 0.0f;
    geom::Point position;
  };
  struct DragEnd {
    std::optional<layout::ControlId> target;  // the control under the release, if any
    input::Modifiers modifiers;
  };
  struct Wheel {
    input::Modifiers modifiers;
    geom::Point delta;  // in lines
  };
  struct Enter {};
  struct HoverMove {
    geom::Point position;
  };
  struct Leave {};
  struct HoverHold {};
  struct Key {
    input::Key key;
    input::Modifiers modifiers;
    bool pressed = true;
  };

  using Variant = std::variant<DroppedPaths, DroppedValues, Press, Release, Click, DragStart,
                               DragMove, DragEnd, Wheel, Enter, HoverMove, Leave, HoverHold, Key>;

  template <class T>
    requires std::is_constructible_v<Variant, T&&> &&
             (!std::is_same_v<std::remove_cvref_t<T>, ControlEvent>)
  ControlEvent(T&& event) : event(std::forward<T>(event)) {}  // NOLINT: implicit by design

  Variant event;
};

}  // namespace quillframe_core::gesture
