#pragma once
// What a control shows in one frame. The binding fills value, origin, positions and
// dimmed; the editor view fills hovered, pressed, focused and selected. Fields a binding
// does not set stay zero.

#include <cstdint>

namespace quillframe_core::widget {

struct ControlState {
  float value = 0.0f;           // normalised position 0..1
  float origin = 0.0f;          // where a knob's value arc starts (0.5 for bipolar)
  std::uint16_t positions = 0;  // positions of a stepped control; 0 when continuous
  bool hovered = false;
  bool pressed = false;   // holds the pointer press, pressed or dragged
  bool focused = false;   // holds the key focus
  bool selected = false;  // tabs: the tab's page is shown
  bool dimmed = false;    // inactive in the current setting

  friend bool operator==(const ControlState&, const ControlState&) = default;
};

}  // namespace quillframe_core::widget
