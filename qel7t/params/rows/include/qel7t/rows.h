#pragma once
// Where each group of the product's parameter rows sits, and the field order inside a
// matrix slot, the layer setup and an arpeggiator. A row's index is its id: the CLAP
// parameter id, the id in the saved state, the "p{}" key of preset text and the index in
// the model and the link.
//
//   rows   0..74    layer 1's patch parameters
//   rows  75..149   layer 2's, in layer 1's order
//   rows 150..184   global parameters
//   rows 185..376   matrix slots: MATRIX_FIRST + 96 × layer + 6 × slot + SlotField
//   rows 377..380   layer setup: LAYER_SETUP_FIRST + LayerSetup
//   rows 381..394   arpeggiators: ARP_FIRST + 7 × layer + ArpField
//
// Constants only and no dependencies, so the engine, the editor, the random recipes and
// the build-time tools all read the rows from here.

#include <cstdint>

namespace qel7t {

inline constexpr std::uint32_t LAYER_ROWS = 75;
inline constexpr std::uint32_t GLOBAL_FIRST = 2 * LAYER_ROWS;
inline constexpr std::uint32_t GLOBAL_ROWS = 35;
inline constexpr std::uint32_t MATRIX_FIRST = GLOBAL_FIRST + GLOBAL_ROWS;
inline constexpr std::uint32_t MATRIX_SLOTS = 16;
inline constexpr std::uint32_t SLOT_FIELDS = 6;
inline constexpr std::uint32_t MATRIX_LAYER_ROWS = MATRIX_SLOTS * SLOT_FIELDS;
inline constexpr std::uint32_t LAYER_SETUP_FIRST = MATRIX_FIRST + 2 * MATRIX_LAYER_ROWS;
inline constexpr std::uint32_t LAYER_SETUP_ROWS = 4;
inline constexpr std::uint32_t ARP_FIRST = LAYER_SETUP_FIRST + LAYER_SETUP_ROWS;
inline constexpr std::uint32_t ARP_ROWS = 7;
inline constexpr std::uint32_t PARAM_COUNT = ARP_FIRST + 2 * ARP_ROWS;

// The six rows of a matrix slot, in row order (its depth is a patch parameter).
enum class SlotField : std::uint8_t { On, Source, Dest, Curve, ScaleBy, ScaleCurve };

// The layer setup rows, in row order.
enum class LayerSetup : std::uint8_t { Layer2, Split, SplitPoint, Lfo2Link };

// The seven rows of an arpeggiator, in row order.
enum class ArpField : std::uint8_t { On, Hold, Mode, Octaves, Rate, Gate, Swing };

// The row of field `field` of slot `slot` (0..15) of layer 0 or 1.
constexpr std::uint32_t matrix_row(std::uint32_t layer, std::uint32_t slot, SlotField field) {
  return MATRIX_FIRST + MATRIX_LAYER_ROWS * layer + SLOT_FIELDS * slot + static_cast<std::uint32_t>(field);
}

constexpr std::uint32_t setup_row(LayerSetup field) {
  return LAYER_SETUP_FIRST + static_cast<std::uint32_t>(field);
}

// The row of an arpeggiator field of layer 0 or 1.
constexpr std::uint32_t arp_row(std::uint32_t layer, ArpField field) {
  return ARP_FIRST + ARP_ROWS * layer + static_cast<std::uint32_t>(field);
}

}  // namespace qel7t
