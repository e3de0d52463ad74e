#pragma once
// A group of eight 32-bit floats over AVX2, with the operations of `F32x4` (simd.h) under
// the same names, so a kernel written over a group type compiles for either.
//
// Include only from files compiled with -mavx2 -mno-fma -ffp-contract=off, and call that
// code only where `active_isa()` (simd_isa.h) is AVX2. Each operation
// gives the same bits per lane as its four-lane twin (the same IEEE operations, the same
// NaN rules of min, max and blends), so the two paths agree exactly.
//
// Header only; nothing here allocates, locks or branches on data.

#include <immintrin.h>

#if !defined(__AVX2__) || defined(__FMA__)
#error "simd_avx2.h needs -mavx2 without FMA"
#endif

namespace tarsen_dsp::simd {

struct F32x8 {
  __m256 v;

  F32x8() : v(_mm256_setzero_ps()) {}
  explicit F32x8(__m256 x) : v(x) {}
  explicit F32x8(float x) : v(_mm256_set1_ps(x)) {}

  static F32x8 loadu(const float* p) { return F32x8(_mm256_loadu_ps(p)); }
  void storeu(float* p) const { _mm256_storeu_ps(p, v); }
};

inline F32x8 operator+(F32x8 a, F32x8 b) { return F32x8(_mm256_add_ps(a.v, b.v)); }
inline F32x8 operator-(F32x8 a, F32x8 b) { return F32x8(_mm256_sub_ps(a.v, b.v)); }
inline F32x8 operator*(F32x8 a, F32x8 b) { return F32x8(_mm256_mul_ps(a.v, b.v)); }
inline F32x8 operator/(F32x8 a, F32x8 b) { return F32x8(_mm256_div_ps(a.v, b.v)); }
inline F32x8 operator-(F32x8 a) { return F32x8(_mm256_xor_ps(a.v, _mm256_set1_ps(-0.0f))); }

inline F32x8 operator&(F32x8 a, F32x8 b) { return F32x8(_mm256_and_ps(a.v, b.v)); }
inline F32x8 operator|(F32x8 a, F32x8 b) { return F32x8(_mm256_or_ps(a.v, b.v)); }
inline F32x8 operator^(F32x8 a, F32x8 b) { return F32x8(_mm256_xor_ps(a.v, b.v)); }
inline F32x8 andnot(F32x8 a, F32x8 b) { return F32x8(_mm256_andnot_ps(a.v, b.v)); }

// Ordered, non-signalling predicates as the SSE comparisons; `ne` is unordered (true on NaN).
inline F32x8 operator<(F32x8 a, F32x8 b) { return F32x8(_mm256_cmp_ps(a.v, b.v, _CMP_LT_OS)); }
inline F32x8 operator<=(F32x8 a, F32x8 b) { return F32x8(_mm256_cmp_ps(a.v, b.v, _CMP_LE_OS)); }
inline F32x8 operator>(F32x8 a, F32x8 b) { return F32x8(_mm256_cmp_ps(a.v, b.v, _CMP_GT_OS)); }
inline F32x8 operator>=(F32x8 a, F32x8 b) { return F32x8(_mm256_cmp_ps(a.v, b.v, _CMP_GE_OS)); }
inline F32x8 eq(F32x8 a, F32x8 b) { return F32x8(_mm256_cmp_ps(a.v, b.v, _CMP_EQ_OQ)); }
inline F32x8 ne(F32x8 a, F32x8 b) { return F32x8(_mm256_cmp_ps(a.v, b.v, _CMP_NEQ_UQ)); }

inline F32x8 select(F32x8 mask, F32x8 a, F32x8 b) { return F32x8(_mm256_blendv_ps(b.v, a.v, mask.v)); }
inline F32x8 keep(F32x8 mask, F32x8 a) { return mask & a; }
inline int movemask(F32x8 mask) { return _mm256_movemask_ps(mask.v); }
inline bool any(F32x8 mask) { return movemask(mask) != 0; }

inline F32x8 min(F32x8 a, F32x8 b) { return F32x8(_mm256_min_ps(a.v, b.v)); }
inline F32x8 max(F32x8 a, F32x8 b) { return F32x8(_mm256_max_ps(a.v, b.v)); }
inline F32x8 clamp(F32x8 x, F32x8 lo, F32x8 hi) { return min(max(x, lo), hi); }

inline F32x8 abs(F32x8 a) { return F32x8(_mm256_andnot_ps(_mm256_set1_ps(-0.0f), a.v)); }
inline F32x8 sqrt(F32x8 a) { return F32x8(_mm256_sqrt_ps(a.v)); }
inline F32x8 floor(F32x8 a) { return F32x8(_mm256_floor_ps(a.v)); }
inline F32x8 trunc(F32x8 a) { return F32x8(_mm256_round_ps(a.v, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC)); }
inline F32x8 copysign(F32x8 a, F32x8 b) {
  const __m256 sign = _mm256_set1_ps(-0.0f);
  return F32x8(_mm256_or_ps(_mm256_andnot_ps(sign, a.v), _mm256_and_ps(sign, b.v)));
}

}  // namespace tarsen_dsp::simd
