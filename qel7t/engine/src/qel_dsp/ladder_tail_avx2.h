#pragma once
// A lone bank's ladder at factor 2 with its host-rate output (mix_tail.h) worked inside
// the ticks: while frame f's chain runs, the core works frame f - 1 in the tail's small
// slices (mix_tail_avx2.h) between the chain's steps.
//
// The chain's states stay in registers. Its coefficients are read from `MixWork` in each
// step, as the slices read and leave theirs there (see `MixWork`).
// For the AVX2 ladder files only.

#include "qel_dsp/ladder_kernel.h"
#include "qel_dsp/mix_tail_avx2.h"

#include <tarsen-dsp/simd_avx2.h>

namespace qel7t_engine::qel_dsp::ladder::kernel {
inline namespace QEL_LADDER_ISA {

using mix_tail::MixWork;

// The same pointer, which the compiler can no longer follow: what is read through it
// afterwards is read again, not held in a register from an earlier read (nor spilled).
template <class T>
QEL_LADDER_INLINE inline void refresh(T*& p) {
  asm volatile("" : "+r"(p));
}

// The frame's coefficients, read from `MixWork` in each of the chain's steps (the loop
// refreshes the pointer between them).
struct CoefsIn {
  MixWork* const& w;
};
QEL_LADDER_INLINE inline tarsen_dsp::simd::F32x8 coef(const CoefsIn& k, std::size_t i) {
  return tarsen_dsp::simd::F32x8::loadu(k.w->coefs[i].data());
}
QEL_LADDER_INLINE inline tarsen_dsp::simd::F32x8 g_of(const CoefsIn& k) { return coef(k, 0); }
QEL_LADDER_INLINE inline tarsen_dsp::simd::F32x8 omg_of(const CoefsIn& k) { return coef(k, 1); }
QEL_LADDER_INLINE inline tarsen_dsp::simd::F32x8 k_of(const CoefsIn& k) { return coef(k, 2); }
QEL_LADDER_INLINE inline tarsen_dsp::simd::F32x8 d_of(const CoefsIn& k) { return coef(k, 3); }

// The lone bank's loop: frame f's two ticks with frame f - 1's tail between their steps.
template <Response R>
void run_lone(std::size_t frames, MixWork& work) {
  using V = tarsen_dsp::simd::F32x8;
  const LadderLanes& l = work.bank.lanes;
  Group<V> st[1];
  st[0].s1 = V::loadu((*l.s)[0].data());
  st[0].s2 = V::loadu((*l.s)[1].data());
  st[0].s3 = V::loadu((*l.s)[2].data());
  st[0].s4 = V::loadu((*l.s)[3].data());
  st[0].c1 = V::loadu((*l.lin)[0].data());
  st[0].c2 = V::loadu((*l.lin)[1].data());
  st[0].c3 = V::loadu((*l.lin)[2].data());
  st[0].c4 = V::loadu((*l.lin)[3].data());
  const V g0 = V::loadu(l.g->data());
  g0.storeu(work.coefs[0].data());
  (V(1.0f) - g0).storeu(work.coefs[1].data());
  V::loadu(l.k->data()).storeu(work.coefs[2].data());
  V::loadu(l.drive->data()).storeu(work.coefs[3].data());
  V::loadu(l.g_step->data()).storeu(work.steps[0].data());
  V::loadu(l.k_step->data()).storeu(work.steps[1].data());
  V::loadu(l.drive_step->data()).storeu(work.steps[2].data());
  const float* x = work.bank.x;
  float* y = work.bank.y;
  MixWork* w = &work;
  const CoefsIn co[1] = {{w}};
  auto frame = [&](std::size_t f, auto&& slices) QEL_LADDER_INLINE {
    each<2>([&](auto j) QEL_LADDER_INLINE {
      const std::size_t at = 8 * (2 * f + j);
      const V in[1] = {V::loadu(x + at)};
      V out[1];
      tick<R>(in, co, st, out, [&](auto s) QEL_LADDER_INLINE {
        refresh(w);
        slices.template at<decltype(s)::value>(f, j);
      });
      out[0].storeu(y + at);
    });
    // The coefficients' steps, G's first, then 1 - G from it.
    refresh(w);
    MixWork* q = w;
    const V g = V::loadu(q->coefs[0].data()) + V::loadu(q->steps[0].data());
    g.storeu(q->coefs[0].data());
    (V(1.0f) - g).storeu(q->coefs[1].data());
    (V::loadu(q->coefs[2].data()) + V::loadu(q->steps[1].data())).storeu(q->coefs[2].data());
    (V::loadu(q->coefs[3].data()) + V::loadu(q->steps[2].data())).storeu(q->coefs[3].data());
  };
  const mix_tail::avx2::Slices tail{w};
  // The first frame has no frame before it.
  if (frames > 0) frame(0, NoTail{});
  for (std::size_t f = 1; f < frames; ++f) frame(f, tail);
  if (frames > 0) tail.whole(frames - 1);
  st[0].s1.storeu((*l.s)[0].data());
  st[0].s2.storeu((*l.s)[1].data());
  st[0].s3.storeu((*l.s)[2].data());
  st[0].s4.storeu((*l.s)[3].data());
  st[0].c1.storeu((*l.lin)[0].data());
  st[0].c2.storeu((*l.lin)[1].data());
  st[0].c3.storeu((*l.lin)[2].data());
  st[0].c4.storeu((*l.lin)[3].data());
  V::loadu(work.coefs[0].data()).storeu(l.g->data());
  V::loadu(work.coefs[2].data()).storeu(l.k->data());
  V::loadu(work.coefs[3].data()).storeu(l.drive->data());
}

template <Response R>
void run_and_mix(std::size_t frames, const LadderBlock& bank, const mix_tail::MixTail& tail, mix_tail::MixWork& work) {
  mix_tail::avx2::around(frames, bank, tail, work, [&]() QEL_LADDER_INLINE { run_lone<R>(frames, work); });
}

}  // namespace QEL_LADDER_ISA
}  // namespace qel7t_engine::qel_dsp::ladder::kernel
