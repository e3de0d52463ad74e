/*
 * Turns a release time into a per-step coefficient and runs envelopes singly or in eight parallel
 * lanes. AdsrLanes keeps one array per field, so get and set move a whole AdsrCore out of or into
 * a lane, while tick_group advances four neighbouring lanes at once with SIMD.
 */
#include "qel7t-engine/qel_dsp/adsr.h"

#include <quillframe-bridge/check.h>
#include <tarsen-dsp/simd.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qel7t_engine::qel_dsp::adsr {
float release_coef_of(float release, float rate) {
  const float n = release * rate;
  // (1 - coef)^n comes to e^-5, so about 0.7% is left after n steps; n = 100 gives about 0.049.
  // The floor of 1 keeps a zero or NaN n out of the division.
  return std::clamp(1.0f - std::exp(-5.0f / std::fmax(n, 1.0f)), 0.0f, 1.0f);
}

void AdsrCore::tick_linear(bool gate) { adsr::tick<Shape::Linear>(*this, gate); }

void AdsrCore::tick_exponential(bool gate) { adsr::tick<Shape::Exponential>(*this, gate); }

AdsrCore AdsrLanes::get(std::size_t lane) const {
  if (!quillframe_bridge::check::holds(lane < 8, "envelope lane out of range")) return {};
  return at(lane);
}

void AdsrLanes::set(std::size_t lane, const AdsrCore& c) {
  if (!quillframe_bridge::check::holds(lane < 8, "envelope lane out of range")) return;
  level[lane] = c.level;
  attack_step[lane] = c.attack_step;
  decay_step[lane] = c.decay_step;
  sustain[lane] = c.sustain;
  release[lane] = c.release;
  release_step[lane] = c.release_step;
  attack_coef[lane] = c.attack_coef;
  decay_coef[lane] = c.decay_coef;
  release_coef[lane] = c.release_coef;
  rate[lane] = c.rate;
  stage[lane] = c.stage;
  shape[lane] = c.shape;
}

void AdsrLanes::tick_group(std::size_t group, Shape group_shape, const std::array<std::uint8_t, 8>& gate) {
  using tarsen_dsp::simd::F32x4;
  if (!quillframe_bridge::check::holds(group < 2, "envelope group out of range")) return;
  const std::size_t o = group * 4;
  std::int32_t gate_bytes = 0;
  std::memcpy(&gate_bytes, gate.data() + o, 4);
  // Each gate byte is widened to a float and compared with 0, so any nonzero byte counts as held.
  // Group 1 reads bytes 4 to 7.
  const F32x4 held = ne(F32x4(_mm_cvtepi32_ps(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(gate_bytes)))), F32x4(0.0f));
  AdsrGroup g = AdsrGroup::load(*this, o);
  // The argument picks one shape for all four lanes; their own shape entries are not consulted for
  // this choice.
  if (group_shape == Shape::Exponential)
    step<Shape::Exponential>(*this, o, AdsrCoefs<F32x4>::load<Shape::Exponential>(*this, o), held, g);
  else
    step<Shape::Linear>(*this, o, AdsrCoefs<F32x4>::load<Shape::Linear>(*this, o), held, g);
  g.store(*this, o);
}

}  // namespace qel7t_engine::qel_dsp::adsr
