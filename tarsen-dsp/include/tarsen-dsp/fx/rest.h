#pragma once
// What the effect kernels share to stop working at rest. A kernel whose input and signal
// memory are exactly zero outputs exactly zero, so it may skip its frames. A kernel whose
// input has been exactly zero for its whole tail and whose every memory value has fallen
// below `REST_LEVEL` (-140 dBFS, under the 24-bit noise floor) forgets its memory, which
// then reads as zero, and is at that exact rest: it differs from running on only by what it
// dropped.
//
// Header only; safe on the audio thread.

#include <immintrin.h>

#include <cstddef>

namespace tarsen_dsp::fx::rest {

inline constexpr float REST_LEVEL = 1e-7f;

// Every sample of both channels exactly zero, of either sign (a NaN is not).
inline bool all_zero(const float* left, const float* right, std::size_t n) {
  __m128 any = _mm_setzero_ps();
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    any = _mm_or_ps(any, _mm_cmpneq_ps(_mm_loadu_ps(left + i), _mm_setzero_ps()));
    any = _mm_or_ps(any, _mm_cmpneq_ps(_mm_loadu_ps(right + i), _mm_setzero_ps()));
  }
  bool zero = _mm_movemask_ps(any) == 0;
  for (; zero && i < n; ++i) zero = left[i] == 0.0f && right[i] == 0.0f;
  return zero;
}

// Every sample of both channels +0 exactly (all bits clear).
inline bool all_plus_zero(const float* left, const float* right, std::size_t n) {
  __m128i bits = _mm_setzero_si128();
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    bits = _mm_or_si128(bits, _mm_loadu_si128(reinterpret_cast<const __m128i*>(left + i)));
    bits = _mm_or_si128(bits, _mm_loadu_si128(reinterpret_cast<const __m128i*>(right + i)));
  }
  bool zero = _mm_testz_si128(bits, bits) != 0;
  for (; zero && i < n; ++i) {
    zero = __builtin_bit_cast(unsigned, left[i]) == 0u && __builtin_bit_cast(unsigned, right[i]) == 0u;
  }
  return zero;
}

// `k.process` frame by frame over n frames in place: what a kernel does with a block when
// it is not at rest.
template <class K>
void run_frames(K& k, float* left, float* right, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    const auto y = k.process(left[i], right[i]);
    left[i] = y.left;
    right[i] = y.right;
  }
}

}  // namespace tarsen_dsp::fx::rest
