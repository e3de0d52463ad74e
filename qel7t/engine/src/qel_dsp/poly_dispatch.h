#pragma once
// The entry points of the eight-lane oscillator code for the instruction set in use.

#include "poly_kernels.h"

namespace qel7t_engine::qel_dsp::poly {

const kernels::Table& sse_table();
// Picked once, on first use.
const kernels::Table& active_table();

}  // namespace qel7t_engine::qel_dsp::poly
