#pragma once
// std::fmin and std::fmax without the library call. Without fast-math the compiler
// leaves them as calls into libm, too dear in per-frame code. These return what the C
// library returns for every input: a NaN operand gives the other operand, and on a tie
// (+0 against -0 too) the second operand comes back.
//
// Header only; pure arithmetic, branch-free.

#include <immintrin.h>

namespace tarsen_dsp {

inline float fmin(float x, float y) {
  const __m128 a = _mm_set_ss(x), b = _mm_set_ss(y);
  return _mm_cvtss_f32(_mm_blendv_ps(_mm_min_ss(a, b), a, _mm_cmpunord_ss(b, b)));
}

inline float fmax(float x, float y) {
  const __m128 a = _mm_set_ss(x), b = _mm_set_ss(y);
  return _mm_cvtss_f32(_mm_blendv_ps(_mm_max_ss(a, b), a, _mm_cmpunord_ss(b, b)));
}

// Four lanes at once, each lane as the scalar forms above.
inline __m128 fmin4(__m128 a, __m128 b) { return _mm_blendv_ps(_mm_min_ps(a, b), a, _mm_cmpunord_ps(b, b)); }
inline __m128 fmax4(__m128 a, __m128 b) { return _mm_blendv_ps(_mm_max_ps(a, b), a, _mm_cmpunord_ps(b, b)); }

}  // namespace tarsen_dsp
