#pragma once
// The noise block over AVX2: all eight lanes at once, generators included; the bits of
// the four-lane code. Only where the CPU has AVX2.

#include "qel7t-engine/qel_dsp/sources.h"

namespace qel7t_engine::qel_dsp::noise {

void add_block_avx2(Colour colour, const NoiseRate& rate, std::array<std::uint64_t, poly::LANES>& rng, State& state,
                    float level, float* x, std::size_t subs);

}  // namespace qel7t_engine::qel_dsp::noise
