#pragma once
// The glowing line of the layer scope, painted straight into a pixmap's bytes: a soft
// glow of the trace colour around a solid anti-aliased core, both faded in at the
// trace's ends.
//
// The glow is a line profile blurred three times by a box (close to a Gaussian), sampled
// at 1/16 device pixel by distance from the line's centre; the end fade is a step blurred
// the same way. `make_glow` builds both for one device scale (allocates); `paint` then
// only looks distances up, touching the pixels within `radius` of the line.
//
// Main thread. `paint` allocates only when the area it paints grows wider, or the trace
// longer, than before.

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "quillframe-core/geom.h"
#include "quillframe-core/pixmap.h"

namespace qel7t::live {

// The sizes `make_glow` derives from a device scale s.
struct GlowShape {
  std::int32_t r = 1;   // blur radius, device pixels: 2 s rounded, at least 1
  float w = 0.0f;       // half-width of the line the glow is made from: 1.25 s
  std::int32_t b = 16;  // box half-width in table samples: 16 r
  float extent = 0.0f;  // half-length of the profile, device pixels: 3 r + w + 2

  static GlowShape at(float scale);
};

class TraceRaster {
 public:
  // From its first point to its second; the y band is where the glow may reach.
  struct Segment {
    float dx = 0.0f;
    float dy = 0.0f;
    float inv = 0.0f;   // 1 / max(dx² + dy², 1e-12)
    float y_lo = 0.0f;  // the smaller y minus the radius
    float y_hi = 0.0f;  // the larger y plus the radius
  };

  // A segment with its first point, as the painter's kernel reads it.
  struct Candidate {
    float x0 = 0.0f;
    float y0 = 0.0f;
    float dx = 0.0f;
    float dy = 0.0f;
    float inv = 0.0f;
  };

  // Table entries per device pixel.
  static constexpr float STEPS = 16.0f;
  // The trace colour as premultiplied 8-bit components.
  static constexpr float COLOR_R = 108.0f;
  static constexpr float COLOR_G = 177.0f;
  static constexpr float COLOR_B = 255.0f;
  static constexpr float COLOR_A = 255.0f;

  // Glow intensity by distance from the line's centre, from 0.
  std::vector<float> glow;
  // Fade-in of the glow at the trace's ends, from 0 to 1.
  std::vector<float> fade;
  // The trace in device pixels relative to the device rect's top-left corner, x rising.
  std::vector<quillframe_core::geom::Point> points;
  std::vector<Segment> segments;
  bool prepared = false;
  float scale = 0.0f;      // the device scale the tables were made for
  float fade_half = 0.0f;  // half the length of the end fade, device pixels
  float radius = 0.0f;     // distances at or past it are not painted
  float core = 0.0f;       // half-width of the solid core, device pixels

  // Builds the tables for device scale `s` (finite and positive).
  void make_glow(float s);

  // Glow and fade by distance in device pixels: 0 past the glow table, 1 past the fade
  // table; a negative distance reads the first entry.
  float glow_at(float d) const;
  float fade_at(float d) const;

  // Makes one segment per pair of consecutive points with the current radius.
  void build_segments();

  // Paints the trace over the pixels of `clip` (pixmap pixels, inside the pixmap);
  // `origin` is where the points' (0, 0) lies in the pixmap.
  void paint(quillframe_core::draw::PixmapView target, const quillframe_core::geom::PixelRect& clip,
             std::int32_t origin_x, std::int32_t origin_y);

 private:
  // Tiles of `paint`: eight rows by eight columns.
  static constexpr std::int32_t TILE = 8;

  // Per column of the clip, its glow fade, then (after them) its core cover.
  std::vector<float> factors_;
  // Per group of eight columns, the segments lo .. hi - 1 that may reach it.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> reach_;
  // The segments as lists of first x, first y, dx, dy and inv, and the distances from one
  // tile's middle, each padded to read in groups of four.
  std::vector<float> lists_;
  // Those of them that may be nearest somewhere in the tile.
  std::vector<Candidate> candidates_;
};

}  // namespace qel7t::live
