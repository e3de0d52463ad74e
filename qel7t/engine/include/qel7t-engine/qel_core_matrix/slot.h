#pragma once
// The modulation matrix vocabulary: a layer's 16 slot records, the 12 sources, 15
// destinations and 12 curves, and the route list compiled from the slots once per
// control block.
//
// Threads: slot writes come from the engine adapter's parameter routing, `from_slots`
// from the layer's block routine; both on the audio thread. Nothing here allocates,
// locks or throws.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "qel7t/rows.h"

namespace qel7t_engine::qel_core_matrix::slot {

inline constexpr std::size_t SLOTS = 16;
inline constexpr std::size_t SOURCES = 12;
inline constexpr std::size_t DESTS = 15;
inline constexpr std::size_t CURVES = 12;

// Numbered as stored in a slot: 0 is none. A route holds the same minus one.
enum class ModSource : std::uint8_t {
  None = 0,
  Env1 = 1,
  Env2 = 2,
  Lfo1 = 3,
  Lfo2 = 4,
  Velocity = 5,
  Key = 6,
  ModWheel = 7,
  PitchWheel = 8,
  Aftertouch = 9,
  NoteRnd = 10,
  Spread = 11,
  StackPos = 12,
};

enum class ModDest : std::uint8_t {
  None = 0,
  Pitch = 1,
  CrossModSweep = 2,
  PwmBoth = 3,
  Cutoff = 4,
  Resonance = 5,
  Amp = 6,
  CrossModAmt = 7,
  Pan = 8,
  Osc1Pwm = 9,
  Osc2Pwm = 10,
  Env1Scale = 11,
  Env2Scale = 12,
  Lfo1Rate = 13,
  Env1Sustain = 14,
  Env2Sustain = 15,
};

// A curve index is 3 × group + shape.
enum class CurveGroup : std::uint8_t { Plain = 0, Bipolar = 1, Abs = 2, Unipolar = 3 };
enum class CurveShape : std::uint8_t { Lin = 0, Exp = 1, Log = 2 };

// How a route turns its scale source into a 0..1 factor.
enum class ScaleMode : std::uint8_t { Clamp = 0, ToUnipolar = 1, Abs = 2, BipolarStretch = 3 };

// Bit s set: 0-based source s swings −1..1 (LFO 1, LFO 2, Pitch Wheel, Spread, Stack
// Pos). Only the plain scale curve looks at it; "Key" counts as unipolar.
inline constexpr std::uint32_t BIPOLAR_SOURCES = 0xC8C;

inline constexpr bool is_bipolar(std::uint8_t source0) {
  return source0 < 32 && ((BIPOLAR_SOURCES >> source0) & 1u) != 0;
}

// Depth multiplier per 0-based destination (Pitch's depth is cubed before it).
inline constexpr std::array<float, DESTS> DEST_SCALE = {
    12.0f, 48.0f, 0.5f, 48.0f, 1.0f, 1.0f, 4.0f, 1.0f, 0.5f, 0.5f, 1.0f, 1.0f, 2.0f, 1.0f, 1.0f};

struct MatrixSlot {
  float depth = 0.0f;  // −1..1, written as the slot's depth parameter
  ModDest dest = ModDest::None;
  ModSource source = ModSource::None;
  ModSource scale_by = ModSource::None;
  CurveGroup curve_group = CurveGroup::Plain;
  CurveGroup scale_group = CurveGroup::Plain;
  CurveShape curve_shape = CurveShape::Lin;
  CurveShape scale_shape = CurveShape::Lin;
  bool on = false;

  friend bool operator==(const MatrixSlot&, const MatrixSlot&) = default;
};

// The six product rows of a slot, in row order.
using qel7t::SlotField;

// Sets one field from its product row value. Out-of-range values give none, or curve 0.
void write_field(MatrixSlot& slot, SlotField field, float value);

// Where a product row of the slot fields lands (`qel7t::matrix_row` the other way).
struct SlotRow {
  std::uint8_t layer;  // 0 or 1
  std::uint8_t slot;   // 0..15
  SlotField field;
};
inline constexpr std::uint32_t FIRST_SLOT_ROW = qel7t::MATRIX_FIRST;
inline constexpr std::uint32_t LAST_SLOT_ROW = qel7t::LAYER_SETUP_FIRST - 1;
std::optional<SlotRow> slot_row(std::uint32_t row);

// One compiled slot. Source, dest and scale source are 0-based here.
struct Route {
  float depth;  // slot depth (cubed for Pitch) × DEST_SCALE
  std::uint8_t source;
  std::uint8_t dest;
  CurveGroup curve_group;
  ScaleMode scale_mode;
  CurveShape curve_shape;
  CurveShape scale_shape;
  bool has_scale;
  std::uint8_t scale_source;  // 255 without a scale source (then unused)
};

struct RouteList {
  static constexpr std::size_t CAPACITY = 16;

  std::array<Route, CAPACITY> routes{};
  std::uint64_t count = 0;

  // The slots that are on, with a source, a destination and a non-zero depth (NaN
  // counts as non-zero), in slot order. More than 16 such slots is a programming error.
  static RouteList from_slots(std::span<const MatrixSlot> slots);

  std::span<const Route> view() const { return {routes.data(), static_cast<std::size_t>(count)}; }
};

// The scale conversion for a slot's scale curve group and its 0-based scale source.
ScaleMode scale_mode_of(CurveGroup group, std::uint8_t scale_source0);

}  // namespace qel7t_engine::qel_core_matrix::slot
