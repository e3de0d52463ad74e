#include "poly_dispatch.h"

#include <atomic>

namespace qel7t_engine::qel_dsp::poly {
namespace {

const kernels::Table* pick() { return &sse_table(); }

// Picked on first use (when the engine is built), changed only by tests.
std::atomic<const kernels::Table*>& slot() {
  static std::atomic<const kernels::Table*> active{pick()};
  return active;
}

}  // namespace

const kernels::Table& active_table() { return *slot().load(std::memory_order_relaxed); }

Isa active_isa() { return slot().load(std::memory_order_relaxed) == &sse_table() ? Isa::Sse : Isa::Avx2; }

bool force_isa(Isa isa) {
  if (isa == Isa::Sse) {
    slot().store(&sse_table(), std::memory_order_relaxed);
    return true;
  }
  return false;
}

}  // namespace qel7t_engine::qel_dsp::poly
