/*
 * Backs the CLAP input and output event lists with vectors, reached through C callbacks that
 * recover their object from ctx. On the input side the helpers fill a complete event struct and
 * add_bytes stores a byte copy at its place in time order, for the plug-in to read by index. On
 * the output side try_push copies each accepted event into a fixed-size slot. A pointer handed out
 * by the input list goes into its own storage and ends with clear or with the list.
 */
#include "clap-test-host/events.h"

#include <algorithm>

namespace clap_test_host {

InputEvents::InputEvents() {
  // ctx is this object's address, which is why copying is deleted: a copy would still lead to the
  // first list.
  list_.ctx = this;
  list_.size = [](const clap_input_events* list) {
    return static_cast<const InputEvents*>(list->ctx)->size();
  };
  list_.get = [](const clap_input_events* list, std::uint32_t index) -> const clap_event_header* {
    const auto* self = static_cast<const InputEvents*>(list->ctx);
    if (index >= self->events_.size()) return nullptr;
    return reinterpret_cast<const clap_event_header*>(self->events_[index].data());
  };
}

void InputEvents::add_bytes(const clap_event_header* header, std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  std::memcpy(bytes.data(), header, size);
  const auto time = header->time;
  // Finds the first event strictly later, so an equal time goes behind those already there: adding
  // 64 to times 0, 64, 200 puts it at index 2.
  const auto at = std::upper_bound(events_.begin(), events_.end(), time,
                                   [](std::uint32_t t, const std::vector<std::uint8_t>& e) {
                                     return t < reinterpret_cast<const clap_event_header*>(e.data())->time;
                                   });
  events_.insert(at, std::move(bytes));
}

namespace {

clap_event_note make_note(std::uint16_t type, std::uint32_t time, int key, double velocity,
                          int channel, int port) {
  clap_event_note e{};
  e.header = {sizeof e, time, CLAP_CORE_EVENT_SPACE_ID, type, 0};
  // No particular note id; the note is addressed by port, channel and key.
  e.note_id = -1;
  e.port_index = static_cast<std::int16_t>(port);
  e.channel = static_cast<std::int16_t>(channel);
  e.key = static_cast<std::int16_t>(key);
  e.velocity = velocity;
  return e;
}

}  // namespace

void InputEvents::note_on(std::uint32_t time, int key, double velocity, int channel, int port) {
  add(make_note(CLAP_EVENT_NOTE_ON, time, key, velocity, channel, port));
}

void InputEvents::note_off(std::uint32_t time, int key, double velocity, int channel, int port) {
  add(make_note(CLAP_EVENT_NOTE_OFF, time, key, velocity, channel, port));
}

void InputEvents::midi(std::uint32_t time, std::uint8_t status, std::uint8_t data1,
                       std::uint8_t data2, int port) {
  clap_event_midi e{};
  e.header = {sizeof e, time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_MIDI, 0};
  e.port_index = static_cast<std::uint16_t>(port);
  e.data[0] = status;
  e.data[1] = data1;
  e.data[2] = data2;
  add(e);
}

void InputEvents::param_value(std::uint32_t time, std::uint32_t id, double value) {
  clap_event_param_value e{};
  e.header = {sizeof e, time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
  e.param_id = id;
  // With -1 in note, port, channel and key the value addresses the parameter as a whole, not a
  // single voice.
  e.note_id = -1;
  e.port_index = -1;
  e.channel = -1;
  e.key = -1;
  e.value = value;
  add(e);
}

OutputEvents::OutputEvents() {
  list_.ctx = this;
  list_.try_push = [](const clap_output_events* list, const clap_event_header* event) {
    auto* self = static_cast<OutputEvents*>(list->ctx);
    // The size is checked against the slot before the copy, since it comes from the event's own
    // header; a refused event leaves the list as it was.
    if (!event || event->size > sizeof(Stored) || self->events_.size() >= self->limit_) return false;
    Stored stored{};
    std::memcpy(stored.bytes, event, event->size);
    self->events_.push_back(stored);
    return true;
  };
  // Growth beyond this would happen inside process and be counted as an allocation there.
  reserve(4096);
}

void OutputEvents::reserve(std::size_t events) { events_.reserve(events); }

}  // namespace clap_test_host
