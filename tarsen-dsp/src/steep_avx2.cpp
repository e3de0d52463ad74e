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

// Entries before a pass's first output in the split history below: the 85 history
// entries take 43 newer and 42 older ones, rounded up to whole groups of four.
constexpr std::size_t BACK = 44;

// One partial sum of the four-lane form (a0 lane c for c < 4, a1 lane c - 4, a2, a3),
// for eight outputs: tap t = C + 16m reads x[t], the newer (t even) or older (t odd)
// sample of the pair t / 2 pairs before the output's own. Taps 85..87 are left out.
template <std::size_t C>
__m256 partial(const float* newer, const float* older) {
  __m256 acc = _mm256_setzero_ps();
#pragma GCC unroll 6
  for (std::size_t t = C; t < STEEP_TAPS; t += 16) {
    const float* x = (t & 1) ? older : newer;
    acc = _mm256_add_ps(acc, _mm256_mul_ps(_mm256_set1_ps(STEEP_H[t]), _mm256_loadu_ps(x - t / 2)));
  }
  return acc;
}

// As `simd::hsum` of the partial sums' pairs: ((a0 + a1) + (a2 + a3)) for lane J.
template <std::size_t J>
__m256 lane_sum(__m256 a0, __m256 a1, const float* newer, const float* older) {
  return _mm256_add_ps(_mm256_add_ps(a0, a1), _mm256_add_ps(partial<J + 8>(newer, older), partial<J + 12>(newer, older)));
}

}  // namespace

void decimator_lanes_avx2(const float* in, const float* newest, std::size_t count, std::uint64_t at, float* out) {
  // newer[BACK + k] and older[BACK + k]: the second and first sample of output k's pair,
  // k < 0 reaching back into the history.
  alignas(32) float newer[BACK + DECIMATOR_PASS], older[BACK + DECIMATOR_PASS];
  const __m256i split = _mm256_setr_epi32(6, 4, 2, 0, 7, 5, 3, 1);
  for (std::size_t g = 0; g < BACK / 4; ++g) {
    const __m256 h = _mm256_permutevar8x32_ps(_mm256_loadu_ps(newest + 8 * g), split);
    _mm_storeu_ps(newer + BACK - 4 - 4 * g, _mm256_castps256_ps128(h));
    _mm_storeu_ps(older + BACK - 4 - 4 * g, _mm256_extractf128_ps(h, 1));
  }
  for (std::size_t k = 0; k < count; k += 4) {
    const __m128 lo = _mm_loadu_ps(in + 2 * k), hi = _mm_loadu_ps(in + 2 * k + 4);
    _mm_store_ps(newer + BACK + k, _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1)));
    _mm_store_ps(older + BACK + k, _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0)));
  }
  // Each lane's history position after its output's two pushes.
  alignas(32) std::int32_t first[8];
  for (std::size_t l = 0; l < 8; ++l) {
    at = at >= 2 ? at - 2 : at + STEEP_TAPS - 2;
    first[l] = static_cast<std::int32_t>(at);
  }
  __m256i pos = _mm256_load_si256(reinterpret_cast<const __m256i*>(first));
  const __m256 zero = _mm256_setzero_ps();
  // Read through pointers the compiler cannot trace to the buffers: else it copies all
  // 88 windows of a group onto the stack before the first product.
  const float* newer_at = newer + BACK;
  const float* older_at = older + BACK;
  asm("" : "+r"(newer_at), "+r"(older_at));
  for (std::size_t i = 0; i < count; i += 8) {
    const float* n = newer_at + i;
    const float* o = older_at + i;
    // The zero taps 85..87 times the three newest samples, except where `pad` reads the
    // history's spare zeros instead (positions 83 and 84): a zero tap times an infinity
    // is NaN.
    const __m256 keep86 = _mm256_castsi256_ps(_mm256_xor_si256(
        _mm256_cmpeq_epi32(pos, _mm256_set1_epi32(84)), _mm256_set1_epi32(-1)));
    const __m256 keep87 = _mm256_castsi256_ps(_mm256_cmpgt_epi32(_mm256_set1_epi32(83), pos));
    const __m256 a0 = partial<0>(n, o), a4 = partial<4>(n, o);
    const __m256 s0 = lane_sum<0>(a0, a4, n, o);
    const __m256 a1 = partial<1>(n, o);
    const __m256 a5 = _mm256_add_ps(partial<5>(n, o), _mm256_mul_ps(zero, _mm256_loadu_ps(n)));
    const __m256 s1 = lane_sum<1>(a1, a5, n, o);
    const __m256 a2 = partial<2>(n, o);
    const __m256 a6 = _mm256_add_ps(partial<6>(n, o), _mm256_mul_ps(zero, _mm256_and_ps(_mm256_loadu_ps(o), keep86)));
    const __m256 s2 = lane_sum<2>(a2, a6, n, o);
    const __m256 a3 = partial<3>(n, o);
    const __m256 a7 = _mm256_add_ps(partial<7>(n, o), _mm256_mul_ps(zero, _mm256_and_ps(_mm256_loadu_ps(n - 1), keep87)));
    const __m256 s3 = lane_sum<3>(a3, a7, n, o);
    _mm256_storeu_ps(out + i, _mm256_add_ps(_mm256_add_ps(s0, s2), _mm256_add_ps(s1, s3)));
    // Eight outputs on: 16 positions back, modulo 85.
    pos = _mm256_sub_epi32(pos, _mm256_set1_epi32(16));
    pos = _mm256_add_epi32(pos, _mm256_and_si256(_mm256_cmpgt_epi32(_mm256_setzero_si256(), pos),
                                                 _mm256_set1_epi32(static_cast<int>(STEEP_TAPS))));
  }
}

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
