/*
 * Fits the noise's pink sections, low-pass and gain to an oversampling factor, with factor 2 as
 * the reference rate; below 3 the defaults stay.
 */
#include "qel7t-engine/qel_dsp/noise.h"

#include <cmath>
#include <numbers>

namespace qel7t_engine::qel_dsp::noise {

NoiseRate NoiseRate::at(std::uint64_t factor) {
  NoiseRate nr;
  nr.factor = factor;
  if (factor < 3) return nr;

  const float r = static_cast<float>(factor) * 0.5f;
  const double c = std::cos(std::numbers::pi / (4.0 * double(r)));
  for (std::size_t s = 0; s < PINK.size(); ++s) {
    const double p = PINK[s].pole, k = PINK[s].gain;
    // The pole with the same attenuation at pi / (4 r) as p has at pi / 4, relative to DC.
    const double w = (1.0 - std::numbers::sqrt2 * p + p * p) / ((1.0 - p) * (1.0 - p));
    // Squared magnitudes give (1 - w) q^2 + h q + (1 - w) = 0, whose roots are reciprocal; the
    // smaller one is the stable pole.
    const double h = 2.0 * (w - c);
    double q = (std::sqrt(h * h - 4.0 * (1.0 - w) * (1.0 - w)) - h) / (2.0 * (1.0 - w));
    q = q < 1.0 / q ? q : 1.0 / q;
    nr.pink[s] = PinkSection{static_cast<float>(q), static_cast<float>(k * (1.0 - q) / (1.0 - p))};
  }

  const double g = std::tan(std::numbers::pi * 0.95 / double(factor));
  std::array<Biquad, 2> lp{};
  const double qs[2] = {0.5411961, 1.306563};
  for (std::size_t s = 0; s < 2; ++s) {
    const double a0 = 1.0 + g / qs[s] + g * g;
    const double b0 = g * g / a0;
    lp[s] = Biquad{static_cast<float>(b0), static_cast<float>(2.0 * g * g / a0), static_cast<float>(b0),
                   static_cast<float>(2.0 * (g * g - 1.0) / a0), static_cast<float>((1.0 - g / qs[s] + g * g) / a0)};
  }
  nr.lowpass = lp;
  // White noise spreads over r times the band, so its amplitude grows by sqrt(r): factor 8 gives r
  // = 4 and gain 2.
  nr.gain = std::sqrt(r);
  return nr;
}

}  // namespace qel7t_engine::qel_dsp::noise
