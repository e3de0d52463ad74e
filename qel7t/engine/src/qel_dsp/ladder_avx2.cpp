// The ladder over AVX2 groups of eight lanes. Compiled with -mavx2 and without FMA (see
// the CMake file), run only where the CPU has AVX2; same bits as SSE.

#define QEL_LADDER_ISA avx2
#include "qel_dsp/ladder_kernel.h"

#include <tarsen-dsp/simd_avx2.h>

namespace qel7t_engine::qel_dsp::ladder {

void avx2_process(Response response, std::size_t factor, std::size_t frames, std::span<const LadderBlock> banks) {
  kernel::process<tarsen_dsp::simd::F32x8>(response, factor, frames, banks);
}

}  // namespace qel7t_engine::qel_dsp::ladder
