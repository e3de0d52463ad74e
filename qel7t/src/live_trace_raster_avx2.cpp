// The scope's distance kernel over one AVX2 group of eight rows. Compiled with -mavx2 and
// without FMA; its lanes compute exactly what the SSE build's two groups do.

#include <tarsen-dsp/simd_avx2.h>

#include "live_trace_kernels.h"

namespace qel7t::live::detail {

void block_distances_avx2(const TraceRaster::Segment* segments,
                          const quillframe_core::geom::Point* points, std::size_t lo,
                          std::size_t hi, float px, float top, float bottom, float limit,
                          float* out8) {
  namespace simd = tarsen_dsp::simd;
  const simd::F32x8 zero(0.0f);
  const simd::F32x8 one(1.0f);
  const simd::F32x8 py =
      simd::F32x8(top) + simd::F32x8(_mm256_setr_ps(0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f));
  simd::F32x8 d2(limit);
  for (std::size_t s = lo; s < hi; ++s) {
    const TraceRaster::Segment& seg = segments[s];
    if (seg.y_hi < top || seg.y_lo > bottom) continue;
    const simd::F32x8 dx(seg.dx);
    const simd::F32x8 dy(seg.dy);
    const simd::F32x8 ax(px - points[s].x);
    const simd::F32x8 ay = py - simd::F32x8(points[s].y);
    const simd::F32x8 u = simd::clamp((ax * dx + ay * dy) * simd::F32x8(seg.inv), zero, one);
    const simd::F32x8 ex = ax - u * dx;
    const simd::F32x8 ey = ay - u * dy;
    d2 = simd::min(d2, ex * ex + ey * ey);
  }
  d2.storeu(out8);
}

}  // namespace qel7t::live::detail
