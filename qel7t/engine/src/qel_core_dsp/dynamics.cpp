/*
 * Compresses a stereo pair with one shared envelope, drives it through a tanh shaper and blends
 * the result with the untouched input. set_from turns settings into targets, and process glides
 * towards them frame by frame. The envelope's level in dB sets the gain, makeup follows, and a
 * crossfade moves between the plain and the anti-aliased shaper. Once fully off, process passes
 * its input through and marks the state stale, so waking starts from silence.
 */
#include "qel7t-engine/qel_core_dsp/dynamics.h"

#include "tarsen-dsp/min_max.h"

#include <cmath>
#include <initializer_list>
#include <limits>
#include <numbers>
#include <utility>

namespace qel7t_engine::qel_core_dsp::dynamics {

namespace {

using tarsen_dsp::fx::adaa::AdaaTanh;
using tarsen_dsp::fx::adaa::pade_tanh_hard;
using tarsen_dsp::fx::kernel::smoothing_coef;

constexpr float DB_TO_LOG2 = 0.166096404f;  // 1 / 20 x log2(10)
constexpr float LOG2_TO_DB = 6.02059984f;

float clampf(float v, float lo, float hi) { return tarsen_dsp::fmin(tarsen_dsp::fmax(v, lo), hi); }

AdaaTanh rest_at(float x) { return AdaaTanh{x, std::numeric_limits<float>::quiet_NaN()}; }

}  // namespace

// drive_step takes the shaper crossfade from 0 to 1 in 10 ms, 480 frames at 48 kHz; the fmax keeps
// one step from exceeding the whole fade.
DynamicsBlock::DynamicsBlock(float fs_)
    : fs(fs_),
      attack_coef(smoothing_coef(0.01f, fs_)),
      release_coef(smoothing_coef(0.1f, fs_)),
      threshold{-12.0f, -12.0f, smoothing_coef(0.015f, fs_)},
      slope{0.75f, 0.75f, smoothing_coef(0.015f, fs_)},
      makeup{1.0f, 1.0f, smoothing_coef(0.015f, fs_)},
      drive{0.0f, 0.0f, smoothing_coef(0.015f, fs_)},
      drive_step(1.0f / std::fmax(0.01f * fs_, 1.0f)),
      mix{0.0f, 0.0f, smoothing_coef(0.03f, fs_)} {}

void DynamicsBlock::set_from(const DynamicsParams& p) {
  on = p.on;
  // Held to 0.1 to 200 ms. A NaN fails the comparison and fmax then returns the lower limit;
  // release, makeup and drive are bounded the same way.
  const float attack_s = p.attack_ms > 200.0f ? 0.2f : std::fmax(p.attack_ms, 0.1f) * 0.001f;
  attack_coef = smoothing_coef(attack_s, fs);
  const float release_s = p.release_ms > 1000.0f ? 1.0f : std::fmax(p.release_ms, 5.0f) * 0.001f;
  release_coef = smoothing_coef(release_s, fs);
  const float makeup_gain =
      p.makeup_db > 24.0f ? 15.8489332f : std::exp2(std::fmax(p.makeup_db, 0.0f) * DB_TO_LOG2);
  // The share of the overshoot that is removed: ratio 4 gives 0.75, ratio 1 gives 0 and no
  // compression.
  const float new_slope = 1.0f - 1.0f / clampf(p.ratio, 1.0f, 20.0f);
  const float new_threshold = clampf(p.threshold_db, -60.0f, 0.0f);
  const float drive_db = p.drive_db > 36.0f ? 36.0f : std::fmax(p.drive_db, 0.0f);
  // Drive gain less one, so 0 dB gives exactly 0 and about 6 dB gives 1.
  const float k = std::exp2(drive_db * DB_TO_LOG2) - 1.0f;
  const float mix_target = on ? clampf(p.mix, 0.0f, 1.0f) : 0.0f;
  // The first settings after construction or a reset apply at once; later ones only move the
  // targets.
  if (!initialised) {
    threshold.current = new_threshold;
    slope.current = new_slope;
    makeup.current = makeup_gain;
    drive.current = k;
    mix.current = mix_target;
    drive_blend = drive_db > 0.0f ? 1.0f : 0.0f;
    initialised = true;
  }
  threshold.target = new_threshold;
  slope.target = new_slope;
  makeup.target = makeup_gain;
  drive.target = k;
  mix.target = mix_target;
  drive_on = drive_db > 0.0f;
}

DynamicsBlock::Frame DynamicsBlock::process(float xl, float xr) {
  // Switching off only sets the mix target to 0, so processing goes on until the fade has reached
  // exactly 0.
  if (!on && mix.current == 0.0f) {
    primed = false;
    return {xl, xr};
  }
  float env_prev = env;
  if (!primed) {
    sat_l = rest_at(0.0f);
    sat_r = rest_at(0.0f);
    prev_y[0] = prev_y[1] = 0.0f;
    reprime = true;
    primed = true;
    env_prev = 0.0f;
  }

  // fmax: a NaN on one side takes the other side's magnitude.
  const float peak = tarsen_dsp::fmax(std::fabs(xl), std::fabs(xr));
  // Rises with the attack coefficient, falls with the release one. Both channels share this
  // envelope and so get the same gain, which keeps the stereo image in place.
  env = env_prev + (peak - env_prev) * (peak > env_prev ? attack_coef : release_coef);

  threshold.step();
  slope.step();
  makeup.step();
  drive.step();

  // The floor of 1e-9, -180 dB, keeps log2 away from zero.
  const float level = LOG2_TO_DB * std::log2(tarsen_dsp::fmax(env, 1e-9f));
  const float over = level - threshold.current;
  float gain_db;
  // A soft knee 6 dB wide around the threshold. The quadratic meets both neighbours: 0 at over =
  // -3, and -slope * 36 / 12 = -3 * slope at over = 3.
  if (2.0f * over <= -6.0f) {
    gain_db = 0.0f;
  } else if (2.0f * over >= 6.0f) {
    gain_db = -over * slope.current;
  } else {
    gain_db = -slope.current * (over + 3.0f) * (over + 3.0f) / 12.0f;
  }
  gr_min = tarsen_dsp::fmin(gr_min, gain_db);

  const float g = std::exp2(gain_db * DB_TO_LOG2);
  const float y[2] = {xl * makeup.current * g, xr * makeup.current * g};

  drive_blend = drive_on ? tarsen_dsp::fmin(drive_blend + drive_step, 1.0f)
                         : tarsen_dsp::fmax(drive_blend - drive_step, 0.0f);

  const float k = drive.current;
  const bool shaped = k > 1e-6f;
  // Dividing by the shaper's value at k maps an input of 1 back to 1 at any drive. Below 1e-6 the
  // shaper is skipped, as both values would approach zero.
  const float norm = shaped ? pade_tanh_hard(k) : 1.0f;
  auto plain = [&](float v) { return shaped ? pade_tanh_hard(k * v) / norm : v; };
  float out[2];
  if (drive_blend == 0.0f) {
    // The last input is tracked even while the anti-aliased shaper is idle, so it can later start
    // from the true previous sample.
    prev_y[0] = y[0];
    prev_y[1] = y[1];
    reprime = true;
    out[0] = plain(y[0]);
    out[1] = plain(y[1]);
  } else {
    float a[2];
    if (!shaped) {
      // At vanishing drive the anti-aliased shaper is a half-sample average.
      reprime = true;
      a[0] = (prev_y[0] + y[0]) * 0.5f;
      a[1] = (prev_y[1] + y[1]) * 0.5f;
    } else {
      if (reprime) {
        sat_l = rest_at(k * prev_y[0]);
        sat_r = rest_at(k * prev_y[1]);
        reprime = false;
      }
      a[0] = sat_l.process(k * y[0]) / norm;
      a[1] = sat_r.process(k * y[1]) / norm;
    }
    prev_y[0] = y[0];
    prev_y[1] = y[1];
    if (drive_blend >= 1.0f) {
      out[0] = a[0];
      out[1] = a[1];
    } else {
      // Raised cosine, flat at both ends: a blend of 0.25 gives a weight of about 0.15, 0.5 gives
      // 0.5.
      const float w = 0.5f - 0.5f * std::cos(std::numbers::pi_v<float> * drive_blend);
      for (int c = 0; c < 2; ++c) {
        const float n = plain(y[c]);
        out[c] = n + w * (a[c] - n);
      }
    }
  }

  mix.step();
  const float m = mix.current;
  return {(1.0f - m) * xl + m * out[0], (1.0f - m) * xr + m * out[1]};
}

// Carries on from another block's running state. Sample rate and coefficients stay this block's
// own, and the shapers are not copied but seeded again from prev_y.
void DynamicsBlock::take_over(const DynamicsBlock& from) {
  env = from.env;
  for (auto [to, src] : {std::pair{&threshold, &from.threshold}, std::pair{&slope, &from.slope},
                         std::pair{&makeup, &from.makeup}, std::pair{&drive, &from.drive},
                         std::pair{&mix, &from.mix}}) {
    to->current = src->current;
    to->target = src->target;
  }
  prev_y[0] = from.prev_y[0];
  prev_y[1] = from.prev_y[1];
  drive_blend = from.drive_blend;
  drive_on = from.drive_on;
  initialised = from.initialised;
  on = from.on;
  primed = from.primed;
  reprime = true;
}

void DynamicsBlock::reset() {
  env = 0.0f;
  primed = false;
  sat_l = rest_at(0.0f);
  sat_r = rest_at(0.0f);
  prev_y[0] = prev_y[1] = 0.0f;
  reprime = true;
  gr_min = 0.0f;
  mix.current = mix.target = 0.0f;
  // Makes the next set_from jump the other smoothed values to their new settings, so they need no
  // clearing here.
  initialised = false;
  on = false;
}

}  // namespace qel7t_engine::qel_core_dsp::dynamics
