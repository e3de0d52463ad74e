/*
 * Derives the delay line's filter coefficients and ring buffer size from the sample rate at
 * construction, and later rewinds its running state without reallocating.
 */
#include "tarsen-dsp/fx/delay_line.h"

#include "tarsen-dsp/min_max.h"
#include "tarsen-dsp/xorshift.h"

#include <bit>
#include <cmath>
#include <complex>

namespace tarsen_dsp::fx::delay_line {

namespace {
// Conjugate neighbours, so the imaginary parts of their section outputs cancel in the sum.
constexpr std::complex<double> POLES[4] = {{-30000.0, 20000.0}, {-30000.0, -20000.0}, {-50000.0, 30000.0},
                                           {-50000.0, -30000.0}};
constexpr float OUT_WEIGHT = 13233.5322f;
}  // namespace

PoleFilter::PoleFilter(float fs) {
  float pr[4], pi[4], br[4], bi[4];
  for (int k = 0; k < 4; ++k) {
    const std::complex<double> s = POLES[k];
    const std::complex<double> p = std::exp(s.real() / double(fs)) * std::polar(1.0, s.imag() / double(fs));
    // The integral of exp(s t) over one sample: each section treats its input as held constant for
    // that sample.
    const std::complex<double> b = (p - 1.0) / s;
    pr[k] = float(p.real());
    pi[k] = float(p.imag());
    br[k] = float(b.real());
    bi[k] = float(b.imag());
  }
  pole_re = simd::F32x4::of(pr[0], pr[1], pr[2], pr[3]);
  pole_im = simd::F32x4::of(pi[0], pi[1], pi[2], pi[3]);
  in_re = simd::F32x4::of(br[0], br[1], br[2], br[3]);
  in_im = simd::F32x4::of(bi[0], bi[1], bi[2], bi[3]);
  out_re = simd::F32x4(OUT_WEIGHT);
  out_im = simd::F32x4(0.0f);
}

ModDelayLine::ModDelayLine(float max_delay_s, float fs)
    : in_filter(fs), out_filter(fs), sample_rate(fs) {
  const double n = std::ceil((2.0 / double(fs) + double(max_delay_s)) * double(fs));
  // A NaN or small n also gives 2. For 0.01 s at 48000 Hz, about 482 samples round up to 512, so
  // mask is 511 and `& mask` wraps positions.
  const std::size_t len = n > 2.0 ? std::size_t(n) : 2;
  buffer.assign(std::bit_ceil(len), 0.0f);
  mask = buffer.size() - 1;
}

void ModDelayLine::clear() {
  std::fill(buffer.begin(), buffer.end(), 0.0f);
  write = 0;
  allpass_state = 0.0f;
  tone_state = 0.0f;
  in_filter.clear();
  out_filter.clear();
  sat = adaa::AdaaTanh{};
  wander_count = 0;
  wander_held = 0.0f;
}

}  // namespace tarsen_dsp::fx::delay_line
