// The oscillator bodies over AVX2 groups of eight lanes. Compiled with -mavx2 and
// without FMA (see the CMake file), run only where the CPU has AVX2; same bits as SSE.

#define QEL_POLY_ISA avx2
#include "poly_kernels.h"

#include <tarsen-dsp/simd_avx2.h>

namespace qel7t_engine::qel_dsp::poly {

extern constexpr kernels::Table AVX2_TABLE = kernels::table<tarsen_dsp::simd::F32x8>();

}  // namespace qel7t_engine::qel_dsp::poly
