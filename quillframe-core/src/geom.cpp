#include "quillframe-core/geom.h"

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

PixelRect Rect::to_physical(float scale) const {
  const auto left = round_to<std::int32_t>(std::floor(x * scale));
  const auto top = round_to<std::int32_t>(std::floor(y * scale));
  const auto right = round_to<std::int32_t>(std::ceil((x + w) * scale));
  const auto bottom = round_to<std::int32_t>(std::ceil((y + h) * scale));
  return {left, top, span(left, right), span(top, bottom)};
}

}  // namespace quillframe_core::geom
