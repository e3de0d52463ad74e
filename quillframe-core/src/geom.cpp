/*
 * Integer pixel rectangles are intersected here, and float rectangles are scaled and widened to
 * whole pixels, with care that edges near the i32 limits do not overflow.
 */
#include "quillframe-core/geom.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "quillframe-core/num.h"

namespace quillframe_core::geom {

namespace {

// Sizes are computed in 64 bits: right - left of two saturated edges can exceed i32.
std::int32_t span(std::int32_t from, std::int32_t to) {
  const std::int64_t d = std::int64_t{to} - std::int64_t{from};
  if (d <= 0) return 0;
  if (d > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(d);
}

}  // namespace

PixelRect intersect(const PixelRect& a, const PixelRect& b) {
  const std::int64_t x0 = std::max(a.x, b.x);
  const std::int64_t y0 = std::max(a.y, b.y);
  // Right edges are summed in 64 bits, as x + w may pass i32. Edges that merely touch give the
  // empty result.
  const std::int64_t x1 = std::min(std::int64_t{a.x} + a.w, std::int64_t{b.x} + b.w);
  const std::int64_t y1 = std::min(std::int64_t{a.y} + a.h, std::int64_t{b.y} + b.h);
  if (x1 <= x0 || y1 <= y0) return {};
  return {static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0),
          static_cast<std::int32_t>(x1 - x0), static_cast<std::int32_t>(y1 - y0)};
}

PixelRect Rect::to_physical(float scale) const {
  // Rounding outward covers each pixel touched: x 1.2, w 2 at scale 1 gives edges 1 and 4, so
  // width 3.
  const auto left = round_to<std::int32_t>(std::floor(x * scale));
  const auto top = round_to<std::int32_t>(std::floor(y * scale));
  const auto right = round_to<std::int32_t>(std::ceil((x + w) * scale));
  const auto bottom = round_to<std::int32_t>(std::ceil((y + h) * scale));
  return {left, top, span(left, right), span(top, bottom)};
}

}  // namespace quillframe_core::geom
