#pragma once
// The phaser of the master effects: per channel four first-order all-pass stages around
// 600 Hz (each stage slightly spread, differently per channel), swept two octaves each
// way by a triangle LFO, with feedback through a rational tanh, a stereo offset between
// the channels' LFOs and a dry/wet mix whose middle is lifted (1 + 1.5 m (1 - m)) so the
// notches read at half mix.
//
// The coefficients are recomputed every 16 frames (eight tan calls) and ramp linearly in
// between, landing on their targets on the 16th frame.
//
// The effects chain runs two instances, one at fs and one at 2 fs; `follow` hands the
// LFO and settings from one to the other, `skip` keeps the LFO running through a block
// the chain skips as silent. The chain reads `wet` and the filter memories directly for
// its silence test.
//
// Threads: everything on the audio thread except construction; nothing allocates.
// Supports sample rates of about 89 Hz and above (0.45 fs must reach 40 Hz).

#include "qel7t-engine/local_os.h"
#include "tarsen-dsp/fx/kernel.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace qel7t_engine::qel_core_dsp::phaser {

struct AllpassStage {
  float coef = 0.0f;
  float x1 = 0.0f;  // previous input
  float y1 = 0.0f;  // previous output
};

// One channel's four stages and their coefficient ramp.
struct AllpassChain {
  std::array<AllpassStage, 4> stages{};
  std::array<float, 4> spread{};
  std::array<float, 4> coef_now{};
  std::array<float, 4> coef_step{};
  float fs = 0.0f;
  std::uint32_t ramp_left = 0;
  float fb = 0.0f;  // the last output, kept for feedback

  // All stages straight to the coefficients of `hz` x spread.
  void set_now(float hz);
};

struct PhaserParams {
  float rate = 0.5f;      // Hz, 0.05 .. 10
  float depth = 0.7f;     // 0 .. 1: up to two octaves each way
  float feedback = 0.0f;  // -0.9 .. 0.9
  float stereo = 1.0f;    // 0 .. 1 of half an LFO cycle between the channels
  float mix = 0.5f;       // 0 .. 1
  bool on = false;
};

struct StereoPhaser {
  using Params = PhaserParams;
  using Frame = local_os::Frame;

  // The all-pass coefficient of a frequency: (g - 1) / (g + 1), g = tan(pi f / fs).
  static float coef_of(float hz, float fs);

  explicit StereoPhaser(float fs);

  void set_params(const PhaserParams& p);
  Frame process(float xl, float xr);
  // `process` over n frames in place; with the wet mix settled its gains are worked out
  // once, and without feedback the stages run as a wavefront where the CPU has AVX2
  // (stage s on frame t while stage s + 1 works on frame t - 1), with the same result.
  void process_block(float* left, float* right, std::size_t n);
  // Advances the LFO by n frames without output; the coefficients jump to the new phase.
  void skip(std::uint64_t n);
  // Takes another instance's LFO, settings and wet mix; starts from silent filters.
  void follow(const StereoPhaser& other);
  // Zeroes the filter memories and feedback samples when every one of them is below the
  // rest level (tarsen-dsp/fx/rest.h); for a phaser skipped on silence.
  void rest_memory();
  // Silent filters, LFO at 0, coefficients at rest; settings and wet mix stay.
  void clear();
  // `clear`, and the wet mix off at once.
  void reset();

  float phase = 0.0f;  // 0 .. 1
  float phase_inc = 0.0f;
  float fs;
  float f_max;  // 0.45 fs
  AllpassChain left;
  AllpassChain right;
  std::uint32_t update_count = 0;  // 0 .. 15; targets are recomputed at 0
  float rate = 0.5f;
  float depth = 0.7f;
  float feedback = 0.0f;
  float stereo = 1.0f;
  tarsen_dsp::fx::kernel::WetMix wet;

 private:
  // One frame through both all-pass chains: the LFO and coefficient steps, the stages and
  // the feedback; returns the last stages' outputs.
  Frame chains_step(float xl, float xr);
  // Sweep frequencies of both channels for the current phase.
  void sweep(float& fl, float& fr) const;
  // `coef_of` of each stage's frequency for sweep frequencies fl and fr, into eight
  // floats: the left chain's four stages, then the right's.
  void targets_of(float fl, float fr, float* out) const;
  // The LFO of `chains_step` for n frames: the frames whose targets are recomputed go into
  // `update_at` and their targets, eight a frame, into `targets`; returns their count.
  std::size_t lfo_run(std::size_t n, std::size_t* update_at, float* targets);
  // A settled block of at most WAVE_FRAMES frames without feedback, all eight stages in
  // one AVX2 group; dry and lift are the mix gains.
  void wavefront_avx2(float* left, float* right, std::size_t n, float dry, float lift);
  static constexpr std::size_t WAVE_FRAMES = 128;
  void take_settings(float rate, float depth, float feedback, float stereo);
};

static_assert(local_os::Kernel<StereoPhaser>);
static_assert(tarsen_dsp::fx::kernel::FxKernel<StereoPhaser>);

}  // namespace qel7t_engine::qel_core_dsp::phaser
