// The reverb's settled block with all eight lines in one AVX2 group. Compiled with -mavx2
// and without FMA (see the CMake file), run only where the CPU has AVX2; each line takes
// the same operations in the same order as the four-line code, so the bits are the same.

#include "qel7t-engine/qel_core_dsp/reverb.h"

#include "tarsen-dsp/fx/rest.h"
#include "tarsen-dsp/simd.h"
#include "tarsen-dsp/simd_avx2.h"

#include <algorithm>

namespace qel7t_engine::qel_core_dsp::reverb {

namespace {

using tarsen_dsp::simd::F32x4;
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
  const F32x4 dry4(dry), wet4(wet), half4(0.5f);
  // Locals, so the stores to the output need not reload them.
  float* const buf = buf_.data();
  const std::uint64_t wrap = mask_, most = frames_;

  F32x8 phase = F32x8::loadu(lfo_phase_.data());
  F32x8 state = F32x8::loadu(damp_state_.data());
  std::uint64_t write = write_, quiet = quiet_;

  // The network's step for frame i of a chunk from its two taps per line; the wet lines go
  // to `y_out` with each half ordered y0, y2, y1, y3, so that adding neighbours pairs them
  // as the output sums do.
  const auto step = [&](std::size_t i, F32x8 va, F32x8 vb, F32x8 t, float* y_out) __attribute__((always_inline)) {
    const F32x8 tap = va + (vb - va) * t;
    state = dc * state + dc_rest * tap;
    const F32x8 y = state;
    // Hadamard: within each half (bits 0 and 1), then across the halves (bit 2).
    const F32x8 h1 = in_halves<_MM_SHUFFLE(2, 3, 0, 1)>(y) + y * odd_neg;
    const F32x8 h2 = in_halves<_MM_SHUFFLE(1, 0, 3, 2)>(h1) + h1 * high_pair_neg;
    const F32x8 mixed = F32x8(_mm256_permute2f128_ps(h2.v, h2.v, 1)) + h2 * high_half_neg;
    write = (write + 1) & wrap;
    const F32x8 input =
        F32x8(_mm256_set_m128(_mm_broadcast_ss(right + i), _mm_broadcast_ss(left + i))) ^ input_signs;
    (g * mixed + input).storeu(buf + 8 * write);
    _mm256_store_ps(y_out, in_halves<_MM_SHUFFLE(3, 1, 2, 0)>(y).v);
  };

  // The lines' lengths of the next frame, from the modulation alone: whole frames back
  // and the fraction between the two taps. Moves the phases on.
  const auto length = [&](__m256i& back, F32x8& t) __attribute__((always_inline)) {
    // Parabolic sine of the phase.
    const F32x8 a = phase - half;
    const F32x8 b = F32x8(16.0f) * a * (simd::abs(a) - half);
    const F32x8 sine = b + F32x8(0.225f) * b * (simd::abs(b) - one);
    const F32x8 len = simd::clamp(base * s + F32x8(2.0f) * sine, one, max_delay);
    const F32x8 whole = simd::trunc(len);
    t = len - whole;
    back = _mm256_cvttps_epi32(whole.v);
    const F32x8 next = phase + inc;
    phase = simd::select(next >= one, next - one, next);
  };

  // Up to CHUNK frames at a time: the network frame by frame, then the rest count and the
  // wet sums over the chunk.
  constexpr std::size_t CHUNK = 32;
  alignas(32) float ys[CHUNK][LINES];
  while (n > 0) {
    const std::size_t m = std::min(n, CHUNK);
    const std::uint64_t first_row = write + 1;
    __m256i back;
    F32x8 t;
    length(back, t);
    std::size_t f = 0;

    // Frame f reads rows write + f - back (A) and the one before (B), masked. While every
    // line's length stays the whole it was at the chunk's first frame, with none of the
    // chunk's rows wrapping, each line reads consecutive rows from `start`, and a frame's B
    // is the frame before's A.
    const __m256i back0 = back;
    const __m256i start = _mm256_and_si256(
        _mm256_sub_epi32(_mm256_sub_epi32(_mm256_set1_epi32(static_cast<std::int32_t>(write)), back0), one_i), mask);
    const __m256i past_end = _mm256_cmpgt_epi32(start, _mm256_set1_epi32(static_cast<std::int32_t>(wrap - m)));
    if (_mm256_testz_si256(past_end, past_end)) {
      alignas(32) std::int32_t rows[LINES];
      _mm256_store_si256(reinterpret_cast<__m256i*>(rows), start);
      const float* at[LINES];
      for (int k = 0; k < LINES; ++k) at[k] = buf + 8 * std::size_t(rows[k]);
      // Line k's value of the rows `ahead` on from `start`: lane k of each line's own row.
      const auto taps = [&](std::size_t ahead) __attribute__((always_inline)) {
        const std::size_t o = 8 * ahead;
        __m256 v = _mm256_loadu_ps(at[0] + o);
        v = _mm256_blend_ps(v, _mm256_loadu_ps(at[1] + o), 0x02);
        v = _mm256_blend_ps(v, _mm256_loadu_ps(at[2] + o), 0x04);
        v = _mm256_blend_ps(v, _mm256_loadu_ps(at[3] + o), 0x08);
        v = _mm256_blend_ps(v, _mm256_loadu_ps(at[4] + o), 0x10);
        v = _mm256_blend_ps(v, _mm256_loadu_ps(at[5] + o), 0x20);
        v = _mm256_blend_ps(v, _mm256_loadu_ps(at[6] + o), 0x40);
        v = _mm256_blend_ps(v, _mm256_loadu_ps(at[7] + o), 0x80);
        return F32x8(v);
      };
      F32x8 vb = taps(0);
      for (;;) {
        const F32x8 va = taps(f + 1);
        step(f, va, vb, t, ys[f]);
        vb = va;
        if (++f == m) break;
        length(back, t);
        const __m256i moved = _mm256_xor_si256(back, back0);
        if (!_mm256_testz_si256(moved, moved)) break;
      }
    }
    // The chunk's other frames, from frame f whose lengths are in `back` and `t`.
    while (f < m) {
      const __m256i ago_a = _mm256_sub_epi32(_mm256_set1_epi32(static_cast<std::int32_t>(write)), back);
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
      step(f, va, vb, t, ys[f]);
      if (++f < m) length(back, t);
    }

    // A frame is quiet when its input is zero and the row it wrote is below the rest level;
    // the count grows by one per quiet frame and restarts at any other.
    std::size_t loud_end = m;
    while (loud_end > 0) {
      const std::size_t i = loud_end - 1;
      const F32x8 row = F32x8::loadu(buf + 8 * ((first_row + i) & wrap));
      if (!(left[i] == 0.0f && right[i] == 0.0f && simd::movemask(simd::abs(row) < rest) == 0xff)) break;
      --loud_end;
    }
    quiet = loud_end == 0 ? std::min(quiet + m, most) : m - loud_end;

    // Each half's sum as (y0 + y2) + (y1 + y3), four frames at a time: the left sums in the
    // low half of `sums`, the right ones in the high half.
    std::size_t i = 0;
    for (; i + 4 <= m; i += 4) {
      const __m256 p01 = _mm256_hadd_ps(_mm256_load_ps(ys[i]), _mm256_load_ps(ys[i + 1]));
      const __m256 p23 = _mm256_hadd_ps(_mm256_load_ps(ys[i + 2]), _mm256_load_ps(ys[i + 3]));
      const __m256 sums = _mm256_hadd_ps(p01, p23);
      const F32x4 wl = half4 * F32x4(_mm256_castps256_ps128(sums));
      const F32x4 wr = half4 * F32x4(_mm256_extractf128_ps(sums, 1));
      (F32x4::loadu(left + i) * dry4 + wl * wet4).storeu(left + i);
      (F32x4::loadu(right + i) * dry4 + wr * wet4).storeu(right + i);
    }
    for (; i < m; ++i) {
      const float* y = ys[i];
      const float wl = 0.5f * ((y[0] + y[1]) + (y[2] + y[3]));
      const float wr = 0.5f * ((y[4] + y[5]) + (y[6] + y[7]));
      left[i] = left[i] * dry + wl * wet;
      right[i] = right[i] * dry + wr * wet;
    }
    left += m;
    right += m;
    n -= m;
  }
  phase.storeu(lfo_phase_.data());
  state.storeu(damp_state_.data());
  write_ = write;
  quiet_ = quiet;
}

void FdnReverb::advance_phases_avx2(std::size_t n) {
  const F32x8 one(1.0f), inc(lfo_inc_);
  const auto step = [&](F32x8 p) {
    const F32x8 next = p + inc;
    return simd::select(next >= one, next - one, next);
  };
  F32x8 phase = F32x8::loadu(lfo_phase_.data());
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) phase = step(step(step(step(phase))));
  for (; i < n; ++i) phase = step(phase);
  phase.storeu(lfo_phase_.data());
}

}  // namespace qel7t_engine::qel_core_dsp::reverb
