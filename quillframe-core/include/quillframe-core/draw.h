#pragma once
// Drawing into pixmaps: fills, strokes and pixmap draws under a transform, over one 2D
// rasteriser that no other code calls.
//
// Transforms map path or image units to the target's device pixels. A transform that is
// not finite or not invertible, a stroke width that is not positive, or a path whose
// device bounds leave the rasteriser's range draws nothing. Colours are quantised to
// 8 bits (half away from zero) before they are used, so a 0.5 channel fills as 128.
// Each call is self-contained: nothing stays attached to a pixmap between calls.
// Editor thread; calls allocate a little working memory.

#include <optional>

#include "quillframe-core/color.h"
#include "quillframe-core/geom.h"
#include "quillframe-core/path.h"
#include "quillframe-core/pixmap.h"

namespace quillframe_core::draw {

enum class Blend : std::uint8_t {
  SourceOver,  // paint over what is there
  Source,      // replace what is there, only where the shape or image covers
};

enum class Filter : std::uint8_t { Bilinear, Bicubic };

enum class Spread : std::uint8_t {
  None,  // transparent outside the image
  Pad,   // the edge pixels repeat outward
};

// An image as paint: its pixels placed in path units by `transform`, pad spread.
struct Pattern {
  ConstPixmapView image;
  geom::Transform transform;
  Filter filter = Filter::Bilinear;
  float opacity = 1.0f;
};

struct Paint {
  Color color;
  std::optional<Pattern> pattern;  // paints the image instead of the colour
  Blend blend = Blend::SourceOver;
  bool anti_alias = true;
};

enum class LineCap : std::uint8_t { Butt, Round };
enum class LineJoin : std::uint8_t { Miter, Round };

// Miter limit 4, no dash.
struct Stroke {
  float width = 1.0f;
  LineCap cap = LineCap::Butt;
  LineJoin join = LineJoin::Miter;
};

struct ImageStyle {
  float opacity = 1.0f;
  Blend blend = Blend::SourceOver;
  Filter filter = Filter::Bilinear;
  Spread spread = Spread::None;
};

inline constexpr float MITER_LIMIT = 4.0f;

// Fills with the non-zero winding rule.
void fill_path(PixmapView target, const Path& path, const Paint& paint,
               const geom::Transform& transform);

void stroke_path(PixmapView target, const Path& path, const Paint& paint, const Stroke& stroke,
                 const geom::Transform& transform);

// Draws `image` with its top-left at (x, y) in the transform's units. Only the area the
// image covers changes, also with Blend::Source. Pad spread repeats the edge pixels
// outward, so the filter does not fade the edges of a scaled opaque image.
void draw_pixmap(PixmapView target, float x, float y, ConstPixmapView image,
                 const ImageStyle& style, const geom::Transform& transform);

// Resamples `image` to fill `target` (bicubic, pad spread, replacing) but computes only
// the pixels of `area` (device pixels of the target) and at most two pixels mirrored
// about the target's centre; each pixel equals the one a resample of the whole target
// gives. So a large resample can be made in bands, or only the part that is needed.
void resample_area(PixmapView target, ConstPixmapView image, const geom::PixelRect& area);

// Frees the rasteriser's process-wide caches. Only for leak checks at the end of a test
// program, when no drawing runs and none will.
void release_static_data();

}  // namespace quillframe_core::draw
