/*
 * Converts between the host's pixel sizes and the editor's zoom: a side in pixels is face times
 * zoom times scale, rounded.
 */
#include "quillframe-clap/gui.h"

#include <cmath>

#include "quillframe-core/num.h"
#include "quillframe-host-native/zoom.h"

namespace quillframe_clap::gui {

Snap size_at(float face_width, float face_height, float zoom, double scale) {
  const auto side = [&](float face) {
    return quillframe_core::round_to<std::uint32_t>(static_cast<double>(face * zoom) * scale);
  };
  return {zoom, side(face_width), side(face_height)};
}

Snap snap(std::uint32_t width, std::uint32_t height, float face_width, float face_height,
          double scale) {
  // Dividing takes the scale out: 1600 pixels at scale 2 are looked up as 800. The result is the
  // size of the zoom found, which can differ from the size asked for.
  const float zoom = quillframe_host_native::zoom::zoom_for_size(
      face_width, face_height, static_cast<double>(width) / scale,
      static_cast<double>(height) / scale);
  return size_at(face_width, face_height, zoom, scale);
}

bool usable_scale(double scale) { return std::isfinite(scale) && scale >= 0.5 && scale <= 4.0; }

}  // namespace quillframe_clap::gui
