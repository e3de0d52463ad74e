// The oscillator stage over SSE groups of four lanes (the x86-64-v2 baseline), with the sub fading.

#define QEL_POLY_ISA sse
#include "bank_osc_body.h"

#include <tarsen-dsp/simd.h>

namespace qel7t_engine::bank::osc_stage {

Body pick_sse_faded(const Choice& c) { return pick_kind<tarsen_dsp::simd::F32x4, Sub::Faded>(c); }

}  // namespace qel7t_engine::bank::osc_stage
