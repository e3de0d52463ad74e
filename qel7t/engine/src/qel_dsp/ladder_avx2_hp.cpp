// The ladder's high-pass loops over AVX2 groups of eight lanes: -mavx2 without FMA (see
// the CMake file), run only where the CPU has AVX2; same bits as SSE.

#define QEL_LADDER_ISA avx2
#include "qel_dsp/ladder_kernel.h"
#include "qel_dsp/ladder_tail_avx2.h"

#include <tarsen-dsp/simd_avx2.h>

namespace qel7t_engine::qel_dsp::ladder::kernel {

using tarsen_dsp::simd::F32x8;

template void run_banks<Response::Hp12, F32x8>(std::size_t, std::size_t, std::span<const LadderBlock>);
template void run_banks<Response::Hp24, F32x8>(std::size_t, std::size_t, std::span<const LadderBlock>);
template void run_and_mix<Response::Hp12>(std::size_t, const LadderBlock&, const mix_tail::MixTail&, mix_tail::MixWork&);
template void run_and_mix<Response::Hp24>(std::size_t, const LadderBlock&, const mix_tail::MixTail&, mix_tail::MixWork&);

}  // namespace qel7t_engine::qel_dsp::ladder::kernel
