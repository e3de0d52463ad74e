#pragma once
// The dynamics stage of the master effects: a stereo-linked peak compressor with a 6 dB
// soft knee and makeup gain, then a saturating drive, then a dry/wet mix.
//
// The drive fades in and out over 10 ms with a raised-cosine blend between a plain
// shaper and the anti-aliased one (`AdaaTanh`), so switching it never jumps by the
// anti-aliased shaper's half-sample delay.
//
// The effects chain runs two instances, one at fs and one at 2 fs, and hands the running
// state from one to the other when it switches paths (`take_over`); it reads the fields
// it needs for its silence skip and meters directly.
//
// Threads: everything on the audio thread except construction; nothing allocates.

#include "qel7t-engine/local_os.h"
#include "tarsen-dsp/fx/adaa.h"
#include "tarsen-dsp/fx/kernel.h"

namespace qel7t_engine::qel_core_dsp::dynamics {

struct DynamicsParams {
  float threshold_db = -12.0f;  // -60 .. 0
  float ratio = 4.0f;           // 1 .. 20
  float attack_ms = 10.0f;      // 0.1 .. 200
  float release_ms = 100.0f;    // 5 .. 1000
  float makeup_db = 0.0f;       // 0 .. 24
  float drive_db = 0.0f;        // 0 .. 36
  float mix = 1.0f;             // 0 .. 1
  bool on = false;
};

struct DynamicsBlock {
  using Smoothed = tarsen_dsp::fx::kernel::Smoothed;
  using Frame = local_os::Frame;

  explicit DynamicsBlock(float fs);

  void set_from(const DynamicsParams& p);
  Frame process(float xl, float xr);
  // From the instance that ran until now (the other rate): its running state, not its
  // rate-dependent coefficients, saturator memories or gain-reduction minimum.
  void take_over(const DynamicsBlock& from);
  void reset();
  // The lowest gain (dB) since the last take, then 0.
  float take_gr_min() {
    const float g = gr_min;
    gr_min = 0.0f;
    return g;
  }

  tarsen_dsp::fx::adaa::AdaaTanh sat_l, sat_r;
  float fs;
  float env = 0.0f;  // linear peak envelope of both channels
  float attack_coef;
  float release_coef;
  Smoothed threshold;  // dB
  Smoothed slope;      // 1 - 1 / ratio
  Smoothed makeup;     // linear
  Smoothed drive;      // k = 10^(dB / 20) - 1
  float prev_y[2] = {0.0f, 0.0f};  // last compressed samples
  float drive_blend = 0.0f;        // 0: plain shaper .. 1: anti-aliased shaper
  float drive_step;                // per frame: a 10 ms ramp
  Smoothed mix;
  float gr_min = 0.0f;  // dB, at most 0
  bool reprime = true;  // rebuild the saturators from prev_y before the next driven frame
  bool drive_on = false;
  bool initialised = false;
  bool on = true;
  bool primed = false;  // running; cleared while it passes through
};

static_assert(local_os::Kernel<DynamicsBlock>);

}  // namespace qel7t_engine::qel_core_dsp::dynamics
