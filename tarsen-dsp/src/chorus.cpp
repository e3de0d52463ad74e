#include "tarsen-dsp/fx/chorus.h"

#include "tarsen-dsp/xorshift.h"

#include <algorithm>
#include <cmath>

namespace tarsen_dsp::fx::chorus {

namespace {
constexpr float CENTRE_S = 0.003505f;
constexpr float INV_CENTRE = 285.3067f;  // 1 / CENTRE_S
constexpr float WET_LIFT = 1.15f;

float limit01(float v) { return std::fmin(std::fmax(v, 0.0f), 1.0f); }
}  // namespace

// Always inlined into the chorus's frame loop.
[[gnu::always_inline]] inline float RandomWalk::advance() {
  if (count == 0) {
    prev = next;
    xorshift::Lcg32 lcg{seed};
    const float draw = lcg.next_signed();
    seed = lcg.state;
    value = std::clamp(value + draw * step, -1.0f, 1.0f);
    next = value;
  }
  const float g = prev + (float(count) * 0.015625f) * (next - prev);
  count = (count + 1) & 63;
  return g;
}

std::uint32_t StereoChorus::phase_increment(double hz, double fs) {
  // Half away from zero, limited to the 32-bit range (NaN gives 0).
  const double inc = std::round(hz / fs * 4294967296.0);
  if (!(inc > 0.0)) return 0;
  return inc >= 4294967295.0 ? 4294967295u : std::uint32_t(inc);
}

StereoChorus::StereoChorus(float fs)
    : phase_inc_(phase_increment(0.553, fs)),
      sweep_inc_(phase_increment(100.0, fs)),
      left_(0.008f, fs),
      right_(0.008f, fs),
      sample_rate_(fs),
      rate_norm_(std::sqrt(fs / 48000.0f)),
      mix_coef_(kernel::smoothing_coef(0.03f, fs)) {
  for (auto* line : {&left_, &right_}) {
    line->out_gain = 0.8333333f;
    line->tone_coef = 1.0f - std::exp(-56548.668f / fs);  // 9 kHz
    line->allpass = true;
    line->allpass_state = 0.0f;
    line->drive = 1.2f;
  }
}

void StereoChorus::set_params(const ChorusParams& p) {
  for (auto* line : {&left_, &right_}) {
    if (line->adaa != p.adaa) {
      line->adaa = p.adaa;
      line->sat = adaa::AdaaTanh{};
    }
  }
  const float rate = p.rate_mode == 1 ? std::fmin(std::fmax(p.rate_hz, 0.01f), 12.0f)
                                      : std::fmin(std::fmax(p.rate_scale, 0.5f), 1.5f) *
                                            (p.mode_two ? 0.898f : 0.553f);
  phase_inc_ = phase_increment(rate, sample_rate_);
  depth_s_ = 0.001845f * limit01(p.depth);
  noise_ = 0.02f * limit01(p.noise) * rate_norm_;
  drift_ = 0.1f * limit01(p.drift);
  sweep_ = 0.005f * limit01(p.sweep);
  on_ = p.on;
  mix_set_ = limit01(p.mix);
  const float target = on_ ? mix_set_ : 0.0f;
  if (!primed_) {
    mix_ = target;
    primed_ = true;
  }
  mix_target_ = target;
}

// Always inlined, so the block loop keeps the chorus's state in registers.
[[gnu::always_inline]] inline StereoChorus::Modulation StereoChorus::modulate() {
  phase_ += phase_inc_;
  const float t = float(phase_) * 0x1p-32f;
  const float tri = std::clamp(4.0f * std::fabs(t - std::floor(t + 0.5f)) - 1.0f, -1.0f, 1.0f);
  const float e = tri * depth_s_;
  float dl = CENTRE_S + e;
  float dr = CENTRE_S - e;

  if (sweep_ > 0.0f) {
    sweep_phase_ += sweep_inc_;
    const float t2 = float(sweep_phase_) * 0x1p-32f;
    const float v = t2 < 0.85f ? 1.0f - 2.35294104f * t2 : (t2 - 0.85f) * 13.3333359f - 1.0f;
    dl *= 1.0f + sweep_ * v;
    dr *= 1.0f + sweep_ * v;
  }

  float hl = 0.0f, hr = 0.0f;
  if (noise_ > 0.0f) {
    xorshift::Xorshift64 rng{noise_rng_};
    const float a = xorshift::signed_unit(rng.next());
    const float b = xorshift::signed_unit(rng.next());
    noise_rng_ = rng.state;
    hl = std::sqrt(dl * INV_CENTRE) * noise_ * a;
    hr = std::sqrt(dr * INV_CENTRE) * noise_ * b;
  }

  if (drift_ > 0.0f) {
    dl *= 1.0f + drift_ * walk_left_.advance();
    dr *= 1.0f + drift_ * walk_right_.advance();
  }
  return {dl, dr, hl, hr};
}

StereoChorus::Frame StereoChorus::process_frame(float left, float right) {
  const Modulation d = modulate();
  const float m = kernel::glide(mix_, mix_target_, mix_coef_);
  mix_ = m;
  active_ = on_ || m > 0.0f;

  const float wl = left_.process(left + d.hl, d.dl);
  const float wr = right_.process(right + d.hr, d.dr);
  const float dry = std::sqrt(1.0f - m), wet = std::sqrt(m) * WET_LIFT;
  return {dry * left + wet * wl, dry * right + wet * wr};
}

void StereoChorus::process_block(float* left, float* right, std::size_t n) {
  if (mix_ != mix_target_) {
    for (std::size_t i = 0; i < n && active(); ++i) {
      const Frame y = process_frame(left[i], right[i]);
      left[i] = y.left;
      right[i] = y.right;
    }
    return;
  }
  if (!active()) return;
  // Settled, a frame's glide leaves the mix where it is.
  const float m = kernel::glide(mix_, mix_target_, mix_coef_);
  mix_ = m;
  active_ = on_ || m > 0.0f;
  const float dry = std::sqrt(1.0f - m), wet = std::sqrt(m) * WET_LIFT;
  for (std::size_t i = 0; i < n; ++i) {
    const Modulation d = modulate();
    const float wl = left_.process(left[i] + d.hl, d.dl);
    const float wr = right_.process(right[i] + d.hr, d.dr);
    left[i] = dry * left[i] + wet * wl;
    right[i] = dry * right[i] + wet * wr;
  }
}

void StereoChorus::clear() {
  left_.clear();
  right_.clear();
  phase_ = 0;
  sweep_phase_ = 0;
  for (auto* walk : {&walk_left_, &walk_right_}) {
    walk->prev = 0.0f;
    walk->next = 0.0f;
    walk->count = 0;
  }
}

void StereoChorus::reset() {
  clear();
  mix_ = 0.0f;
  mix_target_ = 0.0f;
  on_ = false;
  primed_ = false;
  active_ = false;
}

}  // namespace tarsen_dsp::fx::chorus
