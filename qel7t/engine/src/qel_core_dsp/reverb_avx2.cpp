// The reverb's settled block with all eight lines in one AVX2 group. Compiled with -mavx2
// and without FMA (see the CMake file), run only where the CPU has AVX2; each line takes
// the same operations in the same order as the four-line code, so the bits are the same.

#include "qel7t-engine/qel_core_dsp/reverb.h"

#include "tarsen-dsp/fx/rest.h"
#include "tarsen-dsp/simd_avx2.h"

#include <algorithm>

namespace qel7t_engine::qel_core_dsp::reverb {

namespace {

using tarsen_dsp::simd::F32x8;
namespace simd = tarsen_dsp::simd;

// The same lane shuffle in both halves.
template <int IMM>
F32x8 in_halves(F32x8 x) {
  return F32x8(_mm256_permute_ps(x.v, IMM));
}

// buf[at[k]] in lane k. Loads one by one: on many CPUs a gather costs more than eight
// loads.
[[gnu::always_inline]] inline F32x8 load_rows(const float* buf, __m256i rows) {
  alignas(32) std::int32_t at[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(at), rows);
  __m128 lo = _mm_load_ss(buf + at[0]), hi = _mm_load_ss(buf + at[4]);
  lo = _mm_insert_ps(lo, _mm_load_ss(buf + at[1]), 0x10);
  hi = _mm_insert_ps(hi, _mm_load_ss(buf + at[5]), 0x10);
  lo = _mm_insert_ps(lo, _mm_load_ss(buf + at[2]), 0x20);
  hi = _mm_insert_ps(hi, _mm_load_ss(buf + at[6]), 0x20);
  lo = _mm_insert_ps(lo, _mm_load_ss(buf + at[3]), 0x30);
  hi = _mm_insert_ps(hi, _mm_load_ss(buf + at[7]), 0x30);
  return F32x8(_mm256_set_m128(hi, lo));
}

// As `load_rows` for the rows at `rows` (into a) and the rows before them (into b), where
// no row is the memory's first, so b is 8 floats before a.
[[gnu::always_inline]] inline void load_row_pairs(const float* buf, __m256i rows, F32x8& a, F32x8& b) {
  alignas(32) std::int32_t at[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(at), rows);
  const float* p[8];
  for (int k = 0; k < 8; ++k) p[k] = buf + at[k];
  __m128 a_lo = _mm_load_ss(p[0]), a_hi = _mm_load_ss(p[4]);
  __m128 b_lo = _mm_load_ss(p[0] - 8), b_hi = _mm_load_ss(p[4] - 8);
  a_lo = _mm_insert_ps(a_lo, _mm_load_ss(p[1]), 0x10);
  a_hi = _mm_insert_ps(a_hi, _mm_load_ss(p[5]), 0x10);
  b_lo = _mm_insert_ps(b_lo, _mm_load_ss(p[1] - 8), 0x10);
  b_hi = _mm_insert_ps(b_hi, _mm_load_ss(p[5] - 8), 0x10);
  a_lo = _mm_insert_ps(a_lo, _mm_load_ss(p[2]), 0x20);
  a_hi = _mm_insert_ps(a_hi, _mm_load_ss(p[6]), 0x20);
  b_lo = _mm_insert_ps(b_lo, _mm_load_ss(p[2] - 8), 0x20);
  b_hi = _mm_insert_ps(b_hi, _mm_load_ss(p[6] - 8), 0x20);
  a_lo = _mm_insert_ps(a_lo, _mm_load_ss(p[3]), 0x30);
  a_hi = _mm_insert_ps(a_hi, _mm_load_ss(p[7]), 0x30);
  b_lo = _mm_insert_ps(b_lo, _mm_load_ss(p[3] - 8), 0x30);
  b_hi = _mm_insert_ps(b_hi, _mm_load_ss(p[7] - 8), 0x30);
  a = F32x8(_mm256_set_m128(a_hi, a_lo));
  b = F32x8(_mm256_set_m128(b_hi, b_lo));
}

}  // namespace

void FdnReverb::settled_block_avx2(float* left, float* right, std::size_t n, float size, float dry, float wet,
                                   float g_scaled) {
  const F32x8 s(size), one(1.0f), half(0.5f), max_delay(max_delay_), inc(lfo_inc_);
  const F32x8 base = F32x8::loadu(base_len_.data());
  const F32x8 dc(damp_coef_), dc_rest = one - dc;
  const F32x8 g(g_scaled);
  const F32x8 odd_neg(_mm256_setr_ps(1.0f, -1.0f, 1.0f, -1.0f, 1.0f, -1.0f, 1.0f, -1.0f));
  const F32x8 high_pair_neg(_mm256_setr_ps(1.0f, 1.0f, -1.0f, -1.0f, 1.0f, 1.0f, -1.0f, -1.0f));
  const F32x8 high_half_neg(_mm256_setr_ps(1.0f, 1.0f, 1.0f, 1.0f, -1.0f, -1.0f, -1.0f, -1.0f));
  const F32x8 rest(tarsen_dsp::fx::rest::REST_LEVEL);
  // xl, -xl, xl, xl, -xr, xr, -xr, -xr
  const F32x8 input_signs(_mm256_setr_ps(0.0f, -0.0f, 0.0f, 0.0f, -0.0f, 0.0f, -0.0f, -0.0f));
  const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256i mask = _mm256_set1_epi32(static_cast<std::int32_t>(mask_));
  const __m256i one_i = _mm256_set1_epi32(1);
  // Locals, so the stores to the output need not reload them.
  float* const buf = buf_.data();
  const std::uint64_t wrap = mask_, most = frames_;

  F32x8 phase = F32x8::loadu(lfo_phase_.data());
  F32x8 state = F32x8::loadu(damp_state_.data());
  std::uint64_t write = write_, quiet = quiet_;
  for (std::size_t i = 0; i < n; ++i) {
    const float xl = left[i], xr = right[i];
    // Parabolic sine of the phase.
    const F32x8 a = phase - half;
    const F32x8 b = F32x8(16.0f) * a * (simd::abs(a) - half);
    const F32x8 sine = b + F32x8(0.225f) * b * (simd::abs(b) - one);
    const F32x8 len = simd::clamp(base * s + F32x8(2.0f) * sine, one, max_delay);
    const F32x8 whole = simd::trunc(len);
    const F32x8 t = len - whole;
    const __m256i back = _mm256_cvttps_epi32(whole.v);
    const __m256i newest = _mm256_set1_epi32(static_cast<std::int32_t>(write));
    const __m256i ago_a = _mm256_sub_epi32(newest, back);
    const __m256i wrapped_a = _mm256_and_si256(ago_a, mask);
    const __m256i row_a = _mm256_add_epi32(_mm256_slli_epi32(wrapped_a, 3), lane);
    F32x8 va, vb;
    const __m256i first = _mm256_cmpeq_epi32(wrapped_a, _mm256_setzero_si256());
    if (_mm256_testz_si256(first, first)) {
      load_row_pairs(buf, row_a, va, vb);
    } else {
      // A line reads the memory's first row: its row before is the last.
      const __m256i row_b =
          _mm256_add_epi32(_mm256_slli_epi32(_mm256_and_si256(_mm256_sub_epi32(ago_a, one_i), mask), 3), lane);
      va = load_rows(buf, row_a);
      vb = load_rows(buf, row_b);
    }
    const F32x8 tap = va + (vb - va) * t;
    const F32x8 next = phase + inc;
    phase = simd::select(next >= one, next - one, next);
    state = dc * state + dc_rest * tap;
    const F32x8 y = state;

    // Hadamard: within each half (bits 0 and 1), then across the halves (bit 2).
    const F32x8 h1 = in_halves<_MM_SHUFFLE(2, 3, 0, 1)>(y) + y * odd_neg;
    const F32x8 h2 = in_halves<_MM_SHUFFLE(1, 0, 3, 2)>(h1) + h1 * high_pair_neg;
    const F32x8 mixed = F32x8(_mm256_permute2f128_ps(h2.v, h2.v, 1)) + h2 * high_half_neg;
    write = (write + 1) & wrap;
    const F32x8 input = F32x8(_mm256_set_m128(_mm_set1_ps(xr), _mm_set1_ps(xl))) ^ input_signs;
    const F32x8 row = g * mixed + input;
    row.storeu(buf + 8 * write);
    const bool quiet_frame = xl == 0.0f && xr == 0.0f && simd::movemask(simd::abs(row) < rest) == 0xff;
    quiet = quiet_frame ? std::min(quiet + 1, most) : 0;

    // Each half's sum as (y0 + y2) + (y1 + y3).
    const F32x8 pairs = y + in_halves<_MM_SHUFFLE(1, 0, 3, 2)>(y);
    const F32x8 sums = pairs + in_halves<_MM_SHUFFLE(2, 3, 0, 1)>(pairs);
    const float wl = 0.5f * _mm256_cvtss_f32(sums.v);
    const float wr = 0.5f * _mm_cvtss_f32(_mm256_extractf128_ps(sums.v, 1));
    left[i] = xl * dry + wl * wet;
    right[i] = xr * dry + wr * wet;
  }
  phase.storeu(lfo_phase_.data());
  state.storeu(damp_state_.data());
  write_ = write;
  quiet_ = quiet;
}

}  // namespace qel7t_engine::qel_core_dsp::reverb
