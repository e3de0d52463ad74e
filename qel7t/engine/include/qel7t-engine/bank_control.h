#pragma once
// The per-lane arithmetic of a bank's control-rate stage: oscillator increments, pulse
// widths, FM depth, and the ladder's targets with their per-frame ramps. Per lane, with
// R the oversampled rate and n the block's frames:
//   inc    = clamp(8.1757994 fast_exp2(pitch / 12) / R, 0, 0.5)
//   width  = clamp(pwm smoother + PW, 0.05, 0.95);  depth = max(FM depth + amount smoother, 0)
//   u      = cutoff sum + (key - 69) KT + 0.5 (drift1 + drift2) KT + 0.03 Drift rand2
//   cutoff = Cutoff fast_exp2(u / 12);  res = clamp(Resonance + sum, 0, 1) (1 + 0.07 Drift rand3)
//   G      = clamp(S / (C + S), 1e-5, 0.999), S and C the Taylor sine and cosine of
//            pi c / R with c = clamp(cutoff, 5, 0.45 R);  K = 4.2 clamp(res, 0, 1);  D = Drive
//   steps  = (target - current) / n when n >= 2, else current = target and step 0.
// `lane_values` works four lanes at a time; `scalar::lane_values` is the same formulas a
// lane at a time, the reference it equals bit for bit.
//
// Audio thread; pure arithmetic, nothing allocates.

#include <cstddef>
#include <cstdint>

namespace qel7t_engine::bank::control {

// The block's settings, the same for every lane.
struct Block {
  float rate_os = 96000.0f;
  float osc1_pw = 0.5f;
  float osc2_pw = 0.5f;
  float fm_depth = 0.0f;
  float cutoff = 1000.0f;  // Hz
  float key_track = 0.0f;
  float drift = 0.0f;
  float resonance = 0.0f;
  float drive = 1.0f;  // already max(Drive, 0)
  std::size_t frames = 32;
};

// Eight lanes each.
struct LaneIn {
  const float* pitch1;  // note numbers, without the smoothed modulation
  const float* pitch2;
  const float* pwm1_smooth;
  const float* pwm2_smooth;
  const float* xmod_amt_smooth;
  const float* cutoff_mod;  // the matrix's Cutoff sum, semitones
  const float* resonance_mod;
  const float* key;
  const float* drift1;  // the oscillators' drift, semitones
  const float* drift2;
  const float* rand_cutoff;
  const float* rand_resonance;
};

// Eight lanes each. g, k and drive are read (the values now in use) and, for a block of
// fewer than two frames, set to their targets.
struct LaneOut {
  float* inc1;
  float* inc2;
  float* width1;
  float* width2;
  float* depth;
  float* g;
  float* k;
  float* drive;
  float* g_target;
  float* k_target;
  float* drive_target;
  float* g_step;
  float* k_step;
  float* drive_step;
};

void lane_values(const Block& block, const LaneIn& in, const LaneOut& out);

// The lanes' control values before smoothing, with the glide one block on. Per lane:
//   glide  += (key - glide) g;  base = glide + layer offset
//   pitch1 = base + osc 1 offset + detune / 100 + drift1  (pitch2 alike)
//   pwm1   = Osc 1 PWM sum + PWM sum (pwm2 alike);  pan = clamp(Pan sum, -1, 1)
//   xmod   = the Cross Mod Amount sum while FM runs, else 0
// `lane_controls` works four lanes at a time, `scalar::lane_controls` a lane at a time.
struct ControlBlock {
  float glide = 1.0f;  // g: the glide's step this block
  float layer_offset = 0.0f;
  float osc1_offset = 0.0f;
  float osc2_offset = 0.0f;
  bool fm = false;
};

// Eight lanes each; the sums are the matrix's.
struct ControlIn {
  const std::uint8_t* key;
  const float* detune;  // cents
  const float* drift1;
  const float* drift2;
  const float* pwm_sum;  // "PWM" (both oscillators)
  const float* osc1_pwm_sum;
  const float* osc2_pwm_sum;
  const float* pan_sum;
  const float* xmod_amt_sum;
};

// Eight lanes each; glide is read and written.
struct ControlOut {
  float* glide;
  float* key;
  float* pitch1;
  float* pitch2;
  float* pwm1;
  float* pwm2;
  float* pan;
  float* xmod_amt;
};

void lane_controls(const ControlBlock& block, const ControlIn& in, const ControlOut& out);

namespace scalar {
void lane_values(const Block& block, const LaneIn& in, const LaneOut& out);
void lane_controls(const ControlBlock& block, const ControlIn& in, const ControlOut& out);
}  // namespace scalar

}  // namespace qel7t_engine::bank::control
