// The amplitude stage over SSE groups of four lanes (the x86-64-v2 baseline).

#define QEL_AMP_ISA sse
#include "bank_amp_body.h"

#include <tarsen-dsp/simd.h>

namespace qel7t_engine::bank::amp_stage {

Body pick_sse(Shape env1, Shape env2, bool held, bool amp_gate, bool glide) {
  return pick_body<tarsen_dsp::simd::F32x4>(env1, env2, held, amp_gate, glide);
}

}  // namespace qel7t_engine::bank::amp_stage
