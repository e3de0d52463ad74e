#pragma once
// The faceplate controls that the window tests drive at zoom 2: each within the top-left
// 1280 x 1024 device pixels, which the smallest test screen shows.

#include <stdexcept>

#include "qel7t/faceplate.h"

namespace gui_fixture {

// The first knob.
inline const quillframe_core::layout::Control& knob() {
  for (const auto& c : qel7t::faceplate::CONTROLS) {
    if (c.kind.tag == quillframe_core::layout::Kind::Knob) return c;
  }
  throw std::logic_error("a faceplate without knobs");
}

// The first button in the faceplate's left half, which opens the save dialog in the
// fixture module.
inline const quillframe_core::layout::Control& save_button() {
  for (const auto& c : qel7t::faceplate::CONTROLS) {
    if (c.kind.tag == quillframe_core::layout::Kind::Button && c.rect.x + c.rect.w < 500.0f) return c;
  }
  throw std::logic_error("a faceplate without buttons on its left half");
}

}  // namespace gui_fixture
