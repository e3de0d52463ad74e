#pragma once
// The entry points of the eight-lane oscillator code, one table per instruction set.

#include "qel7t-engine/qel_dsp/poly.h"

#include <tarsen-dsp/simd_isa.h>

#include <array>
#include <cstddef>

namespace qel7t_engine::qel_dsp::poly {
namespace kernels {

// The phase-modulation depth: one per lane, or one for all.
struct LaneDepth {
  const Lanes& d;
  template <class V>
  V at(std::size_t g) const { return V::loadu(d.data() + g); }
};
struct OneDepth {
  float d;
  template <class V>
  V at(std::size_t) const { return V(d); }
};

// Entry points of one instruction set, filled by `table<V>()`.
struct Table {
  void (*process[4])(PolyOscillator&, const Lanes&, Lanes&);
  void (*fade[4])(const PolyOscillator&, const Lanes&, const std::array<Lanes, 2>&, Lanes&);
  void (*sync[4][4])(PolyOscillator&, PolyOscillator&, const Lanes&, const Lanes&, Lanes&, Lanes&);
  void (*pm_lanes[4][4])(PolyOscillator&, PolyOscillator&, LaneDepth, const Lanes&, const Lanes&, Lanes&, Lanes&);
  void (*pm_one[4][4])(PolyOscillator&, PolyOscillator&, OneDepth, const Lanes&, const Lanes&, Lanes&, Lanes&);
};

}  // namespace kernels

extern const kernels::Table SSE_TABLE;
extern const kernels::Table AVX2_TABLE;

inline const kernels::Table& active_table() {
  return tarsen_dsp::simd::active_isa() == tarsen_dsp::simd::Isa::Avx2 ? AVX2_TABLE : SSE_TABLE;
}

}  // namespace qel7t_engine::qel_dsp::poly
