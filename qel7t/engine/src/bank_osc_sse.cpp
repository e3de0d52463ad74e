// The oscillator stage over SSE groups of four lanes (the x86-64-v2 baseline).

#define QEL_POLY_ISA sse
#include "bank_osc_body.h"

#include <tarsen-dsp/simd.h>

namespace qel7t_engine::bank::osc_stage {

Body pick_sse(const Choice& c) { return pick_body<tarsen_dsp::simd::F32x4>(c); }

}  // namespace qel7t_engine::bank::osc_stage
