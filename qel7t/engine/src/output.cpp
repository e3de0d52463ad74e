#include "qel7t-engine/output.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>

#include "tarsen-dsp/simd.h"

namespace qel7t_engine::output {

OutputStage::OutputStage(float fs) {
  const float len = 0.005f * fs;
  // A negative or NaN rate gives no fade rather than a wrapped length.
  fade_len_ = len > 0.0f ? static_cast<std::uint64_t>(len) : 0;
}

bool OutputStage::decimate_block(std::span<const float> in_l, std::span<const float> in_r,
                                 std::span<float> out_l, std::span<float> out_r, std::uint64_t factor,
                                 bool silent, bool decimated) {
  bool gated = false;
  if (silent) {
    const std::uint64_t s = silent_frames_;
    const std::uint64_t add = out_l.size();
    silent_frames_ = s > UINT64_MAX - add ? UINT64_MAX : s + add;
    if (s >= SILENCE_GATE) {
      std::fill(out_l.begin(), out_l.end(), 0.0f);
      std::fill(out_r.begin(), out_r.end(), 0.0f);
      delay_l_.fill(0.0f);
      delay_r_.fill(0.0f);
      gated = true;
    }
  } else {
    silent_frames_ = 0;
  }

  const std::size_t n = std::min(out_l.size(), out_r.size());
  if (!gated) {
    if (!decimated) {
      os_l_.decimate(in_l, out_l, factor);
      os_r_.decimate(in_r, out_r, factor);
    }
    if (factor == 2 && !decimated) {
      delay_by_four(out_l.data(), delay_l_, n);
      delay_by_four(out_r.data(), delay_r_, n);
    }
  }

  const bool fading = fade_left_ > 0 && n > 0;
  if (fading) {
    const float span = static_cast<float>(fade_len_ > 1 ? fade_len_ - 1 : 1);
    const std::uint64_t start = fade_len_ - fade_left_;
    for (std::size_t i = 0; i < n; ++i) {
      const float t = std::min(static_cast<float>(start + i) / span, 1.0f);
      const float w = 0.5f - 0.5f * std::cos(std::numbers::pi_v<float> * t);
      out_l[i] = out_l[i] * w + fade_from_[0] * (1.0f - w);
      out_r[i] = out_r[i] * w + fade_from_[1] * (1.0f - w);
    }
    fade_left_ = fade_left_ > n ? fade_left_ - n : 0;
  }
  // A decimated block left its last frame out of the delay there (its frames may have
  // gone on through a filter since), unless a fade has changed it.
  if (n > 0 && (!decimated || fading)) last_ = {out_l[n - 1], out_r[n - 1]};
  return gated && !fading;
}

void OutputStage::delay_by_four(float* out, std::array<float, 4>& delay, std::size_t n) {
  // The output is the four pending frames followed by the input; the last four of that
  // sequence stay pending. Four frames at a time, each group taking the place of the one
  // after it from a register.
  using tarsen_dsp::simd::F32x4;
  F32x4 held = F32x4::loadu(delay.data());  // the sequence from frame k on
  std::size_t k = 0;
  for (; k + 8 <= n; k += 8) {
    const F32x4 a = F32x4::loadu(out + k), b = F32x4::loadu(out + k + 4);
    held.storeu(out + k);
    a.storeu(out + k + 4);
    held = b;
  }
  if (k + 4 <= n) {
    const F32x4 a = F32x4::loadu(out + k);
    held.storeu(out + k);
    held = a;
    k += 4;
  }
  const std::size_t r = n - k;
  if (r == 0) {
    held.storeu(delay.data());
    return;
  }
  // The r < 4 frames left take the first r of the sequence from k; the four after those
  // stay pending. Fixed loops of three: no library call for a few floats.
  alignas(16) float seq[8];
  held.store(seq);
  for (std::size_t j = 0; j < 3; ++j)
    if (j < r) seq[4 + j] = out[k + j];
  for (std::size_t j = 0; j < 3; ++j)
    if (j < r) out[k + j] = seq[j];
  F32x4::loadu(seq + r).storeu(delay.data());
}

void OutputStage::set_factor(std::uint64_t f) {
  if (!factor_known_) {
    factor_ = f;
    factor_known_ = true;
  } else if (f != factor_) {
    clear_filters();
    delay_l_.fill(0.0f);
    delay_r_.fill(0.0f);
    factor_ = f;
    fade_from_ = last_;
    fade_left_ = fade_len_;
  }
}

void OutputStage::restart(std::uint64_t f) {
  reset();
  factor_ = f;
  factor_known_ = true;
}

void OutputStage::reset() {
  clear_filters();
  silent_frames_ = 0;
  delay_l_.fill(0.0f);
  delay_r_.fill(0.0f);
  last_ = {0.0f, 0.0f};
  fade_left_ = 0;
  factor_known_ = false;
}

void OutputStage::clear_filters() {
  os_l_.clear();
  os_r_.clear();
}

}  // namespace qel7t_engine::output
