#pragma once
// The look every framework panel shares: radius-3 boxes, outlines one device pixel wide
// inside their rect, one-line size-11 labels centred vertically, and 72 x 22 buttons 10
// units from the right and bottom edges with 6 between them ("Cancel" left, the action
// right in the accent colour). Also where dialogs go (`centred_over`) and the browser's
// "more" dots.
//
// Main thread; drawing allocates a little path memory and takes the shared glyph cache.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "quillframe-core/geom.h"
#include "quillframe-core/pixmap.h"
#include "quillframe/lettering.h"
#include "quillframe/theme.h"

namespace quillframe::dialog {

using quillframe_core::geom::Rect;
using quillframe_core::geom::Transform;
using quillframe_core::draw::PixmapView;

inline constexpr float BUTTON_W = 72.0f;
inline constexpr float BUTTON_H = 22.0f;

// Strokes the radius-3 box so that a stroke of `width` lies inside `rect`; panels pass
// one device pixel (1 / the transform's horizontal scale).
void outline_in(PixmapView target, const Rect& rect, theme::Rgba8 color, const Transform& transform,
                float width);

// Fills the radius-3 box over `rect`. (The control widgets' own rounded fill takes a
// radius from the rect's size instead.)
void fill_rounded(PixmapView target, const Rect& rect, theme::Rgba8 color,
                  const Transform& transform);

// A w x h rect centred over `over`, kept 2 units inside a W x H area where it fits, at
// whole units. A size or bound that is not a number is a programming fault
// (std::logic_error).
Rect centred_over(const Rect& over, float w, float h, float area_w, float area_h);

// Three dots of radius 1.2, 4 apart, centred at (cx, cy).
void dots(PixmapView target, theme::Rgba8 color, const Transform& transform, float cx, float cy);

// `text` from `x` on the vertical middle of `rect`, clipped to `rect`.
void label(const tooltip::Lettering& lettering, PixmapView target, std::string_view text, float x,
           const Rect& rect, theme::Rgba8 color, const Transform& transform);

// A message fitted for `label_lines`: on one line when it is no wider than `width` (in
// faceplate units, measured at device scale `scale`), else in at most `max_lines` lines,
// its quoted name or its paths shortened only as far as needed for the rest to show
// (message_fit.h).
std::vector<std::string> message_lines(const tooltip::Lettering& lettering, std::string_view text,
                                       float width, float scale, std::size_t max_lines = 2);

// How far apart the baselines of `label_lines` are.
inline constexpr float LINE_SPACING = 12.0f;

// `lines` from `x` as one block centred on the vertical middle of `rect`, clipped to `rect`;
// a single line is drawn exactly as `label` draws it.
void label_lines(const tooltip::Lettering& lettering, PixmapView target,
                 const std::vector<std::string>& lines, float x, const Rect& rect, theme::Rgba8 color,
                 const Transform& transform);

// A button: the accent fill when primary, the hover fill over it when hovered, the
// outline, and the text centred.
void button(const tooltip::Lettering& lettering, PixmapView target, std::string_view text,
            const Rect& rect, bool hovered, bool primary, const Transform& transform);

// Button `i` of a dialog's row (0 "Cancel", 1 the action) in a dialog at `rect`.
Rect button_rect(const Rect& rect, std::size_t i);

}  // namespace quillframe::dialog
