#pragma once
// The layer scope's hot kernel, in two builds: one tile of up to eight rows by eight
// columns of pixels, walked row by row so each row's eight pixels lie side by side in
// memory. A pixel's squared distance is the smallest over the tile's candidate segments,
// starting from `limit`; where it is below `limit` the pixel moves toward the trace colour
// by the glow and then by the core.
//
// The AVX2 build (live_trace_raster_avx2.cpp, -mavx2 without FMA) works a row in one
// group of eight with the same operations per lane as the SSE build's two groups of four,
// so both give the same bytes; call it only when the CPU has AVX2. No allocation; main
// thread.

#include <cstddef>
#include <cstdint>

#include "qel7t/live/trace_raster.h"

namespace qel7t::live::detail {

using Candidate = TraceRaster::Candidate;

// What stays the same over every tile of one paint.
struct Brush {
  const float* glow;  // intensity by distance, STEPS entries per pixel
  std::uint32_t glow_size;
  float limit;     // radius²: pixels at or past it keep their bytes
  float core;      // half-width of the solid core
  float color[4];  // the trace colour's byte values in the pixmap's channel order
};

struct Tile {
  std::uint8_t* pixels;  // the top-left pixel's first byte
  std::size_t stride;    // bytes from one pixmap row to the next
  std::int32_t rows;     // 1 ..= 8
  std::int32_t columns;  // 1 ..= 8; pixels right of them are neither read nor written
  const float* px;       // eight column centres in the points' frame
  const float* py;       // `rows` row centres
  const float* fade;     // eight per-column glow factors at the trace's ends
  const float* cover;    // eight per-column core factors at the trace's ends
  const Candidate* candidates;
  std::size_t count;
};

void paint_tile_sse(const Tile& tile, const Brush& brush);
void paint_tile_avx2(const Tile& tile, const Brush& brush);

}  // namespace qel7t::live::detail
