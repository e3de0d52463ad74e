#include "quillframe-host-native/zoom.h"

#include <cmath>
#include <limits>

namespace quillframe_host_native::zoom {

float nearest_zoom(float z) {
  // A NaN distance never compares closer; 1 is the neutral zoom.
  if (std::isnan(z)) return 1.0f;
  // Held to the steps' span first: far from it, the float distances to all steps round
  // to one value and the tie rule would give a huge zoom the smallest step.
  z = std::fmin(std::fmax(z, ZOOM_STEPS.front()), ZOOM_STEPS.back());
  float best = ZOOM_STEPS.front();
  // Strictly closer only, so the smaller of two equally close steps stays.
  for (const float step : ZOOM_STEPS) {
    if (std::fabs(step - z) < std::fabs(best - z)) best = step;
  }
  return best;
}

float zoom_for_size(float base_width, float base_height, double width, double height) {
  const double ratio = std::sqrt((width / double{base_width}) * (height / double{base_height}));
  if (!std::isfinite(ratio)) return nearest_zoom(1.0f);
  // Narrowing a double beyond the float range is undefined; any such size snaps to the
  // largest step anyway.
  return nearest_zoom(static_cast<float>(std::fmin(ratio, double{std::numeric_limits<float>::max()})));
}

}  // namespace quillframe_host_native::zoom
