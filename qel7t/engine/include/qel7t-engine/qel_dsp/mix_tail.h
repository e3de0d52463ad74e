#pragma once
// A layer's way to the host rate, frame by frame, for a lone bank at factor 2: what
// follows the ladder (mixing, the layer's gains, the decimators, the four-frame delay, and
// for layer 1 alone its high-pass and the master volume's pass) worked on each finished
// frame inside the ticks of the next, where one bank's chain leaves most of the core idle.
// Which of these a block may take is decided by `output::output_path` (output_path.h).
//
// Per frame f:
//   1. its two sub-samples' lanes times amp and pan (eight floats per frame, frame f's
//      from 8 f), summed from lane 0 up and added into left and right (at 2 f and 2 f + 1);
//   2. those times the frame's layer gains, stored back, their magnitudes raising the
//      peaks;
//   3. each channel's decimator, then the four-frame delay;
//   4. the frame out of the delay through `MixOut::high_pass` where set, into out_left and
//      out_right at f;
//   5. after the block, the frames through `MixOut::volume` where set.
// The same operations in the same order as the stages after the ladder, so the same bits.
//
// Threads: audio thread. Nothing allocates; the caller owns every buffer.

#include "qel7t-engine/passed.h"
#include "qel7t-engine/qel_dsp/ladder.h"
#include "qel7t-engine/qel_dsp/poly.h"

#include <tarsen-dsp/steep.h>

#include <array>
#include <cstddef>
#include <cstdint>

namespace qel7t_engine::qel_dsp::mix_tail {

// A one-pole high-pass on the host-rate frames out of the four-frame delay, per channel
// v = (x - s) g, lp = s + v, s = lp + v, y = x - lp; its states are left as after the block.
struct FrameHighPass {
  float g = 0.0f;
  float* state_left = nullptr;
  float* state_right = nullptr;
};
// The master volume's pass (passed.h) on the frames out of a `FrameHighPass`: `volume`
// in, the effects' meters' peaks and silence out.
struct FrameVolume {
  float volume = 1.0f;
  passed::Passed passed;
};
// The part that leads to the host rate: the layer's gains, its decimators, the host-rate
// outputs and the peaks.
struct MixOut {
  const float* gain_left = nullptr;
  const float* gain_right = nullptr;
  tarsen_dsp::steep::SteepDecimatorF32* decimator_left = nullptr;
  tarsen_dsp::steep::SteepDecimatorF32* decimator_right = nullptr;
  float* out_left = nullptr;
  float* out_right = nullptr;
  // Four floats: the largest magnitudes of the scaled sub-samples, left 0 and 1 (the
  // frames' first and second), then right 0 and 1.
  float* peaks = nullptr;
  // The decimators' four-frame delay: its four pending frames per channel (oldest first),
  // left as they stand after the block, and `last` (left, right) takes a block's last
  // frame out of it.
  float* delay_left = nullptr;
  float* delay_right = nullptr;
  float* last = nullptr;
  // Where set, each frame out of the delay goes through this filter before it is stored,
  // and then through this pass.
  const FrameHighPass* high_pass = nullptr;
  FrameVolume* volume = nullptr;
};
struct MixTail {
  const float* amp = nullptr;
  const float* pan_left = nullptr;
  const float* pan_right = nullptr;
  float* left = nullptr;
  float* right = nullptr;
  MixOut out;
};

// What the loop of `process_and_mix` keeps from one step to the next, held by the caller
// (in its own storage, not on the stack). The loop reads what it needs from here and
// from the block's buffers rather than the stack: a load waits on an earlier store whose
// address matches its own in the low 12 bits, and the stack's place within a page changes
// from run to run, so stack traffic in the loop made its speed depend on where the stack
// happened to lie.
struct MixWork {
  ladder::LadderBlock bank;
  MixTail tail;
  // The frame's G, 1 - G, K and drive, and the steps of G, K and drive.
  alignas(32) std::array<poly::Lanes, 4> coefs{};
  alignas(32) std::array<poly::Lanes, 3> steps{};
  // The frame's products as columns: lanes 0 and 4, 1 and 5, 2 and 6, 3 and 7 of left
  // 0, left 1, right 0, right 1, eight floats apiece.
  alignas(32) std::array<float, 32> columns{};
  // Their sums from 0 + lane 0 up (left 0, left 1, right 0, right 1), then the same
  // scaled: the decimators' inputs.
  alignas(16) std::array<float, 4> sums{};
  // The largest magnitudes so far, as `MixOut::peaks`.
  alignas(16) std::array<float, 4> peaks{};
  // Each channel's decimator output on its way: its window, history position, newest
  // four inputs and partial sums.
  struct Pending {
    const float* x = nullptr;
    std::uint64_t at = 0;
    alignas(16) std::array<float, 4> first{};
    alignas(32) std::array<float, 8> a01{};
  };
  std::array<Pending, 2> pending{};
  // The longest block the loop takes.
  static constexpr std::size_t MAX_FRAMES = 32;
  // The four-frame delay's sequence as left, right pairs: its four pending frames, then
  // the block's; and each frame out of it, filtered, as pairs.
  alignas(16) std::array<float, 2 * (MAX_FRAMES + 4)> delayed{};
  alignas(16) std::array<float, 2 * MAX_FRAMES> host{};
  // The high-pass's g and states (lanes 0 and 1), and all bits set in lanes 0 and 1 where
  // it runs, else none.
  alignas(16) std::array<float, 4> hp_g{};
  alignas(16) std::array<float, 4> hp_s{};
  alignas(16) std::array<float, 4> hp_mask{};
};

// One bank at factor 2 as `ladder::process_banks`, with the tail's work on each finished
// frame done between the ticks of the next. False where the CPU lacks AVX2 or the block
// is longer than `MixWork::MAX_FRAMES`, and nothing is done.
bool process_and_mix(ladder::Response response, std::size_t frames, const ladder::LadderBlock& bank,
                     const MixTail& tail, MixWork& work);

}  // namespace qel7t_engine::qel_dsp::mix_tail
