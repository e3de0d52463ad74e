#pragma once
// The rounded rectangle that widgets, panels, dialogs, lists and fields share.
// Editor thread; building a path allocates.

#include <optional>

#include "quillframe-core/color.h"
#include "quillframe-core/draw.h"
#include "quillframe-core/geom.h"
#include "quillframe-core/path.h"
#include "quillframe-core/pixmap.h"

namespace quillframe_core::widget {

// A closed rect with quadratic corners, clockwise from (x + r, y). The radius is clamped to
// min(radius, w / 2, h / 2) and to at least 0; a NaN radius counts as w / 2. None when the
// rasteriser rejects the path (a degenerate rect): callers then draw nothing.
std::optional<draw::Path> rounded_rect(const geom::Rect& rect, float radius);

// Fills `rounded_rect(rect, min(0.3 x min(w, h), 4))`: anti-aliased, source-over.
void fill_rounded(draw::PixmapView target, draw::Color color, const geom::Rect& rect,
                  const geom::Transform& transform);

// Solid anti-aliased source-over paint: the widgets' default.
draw::Paint solid(draw::Color color);

// sqrt(a² + c²): the device scale of a transform's first row.
float device_scale(const geom::Transform& transform);

// a ∘ b: b applied first.
geom::Transform compose(const geom::Transform& a, const geom::Transform& b);

}  // namespace quillframe_core::widget
