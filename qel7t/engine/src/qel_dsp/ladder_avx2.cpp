// The ladder over AVX2 groups of eight lanes. Compiled with -mavx2 and without FMA (see
// the CMake file), run only where the CPU has AVX2; same bits as SSE.

#define QEL_LADDER_ISA avx2
#include "qel_dsp/ladder_kernel.h"
#include "qel_dsp/ladder_tail_avx2.h"

#include <tarsen-dsp/simd_avx2.h>

namespace qel7t_engine::qel_dsp::ladder {

using tarsen_dsp::simd::F32x8;

namespace kernel {
// Compiled in ladder_avx2_*.cpp.
extern template void run_banks<Response::Lp12, F32x8>(std::size_t, std::size_t, std::span<const LadderBlock>);
// With these declarations the loops are not instantiated here but linked from the files that
// define them; Hp12 and Hp24, for example, come from ladder_avx2_hp.cpp.
extern template void run_banks<Response::Lp24, F32x8>(std::size_t, std::size_t, std::span<const LadderBlock>);
extern template void run_banks<Response::Hp12, F32x8>(std::size_t, std::size_t, std::span<const LadderBlock>);
extern template void run_banks<Response::Hp24, F32x8>(std::size_t, std::size_t, std::span<const LadderBlock>);
extern template void run_banks<Response::Bp12, F32x8>(std::size_t, std::size_t, std::span<const LadderBlock>);
extern template void run_banks<Response::Bp24, F32x8>(std::size_t, std::size_t, std::span<const LadderBlock>);
extern template void run_banks<Response::Notch, F32x8>(std::size_t, std::size_t, std::span<const LadderBlock>);
// run_and_mix is a separate set of loops: it takes one bank, a tail and its work area, and no
// factor. Each response named in the switch of avx2_process_and_mix needs its definition in some
// linked file, or the build fails at link time.
extern template void run_and_mix<Response::Lp12>(std::size_t, const LadderBlock&, const mix_tail::MixTail&, mix_tail::MixWork&);
extern template void run_and_mix<Response::Lp24>(std::size_t, const LadderBlock&, const mix_tail::MixTail&, mix_tail::MixWork&);
extern template void run_and_mix<Response::Hp12>(std::size_t, const LadderBlock&, const mix_tail::MixTail&, mix_tail::MixWork&);
extern template void run_and_mix<Response::Hp24>(std::size_t, const LadderBlock&, const mix_tail::MixTail&, mix_tail::MixWork&);
extern template void run_and_mix<Response::Bp12>(std::size_t, const LadderBlock&, const mix_tail::MixTail&, mix_tail::MixWork&);
extern template void run_and_mix<Response::Bp24>(std::size_t, const LadderBlock&, const mix_tail::MixTail&, mix_tail::MixWork&);
extern template void run_and_mix<Response::Notch>(std::size_t, const LadderBlock&, const mix_tail::MixTail&, mix_tail::MixWork&);
}  // namespace kernel

// The caller must have checked that the CPU has AVX2, as process_banks does before coming here,
// and must pass at most four banks, since run_banks does nothing for a larger count.
void avx2_process(Response response, std::size_t factor, std::size_t frames, std::span<const LadderBlock> banks) {
  // F32x8 holds a whole bank in one group, so four banks run as one unit of four groups, where SSE
  // needs two units of four.
  kernel::process<F32x8>(response, factor, frames, banks);
}

}  // namespace qel7t_engine::qel_dsp::ladder

namespace qel7t_engine::qel_dsp::mix_tail {

// Filters one bank and hands the tail and work area to the same loop. It makes no check of the CPU
// itself, so it may be called only where AVX2 is present.
void avx2_process_and_mix(ladder::Response response, std::size_t frames, const ladder::LadderBlock& bank,
                          const MixTail& tail, MixWork& work) {
  using ladder::Response;
  using ladder::kernel::run_and_mix;
  // The runtime response becomes a template argument here, once per call, so the loop can be
  // compiled for a single response. A value with no case returns without touching the bank or the
  // work area.
  switch (response) {
    case Response::Lp12: return run_and_mix<Response::Lp12>(frames, bank, tail, work);
    case Response::Lp24: return run_and_mix<Response::Lp24>(frames, bank, tail, work);
    case Response::Hp12: return run_and_mix<Response::Hp12>(frames, bank, tail, work);
    case Response::Hp24: return run_and_mix<Response::Hp24>(frames, bank, tail, work);
    case Response::Bp12: return run_and_mix<Response::Bp12>(frames, bank, tail, work);
    case Response::Bp24: return run_and_mix<Response::Bp24>(frames, bank, tail, work);
    case Response::Notch: return run_and_mix<Response::Notch>(frames, bank, tail, work);
  }
}

}  // namespace qel7t_engine::qel_dsp::mix_tail
