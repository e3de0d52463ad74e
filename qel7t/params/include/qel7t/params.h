#pragma once
// The product's parameter table. A row's index is its id: the CLAP parameter id, the id
// in the saved state, the "p{}" key of preset text and the index in the model and link.

#include <array>
#include <cstdint>

#include "quillframe-model/param.h"

namespace qel7t {

inline constexpr std::uint32_t PARAM_COUNT = 395;

// Row groups. Layer 2 repeats layer 1 (and its matrix and arpeggiator) at an offset.
inline constexpr std::uint32_t LAYER_ROWS = 75;
inline constexpr std::uint32_t GLOBAL_FIRST = 150;
inline constexpr std::uint32_t MATRIX_FIRST = 185;
inline constexpr std::uint32_t MATRIX_SLOTS = 16;
inline constexpr std::uint32_t SLOT_FIELDS = 6;
inline constexpr std::uint32_t MATRIX_LAYER_ROWS = MATRIX_SLOTS * SLOT_FIELDS;
inline constexpr std::uint32_t LAYER_SETUP_FIRST = 377;
inline constexpr std::uint32_t ARP_FIRST = 381;
inline constexpr std::uint32_t ARP_ROWS = 7;

// Built once at load; read-only afterwards, so any thread may read it.
extern const std::array<quillframe_model::param::ParamSpec, PARAM_COUNT> PARAMS;

}  // namespace qel7t
