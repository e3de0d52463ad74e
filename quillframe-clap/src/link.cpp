/*
 * Passes queued messages from one end of a bridge on to the engine and the host's output events.
 * Each `forward` first takes a waiting load, then drains the queue through `handle`, and after a
 * load or a repair ends the gestures still open. What the host accepted is kept per row:
 * `gestures_` lasts across calls, while `sent_` is cleared at the start of each `forward`.
 */
#include "quillframe-clap/link.h"

#include <algorithm>
#include <utility>

#include "quillframe-bridge/check.h"

namespace quillframe_clap::link {

namespace {

using quillframe_bridge::event::EventTag;

// Each header carries its struct's sizeof to the host, so a layout that differs from these sizes
// stops the build.
static_assert(sizeof(clap_event_param_value_t) == 56);
static_assert(sizeof(clap_event_param_gesture_t) == 20);

// A refused push is not retried: the host's queue is full and the event is lost.
bool push(const clap_output_events_t* out, const clap_event_header_t& header) {
  return out != nullptr && out->try_push != nullptr && out->try_push(out, &header);
}

clap_event_header_t header_of(std::uint32_t size, std::uint16_t type) {
  return {size, 0, CLAP_CORE_EVENT_SPACE_ID, type, 0};
}

bool send_value(const clap_output_events_t* out, clap_id id, float value) {
  clap_event_param_value_t event{};
  event.header = header_of(sizeof(event), CLAP_EVENT_PARAM_VALUE);
  event.param_id = id;
  event.cookie = nullptr;
  // In CLAP -1 is the wildcard: the value holds for the whole parameter, not for one note, port,
  // channel or key.
  event.note_id = -1;
  event.port_index = -1;
  event.channel = -1;
  event.key = -1;
  event.value = static_cast<double>(value);
  return push(out, event.header);
}

bool send_gesture(const clap_output_events_t* out, clap_id id, std::uint16_t type) {
  clap_event_param_gesture_t event{};
  event.header = header_of(sizeof(event), type);
  event.param_id = id;
  return push(out, event.header);
}

}  // namespace

// `end_` has to be declared before the two vectors, which read its size after the move. `sent_`
// has one bit per row, rounded up: 65 rows take two words.
Link::Link(EngineEnd end)
    : end_(std::move(end)), gestures_(end_.size(), 0), sent_((end_.size() + 63) / 64, 0) {}

void Link::forward(std::span<const ParamSpec> table, const clap_output_events_t* out,
                   const EngineCalls* engine) {
  std::fill(sent_.begin(), sent_.end(), 0);
  // The load goes first, so edits still in the queue are played over the loaded values.
  const bool loaded = engine != nullptr ? end_.take_load(engine->set_param) : end_.take_load();
  auto handler = [&](const EngineEvent& message) { handle(table, out, engine, message); };
  const bool repaired = end_.drain(handler);
  if (!loaded && !repaired) return;
  // A row past the table has no id to send, so its mark is just cleared.
  for (std::size_t row = 0; row < gestures_.size(); ++row) {
    if (!gestures_[row]) continue;
    // Open as far as the host knows until it has taken the end.
    if (row >= table.size() || send_gesture(out, table[row].id, CLAP_EVENT_PARAM_GESTURE_END)) {
      gestures_[row] = 0;
    }
  }
}

void Link::handle(std::span<const ParamSpec> table, const clap_output_events_t* out,
                  const EngineCalls* engine, const EngineEvent& message) {
  const std::uint32_t row = message.index;
  // The first three tags carry a row in `index`; `shown` carries a view there, so it skips the
  // range check.
  switch (message.tag) {
    case EventTag::value:
    case EventTag::gesture_begin:
    case EventTag::gesture_end:
      if (!quillframe_bridge::check::holds(row < table.size() && row < gestures_.size(),
                                           "link message for a row outside the table")) {
        ++dropped_;
        return;
      }
      break;
    default:
      break;
  }
  switch (message.tag) {
    case EventTag::value:
      if (engine != nullptr) engine->set_param(row, message.value);
      // The engine has the value even when the host refuses it; the bit records only what the host
      // took. Row 70 is bit 6 of word 1.
      if (send_value(out, table[row].id, message.value)) sent_[row / 64] |= std::uint64_t{1} << (row % 64);
      break;
    // The bookkeeping follows what the host accepted, so it never sees an end without
    // its begin nor keeps a begin without an end.
    case EventTag::gesture_begin:
      if (gestures_[row]) break;
      if (send_gesture(out, table[row].id, CLAP_EVENT_PARAM_GESTURE_BEGIN)) gestures_[row] = 1;
      break;
    case EventTag::gesture_end:
      if (!gestures_[row]) break;
      if (send_gesture(out, table[row].id, CLAP_EVENT_PARAM_GESTURE_END)) gestures_[row] = 0;
      break;
    case EventTag::shown: {
      const auto view = static_cast<std::uint16_t>(message.index);
      if (message.slot < SHOWN_SLOTS) shown_[message.slot] = view;
      if (engine != nullptr) engine->shown(message.slot, view);
      break;
    }
    case EventTag::preset_load:
    case EventTag::stop:
      break;
  }
}

}  // namespace quillframe_clap::link
