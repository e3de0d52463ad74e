// The amplitude stage over AVX2 groups of eight lanes. Compiled with -mavx2 and without
// FMA (see the CMake file), run only where the CPU has AVX2; same bits as SSE.

#define QEL_AMP_ISA avx2
#include "bank_amp_body.h"

#include <tarsen-dsp/simd_avx2.h>

#include <bit>

namespace qel7t_engine::bank::amp_stage {

// Eight floats per vector make one group of the whole bank, so the chosen body's group loop runs
// once.
Body pick_avx2(Shape env1, Shape env2, bool held, bool amp_gate, bool glide) {
  return pick_body<tarsen_dsp::simd::F32x8>(env1, env2, held, amp_gate, glide);
}

namespace {

// Rows r[k] (sub-sample k, lanes 0-7) turned into columns (lane i, sub-samples 0-7), then
// summed from 0 + lane 0 up to lane 7 in order.
inline __m256 column_sums(const __m256* r) {
  // Interleaves neighbouring rows within each 128-bit half: t0 starts r[0] lane 0, r[1] lane 0,
  // r[0] lane 1, r[1] lane 1.
  const __m256 t0 = _mm256_unpacklo_ps(r[0], r[1]), t1 = _mm256_unpackhi_ps(r[0], r[1]);
  const __m256 t2 = _mm256_unpacklo_ps(r[2], r[3]), t3 = _mm256_unpackhi_ps(r[2], r[3]);
  const __m256 t4 = _mm256_unpacklo_ps(r[4], r[5]), t5 = _mm256_unpackhi_ps(r[4], r[5]);
  const __m256 t6 = _mm256_unpacklo_ps(r[6], r[7]), t7 = _mm256_unpackhi_ps(r[6], r[7]);
  // 0x44 joins the low pairs and 0xEE the high ones: u0 holds lane 0 of sub-samples 0-3 in its low
  // half and lane 4 in its high half.
  const __m256 u0 = _mm256_shuffle_ps(t0, t2, 0x44), u1 = _mm256_shuffle_ps(t0, t2, 0xEE);
  const __m256 u2 = _mm256_shuffle_ps(t1, t3, 0x44), u3 = _mm256_shuffle_ps(t1, t3, 0xEE);
  const __m256 u4 = _mm256_shuffle_ps(t4, t6, 0x44), u5 = _mm256_shuffle_ps(t4, t6, 0xEE);
  const __m256 u6 = _mm256_shuffle_ps(t5, t7, 0x44), u7 = _mm256_shuffle_ps(t5, t7, 0xEE);
  // 0x20 joins low halves, giving lanes 0-3. Starting from zero matches the scalar tail, even for
  // the sign of a zero sum.
  __m256 s = _mm256_add_ps(_mm256_setzero_ps(), _mm256_permute2f128_ps(u0, u4, 0x20));
  s = _mm256_add_ps(s, _mm256_permute2f128_ps(u1, u5, 0x20));
  s = _mm256_add_ps(s, _mm256_permute2f128_ps(u2, u6, 0x20));
  s = _mm256_add_ps(s, _mm256_permute2f128_ps(u3, u7, 0x20));
  // 0x31 joins high halves, giving lanes 4-7. Float addition depends on order, so regrouping these
  // sums could change the result's bits.
  s = _mm256_add_ps(s, _mm256_permute2f128_ps(u0, u4, 0x31));
  s = _mm256_add_ps(s, _mm256_permute2f128_ps(u1, u5, 0x31));
  s = _mm256_add_ps(s, _mm256_permute2f128_ps(u2, u6, 0x31));
  return _mm256_add_ps(s, _mm256_permute2f128_ps(u3, u7, 0x31));
}

}  // namespace

void mix_out_avx2(const RenderBank& rb, float* left, float* right, std::size_t subs) {
  using tarsen_dsp::simd::F32x8;
  // The factor must be a power of two for the shift to replace a division: with 4, sub-sample 5
  // belongs to frame 1.
  const int shift = std::countr_zero(rb.block_factor);
  std::size_t at = 0;
  for (; at + 8 <= subs; at += 8) {
    __m256 l[8], r[8];
    for (std::size_t k = 0; k < 8; ++k) {
      const std::size_t f = (at + k) >> shift;
      // Amplitude is applied before pan, as in the tail below, so both paths round alike.
      const F32x8 ya = F32x8::loadu(rb.block_x.data() + 8 * (at + k)) * F32x8::loadu(rb.block_amp[f].data());
      l[k] = (F32x8::loadu(rb.block_pan_l[f].data()) * ya).v;
      r[k] = (F32x8::loadu(rb.block_pan_r[f].data()) * ya).v;
    }
    _mm256_storeu_ps(left + at, _mm256_add_ps(_mm256_loadu_ps(left + at), column_sums(l)));
    _mm256_storeu_ps(right + at, _mm256_add_ps(_mm256_loadu_ps(right + at), column_sums(r)));
  }
  // Takes the last sub-samples, fewer than eight: of 20, the loop above does 16 and this one 4.
  for (; at < subs; ++at) {
    const std::size_t f = at >> shift;
    const F32x8 ya = F32x8::loadu(rb.block_x.data() + 8 * at) * F32x8::loadu(rb.block_amp[f].data());
    alignas(32) float yl[8], yr[8];
    (F32x8::loadu(rb.block_pan_l[f].data()) * ya).storeu(yl);
    (F32x8::loadu(rb.block_pan_r[f].data()) * ya).storeu(yr);
    // Adds lanes in the same order as column_sums, so a sub-sample's result does not depend on
    // which loop handles it.
    float sl = 0.0f, sr = 0.0f;
    for (std::size_t i = 0; i < 8; ++i) {
      sl += yl[i];
      sr += yr[i];
    }
    left[at] += sl;
    right[at] += sr;
  }
}

}  // namespace qel7t_engine::bank::amp_stage
