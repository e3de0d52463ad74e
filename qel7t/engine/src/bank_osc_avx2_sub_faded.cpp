// The oscillator stage over AVX2 groups of eight lanes, with the sub fading. Compiled with -mavx2 and
// without FMA (see the CMake file), run only where the CPU has AVX2; same bits as SSE.

#define QEL_POLY_ISA avx2
#include "bank_osc_body.h"

#include <tarsen-dsp/simd_avx2.h>

namespace qel7t_engine::bank::osc_stage {

Body pick_avx2_faded(const Choice& c) { return pick_kind<tarsen_dsp::simd::F32x8, Sub::Faded>(c); }

}  // namespace qel7t_engine::bank::osc_stage
