#pragma once
// The small step arrow beside the preset name: an open chevron stroked 1.2 wide with
// round caps. Main thread; drawing allocates a little path memory.

#include <cstdint>

#include "quillframe-core/geom.h"
#include "quillframe-core/pixmap.h"
#include "quillframe/theme.h"

namespace quillframe::presets {

// A chevron centred at (x, y), 6 high and 3 |size| wide: pointing right for a positive
// `size`, left for a negative one.
void arrow(quillframe_core::draw::PixmapView target, theme::Rgba8 color,
           const quillframe_core::geom::Transform& transform, float x, float y, float size);

}  // namespace quillframe::presets
