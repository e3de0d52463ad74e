#pragma once
// A mono delay line whose delay may change every sample, with the colour of an analogue
// bucket-brigade line: the input passes a fixed low-pass (`PoleFilter`) and a saturator
// before it is stored, the output is read between samples (allpass or cubic), then passes
// the same low-pass and a one-pole tone filter.
//
// Threads: construction on the main thread (allocates the buffer, a power of two long);
// `process` and `clear` on the audio thread, allocation free.

#include "tarsen-dsp/fx/adaa.h"
#include "tarsen-dsp/min_max.h"
#include "tarsen-dsp/simd.h"
#include "tarsen-dsp/xorshift.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace tarsen_dsp::fx::delay_line {

// Four complex one-pole sections in parallel, one per lane:
//   state = p * state + b * x,   out = sum over sections of Re(w * state)
// with continuous poles s = -30000 +-20000i and -50000 +-30000i rad/s, p = exp(s / fs),
// b = (p - 1) / s and w = 1 / sum(-1 / s) for unit gain at 0 Hz (w is real).
struct PoleFilter {
  simd::F32x4 pole_re, pole_im;
  simd::F32x4 in_re, in_im;
  simd::F32x4 out_re, out_im;
  simd::F32x4 state_re, state_im;

  explicit PoleFilter(float fs);

  float process(float x) {
    const simd::F32x4 xv(x);
    const simd::F32x4 re = pole_re * state_re - pole_im * state_im + in_re * xv;
    const simd::F32x4 im = pole_re * state_im + pole_im * state_re + in_im * xv;
    state_re = re;
    state_im = im;
    return simd::hsum(out_re * re - out_im * im);
  }

  void clear() {
    state_re = simd::F32x4();
    state_im = simd::F32x4();
  }
};

struct ModDelayLine {
  // Holds at least max_delay_s plus two samples.
  ModDelayLine(float max_delay_s, float fs);

  // One sample in, one out, `delay_s` seconds behind (limited to what the buffer holds).
  // A subnormal, infinite or NaN result is returned as 0 (the filters keep it).
  float process(float x, float delay_s);

  // Zeroes the memory, the filter states and the saturator; settings stay.
  void clear();

  std::size_t size() const { return buffer.size(); }

  PoleFilter in_filter;
  PoleFilter out_filter;
  std::vector<float> buffer;
  std::uint64_t mask;
  std::uint64_t write = 0;  // the newest stored sample
  float tone_coef = 0.0f;   // one-pole coefficient of the output tone filter
  float tone_state = 0.0f;
  adaa::AdaaTanh sat;
  float sample_rate;
  float allpass_state = 0.0f;
  float drive = 0.0f;  // 0 or less: no saturator and no out_gain
  float out_gain = 1.0f;
  float wander = 0.0f;  // depth of the line's own slow random delay change; 0 is off
  std::uint32_t wander_seed = 465371137u;
  float wander_value = 0.0f;
  float wander_step = 0.03f;
  std::uint32_t wander_count = 0;  // samples since the last draw, modulo 64
  float wander_held = 0.0f;
  bool allpass = false;  // false: cubic interpolation
  bool adaa = false;     // false: the clipped rational curve
};

// In the header, always inlined, so the chorus's frame loop runs both lines in one body.
[[gnu::always_inline]] inline float ModDelayLine::process(float x, float delay_s) {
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

}  // namespace tarsen_dsp::fx::delay_line
