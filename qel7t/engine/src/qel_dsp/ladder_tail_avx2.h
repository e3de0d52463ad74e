#pragma once
// A lone bank's ladder at factor 2 with its lane output (`ladder::MixTail`) worked between
// the ticks: while tick 0 of frame f runs its chain, the core mixes and scales frame
// f - 1, with the same operations in the same order as the stages run one after another.
// For the AVX2 ladder files only.

#include "qel_dsp/ladder_kernel.h"

#include <tarsen-dsp/simd_avx2.h>

namespace qel7t_engine::qel_dsp::ladder::kernel {
inline namespace QEL_LADDER_ISA {

struct MixTailAvx2 {
  MixTail t;
  const float* y;

  // Frame p's two sub-samples: lanes times amp and pan, turned into columns (lane i of
  // left 0, left 1, right 0, right 1) and summed from 0 + lane 0 up, added to the
  // buffers' values and times the gains.
  QEL_LADDER_INLINE void mix(std::size_t p) {
    const __m256 amp = _mm256_loadu_ps(t.amp + 8 * p);
    const __m256 pl = _mm256_loadu_ps(t.pan_left + 8 * p), pr = _mm256_loadu_ps(t.pan_right + 8 * p);
    const __m256 ya0 = _mm256_mul_ps(_mm256_loadu_ps(y + 16 * p), amp);
    const __m256 ya1 = _mm256_mul_ps(_mm256_loadu_ps(y + 16 * p + 8), amp);
    const __m256 l0 = _mm256_mul_ps(pl, ya0), l1 = _mm256_mul_ps(pl, ya1);
    const __m256 r0 = _mm256_mul_ps(pr, ya0), r1 = _mm256_mul_ps(pr, ya1);
    const __m256 t0 = _mm256_unpacklo_ps(l0, l1), t1 = _mm256_unpackhi_ps(l0, l1);
    const __m256 t2 = _mm256_unpacklo_ps(r0, r1), t3 = _mm256_unpackhi_ps(r0, r1);
    const __m256 u0 = _mm256_shuffle_ps(t0, t2, 0x44), u1 = _mm256_shuffle_ps(t0, t2, 0xEE);
    const __m256 u2 = _mm256_shuffle_ps(t1, t3, 0x44), u3 = _mm256_shuffle_ps(t1, t3, 0xEE);
    __m128 s = _mm_add_ps(_mm_setzero_ps(), _mm256_castps256_ps128(u0));
    s = _mm_add_ps(s, _mm256_castps256_ps128(u1));
    s = _mm_add_ps(s, _mm256_castps256_ps128(u2));
    s = _mm_add_ps(s, _mm256_castps256_ps128(u3));
    s = _mm_add_ps(s, _mm256_extractf128_ps(u0, 1));
    s = _mm_add_ps(s, _mm256_extractf128_ps(u1, 1));
    s = _mm_add_ps(s, _mm256_extractf128_ps(u2, 1));
    s = _mm_add_ps(s, _mm256_extractf128_ps(u3, 1));
    float* l = t.left + 2 * p;
    float* r = t.right + 2 * p;
    const __m128 before = _mm_loadh_pi(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(l))),
                                       reinterpret_cast<const __m64*>(r));
    const __m128 gains = _mm_set_ps(t.gain_right[p], t.gain_right[p], t.gain_left[p], t.gain_left[p]);
    const __m128 mixed = _mm_mul_ps(_mm_add_ps(before, s), gains);
    _mm_storel_pi(reinterpret_cast<__m64*>(l), mixed);
    _mm_storeh_pi(reinterpret_cast<__m64*>(r), mixed);
  }
  QEL_LADDER_INLINE void tick(std::size_t f, std::size_t j) {
    if (f > 0 && j == 0) mix(f - 1);
  }
  QEL_LADDER_INLINE void finish(std::size_t frames) {
    if (frames > 0) mix(frames - 1);
  }
};

template <Response R>
void run_and_mix(std::size_t frames, const LadderBlock& bank, const MixTail& tail) {
  run<R, 1, 1, tarsen_dsp::simd::F32x8>(2, frames, {&bank, 1}, MixTailAvx2{tail, bank.y});
}

}  // namespace QEL_LADDER_ISA
}  // namespace qel7t_engine::qel_dsp::ladder::kernel
