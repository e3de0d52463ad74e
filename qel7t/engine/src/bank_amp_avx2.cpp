// The amplitude stage over AVX2 groups of eight lanes. Compiled with -mavx2 and without
// FMA (see the CMake file), run only where the CPU has AVX2; same bits as SSE.

#define QEL_AMP_ISA avx2
#include "bank_amp_body.h"

#include <tarsen-dsp/simd_avx2.h>

namespace qel7t_engine::bank::amp_stage {

Body pick_avx2(Shape env1, Shape env2, bool held, bool amp_gate) {
  return pick_body<tarsen_dsp::simd::F32x8>(env1, env2, held, amp_gate);
}

}  // namespace qel7t_engine::bank::amp_stage
