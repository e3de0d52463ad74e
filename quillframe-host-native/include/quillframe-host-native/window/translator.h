#pragma once
// Turns the windowing layer's events into the editor's input events, converting device
// pixels into faceplate points. One per window; main thread; calls no platform service.

#include <optional>

#include "quillframe-core/geom.h"
#include "quillframe-core/input.h"
#include "quillframe-host-native/window/layer.h"

namespace quillframe_host_native::window {

struct Translator {
  double scale = 1.0;    // device pixels per faceplate point: zoom x backing
  double backing = 1.0;  // device pixels per logical point
  // The last pointer position in faceplate points; (-1, -1), outside every control, at
  // start and after every rescale.
  quillframe_core::geom::Point last_pointer{-1.0f, -1.0f};

  // Sets both scales and forgets the pointer.
  void rescale(double zoom, double backing_scale);

  // None for events the editor has no use for (pointer entered, drag hover, a modifier
  // key alone, focus gained). Presses, releases, wheels and drops carry their own
  // position; only moves update `last_pointer`. Pixel wheel deltas become lines at 16
  // points a line.
  std::optional<quillframe_core::input::RawKind> translate(const WindowEvent& event);
};

}  // namespace quillframe_host_native::window
