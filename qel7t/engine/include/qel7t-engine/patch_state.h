#pragma once
// Product values to engine values. Pure; safe on any thread, nothing allocates.

#include <cstdint>

namespace qel7t_engine::patch_state {

// The engine value of product row `row` at product value `x`. The product carries a
// stepped engine parameter zero-based, as a label index, so the engine adds the row's
// min ("Osc 1 Coarse" 0..14 becomes -7..7); every other row has the same value in both.
float qel_value(std::uint64_t row, float x);

}  // namespace qel7t_engine::patch_state
