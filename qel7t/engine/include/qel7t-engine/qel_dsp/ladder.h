#pragma once
// The voice filter: a four-stage ladder of trapezoidal one-poles, each stage saturated
// by the clamped rational tanh, with the feedback solved without a unit delay.
//
// Per sub-sample and lane, with cutoff gain G, resonance K, drive D, states s1..s4 and
// linearisation factors c1..c4 from the previous sub-sample:
//   P  = (c1 G)(c2 G)(c3 G)(c4 G)
//   S  = (((c2 G)(1-G) s1 + (1-G) s2)(c3 G) + (1-G) s3)(c4 G) + (1-G) s4
//   u  = (D x - K S) / (K P + 1)
//   y1 = G tanh(u) + (1-G) s1, y2 = G tanh(y1) + (1-G) s2, ... y4 from y3
//   s_i = 2 y_i - s_i;  c1 = C(u), c2 = C(y1), c3 = C(y2), c4 = C(y3)
// where tanh is `pade_tanh` and C(v) = P(q) L / max(|v|, L) its ratio to v (1 at 0,
// never a division by zero). The response mixes the taps u, y1..y4:
//   LP 12: y2             LP 24: y4
//   HP 12: u - 2y1 + y2   HP 24: u - 4y1 + 6y2 - 4y3 + y4
//   BP 12: 2 (y1 - y2)    BP 24: 4y2 - 8y3 + 4y4
//   Notch: u - 2y1 + 2y2 (the same for both slopes)
// All four stages run in every response.
//
// The solve is a serial chain per sub-sample, so throughput comes from running many
// chains at once: `process_banks` advances the ladders of up to four banks together.
// One bank alone waits on its chain: from c4 through u and the four stages back to the
// next c4 lie six divisions, 22 products and 21 sums or clamps, about 170 cycles, which
// no change short of different results removes.
//
// Threads: audio thread. Nothing allocates; the state lives in the render bank.

#include "qel7t-engine/passed.h"
#include "qel7t-engine/qel_dsp/poly.h"

#include <tarsen-dsp/steep.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace qel7t_engine::qel_dsp::ladder {

enum class Response : std::uint8_t { Lp12, Lp24, Hp12, Hp24, Bp12, Bp24, Notch };

// mode: 0 LP, 1 HP, 2 BP, 3 Notch (larger values are taken as 3); slope 0 is 12 dB,
// any other value 24 dB.
Response response_of(std::uint8_t mode, std::uint8_t slope);

// One bank's eight ladders: the coefficients now in use, their steps per host frame,
// and the state, all owned by the bank.
struct LadderLanes {
  poly::Lanes* g;
  poly::Lanes* k;
  poly::Lanes* drive;
  const poly::Lanes* g_step;
  const poly::Lanes* k_step;
  const poly::Lanes* drive_step;
  std::array<poly::Lanes, 4>* s;
  std::array<poly::Lanes, 4>* lin;
};

// One bank's input and output for a block: x[8 j + lane] is the input of sub-sample j,
// y takes the outputs in the same layout (y may be x).
struct LadderBlock {
  LadderLanes lanes;
  const float* x;
  float* y;
};

// Runs `frames` host frames of `factor` (2, 4 or 8) sub-samples for each bank, banks in
// the given order (at most four); after each frame every bank's g, k and drive move by
// their steps. The same results as one call per bank.
void process_banks(Response response, std::size_t factor, std::size_t frames, std::span<const LadderBlock> banks);

// What follows a lone bank's ladder at factor 2 in its layer, down to the host rate: per
// frame f its two sub-samples' lanes times amp and pan (eight floats per frame, frame f's
// from 8 f), summed from lane 0 up and added into left and right (at 2 f and 2 f + 1),
// then those times the frame's layer gains, stored back (their magnitudes raising the
// peaks), then each channel's decimator and four-frame delay into out_left and out_right
// at f (through `MixOut::high_pass` where set).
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
  LadderBlock bank;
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

// One bank at factor 2 as `process_banks`, with the tail's work on each finished frame
// done between the ticks of the next: one bank's tick is a chain that leaves most of the
// core idle. False where the CPU lacks AVX2, and nothing is done.
bool process_and_mix(Response response, std::size_t frames, const LadderBlock& bank, const MixTail& tail,
                     MixWork& work);

// One lane plainly, the reference for the four-lane code.
namespace scalar {
struct Lane {
  float s[4];
  float c[4];
};
float linear_factor(float v);
// One sub-sample; returns the response's output.
float tick(Response response, float x, float g, float k, float drive, Lane& lane);
}  // namespace scalar

}  // namespace qel7t_engine::qel_dsp::ladder
