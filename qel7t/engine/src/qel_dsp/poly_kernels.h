#pragma once
// Bodies of the eight-lane oscillator routines, written once over a lane group V (four
// floats over SSE, or eight over AVX2 in a file of its own). Every condition is a mask
// and a blend, so all lanes run the same instructions; the wave (pair) is a template
// argument, chosen once per call. Each operation matches its `scalar::` twin in order,
// so the bits agree.

#include "poly_dispatch.h"

#include <utility>

#ifndef QEL_POLY_ISA
#error "define QEL_POLY_ISA, the namespace of the instruction set, before including this file"
#endif

// Release builds inline the oscillators into the sample loop's bodies, where a call per
// sub-sample costs more than the body. Other builds keep them calls: inlined, the address
// and bounds checks they carry fill hundreds of bodies, and those files build for minutes.
#if defined(NDEBUG) && !defined(__SANITIZE_ADDRESS__)
#define QEL_POLY_INLINE [[gnu::always_inline]]
#else
#define QEL_POLY_INLINE [[gnu::noinline]]
#endif

namespace qel7t_engine::qel_dsp::poly::kernels {
// Every function here is compiled once per instruction set; the namespace keeps the
// AVX2 copies apart from the SSE ones, so the linker never mixes them up.
inline namespace QEL_POLY_ISA {

template <class V>
inline constexpr std::size_t WIDTH = sizeof(V) / sizeof(float);

template <class V>
inline V ld(const Lanes& a, std::size_t g) { return V::loadu(a.data() + g); }
template <class V>
inline void st(Lanes& a, std::size_t g, V v) { v.storeu(a.data() + g); }

template <class V>
inline V frac(V x) { return x - floor(x); }
// Subtracts 1 once when x >= 1.
template <class V>
inline V wrap1(V x) { return x - keep(x >= V(1.0f), V(1.0f)); }

template <class V>
inline V step_residual(V e) {
  const V e2 = e * e;
  const V near = ((V(2.0f / 3.0f) - e * V(0.25f)) * e2 - V(4.0f / 3.0f)) * e + V(1.0f);
  const V u = V(2.0f) - e;
  const V u2 = u * u;
  const V far = u2 * u2 * V(1.0f / 12.0f);
  return select(e < V(1.0f), near, far);
}

template <class V>
inline V ramp_residual(V e) {
  const V e2 = e * e;
  const V near = (((V(0.025f) * e - V(1.0f / 12.0f)) * e2 + V(1.0f / 3.0f)) * e - V(0.5f)) * e + V(7.0f / 30.0f);
  const V u = V(2.0f) - e;
  const V u2 = u * u;
  const V far = u2 * u2 * u * V(1.0f / 120.0f);
  return select(e < V(1.0f), near, far);
}

// Signed phase from the nearest wrap (negative before it).
template <class V>
inline V wrap_offset(V p) { return select(p >= V(0.5f), p - V(1.0f), p); }

// Samples to the nearest wrap of phase p (negative before it), within [-2, 2].
template <class V>
inline V wrap_distance(V p, V rcp) {
  return clamp(wrap_offset(p) * rcp, V(-2.0f), V(2.0f));
}

// sin(2 pi p): a triangle through 0 upward at p = 0, then sin(pi g / 2) to the 11th power.
template <class V>
inline V sine_core(V p) {
  const V g = V(1.0f) - V(4.0f) * abs(frac(p + V(0.25f)) - V(0.5f));
  const V g2 = g * g;
  return g * (V(1.5707964f) +
              g2 * (V(-0.6459641f) +
                    g2 * (V(0.079692625f) + g2 * (V(-0.004681754f) + g2 * (V(0.00016044118f) + g2 * V(-3.598843e-6f))))));
}

struct SineCoefs {
  const Lanes* c0;
  const Lanes* c1;
  const Lanes* c2;
  const Lanes* c3;
  const Lanes* c5;
  static SineCoefs of(const PolyOscillator& o) {
    return {&o.sine_c0, &o.sine_c1, &o.sine_c2, &o.sine_c3, &o.sine_c5};
  }
};

template <class V>
inline V profiled_sine(V p, const SineCoefs& c, std::size_t g) {
  const V s = sine_core(p);
  return ld<V>(*c.c0, g) +
         s * (ld<V>(*c.c1, g) + s * (ld<V>(*c.c2, g) + s * (ld<V>(*c.c3, g) + (s * s) * ld<V>(*c.c5, g))));
}

// Naive (unfiltered) value at phase x.
template <class V>
inline V naive_triangle(V x) { return V(1.0f) - V(4.0f) * abs(x - V(0.5f)); }
template <class V>
inline V naive_saw(V x) { return V(2.0f) * x - V(1.0f); }
template <class V>
inline V naive_pulse(V x, V w) {
  return (V(1.0f) - keep(w <= x, V(2.0f))) - (V(2.0f) * w - V(1.0f));
}

// Band-limited values of the non-sine waves at phase p; k is the increment of the
// triangle's slope factor, rcp the reciprocal of the (floored) increment of the distances.
template <class V>
inline V triangle_value(V p, V k, V rcp) {
  const V ta = (p - keep(p >= V(0.5f), V(1.0f))) * rcp;
  const V tb = (p - V(0.5f)) * rcp;
  const V qa = ramp_residual(min(abs(ta), V(2.0f)));
  const V qb = ramp_residual(min(abs(tb), V(2.0f)));
  return naive_triangle(p) + (V(8.0f) * k) * (qa - qb);
}
template <class V>
inline V saw_value(V p, V rcp) {
  const V t = wrap_distance(p, rcp);
  const V r = step_residual(abs(t));
  return naive_saw(p) + select(t >= V(0.0f), r, -r);
}
template <class V>
inline V pulse_value(V p, V w, V rcp) {
  const V t = wrap_distance(p, rcp);
  const V r = step_residual(abs(t));
  const V q = frac((p - w) + V(1.0f));
  const V tq = wrap_distance(q, rcp);
  const V rq = step_residual(abs(tq));
  return (naive_pulse(p, w) + select(tq >= V(0.0f), rq, -rq)) + select(t >= V(0.0f), -r, r);
}

template <Wave W, class V>
inline V wave_value(V p, V k, V rcp, V w, const SineCoefs& c, std::size_t g) {
  if constexpr (W == Wave::Sine) return profiled_sine(p, c, g);
  else if constexpr (W == Wave::Triangle) return triangle_value(p, k, rcp);
  else if constexpr (W == Wave::Saw) return saw_value(p, rcp);
  else return pulse_value(p, w, rcp);
}

template <class V>
inline V recip_inc(V i) { return V(1.0f) / max(i, V(1e-12f)); }

// True when some lane of the group may be within two samples of one of its wave's corners
// or steps, judged without a division by a margin that rounding cannot cross. Elsewhere
// every distance clamps to 2, where R(2) = Q(2) = 0 and the naive value is the output.
template <Wave W, class V>
inline bool near_edge(V p, V i, V w) {
  const V reach = V(2.0001f) * max(i, V(1e-12f));
  if constexpr (W == Wave::Triangle) {
    return any((abs(wrap_offset(p)) < reach) | (abs(p - V(0.5f)) < reach));
  } else {
    const V near = abs(wrap_offset(p)) < reach;
    if constexpr (W == Wave::Saw) return any(near);
    else return any(near | (abs(wrap_offset(frac((p - w) + V(1.0f)))) < reach));
  }
}

// The band-limited value, or the naive one where no lane of the group is near an edge.
template <Wave W, class V>
inline V edge_value(V p, V i, V w, const SineCoefs& c, std::size_t g) {
  if constexpr (W == Wave::Sine) return profiled_sine(p, c, g);
  else {
    // Most samples of a note lie far from every edge: the naive wave is exact there.
    if (near_edge<W>(p, i, w)) return wave_value<W>(p, i, recip_inc(i), w, c, g);
    if constexpr (W == Wave::Triangle) return naive_triangle(p);
    else if constexpr (W == Wave::Saw) return naive_saw(p);
    else return naive_pulse(p, w);
  }
}

template <Wave W, class V>
QEL_POLY_INLINE inline void process(PolyOscillator& o, const Lanes& width, Lanes& out) {
  const SineCoefs c = SineCoefs::of(o);
  for (std::size_t g = 0; g < LANES; g += WIDTH<V>) {
    const V p = ld<V>(o.phase, g), i = ld<V>(o.inc, g);
    st(out, g, edge_value<W>(p, i, ld<V>(width, g), c, g));
    st(o.phase, g, wrap1(p + i));
  }
}

// sin(2 pi x) for x in cycles: reduced to [-0.25, 0.25], then a ninth-order polynomial.
template <class V>
inline V sine9(V x) {
  V a = x - floor(x + V(0.5f));
  a = select(abs(a) > V(0.25f), copysign(V(0.5f), a) - a, a);
  const V u = a * V(6.2831855f);
  const V u2 = u * u;
  return u * (V(1.0f) +
              u2 * (V(-0.16666667f) + u2 * (V(0.008333334f) + u2 * (V(-0.0001984127f) + u2 * V(2.7557319e-6f)))));
}

template <Wave W, class V>
void fade(const PolyOscillator& o, const Lanes& width, const std::array<Lanes, 2>& amounts, Lanes& out) {
  if constexpr (W == Wave::Sine) return;
  for (std::size_t g = 0; g < LANES; g += WIDTH<V>) {
    const V r = frac(ld<V>(o.phase, g) - ld<V>(o.inc, g));
    V f;
    if constexpr (W == Wave::Triangle) f = V(-0.8105694f) * sine9(r + V(0.25f));
    else if constexpr (W == Wave::Saw) f = V(-0.63661975f) * sine9(r);
    else {
      const V half = ld<V>(width, g) * V(0.5f);
      f = V(1.2732395f) * sine9((r - half) + V(0.25f)) * sine9(half);
    }
    const V y = ld<V>(out, g);
    st(out, g, y + (ld<V>(amounts[1], g) * f - y) * ld<V>(amounts[0], g));
  }
}

// ---- hard sync ----

// The slave's unfiltered value at phase x.
template <Wave W, class V>
inline V slave_raw(V x, V w, const SineCoefs& c, std::size_t g) {
  if constexpr (W == Wave::Sine) return profiled_sine(x, c, g);
  else if constexpr (W == Wave::Triangle) return naive_triangle(x);
  else if constexpr (W == Wave::Saw) return naive_saw(x);
  else return naive_pulse(x, w);
}

// Residuals of a step of half-height a at x in [0, 1] of the interval, on the previous
// sample, this one and the next two.
template <class V>
struct Due {
  V now, d1, d2, d3;
  void add(V x, V a) {
    const V u = V(1.0f) - x;
    const V u2 = u * u;
    const V x2 = x * x;
    now = now + a * (u2 * u2 * V(1.0f / 12.0f));
    d1 = d1 + a * step_residual(x);
    d2 = d2 - a * step_residual(u);
    d3 = d3 - a * (x2 * x2 * V(1.0f / 12.0f));
  }
};

template <Wave W1, Wave W2, class V>
void process_sync(PolyOscillator& o1, PolyOscillator& o2, const Lanes& width1, const Lanes& width2, Lanes& out1,
                  Lanes& out2) {
  const SineCoefs c1 = SineCoefs::of(o1), c2 = SineCoefs::of(o2);
  const V one(1.0f), zero(0.0f);
  for (std::size_t g = 0; g < LANES; g += WIDTH<V>) {
    const V p1 = ld<V>(o1.phase, g), i1 = ld<V>(o1.inc, g);
    const V p2 = ld<V>(o2.phase, g), i2 = ld<V>(o2.inc, g);
    const V w1 = ld<V>(width1, g);
    const V primed = ld<V>(o1.primed, g);
    const V is_primed = ne(primed, zero);
    const V rcp2 = recip_inc(i2);

    const V y2 = edge_value<W2>(p2, i2, ld<V>(width2, g), c2, g);
    st(out2, g, select(is_primed, ld<V>(o2.held, g), y2));
    st(o2.held, g, y2);

    const V y1 = slave_raw<W1>(p1, w1, c1, g);

    const V s = p2 + i2;
    const V wrapped = s >= one;
    st(o2.phase, g, s - keep(wrapped, one));
    const V w = clamp(one - (s - one) * rcp2, V(0x1p-126f), one);
    const V limit = select(wrapped, w, one);
    const V rcp1 = recip_inc(i1);

    // The slave's own steps inside the interval, before the restart if there is one. Its
    // wrap counts where the phase it reaches by then wraps, the test the sync step's phase
    // takes: at unison the two fall together, and judged apart a rounding could count the
    // one step twice, or not at all.
    const V ws = (one - p1) * rcp1;
    const V own = p1 + i1 * limit >= one;
    const V wp = (w1 - p1) * rcp1;
    const V own_edge = (p1 < w1) & (wp <= limit);
    V steps = wrapped;
    if constexpr (W1 == Wave::Saw) steps = steps | own;
    if constexpr (W1 == Wave::Pulse) steps = steps | own | own_edge;

    // Without a step in any lane every residual is zero.
    Due<V> due{zero, zero, zero, zero};
    if (any(steps)) {
      const V ps = wrap1(p1 + i1 * w);
      // A Sine starts again at c0 (its polynomial at s = 0).
      const V restart = W1 == Wave::Sine ? ld<V>(o1.sine_c0, g) : slave_raw<W1>(zero, w1, c1, g);
      due.add(w, keep(wrapped, (restart - slave_raw<W1>(ps, w1, c1, g)) * V(0.5f)));
      if constexpr (W1 == Wave::Saw) {
        due.add(clamp(ws, zero, one), keep(own, V(-1.0f)));
      } else if constexpr (W1 == Wave::Pulse) {
        const V to_edge = w1 * rcp1;
        due.add(clamp(ws, zero, one), keep(own, one));
        due.add(clamp(wp, zero, one), keep(own_edge, V(-1.0f)));
        const V wc = ws + to_edge;
        due.add(clamp(wc, zero, one), keep(own & (wc <= limit), V(-1.0f)));
        const V wd = w + to_edge;
        due.add(clamp(wd, zero, one), keep(wrapped & (wd <= one), V(-1.0f)));
      }
    }

    st(out1, g, select(is_primed, ld<V>(o1.held, g) + ld<V>(o1.blep_1, g), y1) + due.now);
    st(o1.blep_1, g, primed * ld<V>(o1.blep_2, g) + due.d1);
    st(o1.blep_2, g, primed * ld<V>(o1.blep_3, g) + due.d2);
    st(o1.blep_3, g, due.d3);
    st(o1.held, g, y1);
    st(o1.phase, g, select(wrapped, (one - w) * i1, wrap1(p1 + i1)));
    st(o1.primed, g, one);
  }
}

// ---- phase modulation ----

// The carrier's naive value and its slope per cycle at phase x.
template <Wave W, class V>
inline V carrier_naive(V x, V w) {
  if constexpr (W == Wave::Sine) return sine_core(x);
  else if constexpr (W == Wave::Triangle) return naive_triangle(x);
  else if constexpr (W == Wave::Saw) return naive_saw(x);
  else return naive_pulse(x, w);
}
template <Wave W, class V>
inline V carrier_slope(V x) {
  if constexpr (W == Wave::Sine) return V(6.2831855f) * sine_core(x + V(0.25f));
  else if constexpr (W == Wave::Triangle) return V(4.0f) - keep(x >= V(0.5f), V(8.0f));
  else if constexpr (W == Wave::Saw) return V(2.0f);
  else return V(0.0f);
}

// Corrects the carrier for a modulator edge t samples away, where the modulator jumps
// from `before` to `after`.
template <Wave W1, class V>
inline V edge_correction(V t, V before, V after, V p1, V i1, V d, V v, V w1) {
  const V pe = p1 - i1 * t;
  const V pb = frac(pe + d * before);
  const V pa = frac(pe + d * after);
  const V h = carrier_naive<W1>(pa, w1) - carrier_naive<W1>(pb, w1);
  const V k = (carrier_slope<W1>(pa) - carrier_slope<W1>(pb)) * v;
  const V e = abs(t);
  const V hr = (h * V(0.5f)) * step_residual(e);
  return select(t < V(0.0f), hr, -hr) + k * ramp_residual(e);
}

template <Wave W1, Wave W2, class V, class Depth>
void process_pm(PolyOscillator& o1, PolyOscillator& o2, Depth depth, const Lanes& width1, const Lanes& width2,
                Lanes& out1, Lanes& out2) {
  const V one(1.0f), two(2.0f);
  for (std::size_t g = 0; g < LANES; g += WIDTH<V>) {
    const V p1 = ld<V>(o1.phase, g), i1 = ld<V>(o1.inc, g);
    const V p2 = ld<V>(o2.phase, g), i2 = ld<V>(o2.inc, g);
    const V w1 = ld<V>(width1, g), w2 = ld<V>(width2, g);
    const V d = depth.template at<V>(g);

    V y2, m, slope, t(2.0f), tq(2.0f);
    if constexpr (W2 == Wave::Sine) {
      y2 = sine_core(p2);
      m = y2;
      slope = V(6.2831855f) * sine_core(p2 + V(0.25f));
    } else if constexpr (W2 == Wave::Triangle) {
      y2 = triangle_value(p2, i2, recip_inc(i2));
      m = y2;
      slope = V(4.0f) - keep(p2 >= V(0.5f), V(8.0f));
    } else if constexpr (W2 == Wave::Saw) {
      const V rcp2 = recip_inc(i2);
      t = wrap_distance(p2, rcp2);
      const V r = step_residual(abs(t));
      m = naive_saw(p2);
      y2 = m + select(t >= V(0.0f), r, -r);
      slope = two;
    } else {
      const V rcp2 = recip_inc(i2);
      t = wrap_distance(p2, rcp2);
      const V r = step_residual(abs(t));
      tq = wrap_distance(frac((p2 - w2) + one), rcp2);
      const V rq = step_residual(abs(tq));
      m = naive_pulse(p2, w2);
      y2 = (m + select(tq >= V(0.0f), rq, -rq)) + select(t >= V(0.0f), -r, r);
      slope = V(0.0f);
    }
    st(out2, g, y2);
    st(o2.phase, g, wrap1(p2 + i2));

    const V v = i1 + (d * slope) * i2;
    const V e = min(abs(v), V(0.25f));
    const V rcp = recip_inc(e);
    const V q = frac(p1 + d * m);
    V y1;
    if constexpr (W1 == Wave::Sine) y1 = sine_core(q);
    else if constexpr (W1 == Wave::Triangle) y1 = triangle_value(q, e, rcp);
    else if constexpr (W1 == Wave::Saw) y1 = saw_value(q, rcp);
    else y1 = pulse_value(q, w1, rcp);
    st(o1.phase, g, wrap1(p1 + i1));

    if constexpr (W2 == Wave::Saw) {
      if (any(abs(t) < two)) y1 = y1 + edge_correction<W1>(t, one, V(-1.0f), p1, i1, d, v, w1);
    } else if constexpr (W2 == Wave::Pulse) {
      if (any((abs(t) < two) | (abs(tq) < two))) {
        const V a0 = naive_pulse(V(0.0f), w2);
        y1 = y1 + edge_correction<W1>(t, a0 - two, a0, p1, i1, d, v, w1);
        const V low = V(-2.0f) * w2;
        y1 = y1 + edge_correction<W1>(tq, low + two, low, p1, i1, d, v, w1);
      }
    }
    st(out1, g, y1);
  }
}

template <class V, Wave W1>
constexpr void fill_row(Table& t) {
  constexpr int a = int(W1);
  t.process[a] = &process<W1, V>;
  t.fade[a] = &fade<W1, V>;
  constexpr Wave W[4] = {Wave::Sine, Wave::Triangle, Wave::Saw, Wave::Pulse};
  [&]<std::size_t... B>(std::index_sequence<B...>) {
    ((t.sync[a][B] = &process_sync<W1, W[B], V>), ...);
    ((t.pm_lanes[a][B] = &process_pm<W1, W[B], V, LaneDepth>), ...);
    ((t.pm_one[a][B] = &process_pm<W1, W[B], V, OneDepth>), ...);
  }(std::make_index_sequence<4>{});
}

template <class V>
constexpr Table table() {
  Table t{};
  fill_row<V, Wave::Sine>(t);
  fill_row<V, Wave::Triangle>(t);
  fill_row<V, Wave::Saw>(t);
  fill_row<V, Wave::Pulse>(t);
  return t;
}

}  // namespace QEL_POLY_ISA
}  // namespace qel7t_engine::qel_dsp::poly::kernels
