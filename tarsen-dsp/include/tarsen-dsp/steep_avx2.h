#pragma once
// One output of the steep decimator with eight lanes: the products of the four-lane dot
// product, its four partial sums kept two to a register, so the bits are the same.
// For files compiled with AVX2 only. Everything here has internal linkage: an inline
// function of a shared header compiled with AVX2 could be the copy the linker keeps for
// the SSE code too.

#include "tarsen-dsp/steep.h"

#include <immintrin.h>

#ifndef __AVX2__
#error "steep_avx2.h belongs to files compiled with AVX2"
#endif

namespace tarsen_dsp::steep::avx2 {
namespace {

// As `pad_lanes`: tap 84's sample, then the three newest (zeros where the doubled history
// meets its spare zeros).
inline __m128 pad(__m128 oldest4, __m128 newest, std::uint64_t at) {
  alignas(16) static constexpr std::uint32_t KEEP[3][4] = {
      {~0u, ~0u, ~0u, ~0u}, {~0u, ~0u, ~0u, 0u}, {~0u, ~0u, 0u, 0u}};
  const std::uint64_t row = at >= STEEP_TAPS - 2 ? at - (STEEP_TAPS - 3) : 0;
  const __m128 joined = _mm_castsi128_ps(_mm_alignr_epi8(_mm_castps_si128(newest), _mm_castps_si128(oldest4), 12));
  return _mm_and_ps(joined, _mm_load_ps(reinterpret_cast<const float*>(KEEP[row])));
}

// As `simd::hsum`: ((l0 + l2) + (l1 + l3)).
inline float sum_lanes(__m128 a) {
  const __m128 pairs = _mm_add_ps(a, _mm_movehl_ps(a, a));
  return _mm_cvtss_f32(_mm_add_ss(pairs, _mm_shuffle_ps(pairs, pairs, 1)));
}

// The output for the window x (85 inputs newest first) whose first four are `first`, with
// `at` the history position after the output's two pushes.
inline float output(const float* x, __m128 first, std::uint64_t at) {
  const float* taps = STEEP_H.data();
  const __m128 tail = pad(_mm_loadu_ps(x + 81), first, at);
  // a01 holds the partial sums a0 (low half) and a1 (high half); a23 holds a2 and a3.
  const __m256 x0 = _mm256_insertf128_ps(_mm256_castps128_ps256(first), _mm_loadu_ps(x + 4), 1);
  __m256 a01 = _mm256_add_ps(_mm256_setzero_ps(), _mm256_mul_ps(_mm256_loadu_ps(taps), x0));
  __m256 a23 = _mm256_add_ps(_mm256_setzero_ps(), _mm256_mul_ps(_mm256_loadu_ps(taps + 8), _mm256_loadu_ps(x + 8)));
#pragma GCC unroll 4
  for (std::size_t k = 16; k < 80; k += 16) {
    a01 = _mm256_add_ps(a01, _mm256_mul_ps(_mm256_loadu_ps(taps + k), _mm256_loadu_ps(x + k)));
    a23 = _mm256_add_ps(a23, _mm256_mul_ps(_mm256_loadu_ps(taps + k + 8), _mm256_loadu_ps(x + k + 8)));
  }
  const __m256 last = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(x + 80)), tail, 1);
  a01 = _mm256_add_ps(a01, _mm256_mul_ps(_mm256_loadu_ps(taps + 80), last));
  const __m128 s01 = _mm_add_ps(_mm256_castps256_ps128(a01), _mm256_extractf128_ps(a01, 1));
  const __m128 s23 = _mm_add_ps(_mm256_castps256_ps128(a23), _mm256_extractf128_ps(a23, 1));
  return sum_lanes(_mm_add_ps(s01, s23));
}

// As `SteepDecimatorF32::process`: the two samples into the doubled history, newest
// first, and the output, with the two new samples from registers (a vector load over
// entries just stored one at a time would wait for the stores to retire).
inline float process(SteepDecimatorF32& d, float x0, float x1) {
  const std::uint64_t i0 = d.idx == 0 ? STEEP_TAPS - 1 : d.idx - 1;
  const std::uint64_t i1 = i0 == 0 ? STEEP_TAPS - 1 : i0 - 1;
  d.hist[i0] = x0;
  d.hist[i0 + STEEP_TAPS] = x0;
  d.hist[i1] = x1;
  d.hist[i1 + STEEP_TAPS] = x1;
  d.idx = i1;
  const float* h = d.hist.data() + i1;
  const __m128 older = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(h + 2)));
  const __m128 newest = _mm_movelh_ps(_mm_unpacklo_ps(_mm_set_ss(x1), _mm_set_ss(x0)), older);
  return output(h, newest, i1);
}

}  // namespace
}  // namespace tarsen_dsp::steep::avx2
