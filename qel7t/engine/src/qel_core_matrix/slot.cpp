#include "qel7t-engine/qel_core_matrix/slot.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>

#include "quillframe-core/num.h"

namespace qel7t_engine::qel_core_matrix::slot {

namespace {

// The row value made whole and limited to 0..255 (NaN gives 0).
std::uint8_t byte_of(float value) {
  const std::int64_t v = quillframe_core::round_to<std::int64_t>(value);
  return static_cast<std::uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// A source position; one out of range is no source.
ModSource source_of(std::uint8_t v) {
  return (v >= 1 && v <= SOURCES) ? static_cast<ModSource>(v) : ModSource::None;
}

// A curve position is group x 3 + shape; one out of range is the first curve.
void set_curve(CurveGroup& group, CurveShape& shape, std::uint8_t v) {
  group = static_cast<CurveGroup>(v < CURVES ? v / 3 : 0);
  shape = static_cast<CurveShape>(v < CURVES ? v % 3 : 0);
}

void put_number(std::size_t n) {
  char text[24];
  const auto end = std::to_chars(text, text + sizeof(text), n).ptr;
  std::fwrite(text, 1, static_cast<std::size_t>(end - text), stderr);
}

// No input reaches this (a layer has 16 slots); it stops in every build, as a 17th
// route would write past the list.
[[noreturn]] void overflow(std::size_t slots) {
  put_number(slots);
  std::fputs(" slots compiled to more than the list's ", stderr);
  put_number(RouteList::CAPACITY);
  std::fputs(" routes\n", stderr);
  std::abort();
}

}  // namespace

void write_field(MatrixSlot& slot, SlotField field, float value) {
  const std::uint8_t v = byte_of(value);
  switch (field) {
    case SlotField::On:
      slot.on = value >= 0.5f;
      break;
    case SlotField::Source:
      slot.source = source_of(v);
      break;
    case SlotField::Dest:
      slot.dest = (v >= 1 && v <= DESTS) ? static_cast<ModDest>(v) : ModDest::None;
      break;
    case SlotField::Curve:
      set_curve(slot.curve_group, slot.curve_shape, v);
      break;
    case SlotField::ScaleBy:
      slot.scale_by = source_of(v);
      break;
    case SlotField::ScaleCurve:
      set_curve(slot.scale_group, slot.scale_shape, v);
      break;
  }
}

std::optional<SlotRow> slot_row(std::uint32_t row) {
  if (row < FIRST_SLOT_ROW || row > LAST_SLOT_ROW) return std::nullopt;
  const std::uint32_t i = row - FIRST_SLOT_ROW;
  using qel7t::MATRIX_LAYER_ROWS, qel7t::SLOT_FIELDS;
  return SlotRow{static_cast<std::uint8_t>(i / MATRIX_LAYER_ROWS),
                 static_cast<std::uint8_t>(i % MATRIX_LAYER_ROWS / SLOT_FIELDS), static_cast<SlotField>(i % SLOT_FIELDS)};
}

ScaleMode scale_mode_of(CurveGroup group, std::uint8_t scale_source0) {
  switch (group) {
    case CurveGroup::Bipolar:
      return ScaleMode::BipolarStretch;
    case CurveGroup::Abs:
      return ScaleMode::Abs;
    case CurveGroup::Unipolar:
      return ScaleMode::ToUnipolar;
    case CurveGroup::Plain:
      break;
  }
  return is_bipolar(scale_source0) ? ScaleMode::ToUnipolar : ScaleMode::Clamp;
}

RouteList RouteList::from_slots(std::span<const MatrixSlot> slots) {
  RouteList list;
  for (const MatrixSlot& s : slots) {
    if (!s.on || s.source == ModSource::None || s.dest == ModDest::None) continue;
    // A NaN depth is not zero: the slot still compiles (and shows up downstream).
    if (s.depth == 0.0f) continue;
    if (list.count == CAPACITY) overflow(slots.size());
    const auto dest0 = static_cast<std::uint8_t>(static_cast<std::uint8_t>(s.dest) - 1);
    const float d = s.dest == ModDest::Pitch ? s.depth * s.depth * s.depth : s.depth;
    // Slots are written only through write_field; a hand-made one beyond the tables
    // keeps its index and is refused by the evaluation's checks.
    const float scale = dest0 < DESTS ? DEST_SCALE[dest0] : 0.0f;
    const auto scale_source = static_cast<std::uint8_t>(static_cast<std::uint8_t>(s.scale_by) - 1);
    list.routes[list.count++] = Route{
        .depth = d * scale,
        .source = static_cast<std::uint8_t>(static_cast<std::uint8_t>(s.source) - 1),
        .dest = dest0,
        .curve_group = s.curve_group,
        .scale_mode = scale_mode_of(s.scale_group, scale_source),
        .curve_shape = s.curve_shape,
        .scale_shape = s.scale_shape,
        .has_scale = s.scale_by != ModSource::None,
        .scale_source = scale_source,
    };
  }
  return list;
}

}  // namespace qel7t_engine::qel_core_matrix::slot
