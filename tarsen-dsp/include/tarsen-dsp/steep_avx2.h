#pragma once
// One output of the steep decimator with eight lanes, in slices a caller can place apart:
// the two samples into the history, then the partial sums a0 and a1 of the four-lane dot
// product (two to a register), then a2 and a3 and the sum. The same products and sums in
// the same order as `SteepDecimatorF32::process`, so the bits are the same.
// For files compiled with AVX2 only. Everything here has internal linkage: an inline
// function of a shared header compiled with AVX2 could be the copy the linker keeps for
// the SSE code too (`Pending` has no functions of its own to share).

#include "tarsen-dsp/steep.h"

#include <immintrin.h>

#ifndef __AVX2__
#error "steep_avx2.h belongs to files compiled with AVX2"
#endif

namespace tarsen_dsp::steep::avx2 {

// One output on its way: its window (85 inputs newest first) and first four inputs, the
// history position after its two pushes, and the partial sums a0 and a1.
struct Pending {
  const float* x = nullptr;
  __m128 first = _mm_setzero_ps();
  std::uint64_t at = 0;
  __m256 a01 = _mm256_setzero_ps();
};

namespace {

// The taps, read where they are used: a loop that calls these cannot hold them in
// registers it is short of (and spill them to the stack) instead.
inline const float* fresh_taps() {
  const float* taps = STEEP_H.data();
  asm volatile("" : "+r"(taps));
  return taps;
}

// The two samples into the doubled history, newest first. The first four inputs come
// from registers: a vector load over entries just stored one at a time would wait for
// the stores to retire.
inline Pending push(SteepDecimatorF32& d, float x0, float x1) {
  const std::uint64_t i0 = d.idx == 0 ? STEEP_TAPS - 1 : d.idx - 1;
  const std::uint64_t i1 = i0 == 0 ? STEEP_TAPS - 1 : i0 - 1;
  d.hist[i0] = x0;
  d.hist[i0 + STEEP_TAPS] = x0;
  d.hist[i1] = x1;
  d.hist[i1 + STEEP_TAPS] = x1;
  d.idx = i1;
  Pending p;
  p.x = d.hist.data() + i1;
  const __m128 older = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p.x + 2)));
  p.first = _mm_movelh_ps(_mm_unpacklo_ps(_mm_set_ss(x1), _mm_set_ss(x0)), older);
  p.at = i1;
  return p;
}

// a0 (low half) and a1 (high half): taps 0-7, 16-23, ... 64-71, then 80-87, whose last
// four are tap 84 and the zero taps over `pad_lanes`.
inline void low_sums(Pending& p) {
  const float* taps = fresh_taps();
  const float* x = p.x;
  alignas(16) static constexpr std::uint32_t KEEP[3][4] = {
      {~0u, ~0u, ~0u, ~0u}, {~0u, ~0u, ~0u, 0u}, {~0u, ~0u, 0u, 0u}};
  const std::uint64_t row = p.at >= STEEP_TAPS - 2 ? p.at - (STEEP_TAPS - 3) : 0;
  const __m128 joined =
      _mm_castsi128_ps(_mm_alignr_epi8(_mm_castps_si128(p.first), _mm_castps_si128(_mm_loadu_ps(x + 81)), 12));
  const __m128 tail = _mm_and_ps(joined, _mm_load_ps(reinterpret_cast<const float*>(KEEP[row])));
  const __m256 x0 = _mm256_insertf128_ps(_mm256_castps128_ps256(p.first), _mm_loadu_ps(x + 4), 1);
  __m256 a = _mm256_add_ps(_mm256_setzero_ps(), _mm256_mul_ps(_mm256_loadu_ps(taps), x0));
#pragma GCC unroll 4
  for (std::size_t k = 16; k < 80; k += 16) a = _mm256_add_ps(a, _mm256_mul_ps(_mm256_loadu_ps(taps + k), _mm256_loadu_ps(x + k)));
  const __m256 last = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(x + 80)), tail, 1);
  p.a01 = _mm256_add_ps(a, _mm256_mul_ps(_mm256_loadu_ps(taps + 80), last));
}

// a2 and a3 (taps 8-15, 24-31, ... 72-79), then ((a0 + a1) + (a2 + a3)) summed as
// `simd::hsum` does: ((l0 + l2) + (l1 + l3)).
inline float output(const Pending& p) {
  const float* taps = fresh_taps();
  const float* x = p.x;
  __m256 a = _mm256_add_ps(_mm256_setzero_ps(), _mm256_mul_ps(_mm256_loadu_ps(taps + 8), _mm256_loadu_ps(x + 8)));
#pragma GCC unroll 4
  for (std::size_t k = 24; k < 80; k += 16) a = _mm256_add_ps(a, _mm256_mul_ps(_mm256_loadu_ps(taps + k), _mm256_loadu_ps(x + k)));
  const __m128 s01 = _mm_add_ps(_mm256_castps256_ps128(p.a01), _mm256_extractf128_ps(p.a01, 1));
  const __m128 s23 = _mm_add_ps(_mm256_castps256_ps128(a), _mm256_extractf128_ps(a, 1));
  const __m128 s = _mm_add_ps(s01, s23);
  const __m128 pairs = _mm_add_ps(s, _mm_movehl_ps(s, s));
  return _mm_cvtss_f32(_mm_add_ss(pairs, _mm_shuffle_ps(pairs, pairs, 1)));
}

}  // namespace
}  // namespace tarsen_dsp::steep::avx2
