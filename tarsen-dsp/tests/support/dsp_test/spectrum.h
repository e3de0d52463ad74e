#pragma once
// Windowed spectra of rendered signals (4-term Blackman-Harris, FFTW in double).
//
// Magnitudes are scaled so that a sine of amplitude A centred on a bin reads A; between
// bins the window's main lobe (±4 bins) loses at most 0.83 dB, so level checks put their
// tones on bins or read `amplitude_near`, which takes the largest bin of the lobe.
// Side lobes lie below -92 dB: the floor of every alias measure here.

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <numbers>
#include <span>
#include <vector>

namespace dsp_test {

class Spectrum {
 public:
  Spectrum(std::span<const float> x, double rate) : rate_(rate), n_(x.size()) {
    const std::size_t n = x.size();
    std::vector<double> in(n);
    const double a0 = 0.35875, a1 = 0.48829, a2 = 0.14128, a3 = 0.01168;
    for (std::size_t i = 0; i < n; ++i) {
      const double t = 2.0 * std::numbers::pi * double(i) / double(n);
      const double w = a0 - a1 * std::cos(t) + a2 * std::cos(2 * t) - a3 * std::cos(3 * t);
      in[i] = double(x[i]) * w;
    }
    std::vector<std::complex<double>> out(n / 2 + 1);
    fftw_plan plan = fftw_plan_dft_r2c_1d(static_cast<int>(n), in.data(),
                                          reinterpret_cast<fftw_complex*>(out.data()), FFTW_ESTIMATE);
    fftw_execute(plan);
    fftw_destroy_plan(plan);
    fftw_cleanup();  // no planner state left for the leak check
    mag_.resize(out.size());
    const double scale = 2.0 / (double(n) * a0);
    for (std::size_t k = 0; k < out.size(); ++k) mag_[k] = std::abs(out[k]) * scale;
    mag_[0] *= 0.5;  // DC has no mirror image
  }

  double rate() const { return rate_; }
  double bin_hz() const { return rate_ / double(n_); }
  std::size_t bins() const { return mag_.size(); }
  double magnitude(std::size_t bin) const { return mag_[bin]; }
  std::size_t bin_of(double hz) const {
    const double b = std::round(hz / bin_hz());
    return static_cast<std::size_t>(std::clamp(b, 0.0, double(mag_.size() - 1)));
  }

  // Largest magnitude within ±lobe bins of hz: the level of a tone near hz.
  double amplitude_near(double hz, int lobe = 4) const {
    const std::ptrdiff_t c = static_cast<std::ptrdiff_t>(bin_of(hz));
    double best = 0.0;
    for (std::ptrdiff_t k = c - lobe; k <= c + lobe; ++k)
      if (k >= 0 && k < std::ptrdiff_t(mag_.size())) best = std::max(best, mag_[std::size_t(k)]);
    return best;
  }
  double db_near(double hz, int lobe = 4) const { return 20.0 * std::log10(amplitude_near(hz, lobe)); }

  // Frequency of the largest peak in [lo, hi], refined by a parabola through the
  // log magnitudes of its bin and both neighbours.
  double peak_hz(double lo, double hi) const {
    const std::size_t a = std::max<std::size_t>(bin_of(lo), 1), b = std::min(bin_of(hi), mag_.size() - 2);
    std::size_t k = a;
    for (std::size_t i = a; i <= b; ++i)
      if (mag_[i] > mag_[k]) k = i;
    const double l = std::log(mag_[k - 1] + 1e-300), c = std::log(mag_[k] + 1e-300),
                 r = std::log(mag_[k + 1] + 1e-300);
    const double denom = l - 2.0 * c + r;
    const double offset = denom == 0.0 ? 0.0 : 0.5 * (l - r) / denom;
    return (double(k) + offset) * bin_hz();
  }

  // The strongest component in [lo, hi] that is not within ±guard bins of a harmonic
  // of f0 (DC included), in dB relative to the fundamental's level.
  double worst_non_harmonic_db(double f0, double lo, double hi, int guard = 6) const {
    return 20.0 * std::log10(worst_non_harmonic(f0, lo, hi, guard) / amplitude_near(f0) + 1e-300);
  }

  // The same component's magnitude itself, for signals whose f0 carries no energy (a
  // carrier with sidebands on the harmonics of f0).
  double worst_non_harmonic(double f0, double lo, double hi, int guard = 6) const {
    double worst = 0.0;
    for (std::size_t k = bin_of(lo); k <= bin_of(hi); ++k) {
      const double hz = double(k) * bin_hz();
      const double nearest = std::round(hz / f0) * f0;
      if (std::fabs(hz - nearest) <= double(guard) * bin_hz()) continue;
      worst = std::max(worst, mag_[k]);
    }
    return worst;
  }

  // Power in [lo, hi) summed over bins, as an amplitude-squared figure (for band levels
  // of noise; the window's noise bandwidth cancels when bands are compared).
  double band_power(double lo, double hi) const {
    double sum = 0.0;
    for (std::size_t k = bin_of(lo); k < bin_of(hi); ++k) sum += mag_[k] * mag_[k];
    return sum;
  }

  // Least-squares slope in dB per octave of the power density over octave bands from lo
  // up to hi (pink noise reads about -3, white 0).
  double slope_db_per_octave(double lo, double hi) const {
    std::vector<double> xs, ys;
    for (double f = lo; f * 2.0 <= hi * 1.0000001; f *= 2.0) {
      const double bins = double(bin_of(2.0 * f) - bin_of(f));
      xs.push_back(std::log2(f));
      ys.push_back(10.0 * std::log10(band_power(f, 2.0 * f) / bins));
    }
    const double n = double(xs.size());
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (std::size_t i = 0; i < xs.size(); ++i) {
      sx += xs[i]; sy += ys[i]; sxx += xs[i] * xs[i]; sxy += xs[i] * ys[i];
    }
    return (n * sxy - sx * sy) / (n * sxx - sx * sx);
  }

 private:
  double rate_;
  std::size_t n_;
  std::vector<double> mag_;
};

}  // namespace dsp_test
