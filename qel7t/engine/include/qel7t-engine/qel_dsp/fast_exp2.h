#pragma once
// The voice path's base-2 exponential, for pitches and cutoffs: a fifth-order polynomial
// (Taylor) on the fraction, the integer part put straight into the exponent bits. The
// result runs at most 9e-5 low (0.15 cent, 440 Hz reads 439.9923) and is never a
// denormal: anything below 2^-126 is 0.
//   NaN -> NaN; x >= 128 -> +inf; k = floor(x) with k + 127 <= 0 -> 0;
//   else 2^k * (1 + u (c1 + u (c2 + u (c3 + u (c4 + c5 u))))), u = x - k.
//
// Header only; pure arithmetic. The four-lane form gives the scalar form's bits.

#include <tarsen-dsp/simd.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace qel7t_engine::qel_dsp {

namespace exp2_detail {
inline constexpr float C1 = 0.69314718f;
inline constexpr float C2 = 0.24022651f;
inline constexpr float C3 = 0.055504110f;
inline constexpr float C4 = 0.0096181296f;
inline constexpr float C5 = 0.0013333600f;
}  // namespace exp2_detail

inline float fast_exp2(float x) {
  using namespace exp2_detail;
  if (std::isnan(x)) return x;
  if (x >= 128.0f) return std::numeric_limits<float>::infinity();
  if (x <= -150.0f) return 0.0f;
  const float k = std::floor(x);
  const float u = x - k;
  const float p = 1.0f + u * (C1 + u * (C2 + u * (C3 + u * (C4 + C5 * u))));
  const int e = static_cast<int>(k) + 127;
  if (e <= 0) return 0.0f;
  if (e > 254) return std::numeric_limits<float>::infinity();
  return std::bit_cast<float>(static_cast<std::uint32_t>(e) << 23) * p;
}

inline tarsen_dsp::simd::F32x4 fast_exp2(tarsen_dsp::simd::F32x4 x) {
  using namespace exp2_detail;
  using tarsen_dsp::simd::F32x4;
  using tarsen_dsp::simd::I32x4;
  // Clamped first so the integer conversion stays in range; beyond the clamp the
  // exponent tests below already give 0 or +inf. NaN lanes come back at the end.
  const F32x4 xc = tarsen_dsp::simd::clamp(x, F32x4(-151.0f), F32x4(129.0f));
  const F32x4 k = floor(xc);
  const F32x4 u = xc - k;
  const F32x4 p = F32x4(1.0f) + u * (F32x4(C1) + u * (F32x4(C2) + u * (F32x4(C3) + u * (F32x4(C4) + F32x4(C5) * u))));
  const I32x4 e = to_int_trunc(k) + I32x4(127);
  const F32x4 ef = to_float(e);
  F32x4 scale = bits_as_float(shift_left(e, 23));
  scale = select(ef <= F32x4(0.0f), F32x4(0.0f), scale);
  scale = select(ef > F32x4(254.0f), F32x4(std::numeric_limits<float>::infinity()), scale);
  return select(ne(x, x), x, scale * p);
}

}  // namespace qel7t_engine::qel_dsp
