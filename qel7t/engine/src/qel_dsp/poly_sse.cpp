// The oscillator bodies over SSE groups of four lanes (the x86-64-v2 baseline).

#define QEL_POLY_ISA sse
#include "poly_kernels.h"

#include <tarsen-dsp/simd.h>

namespace qel7t_engine::qel_dsp::poly {

extern constexpr kernels::Table SSE_TABLE = kernels::table<tarsen_dsp::simd::F32x4>();

}  // namespace qel7t_engine::qel_dsp::poly
