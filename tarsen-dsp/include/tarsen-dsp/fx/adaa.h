#pragma once
// Saturators built on tanh: two clamped rational approximations and a tanh with
// first-order antiderivative anti-aliasing.
//
// Header only; pure arithmetic, safe on the audio thread, nothing allocates.

#include <cmath>
#include <limits>

#include "tarsen-dsp/simd.h"

namespace tarsen_dsp::fx::adaa {

// Where the rational curve below peaks (about 0.99928); beyond it the curve would fall.
inline constexpr float PADE_LIMIT = 4.3730998f;

// P(q) = (10395 + 1260 q + 21 q^2) / (10395 + 4725 q + 210 q^2 + q^3), so w * P(w * w)
// approximates tanh(w).
inline float pade_ratio(float q) {
  const float num = 10395.0f + q * (1260.0f + q * 21.0f);
  const float den = 10395.0f + q * (4725.0f + q * (210.0f + q));
  return num / den;
}

// The voice path's form: the input is limited to +-PADE_LIMIT, so the output ends at
// +-0.999281526. NaN gives -0.999281526 (the clamp passes its lower bound).
inline float pade_tanh(float v) {
  const float w = std::fmin(std::fmax(v, -PADE_LIMIT), PADE_LIMIT);
  return w * pade_ratio(w * w);
}

// The effects' form: exactly +-1 at and beyond +-PADE_LIMIT.
inline float pade_tanh_hard(float v) {
  if (v >= PADE_LIMIT) return 1.0f;
  if (v <= -PADE_LIMIT) return -1.0f;
  return v * pade_ratio(v * v);
}

// pade_tanh_hard lane by lane over a group type (F32x4, or F32x8 in AVX2 code), bit for
// bit the scalar result in every lane.
template <class T>
[[gnu::always_inline]] inline T pade_tanh_hard_lanes(T v) {
  const T lim(PADE_LIMIT);
  const T q = v * v;
  const T num = T(10395.0f) + q * (T(1260.0f) + q * T(21.0f));
  const T den = T(10395.0f) + q * (T(4725.0f) + q * (T(210.0f) + q));
  const T mid = v * (num / den);
  return select(v >= lim, T(1.0f), select(v <= -lim, T(-1.0f), mid));
}

// pade_tanh in four lanes, bit for bit the scalar result for finite lanes.
inline simd::F32x4 pade_tanh(simd::F32x4 v) {
  using simd::F32x4;
  const F32x4 w = simd::clamp(v, F32x4(-PADE_LIMIT), F32x4(PADE_LIMIT));
  const F32x4 q = w * w;
  const F32x4 num = F32x4(10395.0f) + q * (F32x4(1260.0f) + q * F32x4(21.0f));
  const F32x4 den = F32x4(10395.0f) + q * (F32x4(4725.0f) + q * (F32x4(210.0f) + q));
  return w * (num / den);
}

// tanh with first-order antiderivative anti-aliasing: each output is the mean of tanh
// between the previous input and this one, the divided difference of log(2 cosh x).
// Uses at most one exp and one log1p per sample by caching the previous input's term.
struct AdaaTanh {
  // The mean of tanh between xp and x when both are under 0.5 in size, from the series of
  // log cosh: h_k = s h_(k-1) - q h_(k-2), h_0 = 1, h_1 = s. For float, or F32x4 lane by
  // lane with the same bits.
  template <class T>
  [[gnu::always_inline]] static T near_zero(T x, T xp) {
    const T s = x + xp;
    const T q = x * xp;
    const T h1 = s;
    const T h2 = s * h1 - q;
    const T h3 = s * h2 - q * h1;
    const T h4 = s * h3 - q * h2;
    const T h5 = s * h4 - q * h3;
    const T h6 = s * h5 - q * h4;
    const T h7 = s * h6 - q * h5;
    const T h8 = s * h7 - q * h6;
    const T h9 = s * h8 - q * h7;
    return ((T(0.5f) * h1 - T(0.083333336f) * h3) + T(0.022222223f) * h5) - T(0.0067460318f) * h7 +
           T(0.0021869489f) * h9;
  }

  float prev_x = 0.0f;
  // log1p(exp(-2 |prev_x|)) while cached, else NaN.
  float prev_f = std::numeric_limits<float>::quiet_NaN();

  // Always inlined: called per sample in the delay lines' loops.
  [[gnu::always_inline]] float process(float x) {
    const float xp = prev_x;
    prev_x = x;
    if (std::fabs(x) < 0.5f && std::fabs(xp) < 0.5f) {
      prev_f = std::numeric_limits<float>::quiet_NaN();
      return near_zero(x, xp);
    }
    const float d = x - xp;
    if (std::fabs(d) < 0.001f) {
      // Too close for the difference quotient: tanh of the midpoint.
      prev_f = std::numeric_limits<float>::quiet_NaN();
      return std::tanh((x + xp) * 0.5f);
    }
    const float fx = std::log1p(std::exp(-2.0f * std::fabs(x)));
    const float fp = std::isnan(prev_f) ? std::log1p(std::exp(-2.0f * std::fabs(xp))) : prev_f;
    prev_f = fx;
    return (fx - fp) / d + (std::fabs(x) - std::fabs(xp)) / d;
  }
};

}  // namespace tarsen_dsp::fx::adaa
