// The phaser's settled block without feedback, its eight all-pass stages (four per
// channel) in one AVX2 group. Compiled with -mavx2 and without FMA (see the CMake file),
// run only where the CPU has AVX2.
//
// With no path from the output back to the input, frame t of stage s + 1 needs only
// frame t of stage s, so the stages run as a wavefront: at step j lane s works on frame
// j - s, taking its input from lane s - 1's output of the step before. Each lane does the
// scalar stage's operations in the same order, so the bits are the same.

#include "qel7t-engine/qel_core_dsp/phaser.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

namespace qel7t_engine::qel_core_dsp::phaser {

namespace {

// Each lane's coefficient row for step j: lane s (and s + 4) from the row of frame j - s.
[[gnu::always_inline]] inline __m256 diagonal(const float* rows, std::ptrdiff_t j) {
  __m256 c = _mm256_load_ps(rows + 8 * j);
  c = _mm256_blend_ps(c, _mm256_load_ps(rows + 8 * (j - 1)), 0x22);
  c = _mm256_blend_ps(c, _mm256_load_ps(rows + 8 * (j - 2)), 0x44);
  return _mm256_blend_ps(c, _mm256_load_ps(rows + 8 * (j - 3)), 0x88);
}

}  // namespace

void StereoPhaser::wavefront_avx2(float* left_io, float* right_io, std::size_t n, float dry, float lift) {
  constexpr std::ptrdiff_t LAG = 3;  // the last stage's lag behind the first
  // Rows of frames -3 .. n + 2; those outside the block only feed lanes whose results
  // are dropped, and are zero so they stay cheap.
  alignas(32) float rows_buf[(WAVE_FRAMES + 2 * LAG) * 8];
  float* rows = rows_buf + 8 * LAG;
  const __m256 zero = _mm256_setzero_ps();
  for (std::ptrdiff_t t = -LAG; t < 0; ++t) _mm256_store_ps(rows + 8 * t, zero);
  for (std::ptrdiff_t t = 0; t < LAG; ++t) _mm256_store_ps(rows + 8 * (std::ptrdiff_t(n) + t), zero);
  coef_rows(rows, n);

  __m256 x1 = _mm256_setr_ps(left.stages[0].x1, left.stages[1].x1, left.stages[2].x1, left.stages[3].x1,
                             right.stages[0].x1, right.stages[1].x1, right.stages[2].x1, right.stages[3].x1);
  __m256 y1 = _mm256_setr_ps(left.stages[0].y1, left.stages[1].y1, left.stages[2].y1, left.stages[3].y1,
                             right.stages[0].y1, right.stages[1].y1, right.stages[2].y1, right.stages[3].y1);
  alignas(32) float out_l[WAVE_FRAMES];
  alignas(32) float out_r[WAVE_FRAMES];

  // The first stages take x + 0 (the feedback term); the others the stage before.
  auto input = [&](std::ptrdiff_t j) {
    const __m256 shifted = _mm256_castsi256_ps(_mm256_slli_si256(_mm256_castps_si256(y1), 4));
    if (j >= std::ptrdiff_t(n)) return shifted;
    const __m256 x = _mm256_set_m128(_mm_load_ss(right_io + j), _mm_load_ss(left_io + j));
    return _mm256_or_ps(shifted, _mm256_add_ps(x, zero));
  };
  auto keep_last = [&](std::ptrdiff_t j, __m256 y) {
    out_l[j - LAG] = _mm_cvtss_f32(_mm_permute_ps(_mm256_castps256_ps128(y), 3));
    out_r[j - LAG] = _mm_cvtss_f32(_mm_permute_ps(_mm256_extractf128_ps(y, 1), 3));
  };
  // Filling and draining: only lanes s with 0 <= j - s < n move.
  const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 0, 1, 2, 3);
  auto edge_step = [&](std::ptrdiff_t j) {
    const __m256i first = _mm256_set1_epi32(static_cast<std::int32_t>(j));
    const __m256i after = _mm256_set1_epi32(static_cast<std::int32_t>(j - std::ptrdiff_t(n)));
    const __m256 live = _mm256_castsi256_ps(
        _mm256_andnot_si256(_mm256_cmpgt_epi32(lane, first), _mm256_cmpgt_epi32(lane, after)));
    const __m256 u = input(j);
    const __m256 y = _mm256_add_ps(_mm256_mul_ps(diagonal(rows, j), _mm256_sub_ps(u, y1)), x1);
    x1 = _mm256_blendv_ps(x1, u, live);
    y1 = _mm256_blendv_ps(y1, y, live);
    if (j >= LAG) keep_last(j, y);
  };

  const std::ptrdiff_t steps = std::ptrdiff_t(n) + LAG;
  const std::ptrdiff_t body_end = std::ptrdiff_t(n);
  std::ptrdiff_t j = 0;
  for (; j < std::min(LAG, body_end); ++j) edge_step(j);
  for (; j < body_end; ++j) {
    const __m256 u = input(j);
    const __m256 y = _mm256_add_ps(_mm256_mul_ps(diagonal(rows, j), _mm256_sub_ps(u, y1)), x1);
    x1 = u;
    y1 = y;
    keep_last(j, y);
  }
  for (; j < steps; ++j) edge_step(j);

  alignas(32) float x1_out[8], y1_out[8];
  _mm256_store_ps(x1_out, x1);
  _mm256_store_ps(y1_out, y1);
  for (int k = 0; k < 4; ++k) {
    left.stages[k].x1 = x1_out[k];
    left.stages[k].y1 = y1_out[k];
    right.stages[k].x1 = x1_out[4 + k];
    right.stages[k].y1 = y1_out[4 + k];
  }
  // Zero, subnormal, infinite and NaN results are not fed back.
  left.fb = std::isnormal(y1_out[3]) ? y1_out[3] : 0.0f;
  right.fb = std::isnormal(y1_out[7]) ? y1_out[7] : 0.0f;

  const __m256 dry8 = _mm256_set1_ps(dry), lift8 = _mm256_set1_ps(lift);
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    for (auto [io, out] : {std::pair{left_io, out_l}, std::pair{right_io, out_r}}) {
      const __m256 x = _mm256_loadu_ps(io + i);
      _mm256_storeu_ps(io + i, _mm256_add_ps(_mm256_mul_ps(dry8, x), _mm256_mul_ps(lift8, _mm256_load_ps(out + i))));
    }
  }
  for (; i < n; ++i) {
    left_io[i] = dry * left_io[i] + lift * out_l[i];
    right_io[i] = dry * right_io[i] + lift * out_r[i];
  }
}

}  // namespace qel7t_engine::qel_core_dsp::phaser
