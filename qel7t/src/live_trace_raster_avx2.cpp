// The scope's tile kernel over AVX2, a row of eight pixels in one group. Compiled with
// -mavx2 and without FMA; its lanes compute exactly what the SSE build's two groups do.

#include <tarsen-dsp/simd_avx2.h>

#include <algorithm>

#include "live_trace_kernels.h"

namespace qel7t::live::detail {

namespace {

namespace simd = tarsen_dsp::simd;

// p + k (c - p) per lane, rounded half away from zero (the SSE build's `toward`).
simd::F32x8 toward8(simd::F32x8 p, simd::F32x8 c, simd::F32x8 k) {
  const simd::F32x8 v = p + k * (c - p);
  const simd::F32x8 whole = simd::trunc(v);
  return whole + simd::keep(v - whole >= simd::F32x8(0.5f), simd::F32x8(1.0f));
}

}  // namespace

void paint_tile_avx2(const Tile& tile, const Brush& brush) {
  const simd::F32x8 zero(0.0f);
  const simd::F32x8 one(1.0f);
  const simd::F32x8 limit(brush.limit);
  const simd::F32x8 px = simd::F32x8::loadu(tile.px);
  const simd::F32x8 fade = simd::F32x8::loadu(tile.fade);
  const simd::F32x8 cover = simd::F32x8::loadu(tile.cover);
  const simd::F32x8 color[4] = {simd::F32x8(brush.color[0]), simd::F32x8(brush.color[1]),
                                simd::F32x8(brush.color[2]), simd::F32x8(brush.color[3])};
  // Pixels past the tile's columns are neither loaded nor stored.
  const __m256i columns = _mm256_cmpgt_epi32(_mm256_set1_epi32(tile.columns),
                                             _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
  // Within each half: four pixels of four bytes to four planes of four bytes, and back.
  const __m256i transpose = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15,
                                             0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
  const __m256i halves = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);

  // One row's pixels moved toward the colour where their squared distance d2 is in reach.
  const auto paint_row = [&](std::uint8_t* at, simd::F32x8 d2) {
    const simd::F32x8 near = d2 < limit;
    if (!simd::any(near)) return;
    const simd::F32x8 d = simd::sqrt(d2);
    // d is 0 or more, so the index is too; past the table the glow is 0.
    const __m256i index = _mm256_cvttps_epi32(simd::floor(d * simd::F32x8(TraceRaster::STEPS)).v);
    const __m256i in_table =
        _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<std::int32_t>(brush.glow_size)), index);
    const simd::F32x8 glow(_mm256_mask_i32gather_ps(_mm256_setzero_ps(), brush.glow, index,
                                                    _mm256_castsi256_ps(in_table), 4));
    const simd::F32x8 g = simd::keep(near, glow * fade);
    const simd::F32x8 k = simd::keep(near, simd::clamp(simd::F32x8(brush.core + 0.5f) - d, zero, one) * cover);

    auto* const words = reinterpret_cast<int*>(at);
    const __m256i bytes = tile.columns == 8 ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at))
                                            : _mm256_maskload_epi32(words, columns);
    // Planes: channel 0 of pixels 0-7, channel 1, … as bytes, two planes per half.
    const __m256i planes = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(bytes, transpose), halves);
    const __m128i low = _mm256_castsi256_si128(planes);
    const __m128i high = _mm256_extracti128_si256(planes, 1);
    simd::F32x8 channel[4] = {
        simd::F32x8(_mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(low))),
        simd::F32x8(_mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_srli_si128(low, 8)))),
        simd::F32x8(_mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(high))),
        simd::F32x8(_mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_srli_si128(high, 8)))),
    };
#pragma GCC unroll 4
    for (int ch = 0; ch < 4; ++ch) channel[ch] = toward8(channel[ch], color[ch], g);
    if (simd::any(k > zero)) {
#pragma GCC unroll 4
      for (int ch = 0; ch < 4; ++ch) channel[ch] = toward8(channel[ch], color[ch], k);
    }
    // Packing works within each half: pixels 0-3 land in the low half, 4-7 in the high.
    const __m256i pair01 = _mm256_packus_epi32(_mm256_cvttps_epi32(channel[0].v), _mm256_cvttps_epi32(channel[1].v));
    const __m256i pair23 = _mm256_packus_epi32(_mm256_cvttps_epi32(channel[2].v), _mm256_cvttps_epi32(channel[3].v));
    const __m256i out = _mm256_shuffle_epi8(_mm256_packus_epi16(pair01, pair23), transpose);
    if (tile.columns == 8) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), out);
    } else {
      _mm256_maskstore_epi32(words, columns, out);
    }
  };

  // Four rows at a time, each segment's terms that hold for every row worked out once.
  constexpr std::int32_t ROWS = 4;
  for (std::int32_t top = 0; top < tile.rows; top += ROWS) {
    // Rows past the tile's are worked out at its last row's centre and not painted.
    float py[ROWS];
    for (std::int32_t r = 0; r < ROWS; ++r) py[r] = tile.py[std::min(top + r, tile.rows - 1)];
    simd::F32x8 d2[ROWS] = {limit, limit, limit, limit};
    for (std::size_t s = 0; s < tile.count; ++s) {
      const Candidate& c = tile.candidates[s];
      const simd::F32x8 dx(c.dx);
      const simd::F32x8 dy(c.dy);
      const simd::F32x8 inv(c.inv);
      const simd::F32x8 ax = px - simd::F32x8(c.x0);
      const simd::F32x8 ax_dx = ax * dx;
#pragma GCC unroll 4
      for (std::int32_t r = 0; r < ROWS; ++r) {
        const simd::F32x8 ay(py[r] - c.y0);
        const simd::F32x8 u = simd::clamp((ax_dx + ay * dy) * inv, zero, one);
        const simd::F32x8 ex = ax - u * dx;
        const simd::F32x8 ey = ay - u * dy;
        d2[r] = simd::min(d2[r], ex * ex + ey * ey);
      }
    }
    for (std::int32_t r = 0; r < ROWS && top + r < tile.rows; ++r) {
      paint_row(tile.pixels + std::size_t(top + r) * tile.stride, d2[r]);
    }
  }
}

}  // namespace qel7t::live::detail
