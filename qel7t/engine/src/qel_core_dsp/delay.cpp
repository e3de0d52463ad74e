#include "qel7t-engine/qel_core_dsp/delay.h"

#include "tarsen-dsp/fx/rest.h"
#include "tarsen-dsp/simd.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>
#include <utility>

namespace qel7t_engine::qel_core_dsp::delay {

namespace {

using tarsen_dsp::fx::kernel::smoothing_coef;
using tarsen_dsp::fx::rest::REST_LEVEL;

std::uint64_t ring_len(float fs) {
  const double want = std::ceil(4.0 * double(fs));
  return std::bit_ceil(want > 2.0 ? std::uint64_t(want) : std::uint64_t{2});
}

float clampf(float v, float lo, float hi) { return std::fmin(std::fmax(v, lo), hi); }

}  // namespace

CubicWeights::CubicWeights(float t) {
  const float t2 = t * t, t3 = t2 * t;
  w[0] = 0.5f * (-t3 + 2.0f * t2 - t);
  w[1] = 0.5f * (3.0f * t3 - 5.0f * t2 + 2.0f);
  w[2] = 0.5f * (-3.0f * t3 + 4.0f * t2 + t);
  w[3] = 0.5f * (t3 - t2);
}

float Ring::read_cubic(float d) const {
  const std::uint64_t i = std::uint64_t(d);
  const CubicWeights c(d - float(i));
  return tap(i - 1) * c.w[0] + tap(i) * c.w[1] + tap(i + 1) * c.w[2] + tap(i + 2) * c.w[3];
}

void Ring::copy_taps(std::uint64_t oldest, std::size_t count, float* out) const {
  // Ages at or beyond `filled_` read as 0: the first ones copied, being the oldest.
  std::size_t k = oldest >= filled_ ? std::size_t(std::min<std::uint64_t>(oldest - filled_ + 1, count)) : 0;
  std::fill_n(out, k, 0.0f);
  while (k < count) {
    const std::uint64_t at = (pos_ - (oldest - k)) & mask_;
    const std::size_t piece = std::size_t(std::min<std::uint64_t>(count - k, len_ - at));
    std::copy_n(&buf_[at], piece, out + k);
    k += piece;
  }
}

const float* Ring::taps_in_place(std::uint64_t oldest, std::size_t count) const {
  if (oldest >= filled_) return nullptr;
  const std::uint64_t at = (pos_ - oldest) & mask_;
  return at + count <= len_ ? &buf_[at] : nullptr;
}

float* Ring::next_writes(std::size_t n) {
  const std::uint64_t at = (pos_ + 1) & mask_;
  return at + n <= len_ ? &buf_[at] : nullptr;
}

void Ring::wrote(std::size_t n) {
  pos_ = (pos_ + n) & mask_;
  filled_ = std::min(filled_ + n, len_);
}

void Ring::write_block(const float* x, std::size_t n) {
  // In at most two pieces: up to the memory's end, then from its start.
  std::size_t k = 0;
  while (k < n) {
    const std::uint64_t at = (pos_ + 1) & mask_;
    const std::size_t piece = std::size_t(std::min<std::uint64_t>(n - k, len_ - at));
    std::copy_n(x + k, piece, &buf_[at]);
    pos_ = at + piece - 1;
    k += piece;
  }
  filled_ = std::min(filled_ + n, len_);
}

StereoDelay::StereoDelay(float fs)
    : ring_l_(ring_len(fs)),
      ring_r_(ring_len(fs)),
      fs_(fs),
      max_delay_(std::fmax(float(ring_l_.len()) - 4.0f, 1.0f)),
      wet_(smoothing_coef(0.03f, fs)) {
  const float r = 1.0f - 2.0f * std::numbers::pi_v<float> * 10.0f / fs;
  dc_l_.r = dc_r_.r = r;
  time_.coef = smoothing_coef(0.1f, fs);
  time_.current = time_.target = clampf(0.375f * fs, 1.0f, max_delay_);
  quiet_ = ring_l_.len();  // zeroed memory
}

void StereoDelay::set_params(const DelayParams& p) {
  wet_.set(p.on, p.mix);
  if (input_.restart(wet_)) forget();
  feedback_ = std::fmin(std::fmax(p.feedback, 0.0f), 0.95f);
  damping_ = clampf(p.damping, 0.0f, 1.0f);
  pingpong_ = p.pingpong;
  // In double: 0.001 has no exact float, and whole milliseconds should land on whole
  // samples where the rate allows (10 ms at 48 kHz is exactly 480).
  const double seconds = double(clampf(p.time_ms, 1.0f, 4000.0f)) * 0.001;
  const float samples = clampf(float(seconds * double(fs_)), 1.0f, max_delay_);
  if (!time_initialised_) {
    time_.current = samples;
    time_initialised_ = true;
  }
  time_.target = samples;
}

void StereoDelay::feed_back(const float y[2], float fb[2]) {
  DcBlocker* dc[2] = {&dc_l_, &dc_r_};
  for (int c = 0; c < 2; ++c) {
    float h = y[c] - dc[c]->x1 + dc[c]->r * dc[c]->y1;
    dc[c]->x1 = y[c];
    dc[c]->y1 = h;
    if (damping_ > 0.0f) {
      damp_state_[c] = damp_state_[c] + (h - damp_state_[c]) * (1.0f - damping_);
      h = damp_state_[c];
    }
    fb[c] = h * feedback_;
  }
}

StereoDelay::Frame StereoDelay::process(float xl, float xr) {
  if (!active()) return {xl, xr};
  const bool was_active = wet_.active;
  wet_.step();
  const float m = wet_.current;
  if (!was_active) forget();  // woken up from fully off: no stale echoes

  time_.step();
  const float d = time_.current;
  const float yl = ring_l_.read_cubic(d);
  const float yr = ring_r_.read_cubic(d);

  float fb[2];
  const float y[2] = {yl, yr};
  feed_back(y, fb);
  // Without input each written sample is its feedback value.
  const bool quiet = xl == 0.0f && xr == 0.0f && std::fabs(fb[0]) < REST_LEVEL && std::fabs(fb[1]) < REST_LEVEL;
  quiet_ = quiet ? std::min(quiet_ + 1, ring_l_.len()) : 0;

  input_.step(wet_);
  const float gl = xl * input_.gain, gr = xr * input_.gain;
  if (pingpong_) {
    ring_l_.write(gr + fb[1]);
    ring_r_.write(gl + fb[0]);
  } else {
    ring_l_.write(gl + fb[0]);
    ring_r_.write(gr + fb[1]);
  }

  const float dry = std::sqrt(1.0f - m), wet = std::sqrt(m);
  return {xl * dry + yl * wet, xr * dry + yr * wet};
}

void StereoDelay::process_settled(float* left, float* right, std::size_t n) {
  using tarsen_dsp::simd::F32x4;
  // Settled, a frame's steps leave the time and the mix where they are.
  time_.step();
  wet_.step();
  const float d = time_.current;
  const std::uint64_t i = std::uint64_t(d);
  const CubicWeights c(d - float(i));

  // Frame j reads ages i - 1 .. i + 2 as of its start: taps[j + 3] down to taps[j], read
  // in the rings where they lie in one piece.
  float copy_l[RUN + 3], copy_r[RUN + 3];
  const float* taps_l = ring_l_.taps_in_place(i + 2, n + 3);
  const float* taps_r = ring_r_.taps_in_place(i + 2, n + 3);
  if (!taps_l) {
    ring_l_.copy_taps(i + 2, n + 3, copy_l);
    taps_l = copy_l;
  }
  if (!taps_r) {
    ring_r_.copy_taps(i + 2, n + 3, copy_r);
    taps_r = copy_r;
  }
  // Frame j's read at [j + 1], after the read before it (the DC blocker's x1) at [j]. The
  // feedback path's recursions run left and right side by side in the low two lanes of
  // `pairs` (frame j at 2j), which first take each read minus the one before, the DC
  // blocker's input term, worked here with the reads.
  float yl[RUN + 1], yr[RUN + 1];
  alignas(16) float pairs[2 * RUN + 4];
  yl[0] = dc_l_.x1;
  yr[0] = dc_r_.x1;
  std::size_t j = 0;
  const F32x4 w0(c.w[0]), w1(c.w[1]), w2(c.w[2]), w3(c.w[3]);
  // The reads of four frames, and the one before them in lane 3 of `before`.
  const auto reads = [&](const float* taps) {
    return F32x4::loadu(taps + j + 3) * w0 + F32x4::loadu(taps + j + 2) * w1 + F32x4::loadu(taps + j + 1) * w2 +
           F32x4::loadu(taps + j) * w3;
  };
  const auto minus_before = [](F32x4 v, F32x4 before) {
    const __m128i shifted = _mm_alignr_epi8(_mm_castps_si128(v.v), _mm_castps_si128(before.v), 12);
    return _mm_sub_ps(v.v, _mm_castsi128_ps(shifted));
  };
  F32x4 before_l(yl[0]), before_r(yr[0]);
  for (; j + 4 <= n; j += 4) {
    const F32x4 vl = reads(taps_l), vr = reads(taps_r);
    vl.storeu(yl + j + 1);
    vr.storeu(yr + j + 1);
    const __m128 dl = minus_before(vl, before_l), dr = minus_before(vr, before_r);
    _mm_store_ps(pairs + 2 * j, _mm_unpacklo_ps(dl, dr));
    _mm_store_ps(pairs + 2 * j + 4, _mm_unpackhi_ps(dl, dr));
    before_l = vl;
    before_r = vr;
  }
  for (; j < n; ++j) {
    yl[j + 1] = taps_l[j + 3] * c.w[0] + taps_l[j + 2] * c.w[1] + taps_l[j + 1] * c.w[2] + taps_l[j] * c.w[3];
    yr[j + 1] = taps_r[j + 3] * c.w[0] + taps_r[j + 2] * c.w[1] + taps_r[j + 1] * c.w[2] + taps_r[j] * c.w[3];
    pairs[2 * j] = yl[j + 1] - yl[j];
    pairs[2 * j + 1] = yr[j + 1] - yr[j];
  }
  const auto load_pair = [&](std::size_t f) {
    return _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(pairs + 2 * f)));
  };
  const auto store_pair = [&](std::size_t f, __m128 v) {
    _mm_store_sd(reinterpret_cast<double*>(pairs + 2 * f), _mm_castps_pd(v));
  };
  const __m128 r = _mm_setr_ps(dc_l_.r, dc_r_.r, 0.0f, 0.0f);
  __m128 y1 = _mm_setr_ps(dc_l_.y1, dc_r_.y1, 0.0f, 0.0f);
  if (damping_ > 0.0f) {
    const __m128 k = _mm_set1_ps(1.0f - damping_);
    __m128 s = _mm_setr_ps(damp_state_[0], damp_state_[1], 0.0f, 0.0f);
    for (j = 0; j < n; ++j) {
      y1 = _mm_add_ps(load_pair(j), _mm_mul_ps(r, y1));
      s = _mm_add_ps(s, _mm_mul_ps(_mm_sub_ps(y1, s), k));
      store_pair(j, s);
    }
    damp_state_[0] = _mm_cvtss_f32(s);
    damp_state_[1] = _mm_cvtss_f32(_mm_shuffle_ps(s, s, _MM_SHUFFLE(1, 1, 1, 1)));
  } else {
    for (j = 0; j < n; ++j) {
      y1 = _mm_add_ps(load_pair(j), _mm_mul_ps(r, y1));
      store_pair(j, y1);
    }
  }
  dc_l_.x1 = yl[n];
  dc_r_.x1 = yr[n];
  dc_l_.y1 = _mm_cvtss_f32(y1);
  dc_r_.y1 = _mm_cvtss_f32(_mm_shuffle_ps(y1, y1, _MM_SHUFFLE(1, 1, 1, 1)));

  // The feedback samples and what the rings take, written in place where the run's writes
  // lie in one piece (after every read: the run reads only older samples), and the mixed
  // output; frames of zero input with both feedback samples below the rest level are quiet,
  // `loud` marks the others.
  float staged_l[RUN], staged_r[RUN];
  float* const direct_l = ring_l_.next_writes(n);
  float* const direct_r = ring_r_.next_writes(n);
  float* const in_l = direct_l ? direct_l : staged_l;
  float* const in_r = direct_r ? direct_r : staged_r;
  std::uint64_t loud = 0;
  const F32x4 gain(feedback_), rest(REST_LEVEL), zero(0.0f);
  const float m = wet_.current;
  const F32x4 dry(std::sqrt(1.0f - m)), wet(std::sqrt(m));
  for (j = 0; j + 4 <= n; j += 4) {
    const __m128 a = _mm_load_ps(pairs + 2 * j), b = _mm_load_ps(pairs + 2 * j + 4);
    const F32x4 fbl = F32x4(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0))) * gain;
    const F32x4 fbr = F32x4(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1))) * gain;
    const F32x4 xl = F32x4::loadu(left + j), xr = F32x4::loadu(right + j);
    const F32x4 quiet = eq(xl, zero) & eq(xr, zero) & (abs(fbl) < rest) & (abs(fbr) < rest);
    loud |= std::uint64_t(movemask(quiet) ^ 0xF) << j;
    (pingpong_ ? xr + fbr : xl + fbl).storeu(in_l + j);
    (pingpong_ ? xl + fbl : xr + fbr).storeu(in_r + j);
    (xl * dry + F32x4::loadu(yl + j + 1) * wet).storeu(left + j);
    (xr * dry + F32x4::loadu(yr + j + 1) * wet).storeu(right + j);
  }
  for (; j < n; ++j) {
    const float fbl = pairs[2 * j] * feedback_, fbr = pairs[2 * j + 1] * feedback_;
    const float xl = left[j], xr = right[j];
    const bool quiet = xl == 0.0f && xr == 0.0f && std::fabs(fbl) < REST_LEVEL && std::fabs(fbr) < REST_LEVEL;
    if (!quiet) loud |= std::uint64_t{1} << j;
    in_l[j] = pingpong_ ? xr + fbr : xl + fbl;
    in_r[j] = pingpong_ ? xl + fbl : xr + fbr;
    left[j] = xl * dry.lane(0) + yl[j + 1] * wet.lane(0);
    right[j] = xr * dry.lane(0) + yr[j + 1] * wet.lane(0);
  }
  // Frame by frame the count grows by one per quiet frame and restarts at a loud one.
  quiet_ = loud == 0 ? std::min(quiet_ + n, ring_l_.len()) : std::uint64_t(n) - std::uint64_t(std::bit_width(loud));
  if (direct_l) ring_l_.wrote(n);
  else ring_l_.write_block(staged_l, n);
  if (direct_r) ring_r_.wrote(n);
  else ring_r_.write_block(staged_r, n);
}

void StereoDelay::process_block(float* left, float* right, std::size_t n) {
  at_rest_ = false;
  if (!active()) return;
  const bool settled = wet_.current == wet_.target && time_.current == time_.target && input_.settled();
  const bool filters_quiet = std::fabs(dc_l_.x1) < REST_LEVEL && std::fabs(dc_l_.y1) < REST_LEVEL &&
                             std::fabs(dc_r_.x1) < REST_LEVEL && std::fabs(dc_r_.y1) < REST_LEVEL &&
                             std::fabs(damp_state_[0]) < REST_LEVEL && std::fabs(damp_state_[1]) < REST_LEVEL;
  if (settled && filters_quiet && quiet_ >= ring_l_.len() && tarsen_dsp::fx::rest::all_zero(left, right, n)) {
    // From silent memory the frames would read +0 and write +0, and the output would be
    // +0 whatever the sign of the input's zeros.
    forget();
    wet_.active = wet_.on || wet_.current > 0.0f;
    std::fill_n(left, n, 0.0f);
    std::fill_n(right, n, 0.0f);
    at_rest_ = true;
    return;
  }
  while (n > 0) {
    // A run of frames reads only older samples while the nearest read, i - 1 frames old
    // at the run's start, stays older than the run: at most i frames.
    const bool steady = wet_.active && settled;
    const std::size_t reach = steady ? std::size_t(std::min<std::uint64_t>(std::uint64_t(time_.current), RUN)) : 0;
    if (reach == 0) break;
    const std::size_t run = std::min(n, reach);
    process_settled(left, right, run);
    left += run;
    right += run;
    n -= run;
  }
  tarsen_dsp::fx::rest::run_frames(*this, left, right, n);
}

void StereoDelay::forget() {
  ring_l_.forget();
  ring_r_.forget();
  dc_l_.x1 = dc_l_.y1 = dc_r_.x1 = dc_r_.y1 = 0.0f;
  damp_state_[0] = damp_state_[1] = 0.0f;
  quiet_ = ring_l_.len();
}

void StereoDelay::clear() { forget(); }

void StereoDelay::reset() {
  clear();
  wet_.reset();
  input_.reset();
  time_initialised_ = false;
}

static_assert(tarsen_dsp::fx::kernel::FxKernel<StereoDelay>);

}  // namespace qel7t_engine::qel_core_dsp::delay
