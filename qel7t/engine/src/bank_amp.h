#pragma once
// The amplitude stage of the sample loop: both envelopes (unless every lane is held),
// each frame's amplitude and the voice ends over a run of frames, with the lane state in
// registers. Compiled once per instruction set (eight lanes at once over AVX2), picked
// once per block for the envelope shapes, the held gate and "Amp Gate".
//
// A run's first frame shows which lanes it leaves bit for bit unchanged: those are at a
// fixed point for the block and keep that frame's amplitude; when one lane alone moves
// (a single note), it runs on its own in scalar code with the same operations, each
// envelope a stage at a time. `RenderBank::force_per_frame` turns this off for tests.
//
// Threads: audio thread; nothing here allocates.

#include <cstddef>
#include <cstdint>

#include "qel7t-engine/bank.h"

namespace qel7t_engine::bank::amp_stage {

struct Inputs {
  RenderBank* rb;
  bool* alive;  // the bank's lanes; voice ends clear them at the run's end
  Lanes gate;   // 1 while the key is down, else 0
  Lanes amp_static;
  Lanes env1_weight;
  Lanes env2_weight;
  bool env1_to_amp, env2_to_amp;
  float coef_fast;  // the amplitude smoother's
  float end_step;   // the end fade's fall per frame
  // Written by the runs of the block, lane groups as bit g / width: the groups whose lanes
  // outside `moving` are at a fixed point for the rest of the block, and those stepped as a
  // whole without looking again.
  mutable std::uint8_t settled_groups = 0;
  mutable std::uint8_t moving = 0;
  mutable std::uint8_t busy_groups = 0;
};

// Frames [f0, f1) into the bank's `block_amp`.
using Body = void (*)(const Inputs&, std::size_t f0, std::size_t f1);

// glide: the bank's Amp weight glides step every frame (a block with one running, and the
// per-frame reference), which no held block and no "Amp Gate" takes; the body without
// it leaves them at 0.
Body pick_sse(qel_dsp::adsr::Shape env1, qel_dsp::adsr::Shape env2, bool held, bool amp_gate, bool glide);
// Only where the CPU has AVX2.
Body pick_avx2(qel_dsp::adsr::Shape env1, qel_dsp::adsr::Shape env2, bool held, bool amp_gate, bool glide);

// The lane output over AVX2: `subs` sub-samples of the bank's filtered lanes times
// amplitude and pan gain, each channel's lanes summed from lane 0 up, added into left and
// right; the bits of RenderBank::mix_out. Only where the CPU has AVX2.
void mix_out_avx2(const RenderBank& rb, float* left, float* right, std::size_t subs);

}  // namespace qel7t_engine::bank::amp_stage
