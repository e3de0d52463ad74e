#pragma once
// The oscillator stage of the sample loop: the routine that fills a run of sub-samples of
// a bank's filter input from its oscillators (and ring), compiled once per instruction
// set with the oscillator bodies inline, and picked once per block (again only where a
// refresh changes a fade) for the block's mode, waves, needs and fades.
//
// Threads: audio thread; nothing here allocates.

#include <array>
#include <cstddef>
#include <cstdint>

#include "qel7t-engine/bank.h"

namespace qel7t_engine::bank::osc_stage {

using qel_dsp::poly::Wave;

// Which oscillator routine feeds the mix, decided in the sample loop's own order: Sync,
// running FM, Ring 1, Ring 2 by modulator wave, else the plain pair.
enum class Kind : std::uint8_t { Plain, Sync, Fm, Ring1, Ring2Saw, Ring2Pulse, Ring2Smooth };

// The sub added to the mix: none, plain, or with its fade toward the fundamental.
enum class Sub : std::uint8_t { Off, Plain, Faded };

// What the routine reads besides the bank's oscillators and sub phases; the arrays change
// at refreshes.
struct Inputs {
  RenderBank* rb;
  const Lanes* width1;
  const Lanes* width2;
  const Lanes* depth;
  const std::array<Lanes, 2>* fade1;  // mix, gain
  const std::array<Lanes, 2>* fade2;
  const std::array<Lanes, 2>* fade_sub;
  const Lanes* sub_master;  // the increments the sub runs at half of
  float fm_depth, level1, level2, sub_level;
  bool first_heard;  // false where a ring setting leaves the first input silent
  // Tests only: every sample takes every edge test, the reference for the runs of the
  // plain pair away from the edges.
  bool reference = false;
};

// The choice: flags meaningful only for some kinds. need1, need2: Plain; fade1: the
// oscillator's own fade, or FM's phase fade; lane_depth: FM with moving depth.
struct Choice {
  Kind kind;
  Wave wave1, wave2;
  bool need1, need2, fade1, fade2, lane_depth;
  Sub sub;
};

// Writes `subs` sub-samples (whole frames) of eight lanes to x.
using Body = void (*)(const Inputs&, float* x, std::size_t subs);

// The instruction sets' pickers, one per sub setting, each in a file of its own so that
// they build side by side; AVX2 only where the CPU has it.
Body pick_sse_off(const Choice& c);
Body pick_sse_plain(const Choice& c);
Body pick_sse_faded(const Choice& c);
Body pick_avx2_off(const Choice& c);
Body pick_avx2_plain(const Choice& c);
Body pick_avx2_faded(const Choice& c);

inline Body pick_sse(const Choice& c) {
  return c.sub == Sub::Plain ? pick_sse_plain(c) : c.sub == Sub::Faded ? pick_sse_faded(c) : pick_sse_off(c);
}
inline Body pick_avx2(const Choice& c) {
  return c.sub == Sub::Plain ? pick_avx2_plain(c) : c.sub == Sub::Faded ? pick_avx2_faded(c) : pick_avx2_off(c);
}

}  // namespace qel7t_engine::bank::osc_stage
