#pragma once
// `control::lane_controls` as an inline body: the render bank's block takes it in place,
// where its rows sit at known places and no pointer is read back after a store.

#include <tarsen-dsp/simd.h>

#include <cstdint>
#include <cstring>

#include "qel7t-engine/bank_control.h"

namespace qel7t_engine::bank::control::body {

[[gnu::always_inline]] inline void lane_controls(const ControlBlock& b, const ControlIn& in, const ControlOut& out) {
  using tarsen_dsp::simd::F32x4;
  const F32x4 glide(b.glide), hundred(100.0f);
  const F32x4 zero(0.0f), fm = b.fm ? F32x4(0.0f) >= zero : zero;
  for (std::size_t g = 0; g < 8; g += 4) {
    const auto ld = [g](const float* p) { return F32x4::loadu(p + g); };
    const auto st = [g](float* p, F32x4 x) { x.storeu(p + g); };
    std::int32_t bytes;
    std::memcpy(&bytes, in.key + g, 4);
    const F32x4 key(_mm_cvtepi32_ps(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(bytes))));
    const F32x4 gl = ld(out.glide);
    const F32x4 glided = gl + (key - gl) * glide;
    st(out.glide, glided);
    st(out.key, key);
    const F32x4 base = glided + F32x4(b.layer_offset);
    const F32x4 cents = ld(in.detune) / hundred;
    st(out.pitch1, ((base + F32x4(b.osc1_offset)) + cents) + ld(in.drift1));
    st(out.pitch2, ((base + F32x4(b.osc2_offset)) + cents) + ld(in.drift2));
    const F32x4 both = ld(in.pwm_sum);
    st(out.pwm1, ld(in.osc1_pwm_sum) + both);
    st(out.pwm2, ld(in.osc2_pwm_sum) + both);
    // The scalar fclamp's bits: with bounds that are numbers, fmax and fmin are max and
    // min with the bound second (which gives the bound for a NaN and on a tie).
    st(out.pan, F32x4(_mm_min_ps(_mm_max_ps(ld(in.pan_sum).v, F32x4(-1.0f).v), F32x4(1.0f).v)));
    st(out.xmod_amt, keep(fm, ld(in.xmod_amt_sum)));
  }
}

}  // namespace qel7t_engine::bank::control::body
