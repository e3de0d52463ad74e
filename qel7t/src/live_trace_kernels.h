#pragma once
// The layer scope's hot kernel, in two builds: the smallest squared distance from eight
// pixel centres of one column (rows top, top + 1, …) to the segments lo .. hi - 1 that
// can reach them, starting from `limit` (so what stays at `limit` is out of reach).
// Segments whose y band misses the rows top ..= bottom are skipped.
//
// The AVX2 build (live_trace_raster_avx2.cpp, -mavx2 without FMA) works the eight rows in
// one group with the same operations per lane as the SSE build's two groups, so both give
// the same bits; call it only when the CPU has AVX2. No allocation; main thread.

#include <cstddef>

#include "qel7t/live/trace_raster.h"

namespace qel7t::live::detail {

using BlockDistances = void (*)(const TraceRaster::Segment* segments,
                                const quillframe_core::geom::Point* points, std::size_t lo,
                                std::size_t hi, float px, float top, float bottom, float limit,
                                float* out8);

void block_distances_sse(const TraceRaster::Segment* segments,
                         const quillframe_core::geom::Point* points, std::size_t lo,
                         std::size_t hi, float px, float top, float bottom, float limit,
                         float* out8);
void block_distances_avx2(const TraceRaster::Segment* segments,
                          const quillframe_core::geom::Point* points, std::size_t lo,
                          std::size_t hi, float px, float top, float bottom, float limit,
                          float* out8);

}  // namespace qel7t::live::detail
