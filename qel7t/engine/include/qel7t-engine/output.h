#pragma once
// A layer's output stage: brings its two oversampled channels back to the host rate.
//
// Per host block the engine calls `set_factor` with the layer's oversampling factor, then
// `decimate_block`. On top of the decimators the stage
//   - outputs exact zeros once the layer has been silent for 128 host frames (the first
//     silent frames still run the filters so their tails decay);
//   - delays factor 2 by 4 frames, so its latency (6.0 frames) is close to factor 4's;
//   - restarts the filters clean when the factor changes and fades in over 5 ms from the
//     last frame it put out, with a raised-cosine weight.
//
// Threads: `new`-style construction on the main thread (no heap: all state is inline);
// every other call on the audio thread, none allocates.

#include "qel7t-engine/qel_core_utils/halfband.h"

#include <array>
#include <cstdint>
#include <span>

namespace qel7t_engine::output {

class OutputStage {
 public:
  // Silent host frames after which the stage stops filtering and outputs zeros.
  static constexpr std::uint64_t SILENCE_GATE = 128;

  explicit OutputStage(float fs);

  // in_l/in_r hold factor x out length samples (at least out length at factor 1). True
  // when the block came out as +0 throughout: gated, with no fade running.
  // decimated: a block that is not silent whose frames went through `steep_left` and
  // `steep_right` and the four-frame delay (`delay_left`, `delay_right`) into out_l and
  // out_r already, in order, its last frame out of the delay in `last`; the rest of the
  // stage follows.
  bool decimate_block(std::span<const float> in_l, std::span<const float> in_r, std::span<float> out_l,
                      std::span<float> out_r, std::uint64_t factor, bool silent, bool decimated = false);
  // Factor 2's decimators and four-frame delay, for a caller that runs them frame by frame.
  tarsen_dsp::steep::SteepDecimatorF32& steep_left() { return os_l_.steep; }
  tarsen_dsp::steep::SteepDecimatorF32& steep_right() { return os_r_.steep; }
  std::array<float, 4>& delay_left() { return delay_l_; }
  std::array<float, 4>& delay_right() { return delay_r_; }
  // The last frame out, left and right (the start of a fade).
  std::array<float, 2>& last() { return last_; }
  // A factor change's fade still runs.
  bool fading() const { return fade_left_ > 0; }

  // The first call after construction or `reset` takes the factor without a fade.
  void set_factor(std::uint64_t f);
  // Clean filters and a known factor, without a fade (layer 2 switched on).
  void restart(std::uint64_t f);
  void reset();

  std::uint64_t factor() const { return factor_; }
  std::uint64_t fade_len() const { return fade_len_; }

 private:
  void clear_filters();
  // Factor 2's four-frame delay over n frames of one channel, in place; `delay` holds
  // the frames still to come out, oldest first.
  static void delay_by_four(float* out, std::array<float, 4>& delay, std::size_t n);

  qel_core_utils::halfband::Oversampler os_l_;
  qel_core_utils::halfband::Oversampler os_r_;
  std::uint64_t silent_frames_ = 0;  // saturating
  std::uint64_t factor_ = 1;
  std::uint64_t fade_left_ = 0;
  std::uint64_t fade_len_ = 0;  // 5 ms in host frames
  std::array<float, 4> delay_l_{};
  std::array<float, 4> delay_r_{};
  std::array<float, 2> last_{};
  std::array<float, 2> fade_from_{};
  bool factor_known_ = false;
};

}  // namespace qel7t_engine::output
