#pragma once
// Four-lane bodies of the ring, sub and noise stages, shared by their eight-lane routines
// and the sample loop. Each matches its `scalar` twin in operation order.

#include "qel7t-engine/qel_dsp/sources.h"

#include <tarsen-dsp/fx/adaa.h>
#include <tarsen-dsp/simd.h>

#include <immintrin.h>

// Four-lane code: the SSE copies of the oscillators' helpers.
#ifndef QEL_POLY_ISA
#define QEL_POLY_ISA sse
#endif
#include "qel_dsp/poly_kernels.h"

namespace qel7t_engine::qel_dsp::source_kernels {
// Compiled once per instruction set that includes it; the namespace keeps the copies apart.
inline namespace QEL_POLY_ISA {

using tarsen_dsp::simd::F32x4;
namespace pk = poly::kernels;

// ---- Ring 1 ----

// D(v): the curve of g |v| where v is non-zero, else 0. One evaluation serves both
// signs, since -(g v) = g |v| exactly for v < 0; NaN gives 0 like the masked sum.
inline F32x4 diode(F32x4 v) {
  const F32x4 g(ring::DIODE_GAIN);
  const F32x4 u = g * abs(v);
  const F32x4 poly =
      F32x4(0.0061f) +
      u * (F32x4(-0.3828f) + u * (F32x4(0.9589f) + u * (F32x4(-0.3043f) + u * (F32x4(0.0451f) + u * F32x4(-0.0025f)))));
  return keep((v > F32x4(0.0f)) | (v < F32x4(0.0f)), tarsen_dsp::fx::adaa::pade_tanh(poly) / g);
}

inline F32x4 ring1(F32x4 a, F32x4 out2) {
  const F32x4 b = F32x4(0.5f) * out2;
  return diode(a + b) - diode(a - b);
}

// ---- Ring 2, Saw and Pulse: (out2, modulator); the caller advances the phase ----

struct Squared {
  F32x4 out2;
  F32x4 m;
};

inline Squared saw_square(F32x4 p, F32x4 inc) {
  const F32x4 rcp = pk::recip_inc(inc);
  const F32x4 t = pk::wrap_distance(p, rcp);
  const F32x4 r = pk::step_residual(abs(t));
  const F32x4 c = select(t >= F32x4(0.0f), r, -r);
  const F32x4 n = pk::naive_saw(p);
  return {n + c, tarsen_dsp::fx::adaa::pade_tanh(F32x4(ring::DRIVE) * n) + F32x4(ring::EDGE) * c};
}

inline Squared pulse_square(F32x4 p, F32x4 inc, F32x4 w) {
  const F32x4 rcp = pk::recip_inc(inc);
  const F32x4 ta = pk::wrap_distance(p, rcp);
  const F32x4 ra = pk::step_residual(abs(ta));
  const F32x4 ca = select(ta >= F32x4(0.0f), -ra, ra);
  const F32x4 q = pk::frac((p - w) + F32x4(1.0f));
  const F32x4 tb = pk::wrap_distance(q, rcp);
  const F32x4 rb = pk::step_residual(abs(tb));
  const F32x4 cb = select(tb >= F32x4(0.0f), rb, -rb);
  const F32x4 sq = select(p < w, F32x4(1.0f), F32x4(-1.0f));
  // out2 exactly as the oscillator's own Pulse, so the mix hears the same wave.
  return {(pk::naive_pulse(p, w) + cb) + ca, F32x4(ring::EDGE) * ((sq + ca) + cb)};
}

// ---- Sub ----

// Over any lane group V (four lanes, or eight in an AVX2 file).
template <bool Faded, class V>
QEL_POLY_INLINE inline V sub(V& phase, V master_inc, V mix, V gain) {
  const V i = V(0.5f) * master_inc;
  const V p = pk::wrap1(phase + i);
  phase = p;
  const V rcp = pk::recip_inc(i);
  const V sq = select(p < V(0.5f), V(1.0f), V(-1.0f));
  const V ta = pk::wrap_distance(p, rcp);
  const V ra = pk::step_residual(abs(ta));
  const V q = pk::frac(p + V(0.5f));
  const V tb = pk::wrap_distance(q, rcp);
  const V rb = pk::step_residual(abs(tb));
  V s = (sq + select(ta >= V(0.0f), -ra, ra)) + select(tb >= V(0.0f), rb, -rb);
  if constexpr (Faded) s = s + (gain * (V(1.2732395f) * pk::sine9(p)) - s) * mix;
  return s;
}

// ---- Noise ----

// Raw values of four lanes (v x 2^-16), generators advanced.
inline F32x4 noise_raw(std::uint64_t* rng) {
  alignas(16) std::uint64_t r[4];
  for (int l = 0; l < 4; ++l) {
    std::uint64_t x = rng[l];
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    rng[l] = x;
    r[l] = x * 0x2545F4914F6CDD1Dull;
  }
  // Pairs of signed 16-bit pieces summed into 32 bits, then the two pairs of each lane.
  const __m128i ones = _mm_set1_epi16(1);
  const __m128i a = _mm_madd_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(r)), ones);
  const __m128i b = _mm_madd_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(r + 2)), ones);
  const __m128i v = _mm_hadd_epi32(a, b);
  return F32x4(_mm_cvtepi32_ps(v)) * F32x4(1.0f / 65536.0f);
}

}  // namespace QEL_POLY_ISA
}  // namespace qel7t_engine::qel_dsp::source_kernels
