#pragma once
// The model's event log: every set, gesture begin and gesture end in order, read by the
// editor with cursors of its own. Main thread only.
//
// Every event ever logged has an absolute number counting from 0; the queue holds the
// events from number `base` on. A reader's cursor is the number of the next event it
// has not read. `compact` drops what every reader has passed, and the log also drops its
// oldest events beyond LIMIT, so it stays bounded while a reader looks away (a closed
// editor view); a reader that fell that far behind skips what was dropped.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace quillframe_model::log {

// Who made a change (the source of an `Edit`).
enum class Source : std::uint8_t { editor = 0, host = 1, replay = 2 };

enum class EventKind : std::uint8_t { set = 0, begin = 1, end = 2 };

struct Event {
  EventKind kind = EventKind::set;
  Source source = Source::editor;
  std::uint32_t index = 0;  // parameter row
  float value = 0.0f;       // set: the new plain value; no meaning otherwise
  friend bool operator==(const Event&, const Event&) = default;
};

// The absolute number of the next event a reader has not read.
using Cursor = std::uint64_t;

// What `read` returns: the events in order, as up to two contiguous runs of the queue.
// Valid until the log next changes.
struct Runs {
  std::span<const Event> first;
  std::span<const Event> second;

  std::size_t size() const { return first.size() + second.size(); }
  const Event& operator[](std::size_t i) const {
    return i < first.size() ? first[i] : second[i - first.size()];
  }
};

class EventLog {
 public:
  // Most events kept: far more than one user action or host state produces between
  // two editor reads.
  static constexpr std::size_t LIMIT = 16384;

  // Allocates only while the queue grows towards LIMIT.
  void push(const Event& event);
  // The events from max(cursor, base) on; moves the cursor past the newest.
  Runs read(Cursor& cursor) const;
  // Drops the events that every given cursor has passed; nothing without cursors.
  void compact(std::span<const Cursor> cursors);

  std::uint64_t base() const { return base_; }
  // The number of the next event to be logged.
  std::uint64_t end() const { return base_ + count_; }
  std::size_t size() const { return count_; }

 private:
  void drop_front(std::size_t n);

  std::vector<Event> ring_;  // power-of-two size once used
  std::size_t head_ = 0;     // slot of event `base_`
  std::size_t count_ = 0;
  std::uint64_t base_ = 0;
};

}  // namespace quillframe_model::log
