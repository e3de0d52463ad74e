#pragma once
// The ladder's four-lane step, shared by the ladder routines and the sample loop.
// Matches `ladder::scalar::tick` bit for bit; every condition is a mask.

#include "qel7t-engine/qel_dsp/ladder.h"

#include <tarsen-dsp/fx/adaa.h>
#include <tarsen-dsp/simd.h>

namespace qel7t_engine::qel_dsp::ladder::kernel {

using tarsen_dsp::simd::F32x4;

inline constexpr float L = tarsen_dsp::fx::adaa::PADE_LIMIT;

struct Ratio {
  float p;     // P(L^2), the ratio where the clamp holds
  float edge;  // L P(L^2), pade_tanh's level beyond the clamp
};
inline const Ratio EDGE = [] {
  const float p = tarsen_dsp::fx::adaa::pade_ratio(L * L);
  return Ratio{p, L * p};
}();

struct Group {
  F32x4 s1, s2, s3, s4;
  F32x4 c1, c2, c3, c4;
};

// Coefficients of one frame: G, 1 - G, K, D.
struct Coefs {
  F32x4 g, omg, k, d;
};

// pade_tanh(v) and its ratio C(v), without the clamp on the chain: inside +-L the clamp
// does nothing, outside it both are constants (and C a division off the chain).
struct Shaped {
  F32x4 y;
  F32x4 c;
};
inline Shaped shape(F32x4 v) {
  const F32x4 q = v * v;
  const F32x4 num = F32x4(10395.0f) + q * (F32x4(1260.0f) + q * F32x4(21.0f));
  const F32x4 den = F32x4(10395.0f) + q * (F32x4(4725.0f) + q * (F32x4(210.0f) + q));
  const F32x4 p = num / den;
  // NaN takes the clamped side, as the scalar clamp sends it to -L.
  const F32x4 inside = abs(v) <= F32x4(L);
  const F32x4 edge = select(v > F32x4(0.0f), F32x4(EDGE.edge), F32x4(-EDGE.edge));
  const F32x4 pc = select(inside, p, F32x4(EDGE.p));
  // max passes L on a NaN lane, as std::fmax does.
  return {select(inside, v * p, edge), (pc * F32x4(L)) / max(abs(v), F32x4(L))};
}

template <Response R>
inline F32x4 tick(F32x4 x, const Coefs& k, Group& st) {
  const F32x4 cg1 = st.c1 * k.g, cg2 = st.c2 * k.g, cg3 = st.c3 * k.g, cg4 = st.c4 * k.g;
  const F32x4 pi = ((cg1 * cg2) * cg3) * cg4;
  const F32x4 sum = ((((cg2 * k.omg) * st.s1 + k.omg * st.s2) * cg3 + k.omg * st.s3) * cg4) + k.omg * st.s4;
  const F32x4 u = (k.d * x - k.k * sum) / (k.k * pi + F32x4(1.0f));
  const Shaped a = shape(u);
  const F32x4 y1 = k.g * a.y + k.omg * st.s1;
  const Shaped b = shape(y1);
  const F32x4 y2 = k.g * b.y + k.omg * st.s2;
  const Shaped c = shape(y2);
  const F32x4 y3 = k.g * c.y + k.omg * st.s3;
  const Shaped d = shape(y3);
  const F32x4 y4 = k.g * d.y + k.omg * st.s4;
  st.s1 = F32x4(2.0f) * y1 - st.s1;
  st.s2 = F32x4(2.0f) * y2 - st.s2;
  st.s3 = F32x4(2.0f) * y3 - st.s3;
  st.s4 = F32x4(2.0f) * y4 - st.s4;
  st.c1 = a.c;
  st.c2 = b.c;
  st.c3 = c.c;
  st.c4 = d.c;
  if constexpr (R == Response::Lp12) return y2;
  else if constexpr (R == Response::Lp24) return y4;
  else if constexpr (R == Response::Hp12) return (u - F32x4(2.0f) * y1) + y2;
  else if constexpr (R == Response::Hp24)
    return (((u - F32x4(4.0f) * y1) + F32x4(6.0f) * y2) - F32x4(4.0f) * y3) + y4;
  else if constexpr (R == Response::Bp12) return (y1 - y2) + (y1 - y2);
  else if constexpr (R == Response::Bp24) return (F32x4(4.0f) * y2 - F32x4(8.0f) * y3) + F32x4(4.0f) * y4;
  else return (u - F32x4(2.0f) * y1) + F32x4(2.0f) * y2;
}

}  // namespace qel7t_engine::qel_dsp::ladder::kernel
