#pragma once
// The close glyph of panels (the parameter table, the preset browser): a diagonal cross
// in a box, on a rounded hover fill while hovered. Its arms are at least 2.5 long and its
// stroke is 1.4 faceplate units at every device scale, so it stays legible in a small box.
//
// Main thread; drawing allocates a little path memory. Colours come from the theme in
// force (theme.h).

#include "quillframe-core/geom.h"
#include "quillframe-core/pixmap.h"

namespace quillframe::theme {

void draw_close(quillframe_core::draw::PixmapView target, const quillframe_core::geom::Rect& box,
                bool hovered, const quillframe_core::geom::Transform& transform);

}  // namespace quillframe::theme
