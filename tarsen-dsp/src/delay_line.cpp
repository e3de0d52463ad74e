#include "tarsen-dsp/fx/delay_line.h"

#include "tarsen-dsp/min_max.h"
#include "tarsen-dsp/xorshift.h"

#include <bit>
#include <cmath>
#include <complex>

namespace tarsen_dsp::fx::delay_line {

namespace {
constexpr std::complex<double> POLES[4] = {{-30000.0, 20000.0}, {-30000.0, -20000.0}, {-50000.0, 30000.0},
                                           {-50000.0, -30000.0}};
constexpr float OUT_WEIGHT = 13233.5322f;
}  // namespace

PoleFilter::PoleFilter(float fs) {
  float pr[4], pi[4], br[4], bi[4];
  for (int k = 0; k < 4; ++k) {
    const std::complex<double> s = POLES[k];
    const std::complex<double> p = std::exp(s.real() / double(fs)) * std::polar(1.0, s.imag() / double(fs));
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
  const std::size_t len = n > 2.0 ? std::size_t(n) : 2;
  buffer.assign(std::bit_ceil(len), 0.0f);
  mask = buffer.size() - 1;
}

float ModDelayLine::process(float x, float delay_s) {
  if (wander > 0.0f) {
    if (wander_count == 0) {
      xorshift::Lcg32 lcg{wander_seed};
      const float draw = lcg.next_signed();
      wander_seed = lcg.state;
      wander_value = std::clamp(wander_value + draw * wander_step, -1.0f, 1.0f);
      wander_held = wander_value;
    }
    wander_count = (wander_count + 1) & 63;
    delay_s = delay_s * (1.0f + wander * wander_held * 0.03f);
  }

  float u = in_filter.process(x);
  if (drive > 0.0f) {
    const float v = drive * u;
    u = adaa ? sat.process(v) : adaa::pade_tanh_hard(v);
    u = u * out_gain;
  }
  write = (write + 1) & mask;
  buffer[write] = u;

  // fmax/fmin: a NaN delay reads the newest sample.
  const float d = tarsen_dsp::fmin(tarsen_dsp::fmax(delay_s * sample_rate, 0.0f), float(buffer.size() - 2));
  const float whole = std::floor(d);
  const std::uint64_t n = std::uint64_t(whole);
  float y;
  if (allpass) {
    const float f = std::clamp(d - whole, 0.001f, 0.999f);
    const float a = (1.0f - f) / (1.0f + f);
    y = (buffer[(write - n) & mask] - allpass_state) * a + buffer[(write - n - 1) & mask];
    allpass_state = y;
  } else {
    const float f = d - whole;
    const float xm1 = buffer[(write - n + 1) & mask];
    const float x0 = buffer[(write - n) & mask];
    const float x1 = buffer[(write - n - 1) & mask];
    const float x2 = buffer[(write - n - 2) & mask];
    const float c1 = 0.5f * x1 - 0.5f * xm1;
    const float c2 = xm1 - 2.5f * x0 + 2.0f * x1 - 0.5f * x2;
    const float c3 = 1.5f * x0 - 0.5f * xm1 - 1.5f * x1 + 0.5f * x2;
    y = ((c3 * f + c2) * f + c1) * f + x0;
  }

  const float o = out_filter.process(y);
  tone_state = tone_state + (o - tone_state) * tone_coef;
  return std::isnormal(tone_state) ? tone_state : 0.0f;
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
