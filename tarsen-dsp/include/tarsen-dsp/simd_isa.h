#pragma once
// Which code the kernels with an eight-lane AVX2 body run: SSE groups of four (the
// x86-64-v2 baseline), or AVX2 where the CPU has it. One choice for all of them, made
// once during static initialisation (SSE until then); both paths give the same bits.
//
// Any thread reads it with one relaxed load: no call, no lock. Only tests and benchmarks
// change it, through `force_isa`, while no kernel runs.

#include <atomic>
#include <cstdint>

namespace tarsen_dsp::simd {

enum class Isa : std::uint8_t { Sse, Avx2 };

namespace detail {
// Written by static initialisation, then only by `force_isa`.
extern std::atomic<Isa> g_active_isa;
}  // namespace detail

inline Isa active_isa() { return detail::g_active_isa.load(std::memory_order_relaxed); }

// Whether this CPU runs AVX2 code, whatever a test has forced.
bool cpu_has_avx2();

// Tests and benchmarks only: picks the code path for every such kernel (false, and no
// change, for AVX2 where the CPU lacks it).
bool force_isa(Isa isa);

}  // namespace tarsen_dsp::simd
