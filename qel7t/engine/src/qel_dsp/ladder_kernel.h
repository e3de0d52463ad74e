#pragma once
// The ladder's step over lane groups V (four floats over SSE, eight over AVX2 in a file
// of its own), and the block loop over banks. Matches `ladder::scalar::tick` bit for
// bit: the same operations in the same order per lane, branch-free.
//
// The tick is a serial chain (about 170 cycles per sub-sample on a current core, mostly
// four stages of square, polynomial, division, product), so speed comes from having
// several chains in flight: all groups of all banks are worked together, operation by
// operation, never one tick after another.

#include "qel7t-engine/qel_dsp/ladder.h"

#include <tarsen-dsp/fx/adaa.h>

#include <utility>

#ifndef QEL_LADDER_ISA
#error "define QEL_LADDER_ISA, the namespace of the instruction set, before including this file"
#endif

namespace qel7t_engine::qel_dsp::ladder::kernel {
// Compiled once per instruction set; the namespace keeps the copies apart.
inline namespace QEL_LADDER_ISA {

inline constexpr float L = tarsen_dsp::fx::adaa::PADE_LIMIT;
inline constexpr float LL = L * L;

// Release builds force the inlining the speed depends on. Other builds keep every piece
// a call: forced, the unrolled packs take most of an hour to compile with address checks.
#if defined(NDEBUG) && !defined(__SANITIZE_ADDRESS__)
#define QEL_LADDER_INLINE __attribute__((always_inline))
#else
#define QEL_LADDER_INLINE __attribute__((noinline))
#endif

// Calls f(integral_constant<I>) for I = 0 .. N-1, written out: with constant indices
// the compiler keeps the groups' values in registers rather than in arrays.
template <std::size_t N, class F>
QEL_LADDER_INLINE inline void each(F&& f) {
  [&]<std::size_t... I>(std::index_sequence<I...>) QEL_LADDER_INLINE {
    (f(std::integral_constant<std::size_t, I>{}), ...);
  }(std::make_index_sequence<N>{});
}

// N lane groups worked as one: each operation runs on every group before the next one
// starts, so the groups' chains advance side by side. (A group's tick is over a hundred
// instructions; ticks written one after another fill the core's window with the waiting
// tail of one chain before the next chain starts.)
template <std::size_t N, class V>
struct Pack {
  V v[N];
  Pack() = default;
  QEL_LADDER_INLINE explicit Pack(float x) {
    each<N>([&](auto i) QEL_LADDER_INLINE { v[i] = V(x); });
  }
};

#define QEL_LADDER_PACK_OP(name, expr)                                             \
  template <std::size_t N, class V>                                                \
  QEL_LADDER_INLINE inline Pack<N, V> name(Pack<N, V> a, Pack<N, V> b) {           \
    Pack<N, V> r;                                                                  \
    each<N>([&](auto i) QEL_LADDER_INLINE { r.v[i] = expr; });                     \
    return r;                                                                      \
  }
QEL_LADDER_PACK_OP(operator+, a.v[i] + b.v[i])
QEL_LADDER_PACK_OP(operator-, a.v[i] - b.v[i])
QEL_LADDER_PACK_OP(operator*, a.v[i] * b.v[i])
QEL_LADDER_PACK_OP(operator/, a.v[i] / b.v[i])
QEL_LADDER_PACK_OP(max, max(a.v[i], b.v[i]))
QEL_LADDER_PACK_OP(min, min(a.v[i], b.v[i]))
#undef QEL_LADDER_PACK_OP

template <std::size_t N, class V>
QEL_LADDER_INLINE inline Pack<N, V> abs(Pack<N, V> a) {
  Pack<N, V> r;
  each<N>([&](auto i) QEL_LADDER_INLINE { r.v[i] = abs(a.v[i]); });
  return r;
}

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

// The steps take the coefficients through these, so a loop may also read them from
// memory at each use (see `run_lone`).
template <class V>
QEL_LADDER_INLINE inline const V& g_of(const Coefs<V>& k) { return k.g; }
template <class V>
QEL_LADDER_INLINE inline const V& omg_of(const Coefs<V>& k) { return k.omg; }
template <class V>
QEL_LADDER_INLINE inline const V& k_of(const Coefs<V>& k) { return k.k; }
template <class V>
QEL_LADDER_INLINE inline const V& d_of(const Coefs<V>& k) { return k.d; }

// pade_tanh(v) and its ratio C(v) as the scalar code has them, with the clamped w. The
// clamp reaches the chain only as min(v v, L^2), which is w w: rounding keeps squares in
// order, so |v| <= L gives v v <= L^2 and |v| > L at least L^2; a NaN lane takes L^2, as
// the scalar clamp sends NaN to -L. w itself is off the chain.
template <class V>
struct Shaped {
  V y;
  V c;
};
template <class V>
QEL_LADDER_INLINE inline Shaped<V> shape(V v) {
  const V q = min(v * v, V(LL));
  const V num = V(10395.0f) + q * (V(1260.0f) + q * V(21.0f));
  const V den = V(10395.0f) + q * (V(4725.0f) + q * (V(210.0f) + q));
  const V p = num / den;
  // min and max pass their second operand on a NaN lane, as std::fmin and std::fmax do.
  const V w = min(max(v, V(-L)), V(L));
  return {w * p, (p * V(L)) / max(abs(v), V(L))};
}

// The same value, hidden from the compiler: a product of it computed earlier is formed
// again instead of being kept in a register through the whole tick.
template <class V>
QEL_LADDER_INLINE inline V opaque(V x) {
  asm("" : "+x"(x.v));
  return x;
}
template <std::size_t N, class V>
QEL_LADDER_INLINE inline Pack<N, V> opaque(Pack<N, V> x) {
  each<N>([&](auto i) QEL_LADDER_INLINE { x.v[i] = opaque(x.v[i]); });
  return x;
}

template <class V, class K>
QEL_LADDER_INLINE inline V solve(V x, const K& k, const Group<V>& st) {
  const V cg1 = st.c1 * g_of(k), cg2 = st.c2 * g_of(k), cg3 = st.c3 * g_of(k), cg4 = st.c4 * g_of(k);
  const V pi = ((cg1 * cg2) * cg3) * cg4;
  const V sum =
      ((((cg2 * omg_of(k)) * st.s1 + omg_of(k) * st.s2) * cg3 + omg_of(k) * st.s3) * cg4) + omg_of(k) * st.s4;
  return (d_of(k) * x - k_of(k) * sum) / (k_of(k) * pi + V(1.0f));
}

// One stage: y = G tanh(v) + (1-G) s, with C(v) for the next sub-sample.
template <class V, class K>
QEL_LADDER_INLINE inline V stage(V v, const K& k, V s, V& c) {
  const Shaped<V> t = shape(v);
  c = t.c;
  return g_of(k) * t.y + omg_of(k) * opaque(s);
}

template <Response R, class V>
QEL_LADDER_INLINE inline V response(V u, V y1, V y2, V y3, V y4) {
  if constexpr (R == Response::Lp12) return y2;
  else if constexpr (R == Response::Lp24) return y4;
  else if constexpr (R == Response::Hp12) return (u - V(2.0f) * y1) + y2;
  else if constexpr (R == Response::Hp24)
    return (((u - V(4.0f) * y1) + V(6.0f) * y2) - V(4.0f) * y3) + y4;
  else if constexpr (R == Response::Bp12) return (y1 - y2) + (y1 - y2);
  else if constexpr (R == Response::Bp24) return (V(4.0f) * y2 - V(8.0f) * y3) + V(4.0f) * y4;
  else return (u - V(2.0f) * y1) + V(2.0f) * y2;
}

// One sub-sample of B units, stage by stage across the units: every unit's u, then every
// unit's first stage, and so on. `hook(integral_constant<S>)` follows the solve (S 0) and
// each stage S: work placed there runs while the chain waits on that step.
template <Response R, std::size_t B, class V, class K, class Hook>
QEL_LADDER_INLINE inline void tick(const V (&x)[B], const K (&k)[B], Group<V> (&st)[B], V (&out)[B],
                                   Hook&& hook) {
  using std::integral_constant;
  V u[B], y1[B], y2[B], y3[B], y4[B];
  each<B>([&](auto b) QEL_LADDER_INLINE { u[b] = solve(x[b], k[b], st[b]); });
  hook(integral_constant<std::size_t, 0>{});
  each<B>([&](auto b) QEL_LADDER_INLINE { y1[b] = stage(u[b], k[b], st[b].s1, st[b].c1); });
  hook(integral_constant<std::size_t, 1>{});
  each<B>([&](auto b) QEL_LADDER_INLINE { y2[b] = stage(y1[b], k[b], st[b].s2, st[b].c2); });
  hook(integral_constant<std::size_t, 2>{});
  each<B>([&](auto b) QEL_LADDER_INLINE { y3[b] = stage(y2[b], k[b], st[b].s3, st[b].c3); });
  hook(integral_constant<std::size_t, 3>{});
  each<B>([&](auto b) QEL_LADDER_INLINE { y4[b] = stage(y3[b], k[b], st[b].s4, st[b].c4); });
  hook(integral_constant<std::size_t, 4>{});
  each<B>([&](auto b) QEL_LADDER_INLINE {
    st[b].s1 = V(2.0f) * y1[b] - st[b].s1;
    st[b].s2 = V(2.0f) * y2[b] - st[b].s2;
    st[b].s3 = V(2.0f) * y3[b] - st[b].s3;
    st[b].s4 = V(2.0f) * y4[b] - st[b].s4;
    out[b] = response<R>(u[b], y1[b], y2[b], y3[b], y4[b]);
  });
}

inline constexpr std::size_t MAX_BANKS = 4;

// Work placed inside the ticks: none.
struct NoTail {
  static constexpr std::size_t FACTOR = 0;
  template <std::size_t S, class J>
  QEL_LADDER_INLINE void at(std::size_t, J) {}
  QEL_LADDER_INLINE void finish(std::size_t) {}
};

// B units of U lane groups each (N = B U groups: bank by bank, lanes 0-3 before 4-7 over
// SSE). A unit's groups are worked operation by operation (a Pack), units stage by stage.
// The tail's `at<S>(f, j)` follows step S (the solve, then stages 1 to 4) of sub-sample j
// of frame f in the instruction stream: small slices of work there stay within the core's
// window while the chain waits. `finish(frames)` follows the last tick. A tail whose
// FACTOR is not 0 runs only at that factor, gets j as an integral_constant, and is not
// called in frame 0.
template <Response R, std::size_t B, std::size_t U, class V, class Tail = NoTail>
void run(std::size_t factor, std::size_t frames, std::span<const LadderBlock> banks, Tail tail = {}) {
  using P = Pack<U, V>;
  constexpr std::size_t W = sizeof(V) / sizeof(float);
  constexpr std::size_t G = 8 / W;
  constexpr std::size_t N = B * U;
  static_assert(N % G == 0 && N / G <= MAX_BANKS);
  Group<P> st[B];
  P g[B], k[B], d[B], g_step[B], k_step[B], d_step[B];
  const float* xp[N];
  float* yp[N];
  each<N>([&](auto n) QEL_LADDER_INLINE {
    constexpr std::size_t b = n / U, i = n % U;
    const LadderLanes& l = banks[n / G].lanes;
    const std::size_t o = W * (n % G);
    st[b].s1.v[i] = V::loadu((*l.s)[0].data() + o);
    st[b].s2.v[i] = V::loadu((*l.s)[1].data() + o);
    st[b].s3.v[i] = V::loadu((*l.s)[2].data() + o);
    st[b].s4.v[i] = V::loadu((*l.s)[3].data() + o);
    st[b].c1.v[i] = V::loadu((*l.lin)[0].data() + o);
    st[b].c2.v[i] = V::loadu((*l.lin)[1].data() + o);
    st[b].c3.v[i] = V::loadu((*l.lin)[2].data() + o);
    st[b].c4.v[i] = V::loadu((*l.lin)[3].data() + o);
    g[b].v[i] = V::loadu(l.g->data() + o);
    k[b].v[i] = V::loadu(l.k->data() + o);
    d[b].v[i] = V::loadu(l.drive->data() + o);
    g_step[b].v[i] = V::loadu(l.g_step->data() + o);
    k_step[b].v[i] = V::loadu(l.k_step->data() + o);
    d_step[b].v[i] = V::loadu(l.drive_step->data() + o);
    xp[n] = banks[n / G].x + o;
    yp[n] = banks[n / G].y + o;
  });
  auto frame = [&](std::size_t f, auto& slices) QEL_LADDER_INLINE {
    Coefs<P> co[B];
    each<B>([&](auto b) QEL_LADDER_INLINE { co[b] = {g[b], P(1.0f) - g[b], k[b], d[b]}; });
    auto sub = [&](auto j) QEL_LADDER_INLINE {
      const std::size_t at = 8 * (f * factor + j);
      P x[B], y[B];
      each<N>([&](auto n) QEL_LADDER_INLINE { x[n / U].v[n % U] = V::loadu(xp[n] + at); });
      tick<R>(x, co, st, y, [&](auto s) QEL_LADDER_INLINE { slices.template at<decltype(s)::value>(f, j); });
      each<N>([&](auto n) QEL_LADDER_INLINE { y[n / U].v[n % U].storeu(yp[n] + at); });
    };
    if constexpr (Tail::FACTOR == 0) {
      for (std::size_t j = 0; j < factor; ++j) sub(j);
    } else {
      each<Tail::FACTOR>(sub);
    }
    each<B>([&](auto b) QEL_LADDER_INLINE {
      g[b] = g[b] + g_step[b];
      k[b] = k[b] + k_step[b];
      d[b] = d[b] + d_step[b];
    });
  };
  if constexpr (Tail::FACTOR == 0) {
    for (std::size_t f = 0; f < frames; ++f) frame(f, tail);
  } else {
    // A tail for a fixed factor works on the frame before: the first frame has none.
    NoTail none;
    if (frames > 0) frame(0, none);
    for (std::size_t f = 1; f < frames; ++f) frame(f, tail);
  }
  tail.finish(frames);
  each<N>([&](auto n) QEL_LADDER_INLINE {
    constexpr std::size_t b = n / U, i = n % U;
    const LadderLanes& l = banks[n / G].lanes;
    const std::size_t o = W * (n % G);
    st[b].s1.v[i].storeu((*l.s)[0].data() + o);
    st[b].s2.v[i].storeu((*l.s)[1].data() + o);
    st[b].s3.v[i].storeu((*l.s)[2].data() + o);
    st[b].s4.v[i].storeu((*l.s)[3].data() + o);
    st[b].c1.v[i].storeu((*l.lin)[0].data() + o);
    st[b].c2.v[i].storeu((*l.lin)[1].data() + o);
    st[b].c3.v[i].storeu((*l.lin)[2].data() + o);
    st[b].c4.v[i].storeu((*l.lin)[3].data() + o);
    g[b].v[i].storeu(l.g->data() + o);
    k[b].v[i].storeu(l.k->data() + o);
    d[b].v[i].storeu(l.drive->data() + o);
  });
}

// The groups of `nb` banks in units of at most four: more live values than that overflow
// the sixteen vector registers and the spills land on the chain.
template <Response R, std::size_t NB, class V>
void run_units(std::size_t factor, std::size_t frames, std::span<const LadderBlock> banks) {
  constexpr std::size_t N = NB * (8 / (sizeof(V) / sizeof(float)));
  constexpr std::size_t B = (N + 3) / 4;
  static_assert(N % B == 0);
  run<R, B, N / B, V>(factor, frames, banks);
}

template <Response R, class V>
void run_banks(std::size_t factor, std::size_t frames, std::span<const LadderBlock> banks) {
  switch (banks.size()) {
    case 1: return run_units<R, 1, V>(factor, frames, banks);
    case 2: return run_units<R, 2, V>(factor, frames, banks);
    case 3: return run_units<R, 3, V>(factor, frames, banks);
    case 4: return run_units<R, 4, V>(factor, frames, banks);
    default: return;
  }
}

// The loops of each response are compiled in files of their own per instruction set
// (ladder_<isa>_<responses>.cpp), so the engine's longest compiles run side by side; the
// file that calls `process` declares all seven run_banks `extern template`.
template <class V>
void process(Response response, std::size_t factor, std::size_t frames, std::span<const LadderBlock> banks) {
  switch (response) {
    case Response::Lp12: return run_banks<Response::Lp12, V>(factor, frames, banks);
    case Response::Lp24: return run_banks<Response::Lp24, V>(factor, frames, banks);
    case Response::Hp12: return run_banks<Response::Hp12, V>(factor, frames, banks);
    case Response::Hp24: return run_banks<Response::Hp24, V>(factor, frames, banks);
    case Response::Bp12: return run_banks<Response::Bp12, V>(factor, frames, banks);
    case Response::Bp24: return run_banks<Response::Bp24, V>(factor, frames, banks);
    case Response::Notch: return run_banks<Response::Notch, V>(factor, frames, banks);
  }
}

}  // namespace QEL_LADDER_ISA
}  // namespace qel7t_engine::qel_dsp::ladder::kernel
