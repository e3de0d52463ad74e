// The oscillator bodies over SSE groups of four lanes (the x86-64-v2 baseline).

#include "poly_dispatch.h"

#include <tarsen-dsp/simd.h>

namespace qel7t_engine::qel_dsp::poly {

const kernels::Table& sse_table() {
  static constexpr kernels::Table TABLE = kernels::table<tarsen_dsp::simd::F32x4>();
  return TABLE;
}

}  // namespace qel7t_engine::qel_dsp::poly
