#pragma once
// Bodies of the oscillator stage over a lane group V, compiled once per instruction set
// (bank_osc_sse.cpp, bank_osc_avx2.cpp) like the oscillators themselves; every name sits
// in the instruction set's namespace, so the linker never mixes the copies. Each wave,
// mode and flag is a template argument: no test or call through a pointer per sample.

#include "bank_osc.h"
#include "qel7t-engine/qel_dsp/sources.h"
#include "qel_dsp/poly_kernels.h"
#include "qel_dsp/source_kernels.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace qel7t_engine::bank::osc_stage {
inline namespace QEL_POLY_ISA {

namespace pk = qel_dsp::poly::kernels;
namespace sk = qel_dsp::source_kernels;
using pk::ld;
using pk::st;
using pk::WIDTH;

// The fundamental a fade moves toward, at phase r (as the oscillators' own fade).
template <Wave W, class V>
inline V fundamental(V r, V w) {
  if constexpr (W == Wave::Triangle) return V(-0.8105694f) * pk::sine9(r + V(0.25f));
  else if constexpr (W == Wave::Saw) return V(-0.63661975f) * pk::sine9(r);
  else {
    const V half = w * V(0.5f);
    return V(1.2732395f) * pk::sine9((r - half) + V(0.25f)) * pk::sine9(half);
  }
}
template <Wave W, class V>
inline void fade_at(const Lanes& r, const Lanes& width, const std::array<Lanes, 2>& fade, Lanes& out) {
  if constexpr (W != Wave::Sine)
    for (std::size_t g = 0; g < 8; g += WIDTH<V>) {
      const V f = fundamental<W>(ld<V>(r, g), ld<V>(width, g));
      const V y = ld<V>(out, g);
      st(out, g, y + (ld<V>(fade[1], g) * f - y) * ld<V>(fade[0], g));
    }
}

// Where a run of samples clear of every edge `edge_value` tests for may start from phase
// p, and how far it may reach: a lane is clear for n samples where `ok` and n <= room /
// step. The margin: 2^-21 outweighs the few half-ulps (at most 2^-25 each below 1) that
// the tests' and the bounds' sums round by. Each phase sum lands within i + 2^-25 of the
// phase before, so a step of i * 1.0001 + 2^-21 bounds it.
template <class V>
struct Clearance {
  V ok, room, step;
};
template <Wave W, class V>
inline Clearance<V> clearance(V p, V i, V w) {
  const V m(0x1p-21f), one(1.0f), half(0.5f), zero(0.0f);
  const V reach = V(2.0001f) * max(i, V(1e-12f));
  V top = one - reach;
  V ok = (p >= reach) & (i >= zero);
  if constexpr (W == Wave::Triangle) {
    // Below the middle the run ends before it; above, it starts clear of it (p - 0.5 is
    // exact there).
    const V low = p < half;
    top = select(low, half - reach, top);
    ok = ok & (low | (p - half >= reach));
  } else if constexpr (W == Wave::Pulse) {
    // Before the width the run ends short of it; past it, it starts clear of it. A width
    // inside [m, 1 - m] keeps the test's other side, near a whole cycle away, clear too.
    const V before = p < w;
    top = select(before, min(top, (w - reach) - m), top);
    ok = ok & (before | (p - w >= reach + m)) & (w >= m) & (w <= one - m);
  }
  return {ok, (top - p) - m, i * V(1.0001f) + m};
}

// How many samples from phase p on (a whole number, at most 2^21) all lie away from every
// edge: over them each sample is the naive wave and the phase sum never reaches 1, so it
// needs no wrap. 0 where a lane is near an edge now, or NaN.
template <class V>
inline V far_samples(const Clearance<V>& c) {
  const V n = floor(c.room / c.step);
  return keep(c.ok & (n >= V(0.0f)), n);
}

// The lanes clear for `n` samples (n + 1 exact), found without the division: a room of at
// least fl((n + 1) step) >= (n + 1)(1 - 2^-24) step >= n step gives room / step >= n, so
// `far_samples` gives at least n there too (rounding keeps order).
template <class V>
inline V clear_for(const Clearance<V>& c, V n_plus_1) {
  return c.ok & (c.room >= n_plus_1 * c.step);
}

// The least lane of n (whole numbers >= 0), at most cap: a tree of mins, as no lane is NaN.
template <class V>
QEL_POLY_INLINE inline std::size_t least(V n, std::size_t cap) {
  __m128 m;
  if constexpr (WIDTH<V> == 8) m = _mm_min_ps(_mm256_castps256_ps128(n.v), _mm256_extractf128_ps(n.v, 1));
  else m = n.v;
  m = _mm_min_ps(m, _mm_movehl_ps(m, m));
  m = _mm_min_ss(m, _mm_shuffle_ps(m, m, 1));
  const float v = _mm_cvtss_f32(m), c = static_cast<float>(cap);
  return static_cast<std::size_t>(v < c ? v : c);
}

template <Wave W, class V>
inline V naive_value(V p, V w, const pk::SineCoefs& c, std::size_t g) {
  if constexpr (W == Wave::Sine) return pk::profiled_sine(p, c, g);
  else if constexpr (W == Wave::Triangle) return pk::naive_triangle(p);
  else if constexpr (W == Wave::Saw) return pk::naive_saw(p);
  else return pk::naive_pulse(p, w);
}

// One sub-sample's mix of group g at `at`, the sub advanced.
template <class V, Sub S>
QEL_POLY_INLINE inline void mix(const Inputs& c, V level1, V level2, V sub_level, V& sub_phase, std::size_t g, V first,
                                V second, float* at) {
  V y = level1 * first + level2 * second;
  if constexpr (S == Sub::Faded)
    y = y + sub_level * sk::sub<true>(sub_phase, ld<V>(*c.sub_master, g), ld<V>((*c.fade_sub)[0], g),
                                      ld<V>((*c.fade_sub)[1], g));
  else if constexpr (S == Sub::Plain)
    y = y + sub_level * sk::sub<false>(sub_phase, ld<V>(*c.sub_master, g), V(), V());
  y.storeu(at + g);
}

// The plain pair without fades away from the edges.
template <class V, Wave W1, Wave W2, bool Need1, bool Need2, Sub S>
struct Runs {
  static constexpr std::size_t GROUPS = 8 / WIDTH<V>;

  // How many of the next `left` sub-samples lie clear of every edge of both oscillators.
  QEL_POLY_INLINE static std::size_t clear(const Inputs& c, std::size_t left) {
    const qel_dsp::poly::PolyOscillator &osc1 = c.rb->osc1, &osc2 = c.rb->osc2;
    // Most calls lie clear as a whole: that needs no division.
    const V whole(static_cast<float>(left + 1));
    V all = whole >= V(0.0f);
    Clearance<V> c1[GROUPS], c2[GROUPS];
    for (std::size_t k = 0; k < GROUPS; ++k) {
      const std::size_t g = k * WIDTH<V>;
      if constexpr (Need1 && W1 != Wave::Sine) {
        c1[k] = clearance<W1>(ld<V>(osc1.phase, g), ld<V>(osc1.inc, g), ld<V>(*c.width1, g));
        all = all & clear_for(c1[k], whole);
      }
      if constexpr (Need2 && W2 != Wave::Sine) {
        c2[k] = clearance<W2>(ld<V>(osc2.phase, g), ld<V>(osc2.inc, g), ld<V>(*c.width2, g));
        all = all & clear_for(c2[k], whole);
      }
    }
    if (movemask(all) == (1 << WIDTH<V>) - 1) return left;
    V far(static_cast<float>(left));
    for (std::size_t k = 0; k < GROUPS; ++k) {
      if constexpr (Need1 && W1 != Wave::Sine) far = min(far, far_samples(c1[k]));
      if constexpr (Need2 && W2 != Wave::Sine) far = min(far, far_samples(c2[k]));
    }
    return least(far, left);
  }

  // A saw's phase runs doubled, so its wave 2p - 1 takes one operation: 2p + 2i is
  // 2 (p + i) to the bit, as a power of two scales a sum and its rounding alike while the
  // sum stays normal (a clear phase is at least twice its increment).
  static constexpr bool DOUBLED1 = W1 == Wave::Saw, DOUBLED2 = W2 == Wave::Saw;

  template <Wave W, bool DOUBLED>
  QEL_POLY_INLINE static V value(V p, const Lanes& width, const pk::SineCoefs& s, std::size_t g) {
    if constexpr (DOUBLED) return p - V(1.0f);
    else return naive_value<W>(p, ld<V>(width, g), s, g);
  }

  // `run` sub-samples from x on, all clear: the naive waves with the phases in registers.
  QEL_POLY_INLINE static void naive(const Inputs& c, float* x, std::size_t run, V level1, V level2, V sub_level,
                                    V* sub_phase) {
    qel_dsp::poly::PolyOscillator &osc1 = c.rb->osc1, &osc2 = c.rb->osc2;
    const pk::SineCoefs s1 = pk::SineCoefs::of(osc1), s2 = pk::SineCoefs::of(osc2);
    V p1[GROUPS], i1[GROUPS], p2[GROUPS], i2[GROUPS];
    for (std::size_t k = 0; k < GROUPS; ++k) {
      p1[k] = ld<V>(osc1.phase, k * WIDTH<V>);
      i1[k] = ld<V>(osc1.inc, k * WIDTH<V>);
      p2[k] = ld<V>(osc2.phase, k * WIDTH<V>);
      i2[k] = ld<V>(osc2.inc, k * WIDTH<V>);
      if constexpr (Need1 && DOUBLED1) {
        p1[k] = p1[k] + p1[k];
        i1[k] = i1[k] + i1[k];
      }
      if constexpr (Need2 && DOUBLED2) {
        p2[k] = p2[k] + p2[k];
        i2[k] = i2[k] + i2[k];
      }
    }
    // Unrolled: fewer loop tests, and an exit the branch predictor learns.
#pragma GCC unroll 8
    for (std::size_t n = 0; n < run; ++n, x += 8)
      for (std::size_t k = 0; k < GROUPS; ++k) {
        const std::size_t g = k * WIDTH<V>;
        V y1, y2;
        if constexpr (Need1) {
          y1 = value<W1, DOUBLED1>(p1[k], *c.width1, s1, g);
          p1[k] = W1 == Wave::Sine ? pk::wrap1(p1[k] + i1[k]) : p1[k] + i1[k];
        }
        if constexpr (Need2) {
          y2 = value<W2, DOUBLED2>(p2[k], *c.width2, s2, g);
          p2[k] = W2 == Wave::Sine ? pk::wrap1(p2[k] + i2[k]) : p2[k] + i2[k];
        }
        mix<V, S>(c, level1, level2, sub_level, sub_phase[k], g, y1, y2, x);
      }
    for (std::size_t k = 0; k < GROUPS; ++k) {
      if constexpr (Need1) st(osc1.phase, k * WIDTH<V>, DOUBLED1 ? p1[k] * V(0.5f) : p1[k]);
      if constexpr (Need2) st(osc2.phase, k * WIDTH<V>, DOUBLED2 ? p2[k] * V(0.5f) : p2[k]);
    }
  }
};

// The sub's phases, kept in registers over a call: its increments and fades hold.
template <class V, Sub S>
struct SubPhases {
  static constexpr std::size_t GROUPS = 8 / WIDTH<V>;
  V v[GROUPS];
  QEL_POLY_INLINE void load(const Inputs& c) {
    if constexpr (S != Sub::Off)
      for (std::size_t k = 0; k < GROUPS; ++k) v[k] = ld<V>(c.rb->sub_phase, k * WIDTH<V>);
  }
  QEL_POLY_INLINE void store(const Inputs& c) const {
    if constexpr (S != Sub::Off)
      for (std::size_t k = 0; k < GROUPS; ++k) st(c.rb->sub_phase, k * WIDTH<V>, v[k]);
  }
};

// Every kind: runs between the edges where RUNS (from `first_run` on, the first run's
// length), else each sample with every edge test.
template <class V, Kind K, Wave W1, Wave W2, bool Need1, bool Need2, bool Fade1, bool Fade2, bool LaneDepth, Sub S>
QEL_POLY_INLINE inline void general(const Inputs& c, float* x, std::size_t subs, std::size_t first_run) {
  using qel_dsp::poly::PolyOscillator;
  constexpr bool RUNS = K == Kind::Plain && !Fade1 && !Fade2;
  using R = Runs<V, W1, W2, Need1, Need2, S>;
  const V level1(c.level1), level2(c.level2), sub_level(c.sub_level);
  SubPhases<V, S> subp;
  V* const sub_phase = subp.v;
  PolyOscillator& osc1 = c.rb->osc1;
  PolyOscillator& osc2 = c.rb->osc2;
  const Lanes& width1 = *c.width1;
  const Lanes& width2 = *c.width2;
  constexpr bool RING = K == Kind::Ring1 || K == Kind::Ring2Saw || K == Kind::Ring2Pulse || K == Kind::Ring2Smooth;
  const V first_mask = c.first_heard ? V(0.0f) >= V(0.0f) : V(0.0f);
  subp.load(c);
  // One sub-sample with every edge test.
  const auto checked = [&](float* at) {
    alignas(32) Lanes out1{}, out2{}, ring{};
    if constexpr (K == Kind::Sync) {
      pk::process_sync<W1, W2, V>(osc1, osc2, width1, width2, out1, out2);
    } else if constexpr (K == Kind::Fm) {
      if constexpr (LaneDepth) pk::process_pm<W1, W2, V>(osc1, osc2, pk::LaneDepth{*c.depth}, width1, width2, out1, out2);
      else pk::process_pm<W1, W2, V>(osc1, osc2, pk::OneDepth{c.fm_depth}, width1, width2, out1, out2);
      if constexpr (Fade1) {
        Lanes r;
        if constexpr (LaneDepth) {
          const qel_dsp::poly::PmPhase ph(osc1, osc2, W2, width2, *c.depth);
          for (std::size_t i = 0; i < 8; ++i) r[i] = ph(i);
        } else {
          const qel_dsp::poly::PmPhase ph(osc1, osc2, W2, width2, c.fm_depth);
          for (std::size_t i = 0; i < 8; ++i) r[i] = ph(i);
        }
        fade_at<W1, V>(r, width1, *c.fade1, out1);
      }
    } else if constexpr (K == Kind::Ring1) {
      pk::process<W1, V>(osc1, width1, out1);
      pk::process<W2, V>(osc2, width2, out2);
      qel_dsp::ring::ring1(out1, out2, ring);
    } else if constexpr (K == Kind::Ring2Saw) {
      pk::process<W1, V>(osc1, width1, out1);
      qel_dsp::ring::ring2_saw(osc2, out1, out2, ring);
    } else if constexpr (K == Kind::Ring2Pulse) {
      pk::process<W1, V>(osc1, width1, out1);
      qel_dsp::ring::ring2_pulse(osc2, width2, out1, out2, ring);
    } else if constexpr (K == Kind::Ring2Smooth) {
      pk::process<W1, V>(osc1, width1, out1);
      pk::process<W2, V>(osc2, width2, out2);
      qel_dsp::ring::ring2_smooth(c.rb->ring_adaa, c.rb->ring_adaa_ready, out1, out2, ring);
    } else {
      if constexpr (Need1) pk::process<W1, V>(osc1, width1, out1);
      if constexpr (Need2) pk::process<W2, V>(osc2, width2, out2);
    }
    // A ring kind mixes the ring, not out1, so its oscillator 1 fade is not heard.
    if constexpr (K != Kind::Fm && !RING && Fade1) pk::fade<W1, V>(osc1, width1, *c.fade1, out1);
    if constexpr (Fade2) {
      if constexpr (K == Kind::Sync) {
        Lanes r;
        for (std::size_t i = 0; i < 8; ++i) {
          const float q = osc2.phase[i] - 2.0f * osc2.inc[i];
          r[i] = q - std::floor(q);
        }
        fade_at<W2, V>(r, width2, *c.fade2, out2);
      } else {
        pk::fade<W2, V>(osc2, width2, *c.fade2, out2);
      }
    }
    for (std::size_t g = 0; g < 8; g += WIDTH<V>) {
      V first;
      if constexpr (RING) first = ld<V>(ring, g);
      else if constexpr (K == Kind::Plain) first = ld<V>(out1, g);
      else first = keep(first_mask, ld<V>(out1, g));
      mix<V, S>(c, level1, level2, sub_level, sub_phase[g / WIDTH<V>], g, first, ld<V>(out2, g), at);
    }
  };

  std::size_t j = 0;
  if constexpr (RUNS) {
    // Runs of samples where no lane of either oscillator is near an edge take the naive
    // waves; the samples between them are tested one by one.
    while (!c.reference && j < subs) {
      const std::size_t run = j == 0 ? first_run : R::clear(c, subs - j);
      if (run == 0) {
        // An edge lasts about four samples.
        for (const std::size_t end = std::min(subs, j + 4); j < end; ++j, x += 8) checked(x);
        continue;
      }
      R::naive(c, x, run, level1, level2, sub_level, sub_phase);
      j += run;
      x += 8 * run;
    }
  }
  for (; j < subs; ++j, x += 8) checked(x);
  subp.store(c);
}

// Kept out of line so that a call clear as a whole sets up none of its state.
template <class V, Kind K, Wave W1, Wave W2, bool Need1, bool Need2, bool Fade1, bool Fade2, bool LaneDepth, Sub S>
[[gnu::noinline]] void general_apart(const Inputs& c, float* x, std::size_t subs, std::size_t first_run) {
  general<V, K, W1, W2, Need1, Need2, Fade1, Fade2, LaneDepth, S>(c, x, subs, first_run);
}

template <class V, Kind K, Wave W1, Wave W2, bool Need1, bool Need2, bool Fade1, bool Fade2, bool LaneDepth, Sub S>
void body(const Inputs& c, float* x, std::size_t subs) {
  if constexpr (K == Kind::Plain && !Fade1 && !Fade2) {
    // A call clear of every edge as a whole, the common case, takes one run and nothing else.
    using R = Runs<V, W1, W2, Need1, Need2, S>;
    std::size_t first_run = 0;
    if (!c.reference) {
      first_run = R::clear(c, subs);
      if (first_run == subs) {
        SubPhases<V, S> sub;
        sub.load(c);
        R::naive(c, x, subs, V(c.level1), V(c.level2), V(c.sub_level), sub.v);
        sub.store(c);
        return;
      }
    }
    general_apart<V, K, W1, W2, Need1, Need2, Fade1, Fade2, LaneDepth, S>(c, x, subs, first_run);
  } else {
    general<V, K, W1, W2, Need1, Need2, Fade1, Fade2, LaneDepth, S>(c, x, subs, 0);
  }
}

// Waves a kind does not use are fixed at Sine, and a fade of a Sine is no fade, so only
// distinct bodies exist.
template <class V, Kind K, Sub S, bool N1, bool N2, bool F1, bool F2, bool LD>
struct Waves {
  static constexpr bool USE1 = K != Kind::Plain || N1;
  static constexpr bool USE2 = K == Kind::Sync || K == Kind::Fm || K == Kind::Ring1 || K == Kind::Ring2Smooth ||
                               (K == Kind::Plain && N2);
  template <Wave W1, Wave W2>
  static Body at() {
    return &body<V, K, W1, W2, N1, N2, F1 && W1 != Wave::Sine, F2 && W2 != Wave::Sine, LD, S>;
  }
  template <Wave W1>
  static Body second(Wave w2) {
    if constexpr (!USE2) return at<W1, Wave::Sine>();
    else {
      switch (w2) {
        case Wave::Triangle: return at<W1, Wave::Triangle>();
        case Wave::Saw: return at<W1, Wave::Saw>();
        case Wave::Pulse: return at<W1, Wave::Pulse>();
        default: return at<W1, Wave::Sine>();
      }
    }
  }
  static Body pick(Wave w1, Wave w2) {
    if constexpr (!USE1) return second<Wave::Sine>(w2);
    else {
      switch (w1) {
        case Wave::Triangle: return second<Wave::Triangle>(w2);
        case Wave::Saw: return second<Wave::Saw>(w2);
        case Wave::Pulse: return second<Wave::Pulse>(w2);
        default: return second<Wave::Sine>(w2);
      }
    }
  }
};

// Flags outside `Used` (bit 0 need1 … bit 4 lane_depth) are fixed false.
template <class V, Kind K, Sub S, unsigned Used, bool... B>
Body pick_flags(const bool* f, Wave w1, Wave w2) {
  constexpr std::size_t AT = sizeof...(B);
  if constexpr (AT == 5) {
    return Waves<V, K, S, B...>::pick(w1, w2);
  } else if constexpr ((Used >> AT & 1u) == 0) {
    return pick_flags<V, K, S, Used, B..., false>(f + 1, w1, w2);
  } else {
    return *f ? pick_flags<V, K, S, Used, B..., true>(f + 1, w1, w2)
              : pick_flags<V, K, S, Used, B..., false>(f + 1, w1, w2);
  }
}

template <class V, Sub S>
Body pick_kind(const Choice& c) {
  const bool f[5] = {c.need1, c.need2, c.fade1, c.fade2, c.lane_depth};
  switch (c.kind) {
    case Kind::Sync: return pick_flags<V, Kind::Sync, S, 0b01100u>(f, c.wave1, c.wave2);
    case Kind::Fm: return pick_flags<V, Kind::Fm, S, 0b11100u>(f, c.wave1, c.wave2);
    case Kind::Ring1: return pick_flags<V, Kind::Ring1, S, 0b01000u>(f, c.wave1, c.wave2);
    case Kind::Ring2Saw: return pick_flags<V, Kind::Ring2Saw, S, 0b01000u>(f, c.wave1, c.wave2);
    case Kind::Ring2Pulse: return pick_flags<V, Kind::Ring2Pulse, S, 0b01000u>(f, c.wave1, c.wave2);
    case Kind::Ring2Smooth: return pick_flags<V, Kind::Ring2Smooth, S, 0b01000u>(f, c.wave1, c.wave2);
    default: return pick_flags<V, Kind::Plain, S, 0b01111u>(f, c.wave1, c.wave2);
  }
}
}  // namespace QEL_POLY_ISA
}  // namespace qel7t_engine::bank::osc_stage
