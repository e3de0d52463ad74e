// The ladder's band-pass and notch loops over SSE groups of four lanes (see ladder_kernel.h).

#define QEL_LADDER_ISA sse
#include "qel_dsp/ladder_kernel.h"

#include <tarsen-dsp/simd.h>

namespace qel7t_engine::qel_dsp::ladder::kernel {

using tarsen_dsp::simd::F32x4;

template void run_banks<Response::Bp12, F32x4>(std::size_t, std::size_t, std::span<const LadderBlock>);
template void run_banks<Response::Bp24, F32x4>(std::size_t, std::size_t, std::span<const LadderBlock>);
template void run_banks<Response::Notch, F32x4>(std::size_t, std::size_t, std::span<const LadderBlock>);

}  // namespace qel7t_engine::qel_dsp::ladder::kernel
