#pragma once
// Event lists as a host builds them for process: input events sorted by time, output
// events collected by copy.

#include <clap/events.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace clap_test_host {

class InputEvents {
 public:
  InputEvents();
  InputEvents(const InputEvents&) = delete;
  InputEvents& operator=(const InputEvents&) = delete;

  // Copies any event; the list stays ordered by time (stable for equal times).
  template <class Event>
  void add(const Event& event) {
    add_bytes(&event.header, sizeof event);
  }
  void note_on(std::uint32_t time, int key, double velocity, int channel = 0, int port = 0);
  void note_off(std::uint32_t time, int key, double velocity = 0.0, int channel = 0, int port = 0);
  void midi(std::uint32_t time, std::uint8_t status, std::uint8_t data1, std::uint8_t data2, int port = 0);
  void param_value(std::uint32_t time, std::uint32_t id, double value);
  void clear() { events_.clear(); }

  std::uint32_t size() const { return static_cast<std::uint32_t>(events_.size()); }
  const clap_input_events* clap() const { return &list_; }

 private:
  void add_bytes(const clap_event_header* header, std::size_t size);

  std::vector<std::vector<std::uint8_t>> events_;
  clap_input_events list_{};
};

class OutputEvents {
 public:
  OutputEvents();
  OutputEvents(const OutputEvents&) = delete;
  OutputEvents& operator=(const OutputEvents&) = delete;

  // Capacity is reserved up front so that pushes during process do not allocate.
  void reserve(std::size_t events);
  // Refuses pushes once `limit` events are held, as a host with a full queue would.
  void set_limit(std::size_t limit) { limit_ = limit; }
  void clear() { events_.clear(); }

  std::size_t size() const { return events_.size(); }
  const clap_event_header& at(std::size_t i) const { return events_.at(i).header; }
  template <class Event>
  const Event& as(std::size_t i) const {
    return reinterpret_cast<const Event&>(events_.at(i));
  }
  const clap_output_events* clap() const { return &list_; }

 private:
  // Large enough for every fixed-size CLAP event.
  union Stored {
    clap_event_header header;
    std::uint8_t bytes[64];
  };
  static_assert(sizeof(clap_event_param_value) <= 64 && sizeof(clap_event_note) <= 64);

  std::vector<Stored> events_;
  std::size_t limit_ = SIZE_MAX;
  clap_output_events list_{};
};

}  // namespace clap_test_host
