#pragma once
// The AVX2 slices of `mix_tail` (mix_tail.h) that a lone bank's ladder runs between the
// steps of its chain (ladder_tail_avx2.h), and the block's set-up and take-apart around
// that loop.
//
// Each slice reads what it needs from `MixWork` and the block's buffers and leaves what it
// made there: no value of the tail lives across the chain's steps, so the compiler has
// next to nothing to spill and the loop's memory traffic is not on the stack (see
// `MixWork`).
// For the AVX2 ladder files only, after ladder_kernel.h: the slices are inlined into the
// ladder's loop as its own steps are (`QEL_LADDER_INLINE`).

#include "qel7t-engine/qel_dsp/mix_tail.h"

#include <tarsen-dsp/simd_avx2.h>
#include <tarsen-dsp/steep_avx2.h>

#include <bit>
#include <cstring>

#ifndef QEL_LADDER_INLINE
#error "include qel_dsp/ladder_kernel.h first"
#endif

namespace qel7t_engine::qel_dsp::mix_tail::avx2 {

struct Slices {
  // Refreshed by the loop before each slice.
  MixWork* const& w;

  // Frame p's two sub-samples: lanes times amp and pan, turned into columns (lane i of
  // left 0, left 1, right 0, right 1).
  QEL_LADDER_INLINE void products(std::size_t p) const {
    MixWork* q = w;
    const MixTail& t = q->tail;
    const float* y = q->bank.y;
    const __m256 amp = _mm256_loadu_ps(t.amp + 8 * p);
    const __m256 pl = _mm256_loadu_ps(t.pan_left + 8 * p), pr = _mm256_loadu_ps(t.pan_right + 8 * p);
    const __m256 ya0 = _mm256_mul_ps(_mm256_loadu_ps(y + 16 * p), amp);
    const __m256 ya1 = _mm256_mul_ps(_mm256_loadu_ps(y + 16 * p + 8), amp);
    const __m256 l0 = _mm256_mul_ps(pl, ya0), l1 = _mm256_mul_ps(pl, ya1);
    const __m256 r0 = _mm256_mul_ps(pr, ya0), r1 = _mm256_mul_ps(pr, ya1);
    const __m256 t0 = _mm256_unpacklo_ps(l0, l1), t1 = _mm256_unpackhi_ps(l0, l1);
    const __m256 t2 = _mm256_unpacklo_ps(r0, r1), t3 = _mm256_unpackhi_ps(r0, r1);
    // Lanes 0 and 4, 1 and 5, 2 and 6, 3 and 7.
    float* c = q->columns.data();
    _mm256_store_ps(c, _mm256_shuffle_ps(t0, t2, 0x44));
    _mm256_store_ps(c + 8, _mm256_shuffle_ps(t0, t2, 0xEE));
    _mm256_store_ps(c + 16, _mm256_shuffle_ps(t1, t3, 0x44));
    _mm256_store_ps(c + 24, _mm256_shuffle_ps(t1, t3, 0xEE));
  }
  // The columns summed from 0 + lane 0 up.
  QEL_LADDER_INLINE void sums() const {
    MixWork* q = w;
    const float* c = q->columns.data();
    __m128 s = _mm_add_ps(_mm_setzero_ps(), _mm_load_ps(c));
#pragma GCC unroll 8
    for (std::size_t lane = 1; lane < 8; ++lane) s = _mm_add_ps(s, _mm_load_ps(c + 8 * (lane % 4) + 4 * (lane / 4)));
    _mm_store_ps(q->sums.data(), s);
  }
  // Added to the buffers' values and times the gains, and the peaks raised: `max` takes
  // its second operand where the first is NaN, so a NaN sample is passed over.
  QEL_LADDER_INLINE void scaled(std::size_t p) const {
    MixWork* q = w;
    const MixTail& t = q->tail;
    float* l = t.left + 2 * p;
    float* r = t.right + 2 * p;
    const __m128 before = _mm_loadh_pi(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(l))),
                                       reinterpret_cast<const __m64*>(r));
    const __m128 gains = _mm_set_ps(t.out.gain_right[p], t.out.gain_right[p], t.out.gain_left[p], t.out.gain_left[p]);
    const __m128 mixed = _mm_mul_ps(_mm_add_ps(before, _mm_load_ps(q->sums.data())), gains);
    _mm_storel_pi(reinterpret_cast<__m64*>(l), mixed);
    _mm_storeh_pi(reinterpret_cast<__m64*>(r), mixed);
    _mm_store_ps(q->sums.data(), mixed);
    const __m128 magnitude = _mm_andnot_ps(_mm_set1_ps(-0.0f), mixed);
    _mm_store_ps(q->peaks.data(), _mm_max_ps(magnitude, _mm_load_ps(q->peaks.data())));
  }
  // Channel c's frame into its decimator's history (c 0 left, 1 right).
  QEL_LADDER_INLINE void push(std::size_t c) const {
    MixWork* q = w;
    const MixTail& t = q->tail;
    const float* in = q->sums.data() + 2 * c;
    tarsen_dsp::steep::SteepDecimatorF32& d = *(c == 0 ? t.out.decimator_left : t.out.decimator_right);
    const tarsen_dsp::steep::avx2::Pending o = tarsen_dsp::steep::avx2::push(d, in[0], in[1]);
    MixWork::Pending& to = q->pending[c];
    to.x = o.x;
    to.at = o.at;
    _mm_store_ps(to.first.data(), o.first);
  }
  QEL_LADDER_INLINE static tarsen_dsp::steep::avx2::Pending pending(const MixWork::Pending& from) {
    tarsen_dsp::steep::avx2::Pending o;
    o.x = from.x;
    o.at = from.at;
    o.first = _mm_load_ps(from.first.data());
    o.a01 = _mm256_load_ps(from.a01.data());
    return o;
  }
  // Its partial sums a0 and a1.
  QEL_LADDER_INLINE void low_sums(std::size_t c) const {
    MixWork* q = w;
    tarsen_dsp::steep::avx2::Pending o = pending(q->pending[c]);
    tarsen_dsp::steep::avx2::low_sums(o);
    _mm256_store_ps(q->pending[c].a01.data(), o.a01);
  }
  // Then a2, a3 and its output.
  QEL_LADDER_INLINE void output(std::size_t p, std::size_t c) const {
    MixWork* q = w;
    // Into the delay, four frames on.
    q->delayed[2 * (p + 4) + c] = tarsen_dsp::steep::avx2::output(pending(q->pending[c]));
  }
  // The delay's frame p out, through the high-pass on both channels at once. Without the
  // filter the mask is zero: the frame less +0 is the frame (the states are not kept).
  QEL_LADDER_INLINE void filtered(std::size_t p) const {
    MixWork* q = w;
    const __m128 x = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(q->delayed.data() + 2 * p)));
    const __m128 s = _mm_load_ps(q->hp_s.data());
    const __m128 v = _mm_mul_ps(_mm_sub_ps(x, s), _mm_load_ps(q->hp_g.data()));
    const __m128 lp = _mm_add_ps(s, v);
    _mm_store_ps(q->hp_s.data(), _mm_add_ps(lp, v));
    const __m128 y = _mm_sub_ps(x, _mm_and_ps(lp, _mm_load_ps(q->hp_mask.data())));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(q->host.data() + 2 * p), _mm_castps_si128(y));
  }
  // All of frame p at once.
  QEL_LADDER_INLINE void whole(std::size_t p) const {
    products(p);
    sums();
    scaled(p);
    push(0);
    push(1);
    low_sums(0);
    output(p, 0);
    low_sums(1);
    output(p, 1);
    filtered(p);
  }
  // Frame f - 1 while frame f's ticks run, a slice after step S (0 the solve, 1 to 4 the
  // stages) of sub-sample J:
  //   J 0: S 0 products, S 1 sums and the delay's frame through the high-pass, S 2 scaled,
  //        S 3 and 4 each channel into its decimator;
  //   J 1: S 0 to 3 each channel's partial sums, then its output into the delay.
  // The high-pass reads the delay's frame p, which the frame before put there (four frames
  // on), so it may run ahead of this frame's decimators.
  template <std::size_t S, class J>
  QEL_LADDER_INLINE void at(std::size_t f, J) const {
    const std::size_t p = f - 1;
    if constexpr (J::value == 0) {
      if constexpr (S == 0) products(p);
      else if constexpr (S == 1) {
        sums();
        filtered(p);
      }
      else if constexpr (S == 2) scaled(p);
      else if constexpr (S == 3) push(0);
      else push(1);
    } else {
      if constexpr (S == 0) low_sums(0);
      else if constexpr (S == 1) output(p, 0);
      else if constexpr (S == 2) low_sums(1);
      else if constexpr (S == 3) output(p, 1);
    }
  }
};

// A block around `loop`, the lone bank's ladder with these slices in its ticks: the tail
// into `work`, the delay's pending frames and the high-pass set up before it; after it the
// peaks, the delay's pending frames, the last frame and the high-pass's states back, and
// the filtered frames apart into the channels.
template <class Loop>
QEL_LADDER_INLINE inline void around(std::size_t frames, const ladder::LadderBlock& bank, const MixTail& tail,
                                     MixWork& work, Loop&& loop) {
  work.bank = bank;
  work.tail = tail;
  work.peaks = {};
  const MixOut& out = tail.out;
  const FrameHighPass* hp = out.high_pass;
  {
    const __m128 l = _mm_loadu_ps(out.delay_left), r = _mm_loadu_ps(out.delay_right);
    _mm_store_ps(work.delayed.data(), _mm_unpacklo_ps(l, r));
    _mm_store_ps(work.delayed.data() + 4, _mm_unpackhi_ps(l, r));
  }
  if (hp) {
    const float all = std::bit_cast<float>(~0u);
    work.hp_g = {hp->g, hp->g, hp->g, hp->g};
    work.hp_s = {*hp->state_left, *hp->state_right, 0.0f, 0.0f};
    work.hp_mask = {all, all, 0.0f, 0.0f};
  } else {
    work.hp_g = {};
    work.hp_s = {};
    work.hp_mask = {};
  }
  loop();
  _mm_storeu_ps(tail.out.peaks, _mm_load_ps(work.peaks.data()));
  // The four frames after the block's stay pending, oldest first.
  {
    const float* pending = work.delayed.data() + 2 * frames;
    const __m128 a = _mm_loadu_ps(pending), b = _mm_loadu_ps(pending + 4);
    _mm_storeu_ps(out.delay_left, _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
    _mm_storeu_ps(out.delay_right, _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
  }
  if (frames > 0) std::memcpy(out.last, work.delayed.data() + 2 * (frames - 1), 2 * sizeof(float));
  if (hp) {
    *hp->state_left = work.hp_s[0];
    *hp->state_right = work.hp_s[1];
  }
  // The pairs apart into the channels, through the volume's pass where it is asked for.
  // The channels' pointers held apart from `out`: a store through them could change it.
  const float* pairs = work.host.data();
  float* const out_left = out.out_left;
  float* const out_right = out.out_right;
  auto apart = [&](auto&& four, auto&& one) {
    std::size_t i = 0;
    for (; i + 4 <= frames; i += 4) {
      const __m128 a = _mm_load_ps(pairs + 2 * i), b = _mm_load_ps(pairs + 2 * i + 4);
      four(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)), _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)), i);
    }
    for (; i < frames; ++i) one(pairs[2 * i], pairs[2 * i + 1], i);
  };
  if (hp && out.volume) {
    passed::VolumePass pass(out.volume->volume);
    using tarsen_dsp::simd::F32x4;
    apart([&](__m128 l, __m128 r, std::size_t i) { pass.four(F32x4(l), F32x4(r), out_left + i, out_right + i); },
          [&](float l, float r, std::size_t i) { pass.one(l, r, out_left + i, out_right + i); });
    out.volume->passed = pass.finish();
  } else {
    apart([&](__m128 l, __m128 r, std::size_t i) {
            _mm_storeu_ps(out_left + i, l);
            _mm_storeu_ps(out_right + i, r);
          },
          [&](float l, float r, std::size_t i) {
            out_left[i] = l;
            out_right[i] = r;
          });
  }
}

}  // namespace qel7t_engine::qel_dsp::mix_tail::avx2
