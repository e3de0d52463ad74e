// The oscillator bodies over AVX2 groups of eight lanes. Compiled with -mavx2 and
// without FMA (see the CMake file), run only where the CPU has AVX2; same bits as SSE.

#define QEL_POLY_ISA avx2
#include "poly_kernels.h"

#include <tarsen-dsp/simd_avx2.h>

namespace qel7t_engine::qel_dsp::poly {

const kernels::Table* avx2_table() {
  static constexpr kernels::Table TABLE = kernels::table<tarsen_dsp::simd::F32x8>();
  return &TABLE;
}

}  // namespace qel7t_engine::qel_dsp::poly
