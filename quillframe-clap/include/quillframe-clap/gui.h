#pragma once
// The editor's size as the host sees it: physical pixels, the faceplate size times the
// zoom step times the host's scale. Pure; any thread.

#include <cstdint>

namespace quillframe_clap::gui {

struct Snap {
  float zoom = 1.0f;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const Snap&, const Snap&) = default;
};

// The size at `zoom`: round(face x zoom, formed in 32 bits, x scale), half away from zero,
// limited to 0 .. 4294967295.
Snap size_at(float face_width, float face_height, float zoom, double scale);

// The zoom step nearest a proposed size (physical pixels) and the size at that step.
Snap snap(std::uint32_t width, std::uint32_t height, float face_width, float face_height,
          double scale);

// A host scale the editor takes: finite, 0.5 to 4.
bool usable_scale(double scale);

}  // namespace quillframe_clap::gui
