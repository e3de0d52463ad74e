#pragma once
// Test signals and their plain measures. Everything is computed in double and
// deterministic (fixed seeds), so a failing figure repeats exactly.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <span>
#include <vector>

namespace dsp_test {

inline std::vector<float> sine(std::size_t n, double hz, double rate, double amplitude = 1.0,
                               double phase = 0.0) {
  std::vector<float> out(n);
  for (std::size_t i = 0; i < n; ++i)
    out[i] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * hz * double(i) / rate + phase));
  return out;
}

inline std::vector<float> constant(std::size_t n, float value) { return std::vector<float>(n, value); }

inline std::vector<float> impulse(std::size_t n, std::size_t at = 0, float value = 1.0f) {
  std::vector<float> out(n, 0.0f);
  if (at < n) out[at] = value;
  return out;
}

// Uniform white noise in [-amplitude, amplitude) from a fixed 64-bit LCG.
inline std::vector<float> white_noise(std::size_t n, double amplitude = 1.0, std::uint64_t seed = 1) {
  std::vector<float> out(n);
  std::uint64_t s = seed;
  for (auto& x : out) {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    const double u = double(s >> 11) * 0x1.0p-53;  // [0, 1)
    x = static_cast<float>(amplitude * (2.0 * u - 1.0));
  }
  return out;
}

inline double rms(std::span<const float> x) {
  if (x.empty()) return 0.0;
  double sum = 0.0;
  for (float v : x) sum += double(v) * double(v);
  return std::sqrt(sum / double(x.size()));
}

inline double peak(std::span<const float> x) {
  double p = 0.0;
  for (float v : x) p = std::max(p, std::fabs(double(v)));
  return p;
}

inline bool all_finite(std::span<const float> x) {
  return std::all_of(x.begin(), x.end(), [](float v) { return std::isfinite(v); });
}

// Largest change between neighbouring samples: a click shows as a step far above the
// steady signal's.
inline double max_step(std::span<const float> x) {
  double step = 0.0;
  for (std::size_t i = 1; i < x.size(); ++i) step = std::max(step, std::fabs(double(x[i]) - double(x[i - 1])));
  return step;
}

// Peak in dBFS over [from, to) of x through a fourth-order Butterworth high-pass at
// 5 kHz (two RBJ sections), run from 2400 frames earlier so it has settled: a click
// shows here as a burst far above a low note's own treble. from must be 2400 or more.
inline double treble_dbfs(std::span<const float> x, std::size_t from, std::size_t to, double rate) {
  struct Section {
    double b0, b1, b2, a1, a2, x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    double operator()(double in) {
      const double y = b0 * in + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
      x2 = x1, x1 = in, y2 = y1, y1 = y;
      return y;
    }
  };
  std::vector<Section> chain;
  for (double q : {0.54119610, 1.3065630}) {
    const double w = 2.0 * std::numbers::pi * 5000.0 / rate, alpha = std::sin(w) / (2.0 * q), c = std::cos(w);
    const double a0 = 1.0 + alpha;
    chain.push_back({(1.0 + c) / 2.0 / a0, -(1.0 + c) / a0, (1.0 + c) / 2.0 / a0, -2.0 * c / a0, (1.0 - alpha) / a0});
  }
  double peak = 0.0;
  for (std::size_t i = from - 2400; i < to; ++i) {
    double y = x[i];
    for (Section& s : chain) y = s(y);
    if (i >= from) peak = std::max(peak, std::fabs(y));
  }
  return 20.0 * std::log10(peak + 1e-300);
}

inline double db(double amplitude) { return 20.0 * std::log10(amplitude); }
inline double from_db(double decibels) { return std::pow(10.0, decibels / 20.0); }

// Pitch from rising zero crossings, interpolated linearly between samples: the mean
// frequency over whole cycles. Good to a small fraction of a cent on clean tones of many
// cycles; use the spectrum for rich or noisy signals.
inline double zero_crossing_hz(std::span<const float> x, double rate) {
  double first = -1.0, last = -1.0;
  std::size_t cycles = 0;
  for (std::size_t i = 1; i < x.size(); ++i) {
    if (x[i - 1] < 0.0f && x[i] >= 0.0f) {
      const double t = double(i - 1) + double(-x[i - 1]) / (double(x[i]) - double(x[i - 1]));
      if (first < 0.0) first = t;
      else ++cycles;
      last = t;
    }
  }
  return cycles == 0 ? 0.0 : double(cycles) * rate / (last - first);
}

inline double cents(double hz, double reference_hz) { return 1200.0 * std::log2(hz / reference_hz); }

}  // namespace dsp_test
