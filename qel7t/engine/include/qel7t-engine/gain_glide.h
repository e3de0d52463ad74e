#pragma once
// The glide the engine's gain controls take instead of a step: one one-pole step toward
// the target per host frame, a 10 ms time constant, landing exactly on the target at the
// end. A settled gain is the target itself, so a gain that does not move scales the
// signal exactly as the raw value would.
//
// Pure arithmetic: safe on any thread, nothing allocates.

#include <algorithm>
#include <cmath>

namespace qel7t_engine::gain_glide {

// The per-frame coefficient of the 10 ms time constant at host rate fs.
inline float coef(float fs) { return 1.0f - std::exp(-1.0f / std::max(0.01f * fs, 1.0f)); }

// One frame's step from current toward target. It lands within 1e-6 of the target, or
// where the step no longer moves the value (near a target of 1 that happens a few ulps
// short of 1e-6).
inline float step(float current, float target, float coef) {
  const float next = current + (target - current) * coef;
  return std::fabs(target - next) < 1e-6f || next == current ? target : next;
}

}  // namespace qel7t_engine::gain_glide
