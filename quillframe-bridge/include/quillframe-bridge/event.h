#pragma once
// One message of the editor-to-engine ring: a small tagged plain struct, copied by value.

#include <cstdint>

namespace quillframe_bridge::event {

enum class EventTag : std::uint16_t {
  value = 0,          // one row's new plain value
  gesture_begin = 1,  // a gesture on the row begins
  gesture_end = 2,    // a gesture on the row ends
  shown = 3,          // the editor shows view `index` in view slot `slot`
  preset_load = 4,    // sent once before the values of a preset being applied
  stop = 5,           // a drain stops after it; a repair or load discards up to it
};

// Fields a tag does not use are zero.
struct EngineEvent {
  EventTag tag = EventTag::value;
  std::uint16_t slot = 0;   // view slot (shown)
  std::uint32_t index = 0;  // parameter row (value, gestures) or view (shown)
  float value = 0.0f;       // plain value (value)

  static constexpr EngineEvent make_value(std::uint32_t row, float v) {
    return {EventTag::value, 0, row, v};
  }
  static constexpr EngineEvent make_gesture_begin(std::uint32_t row) {
    return {EventTag::gesture_begin, 0, row, 0.0f};
  }
  static constexpr EngineEvent make_gesture_end(std::uint32_t row) {
    return {EventTag::gesture_end, 0, row, 0.0f};
  }
  static constexpr EngineEvent make_shown(std::uint16_t slot, std::uint32_t view) {
    return {EventTag::shown, slot, view, 0.0f};
  }
  static constexpr EngineEvent make_preset_load() { return {EventTag::preset_load, 0, 0, 0.0f}; }
  static constexpr EngineEvent make_stop() { return {EventTag::stop, 0, 0, 0.0f}; }

  friend bool operator==(const EngineEvent&, const EngineEvent&) = default;
};

static_assert(sizeof(EngineEvent) == 12);

}  // namespace quillframe_bridge::event
