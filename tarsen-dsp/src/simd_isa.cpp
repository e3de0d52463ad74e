#include "tarsen-dsp/simd_isa.h"

namespace tarsen_dsp::simd {

bool cpu_has_avx2() { return __builtin_cpu_supports("avx2"); }

constinit std::atomic<Isa> detail::g_active_isa{Isa::Sse};

namespace {
// Before any kernel runs (engines and effects are built inside activate, never during
// static initialisation).
[[maybe_unused]] const bool g_picked = [] {
  if (cpu_has_avx2()) detail::g_active_isa.store(Isa::Avx2, std::memory_order_relaxed);
  return true;
}();
}  // namespace

bool force_isa(Isa isa) {
  if (isa == Isa::Avx2 && !cpu_has_avx2()) return false;
  detail::g_active_isa.store(isa, std::memory_order_relaxed);
  return true;
}

}  // namespace tarsen_dsp::simd
