#pragma once
// The travel of a fader cap, shared by the fader bindings (pointer to value) and the
// fader widgets (value to cap) so that the cap stays under the pointer.

#include "quillframe-core/geom.h"

namespace quillframe_core::widget {

struct FaderGeometry {
  float x = 0.0f;  // the track: the control's rect
  float y = 0.0f;
  float w = 0.0f;
  float h = 0.0f;
  float cap_length = 0.0f;

  // The geometry of a control's rect with the cap length the widgets draw:
  // min(0.6 w, 0.25 h), where a NaN 0.6 w gives 0.25 h.
  static FaderGeometry of(const geom::Rect& track);

  // The cap at value v (clamped to 0..1): 1 at the top of the track, 0 at the bottom.
  geom::Rect cap(float v) const;

  // The value whose cap centre lies at pointer y, clamped to 0..1; the inverse of `cap`.
  float value_at(float py) const;

  // max(h - L, 1): a track shorter than its cap still has a travel of one unit.
  float travel() const;
};

}  // namespace quillframe_core::widget
