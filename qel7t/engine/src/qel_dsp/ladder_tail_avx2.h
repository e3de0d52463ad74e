#pragma once
// A lone bank's ladder at factor 2 with its host-rate output (`ladder::MixTail`) worked
// inside the ticks: while frame f's chain runs, the core mixes, scales and decimates
// frame f - 1 in small slices between the chain's steps, with the same operations in the
// same order as the stages run one after another.
// For the AVX2 ladder files only.

#include "qel_dsp/ladder_kernel.h"

#include <tarsen-dsp/simd_avx2.h>
#include <tarsen-dsp/steep_avx2.h>

namespace qel7t_engine::qel_dsp::ladder::kernel {
inline namespace QEL_LADDER_ISA {

struct MixTailAvx2 {
  MixTail t;
  const float* y;
  // Frame p's mix between the slices: its products, then its columns, then its sums.
  __m256 l0 = _mm256_setzero_ps(), l1 = _mm256_setzero_ps(), r0 = _mm256_setzero_ps(), r1 = _mm256_setzero_ps();
  __m256 u0 = _mm256_setzero_ps(), u1 = _mm256_setzero_ps(), u2 = _mm256_setzero_ps(), u3 = _mm256_setzero_ps();
  __m128 s = _mm_setzero_ps();
  __m128 mixed = _mm_setzero_ps();  // (left 0, left 1, right 0, right 1)
  tarsen_dsp::steep::avx2::Pending dl{}, dr{};

  // Frame p's two sub-samples: lanes times amp and pan, turned into columns (lane i of
  // left 0, left 1, right 0, right 1) and summed from 0 + lane 0 up, added to the
  // buffers' values and times the gains. Four slices, in this order.
  QEL_LADDER_INLINE void products(std::size_t p) {
    const __m256 amp = _mm256_loadu_ps(t.amp + 8 * p);
    const __m256 pl = _mm256_loadu_ps(t.pan_left + 8 * p), pr = _mm256_loadu_ps(t.pan_right + 8 * p);
    const __m256 ya0 = _mm256_mul_ps(_mm256_loadu_ps(y + 16 * p), amp);
    const __m256 ya1 = _mm256_mul_ps(_mm256_loadu_ps(y + 16 * p + 8), amp);
    l0 = _mm256_mul_ps(pl, ya0);
    l1 = _mm256_mul_ps(pl, ya1);
    r0 = _mm256_mul_ps(pr, ya0);
    r1 = _mm256_mul_ps(pr, ya1);
  }
  QEL_LADDER_INLINE void columns() {
    const __m256 t0 = _mm256_unpacklo_ps(l0, l1), t1 = _mm256_unpackhi_ps(l0, l1);
    const __m256 t2 = _mm256_unpacklo_ps(r0, r1), t3 = _mm256_unpackhi_ps(r0, r1);
    u0 = _mm256_shuffle_ps(t0, t2, 0x44);
    u1 = _mm256_shuffle_ps(t0, t2, 0xEE);
    u2 = _mm256_shuffle_ps(t1, t3, 0x44);
    u3 = _mm256_shuffle_ps(t1, t3, 0xEE);
  }
  QEL_LADDER_INLINE void sums() {
    s = _mm_add_ps(_mm_setzero_ps(), _mm256_castps256_ps128(u0));
    s = _mm_add_ps(s, _mm256_castps256_ps128(u1));
    s = _mm_add_ps(s, _mm256_castps256_ps128(u2));
    s = _mm_add_ps(s, _mm256_castps256_ps128(u3));
    s = _mm_add_ps(s, _mm256_extractf128_ps(u0, 1));
    s = _mm_add_ps(s, _mm256_extractf128_ps(u1, 1));
    s = _mm_add_ps(s, _mm256_extractf128_ps(u2, 1));
    s = _mm_add_ps(s, _mm256_extractf128_ps(u3, 1));
  }
  QEL_LADDER_INLINE void scaled(std::size_t p) {
    float* l = t.left + 2 * p;
    float* r = t.right + 2 * p;
    const __m128 before = _mm_loadh_pi(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(l))),
                                       reinterpret_cast<const __m64*>(r));
    const __m128 gains = _mm_set_ps(t.out.gain_right[p], t.out.gain_right[p], t.out.gain_left[p], t.out.gain_left[p]);
    mixed = _mm_mul_ps(_mm_add_ps(before, s), gains);
    _mm_storel_pi(reinterpret_cast<__m64*>(l), mixed);
    _mm_storeh_pi(reinterpret_cast<__m64*>(r), mixed);
  }
  // The frame through the channels' decimators: the pushes, then per channel the partial
  // sums a0 and a1, then a2, a3 and the output.
  QEL_LADDER_INLINE void push() {
    using tarsen_dsp::steep::avx2::push;
    dl = push(*t.out.decimator_left, _mm_cvtss_f32(mixed), _mm_cvtss_f32(_mm_shuffle_ps(mixed, mixed, 1)));
    dr = push(*t.out.decimator_right, _mm_cvtss_f32(_mm_movehl_ps(mixed, mixed)),
              _mm_cvtss_f32(_mm_shuffle_ps(mixed, mixed, 3)));
  }
  // All of frame p at once.
  QEL_LADDER_INLINE void whole(std::size_t p) {
    products(p);
    columns();
    sums();
    scaled(p);
    push();
    using namespace tarsen_dsp::steep::avx2;
    low_sums(dl);
    t.out.out_left[p] = output(dl);
    low_sums(dr);
    t.out.out_right[p] = output(dr);
  }
  // Frame f - 1 while frame f's ticks run, a slice after each of their steps.
  static constexpr std::size_t FACTOR = 2;
  template <std::size_t S, class J>
  QEL_LADDER_INLINE void at(std::size_t f, J) {
    using namespace tarsen_dsp::steep::avx2;
    const std::size_t p = f - 1;
    if constexpr (J::value == 0) {
      if constexpr (S == 0) products(p);
      else if constexpr (S == 1) columns();
      else if constexpr (S == 2) sums();
      else if constexpr (S == 3) scaled(p);
      else push();
    } else {
      if constexpr (S == 0) low_sums(dl);
      else if constexpr (S == 1) t.out.out_left[p] = output(dl);
      else if constexpr (S == 2) low_sums(dr);
      else if constexpr (S == 3) t.out.out_right[p] = output(dr);
    }
  }
  QEL_LADDER_INLINE void finish(std::size_t frames) {
    if (frames > 0) whole(frames - 1);
  }
};

template <Response R>
void run_and_mix(std::size_t frames, const LadderBlock& bank, const MixTail& tail) {
  run<R, 1, 1, tarsen_dsp::simd::F32x8>(2, frames, {&bank, 1}, MixTailAvx2{tail, bank.y});
}

}  // namespace QEL_LADDER_ISA
}  // namespace qel7t_engine::qel_dsp::ladder::kernel
