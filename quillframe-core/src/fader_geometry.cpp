#include "quillframe-core/fader_geometry.h"

#include <cmath>

namespace quillframe_core::widget {

namespace {

// NaN gives lo, so no NaN leaves these functions from a NaN value or pointer.
float clamp01(float v) { return std::fmin(std::fmax(v, 0.0f), 1.0f); }

}  // namespace

FaderGeometry FaderGeometry::of(const geom::Rect& track) {
  return {track.x, track.y, track.w, track.h, std::fmin(0.25f * track.h, 0.6f * track.w)};
}

float FaderGeometry::travel() const { return std::fmax(h - cap_length, 1.0f); }

geom::Rect FaderGeometry::cap(float v) const {
  return {x, y + (1.0f - clamp01(v)) * travel(), w, cap_length};
}

float FaderGeometry::value_at(float py) const {
  return clamp01(1.0f - (py - (y + cap_length / 2.0f)) / travel());
}

}  // namespace quillframe_core::widget
