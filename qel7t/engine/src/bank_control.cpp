/*
 * Turns a block's settings and the modulation of eight lanes into the values the sample loop runs
 * on. One routine glides each lane's key and sums pitch, pulse width, pan and FM amount; the other
 * turns pitches into phase increments and cutoff and resonance into filter targets with per-frame
 * steps. Both exist as four-lane SSE code and as a plain loop under `scalar`, with the arithmetic
 * in the same order. The output rows also carry state: `glide`, `g`, `k` and `drive` are read back
 * as starting points, so they must survive between calls.
 */
#include "qel7t-engine/bank_control.h"

#include <tarsen-dsp/min_max.h>
#include <tarsen-dsp/simd.h>

#include <cstring>
#include <numbers>

#include "qel7t-engine/qel_dsp/fast_exp2.h"
#include "qel7t-engine/qel_dsp/min_max.h"
#include "bank_control_body.h"

namespace qel7t_engine::bank::control {
namespace {

using tarsen_dsp::simd::F32x4;

// The frequency of MIDI note 0: pitch 69 gives 8.1758 × 2^(69/12), about 440 Hz.
constexpr float NOTE0_HZ = 8.1757994f;

// Taylor sine to the x^11 term and cosine to the x^12 term, as polynomials in x^2.
constexpr float S1 = -0.16666667f, S2 = 0.0083333338f, S3 = -0.00019841270f, S4 = 2.7557319e-6f, S5 = -2.5052108e-8f;
constexpr float C1 = -0.5f, C2 = 0.041666668f, C3 = -0.0013888889f, C4 = 2.4801588e-5f, C5 = -2.7557320e-7f,
                C6 = 2.0876756e-9f;

// The scalar fclamp's bits: fmax then fmin, each giving the other operand for a NaN and
// the second on a tie (so -0 against +0 too).
F32x4 fclamp4(F32x4 x, float lo, float hi) {
  return F32x4(tarsen_dsp::fmin4(tarsen_dsp::fmax4(x.v, F32x4(lo).v), F32x4(hi).v));
}

}  // namespace

void lane_values(const Block& b, const LaneIn& in, const LaneOut& out) {
  const float r_os = b.rate_os;
  const float nf = static_cast<float>(b.frames);
  const F32x4 r(r_os), twelve(12.0f), one(1.0f);
  // Holding the cutoff to 0.45 of the rate keeps the angle x below at most 0.45π, about 1.414.
  // That is short of π/2, so the cosine stays positive and the short series stay accurate.
  const float limit = 0.45f * r_os;
  for (std::size_t g = 0; g < 8; g += 4) {
    const auto ld = [g](const float* p) { return F32x4::loadu(p + g); };
    const auto st = [g](float* p, F32x4 x) { x.storeu(p + g); };
    st(out.width1, fclamp4(ld(in.pwm1_smooth) + F32x4(b.osc1_pw), 0.05f, 0.95f));
    st(out.width2, fclamp4(ld(in.pwm2_smooth) + F32x4(b.osc2_pw), 0.05f, 0.95f));
    st(out.depth, F32x4(tarsen_dsp::fmax4((F32x4(b.fm_depth) + ld(in.xmod_amt_smooth)).v, F32x4(0.0f).v)));
    // Cycles per sample: 440 Hz at a rate of 96000 gives about 0.00458. The cap of 0.5 is half the
    // rate.
    st(out.inc1, fclamp4(F32x4(NOTE0_HZ) * qel_dsp::fast_exp2(ld(in.pitch1) / twelve) / r, 0.0f, 0.5f));
    st(out.inc2, fclamp4(F32x4(NOTE0_HZ) * qel_dsp::fast_exp2(ld(in.pitch2) / twelve) / r, 0.0f, 0.5f));

    const F32x4 kt(b.key_track);
    // The cutoff's offset in semitones. With full key tracking, key 81 adds 12 and doubles the
    // cutoff. The brackets follow the scalar expression's order of evaluation, since regrouping
    // float sums can change the last bits.
    const F32x4 u = ((ld(in.cutoff_mod) + (ld(in.key) - F32x4(69.0f)) * kt) +
                     (F32x4(0.5f) * (ld(in.drift1) + ld(in.drift2))) * kt) +
                    (F32x4(0.03f) * F32x4(b.drift)) * ld(in.rand_cutoff);
    const F32x4 cutoff = F32x4(b.cutoff) * qel_dsp::fast_exp2(u / twelve);
    // The random spread comes after the clamp, so this can pass 1; the clamp at `k_target` catches
    // that.
    const F32x4 res = fclamp4(F32x4(b.resonance) + ld(in.resonance_mod), 0.0f, 1.0f) *
                      (one + (F32x4(0.07f) * F32x4(b.drift)) * ld(in.rand_resonance));

    const F32x4 x = F32x4(std::numbers::pi_v<float>) * fclamp4(cutoff, 5.0f, limit) / r;
    const F32x4 x2 = x * x;
    const F32x4 sn = x * (one + x2 * (F32x4(S1) + x2 * (F32x4(S2) + x2 * (F32x4(S3) + x2 * (F32x4(S4) + F32x4(S5) * x2)))));
    const F32x4 cs =
        one + x2 * (F32x4(C1) + x2 * (F32x4(C2) + x2 * (F32x4(C3) + x2 * (F32x4(C4) + x2 * (F32x4(C5) + F32x4(C6) * x2)))));
    // tan(x) / (1 + tan(x)) with a single division: at x = π/4 sine and cosine are equal and the
    // result is 0.5.
    const F32x4 g_target = fclamp4(sn / (cs + sn), 0.00001f, 0.999f);
    const F32x4 k_target = F32x4(4.2f) * fclamp4(res, 0.0f, 1.0f);
    const F32x4 d_target(b.drive);
    st(out.g_target, g_target);
    st(out.k_target, k_target);
    st(out.drive_target, d_target);
    // A ramp from the present value to the target: 0.2 to 0.6 over 32 frames steps by 0.0125.
    if (b.frames >= 2) {
      st(out.g_step, (g_target - ld(out.g)) / F32x4(nf));
      st(out.k_step, (k_target - ld(out.k)) / F32x4(nf));
      st(out.drive_step, (d_target - ld(out.drive)) / F32x4(nf));
    } else {
      // With one frame or none there is nothing to ramp over, so the values jump to their targets,
      // and a count of zero is never divided by.
      st(out.g, g_target);
      st(out.k, k_target);
      st(out.drive, d_target);
      st(out.g_step, F32x4(0.0f));
      st(out.k_step, F32x4(0.0f));
      st(out.drive_step, F32x4(0.0f));
    }
  }
}

void lane_controls(const ControlBlock& b, const ControlIn& in, const ControlOut& out) {
  body::lane_controls(b, in, out);
}

namespace scalar {

void lane_controls(const ControlBlock& b, const ControlIn& in, const ControlOut& out) {
  for (std::size_t i = 0; i < 8; ++i) {
    const float key = static_cast<float>(in.key[i]);
    // Moves a fixed share of the remaining distance per call: from 60 toward 72 with a share of
    // 0.25 gives 63, then 65.25.
    out.glide[i] += (key - out.glide[i]) * b.glide;
    out.key[i] = key;
    const float base_pitch = out.glide[i] + b.layer_offset;
    // Pitches are in semitones and detune in cents, so a detune of 50 adds 0.5.
    out.pitch1[i] = base_pitch + b.osc1_offset + in.detune[i] / 100.0f + in.drift1[i];
    out.pitch2[i] = base_pitch + b.osc2_offset + in.detune[i] / 100.0f + in.drift2[i];
    const float both = in.pwm_sum[i];
    out.pwm1[i] = in.osc1_pwm_sum[i] + both;
    out.pwm2[i] = in.osc2_pwm_sum[i] + both;
    out.pan[i] = qel_dsp::fclamp(in.pan_sum[i], -1.0f, 1.0f);
    out.xmod_amt[i] = b.fm ? in.xmod_amt_sum[i] : 0.0f;
  }
}


void lane_values(const Block& b, const LaneIn& in, const LaneOut& out) {
  using qel_dsp::fclamp;
  const float r_os = b.rate_os;
  const float nf = static_cast<float>(b.frames);
  const float limit = 0.45f * r_os;
  for (std::size_t i = 0; i < 8; ++i) {
    out.width1[i] = fclamp(in.pwm1_smooth[i] + b.osc1_pw, 0.05f, 0.95f);
    out.width2[i] = fclamp(in.pwm2_smooth[i] + b.osc2_pw, 0.05f, 0.95f);
    out.depth[i] = qel_dsp::fmax(b.fm_depth + in.xmod_amt_smooth[i], 0.0f);
    out.inc1[i] = fclamp(NOTE0_HZ * qel_dsp::fast_exp2(in.pitch1[i] / 12.0f) / r_os, 0.0f, 0.5f);
    out.inc2[i] = fclamp(NOTE0_HZ * qel_dsp::fast_exp2(in.pitch2[i] / 12.0f) / r_os, 0.0f, 0.5f);
    const float u = in.cutoff_mod[i] + (in.key[i] - 69.0f) * b.key_track +
                    0.5f * (in.drift1[i] + in.drift2[i]) * b.key_track + 0.03f * b.drift * in.rand_cutoff[i];
    const float cutoff = b.cutoff * qel_dsp::fast_exp2(u / 12.0f);
    const float res = fclamp(b.resonance + in.resonance_mod[i], 0.0f, 1.0f) * (1.0f + 0.07f * b.drift * in.rand_resonance[i]);

    const float c = fclamp(cutoff, 5.0f, limit);
    const float x = std::numbers::pi_v<float> * c / r_os;
    const float x2 = x * x;
    const float sn = x * (1.0f + x2 * (S1 + x2 * (S2 + x2 * (S3 + x2 * (S4 + S5 * x2)))));
    const float cs = 1.0f + x2 * (C1 + x2 * (C2 + x2 * (C3 + x2 * (C4 + x2 * (C5 + C6 * x2)))));
    out.g_target[i] = fclamp(sn / (cs + sn), 0.00001f, 0.999f);
    out.k_target[i] = 4.2f * fclamp(res, 0.0f, 1.0f);
    out.drive_target[i] = b.drive;
    if (b.frames >= 2) {
      out.g_step[i] = (out.g_target[i] - out.g[i]) / nf;
      out.k_step[i] = (out.k_target[i] - out.k[i]) / nf;
      out.drive_step[i] = (out.drive_target[i] - out.drive[i]) / nf;
    } else {
      // The targets are already stored, so copying them here leaves no distance for the zero steps
      // to cover.
      out.g[i] = out.g_target[i];
      out.k[i] = out.k_target[i];
      out.drive[i] = out.drive_target[i];
      out.g_step[i] = out.k_step[i] = out.drive_step[i] = 0.0f;
    }
  }
}

}  // namespace scalar

}  // namespace qel7t_engine::bank::control
