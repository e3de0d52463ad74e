/*
 * Sets up, resets and triggers the eight lanes of a render bank, and turns envelope settings into
 * per-lane coefficients. The constructor draws fixed random values for each lane from the seed.
 * set_envelopes stores the settings and drift, then derive_lane_envelopes combines them with those
 * values and the lane's time scale and sustain offset. Both reset and trigger_lane call catch_up
 * before they change any lane state.
 */
#include "qel7t-engine/bank.h"

#include <quillframe-bridge/check.h>
#include <tarsen-dsp/fx/kernel.h>

#include <cmath>
#include <limits>

#include "qel7t-engine/gain_glide.h"

namespace qel7t_engine::bank {
namespace {

using qel_dsp::adsr::AdsrLanes;
using qel_dsp::adsr::Shape;
using qel_dsp::adsr::Stage;

constexpr std::uint64_t GOLDEN = 0x9E3779B97F4A7C15ull;
// Finite on purpose: adding an ordinary frame count rounds back to the same value and never
// reaches infinity.
constexpr float FAR_PAST = std::numeric_limits<float>::max();

// Each xor-shift and odd multiplication can be undone, so distinct inputs give distinct outputs; 0
// stays 0.
std::uint64_t splitmix_finish(std::uint64_t z) {
  z ^= z >> 30;
  z *= 0xBF58476D1CE4E5B9ull;
  z ^= z >> 27;
  z *= 0x94D049BB133111EBull;
  z ^= z >> 31;
  return z;
}

Lanes filled(float v) {
  Lanes l;
  l.fill(v);
  return l;
}

// Writes only coefficients, never level or stage, so a sounding envelope carries on from where it
// is.
void derive(AdsrLanes& env, std::size_t i, const EnvelopeSettings& s, Shape shape, float scale, float offset, float r1,
            float r2) {
  const float f = scale * r1;
  const float rate = env.rate[i];
  // The offset comes after the drift factor, so the clamp must be last: 0.9 * 1.03 + 0.2 = 1.127
  // becomes 1.
  const float sustain = std::fmin(std::fmax(s.sustain * r2 + offset, 0.0f), 1.0f);
  // fmax: a product that is not a number counts as the floor.
  const float a = std::fmax(s.attack * f, 0.0001f) * rate;
  // Time in samples; the floor keeps the division below away from zero (0.0001 s at 48000 Hz is
  // 4.8 samples).
  const float d = std::fmax(s.decay * f, 0.0001f) * rate;
  env.sustain[i] = sustain;
  env.attack_step[i] = 1.0f / a;
  // Linear fall from 1 to the sustain level in d samples; a sustain of 1 gives a step of 0.
  env.decay_step[i] = (1.0f - sustain) / d;
  // Stays in seconds, unlike attack and decay, which are already multiplied by the rate.
  env.release[i] = std::fmax(s.release * f, 0.0001f);
  // ln 6: from 0 toward 1.2, the level reaches 1 after a steps.
  env.attack_coef[i] = std::fmin(std::fmax(1.0f - std::exp(-1.7917595f / std::fmax(a, 1.0f)), 0.0f), 1.0f);
  // exp(-5) leaves about 0.7% of the distance to the target after d samples.
  env.decay_coef[i] = std::fmin(std::fmax(1.0f - std::exp(-5.0f / std::fmax(d, 1.0f)), 0.0f), 1.0f);
  env.shape[i] = shape;
}

}  // namespace

// Needs a positive fs, which is a divisor here. Envelope coefficients are not derived yet;
// set_envelopes or reset does that.
RenderBank::RenderBank(std::uint64_t seed_value, float fs)
    : noise_rate(qel_dsp::noise::NoiseRate::at(2)),
      noise_rng{},
      noise_state{},
      glide_primed{},
      triggered{},
      env1_settings{},
      env2_settings{},
      drift(0.0f),
      env1_shape(Shape::Linear),
      env2_shape(Shape::Linear),
      env1{},
      env2{},
      sub_phase{},
      lfo1{},
      since_trigger(filled(FAR_PAST)),
      glide_note{},
      end_fade(filled(1.0f)),
      seed(seed_value),
      lane_rand{},
      env1_time_scale(filled(1.0f)),
      env2_time_scale(filled(1.0f)),
      env1_sustain_mod{},
      env2_sustain_mod{},
      lfo1_rate_mod{},
      ring_adaa{},
      ring_adaa_ready(0),
      ladder_g(filled(0.5f)),
      ladder_k{},
      ladder_drive(filled(1.0f)),
      ladder_g_step{},
      ladder_k_step{},
      ladder_drive_step{},
      ladder_g_target(filled(0.5f)),
      ladder_k_target{},
      ladder_drive_target(filled(1.0f)),
      ladder_s{},
      ladder_lin{filled(1.0f), filled(1.0f), filled(1.0f), filled(1.0f)},
      filter_mode(0),
      filter_slope(1),
      pitch_mod_smooth{},
      sweep_smooth{},
      pitch_mod_smooth2{},
      sweep_smooth2{},
      coef_slow(tarsen_dsp::fx::kernel::smoothing_coef(32.0f / fs, fs / 16.0f)),
      pwm1_smooth{},
      pwm2_smooth{},
      xmod_amt_smooth{},
      pan_smooth{},
      coef_mid(tarsen_dsp::fx::kernel::smoothing_coef(0.005f, fs / 16.0f)),
      amp_smooth{},
      coef_fast(tarsen_dsp::fx::kernel::smoothing_coef(0.005f, fs)),
      coef_glide(gain_glide::coef(fs)) {
  seed_oscillators();
  constexpr std::uint64_t SPREAD[4] = {0, 0x11110001ull, 0x22220002ull, 0x32330003ull};
  for (std::size_t i = 0; i < 8; ++i) {
    const std::uint64_t n = i + 1;
    // The forced low bit keeps the state nonzero for every seed, 0 included.
    noise_rng[i] = (seed * 0x2545F4914F6CDD1Dull + n * 0x9E3779B1ull) | 1u;
    // An odd number plus an even multiple of n stays odd, so this state is never zero either. At
    // 48000 Hz the control rate is 1500 and inc 1/1500.
    lfo1[i] = Lfo1Lane{.rng = ((seed * GOLDEN) | 1u) + n * 0x632BE5A6ull,
                       .control_rate = fs * 0.03125f,
                       .phase = 0.0f,
                       .inc = 1.0f / (fs * 0.03125f),
                       .sample_hold = 0.0f};
    for (std::size_t j = 0; j < 4; ++j) {
      const std::uint64_t z = splitmix_finish(seed + i * GOLDEN + 0xC3D90601ull + SPREAD[j]);
      // The top 24 bits fit a float exactly, giving [0, 1) and then [-1, 1): 0x800000 becomes 0.5,
      // then 0.
      lane_rand[j][i] = 2.0f * (static_cast<float>(z >> 40) * 0x1p-24f) - 1.0f;
    }
  }
  // derive multiplies times by these rates, so they must be set before any coefficients are
  // derived.
  env1.rate = filled(fs);
  env2.rate = filled(fs);
}

// Fresh oscillators lose their drift seeds, so both are set again here. Only the low 32 bits of
// the seed count, and the sums wrap.
void RenderBank::seed_oscillators() {
  osc1 = qel_dsp::poly::PolyOscillator();
  osc2 = qel_dsp::poly::PolyOscillator();
  const auto low = static_cast<std::uint32_t>(seed);
  osc1.set_drift_seed(low + 0xA1F70501u);
  osc2.set_drift_seed(low + 0xB2E80502u);
}

void RenderBank::reset() {
  // The generators and held values stay: they take the idle blocks before the reset.
  catch_up();
  seed_oscillators();
  ring_adaa.fill(tarsen_dsp::fx::adaa::AdaaTanh{});
  ring_adaa_ready = 0;
  sub_phase.fill(0.0f);
  noise_state.fill(0.0f);
  for (Lanes& s : ladder_s) s.fill(0.0f);
  for (Lanes& l : ladder_lin) l.fill(1.0f);
  for (AdsrLanes* env : {&env1, &env2}) {
    env->level.fill(0.0f);
    env->stage.fill(Stage::Idle);
  }
  for (Lfo1Lane& l : lfo1) l.phase = 0.0f;
  since_trigger.fill(FAR_PAST);
  glide_note.fill(0.0f);
  glide_primed.fill(0);
  triggered.fill(false);
  end_fade.fill(1.0f);
  for (Lanes* s : {&pitch_mod_smooth, &sweep_smooth, &pitch_mod_smooth2, &sweep_smooth2, &pwm1_smooth,
                   &pwm2_smooth, &xmod_amt_smooth, &pan_smooth, &amp_smooth, &amp_glide1, &amp_glide2})
    s->fill(0.0f);
  amp_sounding = 0;
  amp_gliding = false;
  voices_moved = false;
  env1_time_scale.fill(1.0f);
  env2_time_scale.fill(1.0f);
  env1_sustain_mod.fill(0.0f);
  env2_sustain_mod.fill(0.0f);
  // Must follow the return to neutral scales and offsets, or the coefficients would keep the old
  // modulation.
  for (std::size_t i = 0; i < 8; ++i) derive_lane_envelopes(i);
  lfo1_rate_mod.fill(0.0f);
}

void RenderBank::trigger_lane(std::size_t lane, const LaneStart& start, std::optional<float> phase) {
  namespace check = quillframe_bridge::check;
  if (!check::holds(lane < 8, "bank lane out of range")) return;
  catch_up();
  triggered[lane] = true;
  end_fade[lane] = 1.0f;
  since_trigger[lane] = 0.0f;
  // A free-running LFO keeps its phase. A shape out of range does too, but the lane still starts.
  if (!start.lfo1_free && check::holds(start.lfo1_shape < START_PHASE.size(), "LFO shape out of range"))
    lfo1[lane].phase = START_PHASE[start.lfo1_shape];
  sub_phase[lane] = 0.0f;
  float p = 0.0f;
  if (phase) {
    p = *phase;
  } else {
    // Golden-ratio spacing: the lanes of a chord start apart.
    const float x = static_cast<float>(lane + 1) * 0.618034f;
    // Keeps the fraction: lane 0 gets 0.618, lane 1 0.236 (from 1.236), lane 2 0.854.
    p = x - std::floor(x);
  }
  // The pairs hold pointers, so the bank's own oscillators change. A free oscillator keeps only
  // its phase; its correction history is cleared like the other's.
  for (auto [osc, free] : {std::pair{&osc1, start.osc1_free}, std::pair{&osc2, start.osc2_free}}) {
    osc->held[lane] = 0.0f;
    osc->blep_1[lane] = 0.0f;
    osc->blep_2[lane] = 0.0f;
    osc->blep_3[lane] = 0.0f;
    osc->primed[lane] = 0.0f;
    if (!free) osc->phase[lane] = p;
  }
}

void RenderBank::set_envelopes(const EnvelopeSettings& e1, Shape s1, const EnvelopeSettings& e2, Shape s2,
                               float drift_amount) {
  env1_settings = e1;
  env1_shape = s1;
  env2_settings = e2;
  env2_shape = s2;
  drift = drift_amount;
  // Runs last because derive_lane_envelopes reads the settings, shapes and drift from the members.
  for (std::size_t i = 0; i < 8; ++i) derive_lane_envelopes(i);
}

void RenderBank::derive_lane_envelopes(std::size_t i) {
  if (!quillframe_bridge::check::holds(i < 8, "bank lane out of range")) return;
  // With drift at 1, times vary by up to 12% and sustain by up to 3%. Both envelopes share r1 and
  // r2, so a lane's pair shifts together.
  const float r1 = 1.0f + 0.12f * drift * lane_rand[0][i];
  const float r2 = 1.0f + 0.03f * drift * lane_rand[1][i];
  derive(env1, i, env1_settings, env1_shape, env1_time_scale[i], env1_sustain_mod[i], r1, r2);
  derive(env2, i, env2_settings, env2_shape, env2_time_scale[i], env2_sustain_mod[i], r1, r2);
}

}  // namespace qel7t_engine::bank
