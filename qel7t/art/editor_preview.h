#pragma once
// The editor framework's own drawing over a rendered faceplate page, for people to judge:
// the preset field, tooltips, close glyphs and live displays on one sheet; lists, text
// fields, dialogs and drop-downs on another.

#include "quillframe-core/pixmap.h"

namespace qel7t::preview {

// Both draw into a page rendered at `zoom`.
void draw_editor_sheet(quillframe_core::draw::PixmapView page, float zoom);
void draw_panels_sheet(quillframe_core::draw::PixmapView page, float zoom);

}  // namespace qel7t::preview
