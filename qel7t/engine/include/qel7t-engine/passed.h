#pragma once
// The master volume on layer 1's filtered frames where the effects all pass and the
// volume does not glide, and what the effects' meters take of the frames before it: their
// peaks (a NaN passed over) and whether all were ±0. Four frames at a time, then single
// frames; the same bits wherever it runs (after the block, or on the frames a ladder's
// loop filtered).
//
// Pure arithmetic on the caller's buffers: safe on the audio thread.

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "tarsen-dsp/simd.h"

namespace qel7t_engine::passed {

struct Passed {
  float peak_left = 0.0f;
  float peak_right = 0.0f;
  bool silent = true;
};

class VolumePass {
 public:
  explicit VolumePass(float volume) : volume_(volume), vol_(volume) {}

  // Four frames of each channel, times the volume into left and right (a product that is
  // not finite becomes 0).
  void four(tarsen_dsp::simd::F32x4 yl, tarsen_dsp::simd::F32x4 yr, float* left, float* right) {
    peak_l_ = max(abs(yl), peak_l_);
    peak_r_ = max(abs(yr), peak_r_);
    sounding_ = sounding_ | abs(yl) | abs(yr);
    const tarsen_dsp::simd::F32x4 vl = yl * vol_, vr = yr * vol_;
    keep(is_finite(vl), vl).storeu(left);
    keep(is_finite(vr), vr).storeu(right);
  }
  // One frame, after the groups of four.
  void one(float yl, float yr, float* left, float* right) {
    const float al = std::fabs(yl), ar = std::fabs(yr);
    peak_left_ = al > peak_left_ ? al : peak_left_;
    peak_right_ = ar > peak_right_ ? ar : peak_right_;
    silent_ = silent_ && yl == 0.0f && yr == 0.0f;
    const float vl = yl * volume_;
    const float vr = yr * volume_;
    *left = std::isfinite(vl) ? vl : 0.0f;
    *right = std::isfinite(vr) ? vr : 0.0f;
  }
  Passed finish() const {
    Passed out;
    out.silent = _mm_testz_si128(_mm_castps_si128(sounding_.v), _mm_castps_si128(sounding_.v)) != 0 && silent_;
    // The largest of the lanes, both channels at once: no lane holds a NaN or a -0, so
    // the order does not matter.
    const __m128 lr = _mm_max_ps(_mm_unpacklo_ps(peak_l_.v, peak_r_.v), _mm_unpackhi_ps(peak_l_.v, peak_r_.v));
    alignas(16) float largest[4];
    _mm_store_ps(largest, _mm_max_ps(lr, _mm_movehl_ps(lr, lr)));
    out.peak_left = std::max(peak_left_, largest[0]);
    out.peak_right = std::max(peak_right_, largest[1]);
    return out;
  }

 private:
  float volume_;
  tarsen_dsp::simd::F32x4 vol_;
  tarsen_dsp::simd::F32x4 peak_l_, peak_r_, sounding_;
  float peak_left_ = 0.0f;
  float peak_right_ = 0.0f;
  bool silent_ = true;
};

}  // namespace qel7t_engine::passed
