#pragma once
// Which way a layer's control block goes from its ladder to the host rate, worked out
// once per block from what the block finds and handed as a value to the calls that take
// it. Every way gives the same bits; the faster ones run stages together where that holds:
//   mix in ticks        a lone bank at factor 2 mixes, scales, decimates and delays each
//                       frame inside its ladder's ticks (mix_tail.h), not after the ladder;
//   high-pass in ticks  layer 1 alone also runs its high-pass there, on each frame out of
//                       the four-frame delay;
//   one pass            layer 1 alone through effects that all pass: its high-pass (where
//                       not in the ticks), the effects' meters' peaks and a settled master
//                       volume in one pass over the block; with the high-pass in the ticks,
//                       the volume's pass runs there too, as the loop takes the frames apart.
// The plain way runs the ladder, the lanes' mix, the output stage, the high-pass, the
// effects and the master volume one after another.
//
// Threads: pure values and functions; the engine calls them on the audio thread.

#include "qel7t-engine/qel_dsp/mix_tail.h"

#include <bit>
#include <cstddef>
#include <cstdint>

namespace qel7t_engine::output {

struct OutputPath {
  bool mix_in_ticks = false;
  bool high_pass_in_ticks = false;
  bool one_pass = false;

  static constexpr OutputPath fastest() { return {true, true, true}; }
  constexpr bool volume_in_ticks() const { return high_pass_in_ticks && one_pass; }
  // The way the block went once its layer rendered: the ladder mixes in its ticks only
  // where one bank sounds and the CPU has AVX2 (`mixed`); else the mix and the high-pass
  // run after the block, and one pass still takes the volume.
  constexpr OutputPath ran(bool mixed) const { return {mix_in_ticks && mixed, high_pass_in_ticks && mixed, one_pass}; }
  constexpr bool operator==(const OutputPath&) const = default;
};

// What a layer's block finds, as far as its way depends on it.
struct BlockConditions {
  // Layer 1 with layer 2 not rendering: off, and faded out (false for layer 2).
  bool layer1_alone = false;
  std::uint64_t factor = 2;
  std::size_t frames = 0;
  // No voice of the layer alive: a layer at rest works out no gains it would throw away,
  // and its output stage may gate.
  bool silent = false;
  // The layer's output stage fades over a change of factor.
  bool fading = false;
  // Layer 1's high-pass: both states below 1e-7 (`HighPass::settled`), and the states.
  bool high_pass_settled = false;
  float high_pass_left = 0.0f;
  float high_pass_right = 0.0f;
  // The master volume as applied is the parameter's value.
  bool volume_settled = false;
  // The fastest way the engine may take; tests leave a part out to compare it with the
  // plain way.
  OutputPath allowed = OutputPath::fastest();
};

// effects_pass(): every effect passes the block unchanged (`FxChain::passes`), asked only
// where the answer matters: it reads every effect's state, which a block at rest or with
// layer 2 on should not pay for.
template <class EffectsPass>
constexpr OutputPath output_path(const BlockConditions& c, EffectsPass&& effects_pass) {
  OutputPath p;
  // Each chain tests first what fails in a layer at rest, which takes most blocks.
  p.mix_in_ticks = !c.silent && c.factor == 2 && c.frames <= qel_dsp::mix_tail::MixWork::MAX_FRAMES &&
                   c.allowed.mix_in_ticks;
  // The filter's step on each frame gives the bits it gives after the block where no fade
  // follows the delay, and where it would not skip the block: a settled filter skips a
  // silent block and zeroes its states, which stepping it does only from +0.
  const auto plus_zero = [](float x) { return std::bit_cast<std::uint32_t>(x) == 0; };
  p.high_pass_in_ticks = p.mix_in_ticks && c.allowed.high_pass_in_ticks && c.layer1_alone && !c.fading &&
                         (!c.high_pass_settled || (plus_zero(c.high_pass_left) && plus_zero(c.high_pass_right)));
  // A settled filter may skip the block, which the one pass does not.
  p.one_pass = !c.high_pass_settled && c.layer1_alone && c.volume_settled && c.allowed.one_pass && effects_pass();
  return p;
}

}  // namespace qel7t_engine::output
