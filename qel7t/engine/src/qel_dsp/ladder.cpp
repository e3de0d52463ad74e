/*
 * Runs the ladder filter over banks of eight lanes, choosing the AVX2 or SSE loops by the active
 * instruction set. response_of maps mode and slope to the Response that selects the loop. The
 * scalar tick does one sub-sample of one lane with the same arithmetic, carrying the stage states
 * and linear factors in Lane from call to call.
 */
#include "qel7t-engine/qel_dsp/ladder.h"

#include <tarsen-dsp/fx/adaa.h>

#include <cassert>
#include <cmath>

#define QEL_LADDER_ISA sse
#include "qel_dsp/ladder_kernel.h"

#include <tarsen-dsp/simd.h>
#include <tarsen-dsp/simd_isa.h>

namespace qel7t_engine::qel_dsp::ladder {

using tarsen_dsp::simd::F32x4;

namespace kernel {
// Compiled in ladder_sse_*.cpp.
extern template void run_banks<Response::Lp12, F32x4>(std::size_t, std::size_t, std::span<const LadderBlock>);
extern template void run_banks<Response::Lp24, F32x4>(std::size_t, std::size_t, std::span<const LadderBlock>);
extern template void run_banks<Response::Hp12, F32x4>(std::size_t, std::size_t, std::span<const LadderBlock>);
extern template void run_banks<Response::Hp24, F32x4>(std::size_t, std::size_t, std::span<const LadderBlock>);
extern template void run_banks<Response::Bp12, F32x4>(std::size_t, std::size_t, std::span<const LadderBlock>);
extern template void run_banks<Response::Bp24, F32x4>(std::size_t, std::size_t, std::span<const LadderBlock>);
extern template void run_banks<Response::Notch, F32x4>(std::size_t, std::size_t, std::span<const LadderBlock>);
}  // namespace kernel

// ladder_avx2.cpp: the same loop over eight-lane groups.
void avx2_process(Response response, std::size_t factor, std::size_t frames, std::span<const LadderBlock> banks);

// Any slope but 0 is the steep one. Modes above 2 give the notch, where slope has no effect.
Response response_of(std::uint8_t mode, std::uint8_t slope) {
  const bool steep = slope != 0;
  switch (mode) {
    case 0: return steep ? Response::Lp24 : Response::Lp12;
    case 1: return steep ? Response::Hp24 : Response::Hp12;
    case 2: return steep ? Response::Bp24 : Response::Bp12;
    default: return Response::Notch;
  }
}

void process_banks(Response response, std::size_t factor, std::size_t frames, std::span<const LadderBlock> banks) {
  assert(banks.size() <= kernel::MAX_BANKS);
  assert(factor == 2 || factor == 4 || factor == 8);
  // With asserts compiled out, five banks become the first four. Uncut, they would match no case
  // in run_banks and none would be processed.
  if (banks.size() > kernel::MAX_BANKS) banks = banks.first(kernel::MAX_BANKS);
  if (tarsen_dsp::simd::active_isa() == tarsen_dsp::simd::Isa::Avx2) avx2_process(response, factor, frames, banks);
  else kernel::process<F32x4>(response, factor, frames, banks);
}

namespace scalar {

using tarsen_dsp::fx::adaa::PADE_LIMIT;
using tarsen_dsp::fx::adaa::pade_ratio;
using tarsen_dsp::fx::adaa::pade_tanh;

float linear_factor(float v) {
  const float w = std::fmin(std::fmax(v, -PADE_LIMIT), PADE_LIMIT);
  // This is pade_tanh(v) / v without dividing by v, so v = 0 is no special case. Within the limit
  // the last two factors cancel; beyond it the clamped tanh is divided by |v|.
  return pade_ratio(w * w) * PADE_LIMIT / std::fmax(std::fabs(v), PADE_LIMIT);
}

float tick(Response response, float x, float g, float k, float drive, Lane& l) {
  const float omg = 1.0f - g;
  const float pi = (l.c[0] * g) * (l.c[1] * g) * (l.c[2] * g) * (l.c[3] * g);
  const float sum =
      (((l.c[1] * g) * omg * l.s[0] + omg * l.s[1]) * (l.c[2] * g) + omg * l.s[2]) * (l.c[3] * g) + omg * l.s[3];
  // With each tanh replaced by its factor from the previous sub-sample, the fourth stage is pi * u
  // + sum. Putting that into u = drive * x - k * y4 and solving for u closes the feedback loop
  // without iterating.
  const float u = (drive * x - k * sum) / (k * pi + 1.0f);
  const float y1 = g * pade_tanh(u) + omg * l.s[0];
  const float y2 = g * pade_tanh(y1) + omg * l.s[1];
  const float y3 = g * pade_tanh(y2) + omg * l.s[2];
  const float y4 = g * pade_tanh(y3) + omg * l.s[3];
  const float y[4] = {y1, y2, y3, y4};
  for (int i = 0; i < 4; ++i) l.s[i] = 2.0f * y[i] - l.s[i];
  // The factors are renewed only after the solve has used the old ones, each from the input of its
  // stage, for the next sub-sample.
  l.c[0] = linear_factor(u);
  l.c[1] = linear_factor(y1);
  l.c[2] = linear_factor(y2);
  l.c[3] = linear_factor(y3);
  switch (response) {
    case Response::Lp12: return y2;
    case Response::Lp24: return y4;
    case Response::Hp12: return u - 2.0f * y1 + y2;
    // The weights 1, -4, 6, -4, 1 add up to 0, so a settled signal with u and all stages equal
    // cancels. Regrouping the terms could change the rounding and break the bit match with the
    // kernel.
    case Response::Hp24: return u - 4.0f * y1 + 6.0f * y2 - 4.0f * y3 + y4;
    case Response::Bp12: return (y1 - y2) + (y1 - y2);
    case Response::Bp24: return 4.0f * y2 - 8.0f * y3 + 4.0f * y4;
    case Response::Notch: return u - 2.0f * y1 + 2.0f * y2;
  }
  return 0.0f;
}

}  // namespace scalar

}  // namespace qel7t_engine::qel_dsp::ladder
