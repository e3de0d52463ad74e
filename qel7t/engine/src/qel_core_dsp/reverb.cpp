#include "qel7t-engine/qel_core_dsp/reverb.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

namespace qel7t_engine::qel_core_dsp::reverb {

namespace {

using tarsen_dsp::fx::kernel::smoothing_coef;

constexpr std::array<float, 8> LENGTHS_S = {0.0297f, 0.0371f, 0.0411f, 0.0437f,
                                            0.0533f, 0.0597f, 0.0671f, 0.0793f};
constexpr float INV_SQRT8 = 0.353553414f;

float clampf(float v, float lo, float hi) { return std::fmin(std::fmax(v, lo), hi); }

float mean(const std::array<float, 8>& v) {
  float sum = 0.0f;
  for (float x : v) sum += x;
  return sum / 8.0f;
}

float pass_gain(float mean_len, float scale, float decay_s, float fs) {
  return std::fmin(0.999f, std::pow(10.0f, -3.0f * mean_len * scale / (decay_s * fs)));
}

// In place: out[j] = sum over k of (-1)^popcount(j & k) in[k] (Sylvester order).
void hadamard8(float* v) {
  for (int half = 1; half < 8; half *= 2) {
    for (int i = 0; i < 8; i += 2 * half) {
      for (int k = i; k < i + half; ++k) {
        const float a = v[k], b = v[k + half];
        v[k] = a + b;
        v[k + half] = a - b;
      }
    }
  }
}

}  // namespace

FdnReverb::FdnReverb(float fs)
    : fs_(fs), inv_fs_(1.0f / fs), lfo_inc_(0.5f / fs), wet_(smoothing_coef(0.03f, fs)) {
  for (int k = 0; k < LINES; ++k) {
    base_len_[k] = LENGTHS_S[k] * fs;
    lfo_phase_[k] = float(k) / 8.0f;
  }
  const double want = std::ceil(2.0 * 0.0793 * double(fs) + 6.0);
  frames_ = std::bit_ceil(want > 2.0 ? std::uint64_t(want) : std::uint64_t{2});
  mask_ = frames_ - 1;
  buf_.assign(frames_ * LINES, 0.0f);
  max_delay_ = std::fmax(float(frames_) - 2.0f, 2.0f);
  size_.coef = smoothing_coef(0.5f, fs);
  size_.current = size_.target = 1.19f;
  damp_coef_ = std::exp(-2.0f * std::numbers::pi_v<float> * 3162.278f / fs);
  gain_ = pass_gain(mean(base_len_), 1.19f, 2.4f, fs);
}

void FdnReverb::set_params(const ReverbParams& p) {
  wet_.set(p.on, p.mix);
  const float scale = 0.2f + 1.8f * clampf(p.size, 0.0f, 1.0f);
  if (!size_initialised_) {
    size_.current = scale;
    size_initialised_ = true;
  }
  size_.target = scale;
  damp_coef_ = std::exp(-2.0f * std::numbers::pi_v<float> * 20000.0f *
                        std::pow(0.025f, clampf(p.damp, 0.0f, 1.0f)) / fs_);
  // fmax: a NaN decay counts as the shortest.
  gain_ = pass_gain(mean(base_len_), scale, std::fmax(p.decay, 0.1f), fs_);
}

FdnReverb::Frame FdnReverb::process(float xl, float xr) {
  if (!active()) return {xl, xr};
  size_.step();
  const float s = size_.current;

  float y[LINES];
  for (int k = 0; k < LINES; ++k) {
    // Parabolic sine of the phase.
    const float a = lfo_phase_[k] - 0.5f;
    const float b = 16.0f * a * (std::fabs(a) - 0.5f);
    const float sine = b + 0.225f * b * (std::fabs(b) - 1.0f);
    const float len = clampf(base_len_[k] * s + 2.0f * sine, 1.0f, max_delay_);
    const float whole = std::trunc(len);
    const std::uint64_t i = std::uint64_t(whole);
    const float t = len - whole;
    const float ta = buf_[8 * ((write_ - i) & mask_) + k];
    const float tb = buf_[8 * ((write_ - i - 1) & mask_) + k];
    const float tap = ta + (tb - ta) * t;
    lfo_phase_[k] += lfo_inc_;
    if (lfo_phase_[k] >= 1.0f) lfo_phase_[k] -= 1.0f;
    y[k] = damp_coef_ * damp_state_[k] + (1.0f - damp_coef_) * tap;
    damp_state_[k] = y[k];
  }

  float mixed[LINES];
  std::copy(y, y + LINES, mixed);
  hadamard8(mixed);
  const float in[LINES] = {xl, -xl, xl, xl, -xr, xr, -xr, -xr};
  write_ = (write_ + 1) & mask_;
  float* row = &buf_[8 * write_];
  const float g = gain_ * INV_SQRT8;
  for (int j = 0; j < LINES; ++j) row[j] = g * mixed[j] + in[j];

  const float wl = 0.5f * (y[0] + y[1] + y[2] + y[3]);
  const float wr = 0.5f * (y[4] + y[5] + y[6] + y[7]);
  wet_.step();
  const float m = wet_.current;
  const float dry = std::sqrt(1.0f - m), wet = std::sqrt(m);
  return {xl * dry + wl * wet, xr * dry + wr * wet};
}

void FdnReverb::clear() {
  std::fill(buf_.begin(), buf_.end(), 0.0f);
  write_ = 0;
  damp_state_.fill(0.0f);
  for (int k = 0; k < LINES; ++k) lfo_phase_[k] = float(k) / 8.0f;
}

void FdnReverb::reset() {
  clear();
  wet_.reset();
  size_initialised_ = false;
}

static_assert(tarsen_dsp::fx::kernel::FxKernel<FdnReverb>);

}  // namespace qel7t_engine::qel_core_dsp::reverb
