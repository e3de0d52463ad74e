#pragma once
// Owning handles for the rasteriser's objects; private to this library.

#include <cairo.h>

#include <cstdint>
#include <memory>

#include "quillframe-core/pixmap.h"

namespace quillframe_core::draw::detail {

struct SurfaceFree {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextFree {
  void operator()(cairo_t* c) const { cairo_destroy(c); }
};
struct PatternFree {
  void operator()(cairo_pattern_t* p) const { cairo_pattern_destroy(p); }
};

using Surface = std::unique_ptr<cairo_surface_t, SurfaceFree>;
using Context = std::unique_ptr<cairo_t, ContextFree>;
using PatternHandle = std::unique_ptr<cairo_pattern_t, PatternFree>;

// A surface over a view's bytes: premultiplied ARGB32 in native order is exactly the
// pixmaps' layout, and rows are width x 4 bytes (ARGB32 needs no padding). The surface
// reads and writes the view's bytes in place.
inline Surface surface_over(std::uint8_t* data, std::uint32_t w, std::uint32_t h) {
  return Surface(cairo_image_surface_create_for_data(data, CAIRO_FORMAT_ARGB32,
                                                     static_cast<int>(w), static_cast<int>(h),
                                                     static_cast<int>(w) * 4));
}

}  // namespace quillframe_core::draw::detail
