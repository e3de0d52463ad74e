// The steep decimator's block pass with eight lanes: the same products, and the four
// partial sums of the four-lane form kept two to a register, so the bits are the same.
// Only intrinsics and local helpers here: an inline function of a shared header compiled
// with AVX2 could be the copy the linker keeps for the SSE code too.
#include "tarsen-dsp/steep.h"

#include <immintrin.h>

namespace tarsen_dsp::steep::detail {

namespace {

// As `pad_lanes`: tap 84's sample, then the three newest (zeros where the doubled history
// meets its spare zeros).
__m128 pad(__m128 oldest4, __m128 newest, std::uint64_t at) {
  alignas(16) static constexpr std::uint32_t KEEP[3][4] = {
      {~0u, ~0u, ~0u, ~0u}, {~0u, ~0u, ~0u, 0u}, {~0u, ~0u, 0u, 0u}};
  const std::uint64_t row = at >= STEEP_TAPS - 2 ? at - (STEEP_TAPS - 3) : 0;
  const __m128 joined = _mm_castsi128_ps(_mm_alignr_epi8(_mm_castps_si128(newest), _mm_castps_si128(oldest4), 12));
  return _mm_and_ps(joined, _mm_load_ps(reinterpret_cast<const float*>(KEEP[row])));
}

// As `simd::hsum`: ((l0 + l2) + (l1 + l3)).
float sum_lanes(__m128 a) {
  const __m128 pairs = _mm_add_ps(a, _mm_movehl_ps(a, a));
  return _mm_cvtss_f32(_mm_add_ss(pairs, _mm_shuffle_ps(pairs, pairs, 1)));
}

}  // namespace

void decimator_pass_avx2(const float* w, std::size_t count, std::uint64_t at, float* out) {
  const float* taps = STEEP_H.data();
  for (std::size_t i = 0; i < count; ++i) {
    at = at >= 2 ? at - 2 : at + STEEP_TAPS - 2;
    const float* x = w + 2 * (count - 1 - i);
    const __m128 tail = pad(_mm_loadu_ps(x + 81), _mm_loadu_ps(x), at);
    // a01 holds the partial sums a0 (low half) and a1 (high half); a23 holds a2 and a3.
    __m256 a01 = _mm256_setzero_ps(), a23 = _mm256_setzero_ps();
    for (std::size_t k = 0; k < 80; k += 16) {
      a01 = _mm256_add_ps(a01, _mm256_mul_ps(_mm256_loadu_ps(taps + k), _mm256_loadu_ps(x + k)));
      a23 = _mm256_add_ps(a23, _mm256_mul_ps(_mm256_loadu_ps(taps + k + 8), _mm256_loadu_ps(x + k + 8)));
    }
    const __m256 last = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(x + 80)), tail, 1);
    a01 = _mm256_add_ps(a01, _mm256_mul_ps(_mm256_loadu_ps(taps + 80), last));
    const __m128 s01 = _mm_add_ps(_mm256_castps256_ps128(a01), _mm256_extractf128_ps(a01, 1));
    const __m128 s23 = _mm_add_ps(_mm256_castps256_ps128(a23), _mm256_extractf128_ps(a23, 1));
    out[i] = sum_lanes(_mm_add_ps(s01, s23));
  }
}

}  // namespace tarsen_dsp::steep::detail
