/*
 * Queues model events in a growing ring buffer that several readers follow, each with its own
 * cursor. Cursors are running positions, not slots: base_ is the position of the oldest event
 * kept, so a cursor stays meaningful after events are dropped from the front.
 */
#include "quillframe-model/log.h"

#include <algorithm>

namespace quillframe_model::log {

void EventLog::push(const Event& event) {
  if (count_ == LIMIT) drop_front(1);
  if (count_ == ring_.size()) {
    // Grow, unrolling the queue to start at slot 0.
    std::vector<Event> grown(std::max<std::size_t>(16, 2 * ring_.size()));
    // Masking with size - 1 needs a power of two, which starting at 16 and doubling keeps.
    for (std::size_t i = 0; i < count_; ++i) grown[i] = ring_[(head_ + i) & (ring_.size() - 1)];
    ring_ = std::move(grown);
    head_ = 0;
  }
  ring_[(head_ + count_) & (ring_.size() - 1)] = event;
  ++count_;
}

Runs EventLog::read(Cursor& cursor) const {
  // A reader that fell behind the dropped events resumes at the oldest one kept.
  const std::uint64_t from = std::max(cursor, base_);
  cursor = end();
  if (from >= end()) return {};
  const std::size_t skip = static_cast<std::size_t>(from - base_);
  const std::size_t n = count_ - skip;
  const std::size_t start = (head_ + skip) & (ring_.size() - 1);
  // With 16 slots, start 14 and n 5, the first run is slots 14 and 15, the second slots 0 to 2.
  const std::size_t first = std::min(n, ring_.size() - start);
  return {std::span(ring_).subspan(start, first), std::span(ring_).first(n - first)};
}

void EventLog::compact(std::span<const Cursor> cursors) {
  if (cursors.empty()) return;
  const Cursor m = *std::min_element(cursors.begin(), cursors.end());
  if (m <= base_) return;
  drop_front(static_cast<std::size_t>(std::min<std::uint64_t>(count_, m - base_)));
}

void EventLog::drop_front(std::size_t n) {
  if (n == 0) return;
  head_ = (head_ + n) & (ring_.size() - 1);
  count_ -= n;
  base_ += n;
}

}  // namespace quillframe_model::log
