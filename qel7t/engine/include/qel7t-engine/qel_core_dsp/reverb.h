#pragma once
// The reverb of the master effects: eight delay lines in a feedback network mixed by the
// 8 x 8 Hadamard matrix over sqrt(8) (orthogonal, so only the per-pass gain sets the
// decay), each line damped by a one-pole low-pass and its length swung by +-2 samples at
// 0.5 Hz (phases spread over the lines) so the tail does not ring metallic.
//
// The size glides over 0.5 s; the gain follows the decay setting at once, chosen so a pass
// through a line of mean length loses 60 dB in `decay` seconds.
//
// Whenever the wet mix is about to rise from exactly 0, the memory is forgotten, as at
// rest, and the lines' input fades in with the mix (`kernel::InputFade`): the wet signal
// grows from nothing.
//
// At rest (`process_block`): once the input has been exactly zero for as many frames as
// the memory holds, with every value written and every damping state below the rest level
// (tarsen-dsp/fx/rest.h), the reverb forgets its memory: older rows read as 0, as zeroed
// ones would, without touching them. Silent blocks from there would come out as exact
// zeros; they are skipped, only the modulation phases move on.
//
// Threads: construction on the main thread (allocates 8 x `frames` samples, 8192 frames at
// 48 kHz); everything else on the audio thread, allocation free. Call `set_params` once
// per block, then `process` for every frame or `process_block`. `clear` and `reset` zero
// the memory (256 KiB at 48 kHz), so they belong to the engine's reset, not to a running
// block; `forget` is for that.

#include "tarsen-dsp/fx/kernel.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qel7t_engine::qel_core_dsp::reverb {

struct ReverbParams {
  float size = 0.5f;   // 0 .. 1: length scale 0.2 .. 2.0
  float decay = 2.5f;  // seconds to fall 60 dB, at least 0.1
  float damp = 0.4f;   // 0 .. 1: line cut-off 20 kHz .. 500 Hz
  float mix = 1.0f;    // 0 .. 1
  bool on = false;
};

class FdnReverb {
 public:
  static constexpr int LINES = 8;
  using Params = ReverbParams;
  using Frame = tarsen_dsp::fx::kernel::Frame;

  explicit FdnReverb(float fs);

  void set_params(const ReverbParams& p);
  // One frame; passes it unchanged (and keeps the memory as it is) while fully off.
  Frame process(float xl, float xr);
  // n frames in place: `process` frame by frame, skipped at rest (see above). With the
  // size and mix settled and every row written since the memory was last forgotten, the
  // frames run without their per-frame glides, with the same result.
  void process_block(float* left, float* right, std::size_t n);
  // Older rows read as 0 from now on, as zeroed ones would, and the filters are silent:
  // in constant time; the modulation phases run on.
  void forget();
  // Zeroes the lines and filters and restarts the modulation phases.
  void clear();
  // `clear`, wet mix off at once, and the next `set_params` jumps to its size.
  void reset();

  bool active() const { return wet_.on || wet_.current > 0.0f; }
  float gain() const { return gain_; }
  float damp_coef() const { return damp_coef_; }
  float size() const { return size_.current; }
  std::uint64_t frames() const { return frames_; }
  // Frames in a row of zero input whose written rows were below the rest level; cleared
  // or forgotten memory counts all its frames.
  std::uint64_t quiet_frames() const { return quiet_; }
  // The last block was skipped at rest.
  bool at_rest() const { return at_rest_; }

 private:
  // The network's step for one frame at size scale `s`, with `fresh` telling that every row
  // was written since the memory was forgotten; returns the wet pair before the mix.
  Frame lines_step(float xl, float xr, float s, bool fresh);
  // The settled run of `process_block` with all eight lines in one AVX2 group, the same
  // bits as `lines_step`; only where the CPU has AVX2. `g_scaled` is the gain over sqrt(8).
  void settled_block_avx2(float* left, float* right, std::size_t n, float size, float dry, float wet,
                          float g_scaled);
  // The modulation phases n frames on, all eight lines in one AVX2 group, the same bits as
  // the four-line steps; only where the CPU has AVX2.
  void advance_phases_avx2(std::size_t n);

  std::array<float, LINES> base_len_;  // samples at size 1
  std::array<float, LINES> lfo_phase_;
  std::array<float, LINES> damp_state_{};
  std::vector<float> buf_;  // frame f, line k at 8 f + k
  std::uint64_t frames_;
  std::uint64_t mask_;
  std::uint64_t write_ = 0;  // the frame written last
  float fs_;
  float max_delay_;
  tarsen_dsp::fx::kernel::Smoothed size_;
  float lfo_inc_;
  float damp_coef_;
  float gain_;
  tarsen_dsp::fx::kernel::WetMix wet_;
  tarsen_dsp::fx::kernel::InputFade input_;  // into the lines
  bool size_initialised_ = true;
  std::uint64_t quiet_;  // saturates at `frames_`
  std::uint64_t fresh_;  // rows written since the memory was forgotten, up to `frames_`
  bool at_rest_ = false;
};

}  // namespace qel7t_engine::qel_core_dsp::reverb
