/*
 * Reverberates a stereo signal with eight delay lines fed back through a Hadamard mix. The memory
 * is one ring of rows with one float per line; a frame reads two neighbouring rows per line,
 * interpolates, damps, mixes and writes the next row. `process_block` chooses between a rest path
 * that outputs zeros, a settled path with constant gains and a frame-by-frame path. `fresh_`
 * counts rows written since the memory was forgotten and `quiet_` the latest silent ones, both up
 * to `frames_`; the two counts decide which path may run.
 */
#include "qel7t-engine/qel_core_dsp/reverb.h"

#include "tarsen-dsp/fx/rest.h"
#include "tarsen-dsp/simd.h"
#include "tarsen-dsp/simd_isa.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

namespace qel7t_engine::qel_core_dsp::reverb {

namespace {

using tarsen_dsp::fx::kernel::smoothing_coef;
using tarsen_dsp::simd::F32x4;
namespace simd = tarsen_dsp::simd;

// Seconds at scale 1. The constructor repeats the longest, 0.0793, to size the memory, so the two
// must change together.
constexpr std::array<float, 8> LENGTHS_S = {0.0297f, 0.0371f, 0.0411f, 0.0437f,
                                            0.0533f, 0.0597f, 0.0671f, 0.0793f};
// 1/sqrt(8): the bare eight-point Hadamard mix multiplies energy by 8, and this factor cancels
// that, leaving the loop's loss to `gain_`.
constexpr float INV_SQRT8 = 0.353553414f;

// A NaN `v` comes out as `lo`, because fmax returns its other operand.
float clampf(float v, float lo, float hi) { return std::fmin(std::fmax(v, lo), hi); }

float mean(const std::array<float, 8>& v) {
  float sum = 0.0f;
  for (float x : v) sum += x;
  return sum / 8.0f;
}

// Gain per trip round the loop for a 60 dB fall (10^-3) in `decay_s`. The mean length, 0.051375 s,
// at scale 1.19 lasts 0.0611 s, so a 2.4 s decay gives 10^-0.0764, about 0.839. The cap keeps the
// feedback below one however long the decay.
float pass_gain(float mean_len, float scale, float decay_s, float fs) {
  return std::fmin(0.999f, std::pow(10.0f, -3.0f * mean_len * scale / (decay_s * fs)));
}

using tarsen_dsp::fx::rest::REST_LEVEL;

// The modulation phases of four lines one frame on.
F32x4 next_phase(F32x4 p, float inc) {
  // A single subtraction wraps the phase into 0..1 because `inc` is below one.
  const F32x4 next = p + F32x4(inc);
  return simd::select(next >= F32x4(1.0f), next - F32x4(1.0f), next);
}

// out[j] = sum over k of (-1)^popcount(j & k) in[k] for four values: the butterflies of
// bit 0, then of bit 1.
F32x4 hadamard4(F32x4 x) {
  // For 1, 2, 3, 4 the first stage gives 3, -1, 7, -1 and the second 10, -2, -4, 0.
  const F32x4 s1(_mm_shuffle_ps(x.v, x.v, _MM_SHUFFLE(2, 3, 0, 1)));  // b a d c
  const F32x4 y = s1 + x * F32x4::of(1.0f, -1.0f, 1.0f, -1.0f);
  const F32x4 s2(_mm_shuffle_ps(y.v, y.v, _MM_SHUFFLE(1, 0, 3, 2)));  // y2 y3 y0 y1
  return s2 + y * F32x4::of(1.0f, 1.0f, -1.0f, -1.0f);
}

}  // namespace

FdnReverb::FdnReverb(float fs)
    : fs_(fs), lfo_inc_(0.5f / fs), wet_(smoothing_coef(0.03f, fs)) {
  for (int k = 0; k < LINES; ++k) {
    base_len_[k] = LENGTHS_S[k] * fs;
    lfo_phase_[k] = float(k) / 8.0f;
  }
  // Room for the longest line at the largest scale, 2.0, plus modulation and the second tap. At 48
  // kHz this is 7619 rows, rounded up to 8192 so that a mask can wrap the index.
  const double want = std::ceil(2.0 * 0.0793 * double(fs) + 6.0);
  frames_ = std::bit_ceil(want > 2.0 ? std::uint64_t(want) : std::uint64_t{2});
  mask_ = frames_ - 1;
  buf_.assign(frames_ * LINES, 0.0f);
  quiet_ = fresh_ = frames_;
  // The second tap lies one row further back, so the longest delay still stays inside the ring.
  max_delay_ = std::fmax(float(frames_) - 2.0f, 2.0f);
  size_.coef = smoothing_coef(0.5f, fs);
  size_.current = size_.target = 1.19f;
  damp_coef_ = std::exp(-2.0f * std::numbers::pi_v<float> * 3162.278f / fs);
  gain_ = pass_gain(mean(base_len_), 1.19f, 2.4f, fs);
}

void FdnReverb::set_params(const ReverbParams& p) {
  wet_.set(p.on, p.mix);
  // On a restart the old tail is dropped, so it cannot sound again.
  if (input_.restart(wet_)) forget();
  const float scale = 0.2f + 1.8f * clampf(p.size, 0.0f, 1.0f);
  // The first call jumps to its size; later calls glide from the current one.
  if (!size_initialised_) {
    size_.current = scale;
    size_initialised_ = true;
  }
  size_.target = scale;
  // One-pole coefficient for a cutoff falling from 20000 Hz at damp 0 to 500 Hz at damp 1, in
  // equal ratios: 0.5 gives about 3162 Hz.
  damp_coef_ = std::exp(-2.0f * std::numbers::pi_v<float> * 20000.0f *
                        std::pow(0.025f, clampf(p.damp, 0.0f, 1.0f)) / fs_);
  // fmax: a NaN decay counts as the shortest.
  gain_ = pass_gain(mean(base_len_), scale, std::fmax(p.decay, 0.1f), fs_);
}

// Always inlined, so the settled run keeps its constants in registers.
[[gnu::always_inline]] inline FdnReverb::Frame FdnReverb::lines_step(float xl, float xr, float size, bool fresh) {
  // Taps are read before `write_` moves, so they see earlier frames' rows. Pass `fresh` as true
  // only when the whole ring has been written or zeroed since the last `forget`.
  const F32x4 s(size);
  // Row of frame `write_ - back` in the memory, line by line of a group.
  const simd::I32x4 newest(static_cast<std::int32_t>(write_)), mask(static_cast<std::int32_t>(mask_));

  // Lines 0-3 and 4-7 as two groups.
  alignas(16) float y[LINES];
  for (int g = 0; g < 2; ++g) {
    float* phase = &lfo_phase_[4 * g];
    const F32x4 p = F32x4::loadu(phase);
    // Parabolic sine of the phase.
    const F32x4 a = p - F32x4(0.5f);
    // Phase 0.25 gives a = -0.25 and b = 1. The next line bends the parabola towards a true sine:
    // at phase 0.125, 0.75 becomes 0.708.
    const F32x4 b = F32x4(16.0f) * a * (simd::abs(a) - F32x4(0.5f));
    const F32x4 sine = b + F32x4(0.225f) * b * (simd::abs(b) - F32x4(1.0f));
    const F32x4 len =
        simd::clamp(F32x4::loadu(&base_len_[4 * g]) * s + F32x4(2.0f) * sine, F32x4(1.0f), F32x4(max_delay_));
    const F32x4 whole = simd::trunc(len);
    const F32x4 t = len - whole;
    const simd::I32x4 back = simd::to_int_trunc(whole);
    const simd::I32x4 lane = simd::I32x4::of(4 * g, 4 * g + 1, 4 * g + 2, 4 * g + 3);
    const simd::I32x4 row_a = simd::shift_left((newest - back) & mask, 3) + lane;
    const simd::I32x4 row_b = simd::shift_left((newest - back - simd::I32x4(1)) & mask, 3) + lane;
    alignas(16) std::int32_t at_a[4], at_b[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(at_a), row_a.v);
    _mm_store_si128(reinterpret_cast<__m128i*>(at_b), row_b.v);
    alignas(16) float ta[4], tb[4];
    if (fresh) {
      for (int k = 0; k < 4; ++k) {
        ta[k] = buf_[std::size_t(at_a[k])];
        tb[k] = buf_[std::size_t(at_b[k])];
      }
    } else {
      // Rows from before the memory was forgotten read as zeroed ones.
      alignas(16) std::int32_t backs[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(backs), back.v);
      for (int k = 0; k < 4; ++k) {
        const std::uint64_t i = std::uint64_t(backs[k]);
        ta[k] = i < fresh_ ? buf_[std::size_t(at_a[k])] : 0.0f;
        tb[k] = i + 1 < fresh_ ? buf_[std::size_t(at_b[k])] : 0.0f;
      }
    }
    const F32x4 va = F32x4::load(ta);
    const F32x4 tap = va + (F32x4::load(tb) - va) * t;
    next_phase(p, lfo_inc_).storeu(phase);
    const F32x4 dc(damp_coef_);
    const F32x4 out = dc * F32x4::loadu(&damp_state_[4 * g]) + (F32x4(1.0f) - dc) * tap;
    out.storeu(&damp_state_[4 * g]);
    out.store(&y[4 * g]);
  }

  // Hadamard: within each group (bits 0 and 1), then across the groups (bit 2).
  F32x4 lo = hadamard4(F32x4::load(y)), hi = hadamard4(F32x4::load(y + 4));
  const F32x4 sum = lo + hi, diff = lo - hi;
  write_ = (write_ + 1) & mask_;
  float* row = &buf_[8 * write_];
  const F32x4 g(gain_ * INV_SQRT8);
  const F32x4 row_lo = g * sum + F32x4::of(xl, -xl, xl, xl);
  const F32x4 row_hi = g * diff + F32x4::of(-xr, xr, -xr, -xr);
  row_lo.storeu(row);
  row_hi.storeu(row + 4);
  if (!fresh) ++fresh_;
  const bool quiet = xl == 0.0f && xr == 0.0f &&
                     simd::all((simd::abs(row_lo) < F32x4(REST_LEVEL)) & (simd::abs(row_hi) < F32x4(REST_LEVEL)));
  // Reaching `frames_` means that every row in the ring is silent.
  quiet_ = quiet ? std::min(quiet_ + 1, frames_) : 0;

  return {0.5f * simd::hsum(F32x4::load(y)), 0.5f * simd::hsum(F32x4::load(y + 4))};
}

// The mix is equal-power: at m = 0.25 the gains are 0.866 and 0.5, whose squares add to one.
FdnReverb::Frame FdnReverb::process(float xl, float xr) {
  if (!active()) return {xl, xr};
  size_.step();
  input_.step(wet_);
  const Frame w = lines_step(xl * input_.gain, xr * input_.gain, size_.current, fresh_ >= frames_);
  wet_.step();
  const float m = wet_.current;
  const float dry = std::sqrt(1.0f - m), wet = std::sqrt(m);
  return {xl * dry + w.left * wet, xr * dry + w.right * wet};
}

void FdnReverb::process_block(float* left, float* right, std::size_t n) {
  at_rest_ = false;
  if (!active()) return;
  const bool settled = wet_.current == wet_.target && size_.current == size_.target && input_.settled();
  const bool damping_quiet =
      simd::all((simd::abs(F32x4::loadu(&damp_state_[0])) < F32x4(REST_LEVEL)) &
                (simd::abs(F32x4::loadu(&damp_state_[4])) < F32x4(REST_LEVEL)));
  if (settled && damping_quiet && quiet_ >= frames_ && tarsen_dsp::fx::rest::all_zero(left, right, n)) {
    // From silent memory every tap, filter state and written row would be +0, and so
    // would the output whatever the sign of the input's zeros.
    forget();
    wet_.active = wet_.on || wet_.current > 0.0f;
    if (simd::active_isa() == simd::Isa::Avx2) {
      // The phases run on through silence by repeated addition, so they round as they would had
      // the frames been processed.
      advance_phases_avx2(n);
    } else {
      F32x4 lo = F32x4::loadu(&lfo_phase_[0]), hi = F32x4::loadu(&lfo_phase_[4]);
      for (std::size_t i = 0; i < n; ++i) {
        lo = next_phase(lo, lfo_inc_);
        hi = next_phase(hi, lfo_inc_);
      }
      lo.storeu(&lfo_phase_[0]);
      hi.storeu(&lfo_phase_[4]);
    }
    std::fill_n(left, n, 0.0f);
    std::fill_n(right, n, 0.0f);
    at_rest_ = true;
    return;
  }
  // This path skips the stale-row test and leaves out `input_.gain`, so it relies on a full ring
  // and on a settled input having unit gain.
  if (settled && fresh_ >= frames_) {
    // Settled, a frame's glides leave the size and the mix where they are.
    size_.step();
    wet_.step();
    const float size = size_.current, m = wet_.current;
    const float dry = std::sqrt(1.0f - m), wet = std::sqrt(m);
    if (simd::active_isa() == simd::Isa::Avx2)
      return settled_block_avx2(left, right, n, size, dry, wet, gain_ * INV_SQRT8);
    for (std::size_t i = 0; i < n; ++i) {
      const float xl = left[i], xr = right[i];
      const Frame w = lines_step(xl, xr, size, true);
      left[i] = xl * dry + w.left * wet;
      right[i] = xr * dry + w.right * wet;
    }
    return;
  }
  tarsen_dsp::fx::rest::run_frames(*this, left, right, n);
}

// Silences the memory without touching the buffer: old rows stay but count as zero until
// overwritten, hence a full `quiet_` beside an empty `fresh_`.
void FdnReverb::forget() {
  fresh_ = 0;
  quiet_ = frames_;
  damp_state_.fill(0.0f);
}

// Unlike `forget`, this zeroes the buffer, so all rows count as fresh, and it rewinds the phases
// and write position.
void FdnReverb::clear() {
  std::fill(buf_.begin(), buf_.end(), 0.0f);
  write_ = 0;
  damp_state_.fill(0.0f);
  for (int k = 0; k < LINES; ++k) lfo_phase_[k] = float(k) / 8.0f;
  quiet_ = fresh_ = frames_;
}

void FdnReverb::reset() {
  clear();
  wet_.reset();
  input_.reset();
  size_initialised_ = false;
}

static_assert(tarsen_dsp::fx::kernel::FxKernel<FdnReverb>);

}  // namespace qel7t_engine::qel_core_dsp::reverb
