#pragma once
// The amplitude stage over a lane group V, compiled once per instruction set
// (bank_amp_sse.cpp, bank_amp_avx2.cpp); every name sits in the instruction set's
// namespace, so the linker never mixes the copies.

#include "bank_amp.h"

#include <cstdint>

#ifndef QEL_AMP_ISA
#error "define QEL_AMP_ISA, the namespace of the instruction set, before including this file"
#endif

namespace qel7t_engine::bank::amp_stage {
inline namespace QEL_AMP_ISA {

namespace adsr = qel_dsp::adsr;
using adsr::Shape;

template <class V>
inline adsr::AdsrState<V> load_state(const adsr::AdsrLanes& e, std::size_t o) {
  constexpr std::size_t W = sizeof(V) / sizeof(float);
  alignas(32) float st[W];
  for (std::size_t k = 0; k < W; ++k) st[k] = static_cast<float>(e.stage[o + k]);
  return {V::loadu(e.level.data() + o), V::loadu(st), V::loadu(e.release_step.data() + o),
          V::loadu(e.release_coef.data() + o)};
}
template <class V>
inline void store_state(const adsr::AdsrState<V>& g, adsr::AdsrLanes& e, std::size_t o) {
  constexpr std::size_t W = sizeof(V) / sizeof(float);
  g.level.storeu(e.level.data() + o);
  g.release_step.storeu(e.release_step.data() + o);
  g.release_coef.storeu(e.release_coef.data() + o);
  alignas(32) float st[W];
  g.stage.storeu(st);
  for (std::size_t k = 0; k < W; ++k) e.stage[o + k] = static_cast<adsr::Stage>(static_cast<std::uint8_t>(st[k]));
}

template <class V, Shape S1, Shape S2, bool Held, bool AmpGate>
void frames(const Inputs& c, std::size_t f0, std::size_t f1) {
  constexpr std::size_t W = sizeof(V) / sizeof(float);
  RenderBank& rb = *c.rb;
  const V zero(0.0f), one(1.0f), all = zero >= zero;
  const V to_amp1 = c.env1_to_amp ? all : zero, to_amp2 = c.env2_to_amp ? all : zero;
  const V coef(c.coef_fast), end_step(c.end_step);
  for (std::size_t g = 0; g < 8; g += W) {
    const V gate = V::loadu(c.gate.data() + g);
    const V down = gate > zero;
    alignas(32) float alive_f[W];
    for (std::size_t k = 0; k < W; ++k) alive_f[k] = c.alive[g + k] ? 1.0f : 0.0f;
    V alive = V::loadu(alive_f) > zero;
    adsr::AdsrState<V> e1 = load_state<V>(rb.env1, g), e2 = load_state<V>(rb.env2, g);
    const auto k1 = adsr::AdsrCoefs<V>::template load<S1>(rb.env1, g);
    const auto k2 = adsr::AdsrCoefs<V>::template load<S2>(rb.env2, g);
    V fade = V::loadu(rb.end_fade.data() + g), sm = V::loadu(rb.amp_smooth.data() + g);
    const V st = V::loadu(c.amp_static.data() + g);
    const V w1 = V::loadu(c.env1_weight.data() + g), w2 = V::loadu(c.env2_weight.data() + g);
    for (std::size_t f = f0; f < f1; ++f) {
      if constexpr (!Held) {
        adsr::step<S1>(rb.env1, g, k1, down, e1);
        adsr::step<S2>(rb.env2, g, k2, down, e2);
      }
      const V l1 = Held ? e1.level : clamp(e1.level, zero, one);
      const V l2 = Held ? e2.level : clamp(e2.level, zero, one);
      sm = sm + (st - sm) * coef;
      V a;
      if constexpr (AmpGate) a = gate;
      else a = max((sm + w1 * l1) + w2 * l2, zero);
      keep(alive, a * fade).storeu(rb.block_amp[f].data() + g);
      if constexpr (!Held) {
        // A lane ends 8 ms after its gate and every envelope on the amplitude have ended.
        const V busy = (to_amp1 & ne(e1.stage, zero)) | (to_amp2 & ne(e2.stage, zero));
        fade = select(alive & down, one, fade);
        const V fading = andnot(down | busy, alive);
        const V next = fade - end_step;
        fade = select(fading, next, fade);
        const V ended = fading & (next <= zero);
        alive = andnot(ended, alive);
        fade = select(ended, one, fade);
      }
    }
    sm.storeu(rb.amp_smooth.data() + g);
    if constexpr (!Held) {
      store_state(e1, rb.env1, g);
      store_state(e2, rb.env2, g);
      fade.storeu(rb.end_fade.data() + g);
      const int m = movemask(alive);
      for (std::size_t k = 0; k < W; ++k) c.alive[g + k] = (m >> k & 1) != 0;
    }
  }
}

template <class V, Shape S1, Shape S2>
Body pick_gates(bool held, bool amp_gate) {
  if (held) return amp_gate ? &frames<V, S1, S2, true, true> : &frames<V, S1, S2, true, false>;
  return amp_gate ? &frames<V, S1, S2, false, true> : &frames<V, S1, S2, false, false>;
}
template <class V>
Body pick_body(Shape s1, Shape s2, bool held, bool amp_gate) {
  if (s1 == Shape::Exponential)
    return s2 == Shape::Exponential ? pick_gates<V, Shape::Exponential, Shape::Exponential>(held, amp_gate)
                                    : pick_gates<V, Shape::Exponential, Shape::Linear>(held, amp_gate);
  return s2 == Shape::Exponential ? pick_gates<V, Shape::Linear, Shape::Exponential>(held, amp_gate)
                                  : pick_gates<V, Shape::Linear, Shape::Linear>(held, amp_gate);
}

}  // namespace QEL_AMP_ISA
}  // namespace qel7t_engine::bank::amp_stage
