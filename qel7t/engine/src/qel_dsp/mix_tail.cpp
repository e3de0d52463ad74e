/*
 * Hands a lone bank's block to the AVX2 loop that runs its ladder and mixes it, or returns false
 * before touching anything.
 */
#include "qel7t-engine/qel_dsp/mix_tail.h"

#include <tarsen-dsp/simd_isa.h>

namespace qel7t_engine::qel_dsp::mix_tail {

// ladder_avx2.cpp: the lone bank's loop with the tail in its ticks.
void avx2_process_and_mix(ladder::Response response, std::size_t frames, const ladder::LadderBlock& bank,
                          const MixTail& tail, MixWork& work);

bool process_and_mix(ladder::Response response, std::size_t frames, const ladder::LadderBlock& bank,
                     const MixTail& tail, MixWork& work) {
  // Both conditions must hold before the call; a block of exactly `MAX_FRAMES` still goes through.
  if (tarsen_dsp::simd::active_isa() != tarsen_dsp::simd::Isa::Avx2 || frames > MixWork::MAX_FRAMES) return false;
  avx2_process_and_mix(response, frames, bank, tail, work);
  return true;
}

}  // namespace qel7t_engine::qel_dsp::mix_tail
