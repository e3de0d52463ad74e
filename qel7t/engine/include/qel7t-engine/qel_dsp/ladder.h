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

#include "qel7t-engine/qel_dsp/poly.h"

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
