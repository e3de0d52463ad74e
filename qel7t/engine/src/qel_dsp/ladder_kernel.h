#pragma once
// The ladder's step over a lane group V (four floats over SSE, eight over AVX2 in a file
// of its own), and the block loop over banks. Matches `ladder::scalar::tick` bit for
// bit; every condition is a mask.

#include "qel7t-engine/qel_dsp/ladder.h"

#include <tarsen-dsp/fx/adaa.h>

#ifndef QEL_LADDER_ISA
#error "define QEL_LADDER_ISA, the namespace of the instruction set, before including this file"
#endif

namespace qel7t_engine::qel_dsp::ladder::kernel {
// Compiled once per instruction set; the namespace keeps the copies apart.
inline namespace QEL_LADDER_ISA {

inline constexpr float L = tarsen_dsp::fx::adaa::PADE_LIMIT;
// P(L^2), the ratio where the clamp holds, and L P(L^2), pade_tanh's level beyond it
// (the scalar curve's own values).
inline constexpr float EDGE_P = 0x1.d3fb34p-3f;  // 0.228506476
inline constexpr float EDGE_Y = 0x1.ffa1d8p-1f;  // 0.999281645

template <class V>
struct Group {
  V s1, s2, s3, s4;
  V c1, c2, c3, c4;
};

// Coefficients of one frame: G, 1 - G, K, D.
template <class V>
struct Coefs {
  V g, omg, k, d;
};

// pade_tanh(v) and its ratio C(v), without the clamp on the chain: inside +-L the clamp
// does nothing, outside it both are constants (and C a division off the chain).
template <class V>
struct Shaped {
  V y;
  V c;
};
template <class V>
inline Shaped<V> shape(V v) {
  const V q = v * v;
  const V num = V(10395.0f) + q * (V(1260.0f) + q * V(21.0f));
  const V den = V(10395.0f) + q * (V(4725.0f) + q * (V(210.0f) + q));
  const V p = num / den;
  // NaN takes the clamped side, as the scalar clamp sends it to -L.
  const V inside = abs(v) <= V(L);
  const V edge = select(v > V(0.0f), V(EDGE_Y), V(-EDGE_Y));
  const V pc = select(inside, p, V(EDGE_P));
  // max passes L on a NaN lane, as std::fmax does.
  return {select(inside, v * p, edge), (pc * V(L)) / max(abs(v), V(L))};
}

template <Response R, class V>
inline V tick(V x, const Coefs<V>& k, Group<V>& st) {
  const V cg1 = st.c1 * k.g, cg2 = st.c2 * k.g, cg3 = st.c3 * k.g, cg4 = st.c4 * k.g;
  const V pi = ((cg1 * cg2) * cg3) * cg4;
  const V sum = ((((cg2 * k.omg) * st.s1 + k.omg * st.s2) * cg3 + k.omg * st.s3) * cg4) + k.omg * st.s4;
  const V u = (k.d * x - k.k * sum) / (k.k * pi + V(1.0f));
  const Shaped<V> a = shape(u);
  const V y1 = k.g * a.y + k.omg * st.s1;
  const Shaped<V> b = shape(y1);
  const V y2 = k.g * b.y + k.omg * st.s2;
  const Shaped<V> c = shape(y2);
  const V y3 = k.g * c.y + k.omg * st.s3;
  const Shaped<V> d = shape(y3);
  const V y4 = k.g * d.y + k.omg * st.s4;
  st.s1 = V(2.0f) * y1 - st.s1;
  st.s2 = V(2.0f) * y2 - st.s2;
  st.s3 = V(2.0f) * y3 - st.s3;
  st.s4 = V(2.0f) * y4 - st.s4;
  st.c1 = a.c;
  st.c2 = b.c;
  st.c3 = c.c;
  st.c4 = d.c;
  if constexpr (R == Response::Lp12) return y2;
  else if constexpr (R == Response::Lp24) return y4;
  else if constexpr (R == Response::Hp12) return (u - V(2.0f) * y1) + y2;
  else if constexpr (R == Response::Hp24)
    return (((u - V(4.0f) * y1) + V(6.0f) * y2) - V(4.0f) * y3) + y4;
  else if constexpr (R == Response::Bp12) return (y1 - y2) + (y1 - y2);
  else if constexpr (R == Response::Bp24) return (V(4.0f) * y2 - V(8.0f) * y3) + V(4.0f) * y4;
  else return (u - V(2.0f) * y1) + V(2.0f) * y2;
}

inline constexpr std::size_t MAX_BANKS = 4;

template <class V>
struct BankState {
  static constexpr std::size_t W = sizeof(V) / sizeof(float);
  static constexpr std::size_t G = 8 / W;
  Group<V> group[G];
  V g[G], k[G], d[G];
  V g_step[G], k_step[G], d_step[G];
};

template <class V>
void load(const LadderLanes& l, BankState<V>& b) {
  for (std::size_t h = 0; h < BankState<V>::G; ++h) {
    const std::size_t o = BankState<V>::W * h;
    Group<V>& gr = b.group[h];
    gr.s1 = V::loadu((*l.s)[0].data() + o);
    gr.s2 = V::loadu((*l.s)[1].data() + o);
    gr.s3 = V::loadu((*l.s)[2].data() + o);
    gr.s4 = V::loadu((*l.s)[3].data() + o);
    gr.c1 = V::loadu((*l.lin)[0].data() + o);
    gr.c2 = V::loadu((*l.lin)[1].data() + o);
    gr.c3 = V::loadu((*l.lin)[2].data() + o);
    gr.c4 = V::loadu((*l.lin)[3].data() + o);
    b.g[h] = V::loadu(l.g->data() + o);
    b.k[h] = V::loadu(l.k->data() + o);
    b.d[h] = V::loadu(l.drive->data() + o);
    b.g_step[h] = V::loadu(l.g_step->data() + o);
    b.k_step[h] = V::loadu(l.k_step->data() + o);
    b.d_step[h] = V::loadu(l.drive_step->data() + o);
  }
}

template <class V>
void store(const BankState<V>& b, const LadderLanes& l) {
  for (std::size_t h = 0; h < BankState<V>::G; ++h) {
    const std::size_t o = BankState<V>::W * h;
    const Group<V>& gr = b.group[h];
    gr.s1.storeu((*l.s)[0].data() + o);
    gr.s2.storeu((*l.s)[1].data() + o);
    gr.s3.storeu((*l.s)[2].data() + o);
    gr.s4.storeu((*l.s)[3].data() + o);
    gr.c1.storeu((*l.lin)[0].data() + o);
    gr.c2.storeu((*l.lin)[1].data() + o);
    gr.c3.storeu((*l.lin)[2].data() + o);
    gr.c4.storeu((*l.lin)[3].data() + o);
    b.g[h].storeu(l.g->data() + o);
    b.k[h].storeu(l.k->data() + o);
    b.d[h].storeu(l.drive->data() + o);
  }
}

// The sub-samples of one frame for every bank, banks innermost so that their chains
// overlap in the core.
template <Response R, std::size_t F, class V>
void run(std::size_t frames, std::span<const LadderBlock> banks) {
  using S = BankState<V>;
  S st[MAX_BANKS];
  const std::size_t nb = banks.size();
  for (std::size_t b = 0; b < nb; ++b) load(banks[b].lanes, st[b]);
  for (std::size_t f = 0; f < frames; ++f) {
    Coefs<V> co[MAX_BANKS][S::G];
    for (std::size_t b = 0; b < nb; ++b)
      for (std::size_t h = 0; h < S::G; ++h) co[b][h] = {st[b].g[h], V(1.0f) - st[b].g[h], st[b].k[h], st[b].d[h]};
    const std::size_t base = f * F * 8;
    for (std::size_t j = 0; j < F; ++j) {
      const std::size_t at = base + 8 * j;
      for (std::size_t b = 0; b < nb; ++b)
        for (std::size_t h = 0; h < S::G; ++h) {
          const std::size_t o = at + S::W * h;
          tick<R>(V::loadu(banks[b].x + o), co[b][h], st[b].group[h]).storeu(banks[b].y + o);
        }
    }
    for (std::size_t b = 0; b < nb; ++b)
      for (std::size_t h = 0; h < S::G; ++h) {
        st[b].g[h] = st[b].g[h] + st[b].g_step[h];
        st[b].k[h] = st[b].k[h] + st[b].k_step[h];
        st[b].d[h] = st[b].d[h] + st[b].d_step[h];
      }
  }
  for (std::size_t b = 0; b < nb; ++b) store(st[b], banks[b].lanes);
}

template <Response R, class V>
void run_factor(std::size_t factor, std::size_t frames, std::span<const LadderBlock> banks) {
  switch (factor) {
    case 2: return run<R, 2, V>(frames, banks);
    case 4: return run<R, 4, V>(frames, banks);
    case 8: return run<R, 8, V>(frames, banks);
    default: return;
  }
}

template <class V>
void process(Response response, std::size_t factor, std::size_t frames, std::span<const LadderBlock> banks) {
  switch (response) {
    case Response::Lp12: return run_factor<Response::Lp12, V>(factor, frames, banks);
    case Response::Lp24: return run_factor<Response::Lp24, V>(factor, frames, banks);
    case Response::Hp12: return run_factor<Response::Hp12, V>(factor, frames, banks);
    case Response::Hp24: return run_factor<Response::Hp24, V>(factor, frames, banks);
    case Response::Bp12: return run_factor<Response::Bp12, V>(factor, frames, banks);
    case Response::Bp24: return run_factor<Response::Bp24, V>(factor, frames, banks);
    case Response::Notch: return run_factor<Response::Notch, V>(factor, frames, banks);
  }
}

}  // namespace QEL_LADDER_ISA
}  // namespace qel7t_engine::qel_dsp::ladder::kernel
