#include "poly_dispatch.h"

namespace qel7t_engine::qel_dsp::poly {
namespace {

bool has_avx2() { return __builtin_cpu_supports("avx2"); }

}  // namespace

constinit std::atomic<const kernels::Table*> g_active_table{&SSE_TABLE};

namespace {
// Before any engine exists (engines are built inside activate, never during static
// initialisation).
[[maybe_unused]] const bool g_picked = [] {
  if (has_avx2()) g_active_table.store(avx2_table(), std::memory_order_relaxed);
  return true;
}();
}  // namespace

Isa active_isa() { return &active_table() == &SSE_TABLE ? Isa::Sse : Isa::Avx2; }

bool force_isa(Isa isa) {
  if (isa == Isa::Avx2 && !has_avx2()) return false;
  g_active_table.store(isa == Isa::Sse ? &SSE_TABLE : avx2_table(), std::memory_order_relaxed);
  return true;
}

}  // namespace qel7t_engine::qel_dsp::poly
