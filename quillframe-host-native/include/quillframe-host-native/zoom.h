#pragma once
// The editor's fixed zoom steps and the snapping of a requested zoom or window size to
// one of them. Pure functions, safe on any thread; nothing allocates.

#include <array>

namespace quillframe_host_native::zoom {

// Smallest first: the tie rule of nearest_zoom depends on this order.
inline constexpr std::array<float, 5> ZOOM_STEPS = {0.75f, 1.0f, 1.25f, 1.5f, 2.0f};

// The step closest to z, in 32-bit arithmetic; on a tie the smaller step (0.875 -> 0.75).
// Values beyond the steps give the nearer end, infinities included; NaN gives 1.
float nearest_zoom(float z);

// The step for a window of width x height points showing an editor of base size
// base_width x base_height: nearest_zoom of the square root of the area ratio, or of 1
// when that ratio is not finite (a zero base size, a negative or NaN size).
float zoom_for_size(float base_width, float base_height, double width, double height);

}  // namespace quillframe_host_native::zoom
