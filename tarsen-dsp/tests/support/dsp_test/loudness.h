#pragma once
// Integrated loudness of a stereo signal as broadcast meters read it (ITU-R BS.1770-4):
// both channels K-weighted (a +4 dB shelf above about 1.7 kHz, then a high-pass near
// 38 Hz), mean squares over 400 ms blocks stepped by 100 ms, blocks under -70 LUFS
// dropped, then blocks more than 10 LU under the mean of the rest dropped. Left and
// right weigh 1 each, so a sine at amplitude A in both reads about 20 log10(A) near
// 1 kHz. In double, from the filters' analogue prototypes, so any sample rate works.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <numbers>
#include <span>
#include <vector>

namespace dsp_test {

struct Biquad {
  double b0, b1, b2, a1, a2;
};

// The two K-weighting stages at `rate`; at 48 kHz they give the standard's tabled
// coefficients.
inline Biquad k_shelf(double rate) {
  const double f0 = 1681.974450955533, gain_db = 3.999843853973347, q = 0.7071752369554196;
  const double k = std::tan(std::numbers::pi * f0 / rate);
  const double vh = std::pow(10.0, gain_db / 20.0), vb = std::pow(vh, 0.4996667741545416);
  const double a0 = 1.0 + k / q + k * k;
  return {(vh + vb * k / q + k * k) / a0, 2.0 * (k * k - vh) / a0, (vh - vb * k / q + k * k) / a0,
          2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0};
}
inline Biquad k_high_pass(double rate) {
  const double f0 = 38.13547087602444, q = 0.5003270373238773;
  const double k = std::tan(std::numbers::pi * f0 / rate);
  const double a0 = 1.0 + k / q + k * k;
  return {1.0, -2.0, 1.0, 2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0};
}

// The K-weighted signal, squared.
inline std::vector<double> k_weighted_squares(std::span<const float> x, double rate) {
  const Biquad stages[2] = {k_shelf(rate), k_high_pass(rate)};
  std::vector<double> y(x.begin(), x.end());
  for (const Biquad& f : stages) {
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
    for (double& v : y) {
      const double out = f.b0 * v + f.b1 * x1 + f.b2 * x2 - f.a1 * y1 - f.a2 * y2;
      x2 = x1;
      x1 = v;
      y2 = y1;
      y1 = out;
      v = out;
    }
  }
  for (double& v : y) v *= v;
  return y;
}

// Integrated loudness in LUFS; minus infinity when no block passes the gates.
inline double integrated_lufs(std::span<const float> left, std::span<const float> right, double rate) {
  const auto l = k_weighted_squares(left, rate), r = k_weighted_squares(right, rate);
  const auto block = static_cast<std::size_t>(std::llround(0.4 * rate));
  const auto step = static_cast<std::size_t>(std::llround(0.1 * rate));
  const auto lufs = [](double power) { return -0.691 + 10.0 * std::log10(power); };
  std::vector<double> powers;
  for (std::size_t at = 0; at + block <= l.size(); at += step) {
    double sum = 0.0;
    for (std::size_t i = at; i < at + block; ++i) sum += l[i] + r[i];
    const double power = sum / double(block);
    if (power > 0.0 && lufs(power) > -70.0) powers.push_back(power);
  }
  const auto mean_above = [&](double threshold) {
    double sum = 0.0;
    std::size_t n = 0;
    for (const double p : powers) {
      if (lufs(p) > threshold) {
        sum += p;
        ++n;
      }
    }
    return n == 0 ? 0.0 : sum / double(n);
  };
  const double ungated = mean_above(-70.0);
  if (ungated == 0.0) return -std::numeric_limits<double>::infinity();
  return lufs(mean_above(lufs(ungated) - 10.0));
}

// True peak as broadcast meters read it: the largest magnitude of the signal
// interpolated to four times its rate, so the peaks a converter rebuilds between
// samples count. Kaiser-windowed sinc interpolation, 32 taps per phase, each phase
// normalised to unity gain at DC.
inline double true_peak(std::span<const float> x) {
  constexpr int FACTOR = 4, HALF = 16;
  constexpr double BETA = 8.0;
  std::array<std::array<double, 2 * HALF>, FACTOR> taps{};
  for (int p = 1; p < FACTOR; ++p) {
    double sum = 0.0;
    for (int k = 0; k < 2 * HALF; ++k) {
      // Tap k weighs x[n + k - HALF + 1] for the point p / FACTOR past x[n].
      const double t = double(k - HALF + 1) - double(p) / FACTOR;
      const double sinc = std::sin(std::numbers::pi * t) / (std::numbers::pi * t);
      const double r = t / double(HALF);
      const double window = std::cyl_bessel_i(0.0, BETA * std::sqrt(std::max(0.0, 1.0 - r * r))) /
                            std::cyl_bessel_i(0.0, BETA);
      taps[p][k] = sinc * window;
      sum += taps[p][k];
    }
    for (double& tap : taps[p]) tap /= sum;
  }
  const auto at = [&](std::ptrdiff_t i) {
    return i < 0 || i >= std::ptrdiff_t(x.size()) ? 0.0 : double(x[std::size_t(i)]);
  };
  double peak = 0.0;
  for (std::ptrdiff_t n = 0; n < std::ptrdiff_t(x.size()); ++n) {
    peak = std::max(peak, std::fabs(at(n)));
    for (int p = 1; p < FACTOR; ++p) {
      double y = 0.0;
      for (int k = 0; k < 2 * HALF; ++k) y += taps[p][k] * at(n + k - HALF + 1);
      peak = std::max(peak, std::fabs(y));
    }
  }
  return peak;
}

}  // namespace dsp_test
