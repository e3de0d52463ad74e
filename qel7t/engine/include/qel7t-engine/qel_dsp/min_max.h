#pragma once
// std::fmin, std::fmax and their clamp, inline. Without fast-math the compiler leaves
// std::fmin/std::fmax as library calls, too dear in per-frame code; these give the C
// library's results on every input: a NaN operand yields the other one, and on a tie
// (+0 against -0 too) the second operand comes back, as the library's minss/maxss do.
//
// Header only; pure arithmetic.

namespace qel7t_engine::qel_dsp {

inline float fmin(float x, float y) { return x < y || y != y ? x : y; }
inline float fmax(float x, float y) { return x > y || y != y ? x : y; }
// fmin(fmax(x, lo), hi): a NaN x gives lo.
inline float fclamp(float x, float lo, float hi) { return fmin(fmax(x, lo), hi); }

}  // namespace qel7t_engine::qel_dsp
