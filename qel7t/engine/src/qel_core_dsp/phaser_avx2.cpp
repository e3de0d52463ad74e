// The phaser's settled block without feedback, its eight all-pass stages (four per
// channel) in one AVX2 group. Compiled with -mavx2 and without FMA (see the CMake file),
// run only where the CPU has AVX2.
//
// With no path from the output back to the input, frame t of stage s + 1 needs only
// frame t of stage s, so the stages run as a wavefront: at step j lane s works on frame
// j - s, taking its input from lane s - 1's output of the step before. The coefficient
// ramp runs in the lanes too, each lane taking its new step on its own frame of an
// update. Each lane does the scalar stage's operations in the same order, so the bits are
// the same.

#include "qel7t-engine/qel_core_dsp/phaser.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

namespace qel7t_engine::qel_core_dsp::phaser {

namespace {

// Lane s of each chain.
__m256 stage_lanes(std::ptrdiff_t s) {
  const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 0, 1, 2, 3);
  return _mm256_castsi256_ps(_mm256_cmpeq_epi32(lane, _mm256_set1_epi32(static_cast<std::int32_t>(s))));
}

}  // namespace

void StereoPhaser::wavefront_avx2(float* left_io, float* right_io, std::size_t n, float dry, float lift) {
  constexpr std::ptrdiff_t LAG = 3;  // the last stage's lag behind the first
  constexpr std::size_t MOST_UPDATES = WAVE_FRAMES / 16 + 1;
  alignas(32) float targets[MOST_UPDATES * 8];
  std::size_t update_at[MOST_UPDATES + 1];
  const std::size_t updates = lfo_run(n, update_at, targets);
  // Past the last update: a frame no step reaches.
  update_at[updates] = n + LAG + 1;

  auto gather = [](const AllpassChain& l, const AllpassChain& r, float AllpassStage::*field) {
    return _mm256_setr_ps(l.stages[0].*field, l.stages[1].*field, l.stages[2].*field, l.stages[3].*field,
                          r.stages[0].*field, r.stages[1].*field, r.stages[2].*field, r.stages[3].*field);
  };
  __m256 x1 = gather(left, right, &AllpassStage::x1);
  __m256 y1 = gather(left, right, &AllpassStage::y1);
  // The coefficients in use and their ramp; while a block runs without feedback the ramp
  // never stops (see the caller), so every frame takes a step.
  __m256 coef = _mm256_set_m128(_mm_loadu_ps(right.coef_now.data()), _mm_loadu_ps(left.coef_now.data()));
  __m256 step = _mm256_set_m128(_mm_loadu_ps(right.coef_step.data()), _mm_loadu_ps(left.coef_step.data()));
  const __m256 sixteen = _mm256_set1_ps(16.0f);
  const __m256 zero = _mm256_setzero_ps();
  std::size_t next = 0;  // the update the lanes reach next

  alignas(32) float out_l[WAVE_FRAMES];
  alignas(32) float out_r[WAVE_FRAMES];
  const float* const in_l = left_io;
  const float* const in_r = right_io;

  // One step of the wavefront; `live` marks the lanes whose frame lies in the block.
  auto run_step = [&](std::ptrdiff_t j, __m256 live, bool edge) __attribute__((always_inline)) {
    const std::ptrdiff_t lane = j - std::ptrdiff_t(update_at[next]);
    if (static_cast<std::size_t>(lane) <= std::size_t(LAG)) {
      // Lane `lane` reaches the update's frame: (target - coefficient) / 16 from here.
      const __m256 fresh = _mm256_div_ps(_mm256_sub_ps(_mm256_load_ps(targets + 8 * next), coef), sixteen);
      step = _mm256_blendv_ps(step, fresh, stage_lanes(lane));
      if (lane == LAG) ++next;
    }
    const __m256 stepped = _mm256_add_ps(coef, step);
    coef = edge ? _mm256_blendv_ps(coef, stepped, live) : stepped;
    __m256 u = _mm256_castsi256_ps(_mm256_slli_si256(_mm256_castps_si256(y1), 4));
    if (j < std::ptrdiff_t(n)) {
      // The first stages take x + 0, the feedback term.
      const __m256 x = _mm256_set_m128(_mm_load_ss(in_r + j), _mm_load_ss(in_l + j));
      u = _mm256_or_ps(u, _mm256_add_ps(x, zero));
    }
    const __m256 y = _mm256_add_ps(_mm256_mul_ps(coef, _mm256_sub_ps(u, y1)), x1);
    x1 = edge ? _mm256_blendv_ps(x1, u, live) : u;
    y1 = edge ? _mm256_blendv_ps(y1, y, live) : y;
    if (j >= LAG) {
      out_l[j - LAG] = _mm_cvtss_f32(_mm_permute_ps(_mm256_castps256_ps128(y), 3));
      out_r[j - LAG] = _mm_cvtss_f32(_mm_permute_ps(_mm256_extractf128_ps(y, 1), 3));
    }
  };
  // Filling and draining: only lanes s with 0 <= j - s < n move.
  auto edge_step = [&](std::ptrdiff_t j) __attribute__((always_inline)) {
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 0, 1, 2, 3);
    const __m256i first = _mm256_set1_epi32(static_cast<std::int32_t>(j));
    const __m256i after = _mm256_set1_epi32(static_cast<std::int32_t>(j - std::ptrdiff_t(n)));
    const __m256 live = _mm256_castsi256_ps(
        _mm256_andnot_si256(_mm256_cmpgt_epi32(lane, first), _mm256_cmpgt_epi32(lane, after)));
    run_step(j, live, true);
  };

  const std::ptrdiff_t body_end = std::ptrdiff_t(n);
  std::ptrdiff_t j = 0;
  for (; j < std::min(LAG, body_end); ++j) edge_step(j);
  for (; j < body_end; ++j) run_step(j, zero, false);
  for (; j < body_end + LAG; ++j) edge_step(j);

  alignas(32) float x1_out[8], y1_out[8], coef_out[8], step_out[8];
  _mm256_store_ps(x1_out, x1);
  _mm256_store_ps(y1_out, y1);
  _mm256_store_ps(coef_out, coef);
  _mm256_store_ps(step_out, step);
  for (auto [chain, at] : {std::pair{&left, 0}, std::pair{&right, 4}}) {
    for (int k = 0; k < 4; ++k) {
      chain->stages[k].x1 = x1_out[at + k];
      chain->stages[k].y1 = y1_out[at + k];
      chain->stages[k].coef = chain->coef_now[k] = coef_out[at + k];
      chain->coef_step[k] = step_out[at + k];
    }
    chain->ramp_left = (16 - update_count) & 15;
    // Zero, subnormal, infinite and NaN results are not fed back.
    const float last = y1_out[at + 3];
    chain->fb = std::isnormal(last) ? last : 0.0f;
  }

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
