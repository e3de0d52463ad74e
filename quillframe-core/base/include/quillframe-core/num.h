#pragma once
// Numeric helpers for values that input controls: every float-to-integer conversion
// goes through round_to, never a bare cast (a cast of NaN or an out-of-range float is UB).

#include <cmath>
#include <concepts>
#include <limits>

namespace quillframe_core {

// Rounds half away from zero (2.5 -> 3, -2.5 -> -3) in the float's own precision.
inline float round_half_away(float v) { return std::round(v); }

// Rounds half away from zero and saturates to Int's range; NaN gives 0.
template <std::integral Int, std::floating_point F>
inline Int round_to(F v) {
  if (std::isnan(v)) return 0;
  const F r = std::round(v);
  // The bounds as F: the upper one may round up to 2^N, hence >=.
  constexpr F lo = static_cast<F>(std::numeric_limits<Int>::min());
  constexpr F hi = static_cast<F>(std::numeric_limits<Int>::max());
  if (r <= lo) return std::numeric_limits<Int>::min();
  if (r >= hi) return std::numeric_limits<Int>::max();
  return static_cast<Int>(r);
}

}  // namespace quillframe_core
