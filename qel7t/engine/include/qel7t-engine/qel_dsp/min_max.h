#pragma once
// The shared inline fmin/fmax (the C library's results without its call, for per-frame
// code) and the engine's clamp over them.
//
// Header only; pure arithmetic.

#include <tarsen-dsp/min_max.h>

namespace qel7t_engine::qel_dsp {

using tarsen_dsp::fmax;
using tarsen_dsp::fmin;
// fmin(fmax(x, lo), hi): a NaN x gives lo.
inline float fclamp(float x, float lo, float hi) { return fmin(fmax(x, lo), hi); }

}  // namespace qel7t_engine::qel_dsp
