/*
 * Carries values and events between an editor end (`UiLink`) and an engine end (`EngineEnd`)
 * without locks. An edit is stored with a fresh stamp in its `ui` word and also queued in the
 * ring; `drain` passes the queue to the handler and rereads the `ui` words after a failed push.
 * Host values return through `host` words and dirty bits, tagged with the stamp the engine end
 * last took, so `poll_host` can skip those older than the latest edit. A load bypasses the ring:
 * it rewrites `ui` words and raises `loaded`, which `take_load` consumes.
 */
#include "quillframe-bridge/native.h"

#include <algorithm>
#include <bit>
#include <stdexcept>
#include <string>

#include "quillframe-bridge/check.h"

namespace quillframe_bridge::native {

namespace {

std::uint32_t bits(float v) { return std::bit_cast<std::uint32_t>(v); }
float from_bits(std::uint32_t w) { return std::bit_cast<float>(w); }

// A `ui` or `host` word: the value's bits below, the stamp above.
std::uint64_t word(float v, std::uint16_t stamp) {
  // For example, 1.0f with stamp 3 becomes 0x000000033F800000. Sharing one word means a single
  // atomic load gets a value and its own stamp.
  return std::uint64_t{bits(v)} | (std::uint64_t{stamp} << 32);
}
float value_of(std::uint64_t w) { return from_bits(static_cast<std::uint32_t>(w)); }
std::uint16_t stamp_of(std::uint64_t w) { return static_cast<std::uint16_t>(w >> 32); }

// Stamps wrap; within half their range of each other, `a` came after `b`.
bool after(std::uint16_t a, std::uint16_t b) {
  // With a = 2 and b = 65535 the difference wraps to 3, so 2 is later; swapped, it is -3.
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(a - b)) > 0;
}

bool names_row(event::EventTag tag) {
  return tag == event::EventTag::value || tag == event::EventTag::gesture_begin ||
         tag == event::EventTag::gesture_end;
}

}  // namespace

// One dirty bit per row, rounded up: 65 rows need two words. Stamps start at 0, as the editor's
// counters do, so a host value published before any edit passes the check in `poll_host`.
Shared::Shared(std::span<const float> values)
    : ui(values.size()), host(values.size()), dirty((values.size() + 63) / 64) {
  for (std::size_t i = 0; i < values.size(); ++i) {
    ui[i].store(word(values[i], 0), std::memory_order_relaxed);
    host[i].store(word(values[i], 0), std::memory_order_relaxed);
  }
}

UiLink::UiLink(telemetry::TelemetryReader reader, std::shared_ptr<Shared> shared,
               std::shared_ptr<EventRing> ring)
    : reader_(std::move(reader)),
      shared_(std::move(shared)),
      ring_(std::move(ring)),
      stamps_(shared_->size(), 0) {}

std::uint16_t UiLink::stamp_next(std::size_t row) { return ++stamps_[row]; }

void UiLink::send(const EngineEvent& message) {
  // Checked before anything changes, so a throw leaves stamps, words and ring as they were.
  if (names_row(message.tag) && message.index >= shared_->size()) {
    throw std::out_of_range("link message for row " + std::to_string(message.index) +
                            " beyond its " + std::to_string(shared_->size()) + " rows");
  }
  EngineEvent stamped = message;
  if (message.tag == event::EventTag::value) {
    stamped.slot = stamp_next(message.index);
    // Before the push: the ring's release (or the flag's) publishes the word with it.
    shared_->ui[message.index].store(word(message.value, stamped.slot),
                                     std::memory_order_relaxed);
  }
  // A full ring loses the message, but a value is already in `ui`; the flag makes the next `drain`
  // reread those words.
  if (!ring_->push(stamped)) {
    shared_->overflows.fetch_add(1, std::memory_order_relaxed);
    shared_->overflowed.store(true, std::memory_order_release);
  }
}

void UiLink::poll_host(link::HostSink sink) {
  for (std::size_t w = 0; w < shared_->dirty.size(); ++w) {
    // Bits are cleared before the words are read, so a value published meanwhile sets its bit
    // again for the next poll.
    std::uint64_t set = shared_->dirty[w].exchange(0, std::memory_order_acquire);
    while (set != 0) {
      // Takes the lowest set bit first: bit 6 of word 1 is row 70.
      const std::size_t row = 64 * w + static_cast<std::size_t>(std::countr_zero(set));
      set &= set - 1;
      const std::uint64_t host = shared_->host[row].load(std::memory_order_relaxed);
      // Published before the engine end took the editor's latest value: superseded.
      if (stamp_of(host) != stamps_[row]) continue;
      sink(static_cast<std::uint32_t>(row), value_of(host));
    }
  }
}

void UiLink::load(std::span<const float> values) {
  // Surplus values are ignored; rows without a value keep their word and stamp.
  const std::size_t k = std::min(values.size(), shared_->size());
  for (std::size_t i = 0; i < k; ++i) {
    // The new stamp also makes host values published before the load fail the comparison in
    // `poll_host`.
    shared_->ui[i].store(word(values[i], stamp_next(i)), std::memory_order_relaxed);
  }
  shared_->loaded.store(true, std::memory_order_release);
}

EngineEnd::EngineEnd(std::shared_ptr<Shared> shared, std::shared_ptr<EventRing> ring,
                     telemetry::TelemetryTap tap)
    : shared_(std::move(shared)), ring_(std::move(ring)), tap_(std::move(tap)) {
  mirror_.resize(shared_->size());
  taken_.resize(shared_->size());
  untold_.resize(shared_->size(), 0);
  for (std::size_t i = 0; i < mirror_.size(); ++i) {
    const std::uint64_t w = shared_->ui[i].load(std::memory_order_relaxed);
    mirror_[i] = value_of(w);
    taken_[i] = stamp_of(w);
  }
}

bool EngineEnd::row_ok(std::uint32_t row) {
  if (check::holds(row < mirror_.size(), "link row beyond its rows")) return true;
  ++dropped_;
  return false;
}

// Throws away queued messages through the first `stop`, or the whole queue when it holds none.
void EngineEnd::discard_to_stop() {
  EngineEvent message;
  while (ring_->pop(message)) {
    if (message.tag == event::EventTag::stop) return;
  }
}

bool EngineEnd::drain(Handler handler) {
  // Cleared before the words are read, so an overflow during the repair raises it again for the
  // next call.
  const bool repair = shared_->overflowed.exchange(false, std::memory_order_acquire);
  if (any_untold_) {
    any_untold_ = false;
    for (std::size_t i = 0; i < untold_.size(); ++i) {
      // The mark is cleared even under repair, where the loop below tells the handler every row
      // anyway.
      if (!std::exchange(untold_[i], 0) || repair) continue;
      handler(EngineEvent::make_value(static_cast<std::uint32_t>(i), mirror_[i]));
    }
  }
  if (repair) {
    discard_to_stop();
    for (std::size_t i = 0; i < mirror_.size(); ++i) {
      const std::uint64_t w = shared_->ui[i].load(std::memory_order_relaxed);
      // An equal stamp means no newer edit; the mirror may then hold a later host value, which the
      // `ui` word lacks.
      if (stamp_of(w) != taken_[i]) {
        mirror_[i] = value_of(w);
        taken_[i] = stamp_of(w);
      }
      handler(EngineEvent::make_value(static_cast<std::uint32_t>(i), mirror_[i]));
    }
  }
  EngineEvent message;
  while (ring_->pop(message)) {
    if (message.tag == event::EventTag::stop) break;
    if (message.tag == event::EventTag::value) {
      if (!row_ok(message.index)) continue;
      mirror_[message.index] = message.value;
      // A message behind the stamp already taken (queued behind a `stop` that a load
      // passed) must not make older host values look newer.
      if (after(message.slot, taken_[message.index])) taken_[message.index] = message.slot;
      // The stamp serves only the link's own ordering, so the handler sees slot 0.
      message.slot = 0;
    }
    handler(message);
  }
  return repair;
}

bool EngineEnd::take_load_into(const ParamSink* set_param) {
  if (!shared_->loaded.exchange(false, std::memory_order_acquire)) return false;
  // A value sent after the load is the row's latest: its stamp is the one in `ui`, which
  // no value from before the load can carry. The set below takes it; the next drain tells
  // the handler, whose host would otherwise never hear of the edit.
  EngineEvent message;
  while (ring_->pop(message)) {
    if (message.tag == event::EventTag::stop) break;
    if (message.tag != event::EventTag::value || !row_ok(message.index)) continue;
    // Suppose the load gave the row stamp 5 and a later edit took 6. A queued message with 4
    // predates the load and is dropped; the one with 6 matches `ui` and is marked.
    const std::uint64_t w = shared_->ui[message.index].load(std::memory_order_relaxed);
    if (message.slot == stamp_of(w)) {
      untold_[message.index] = 1;
      any_untold_ = true;
    }
  }
  for (std::size_t i = 0; i < mirror_.size(); ++i) {
    const std::uint64_t w = shared_->ui[i].load(std::memory_order_relaxed);
    const float v = value_of(w);
    mirror_[i] = v;
    taken_[i] = stamp_of(w);
    if (set_param != nullptr) (*set_param)(static_cast<std::uint32_t>(i), v);
  }
  return true;
}

bool EngineEnd::take_load(ParamSink set_param) { return take_load_into(&set_param); }

bool EngineEnd::take_load() { return take_load_into(nullptr); }

void EngineEnd::publish_host(std::uint32_t row, float value) {
  if (!row_ok(row)) return;
  mirror_[row] = value;
  // Tagged with the last edit taken: if the editor has stamped the row again since, `poll_host`
  // skips this word.
  shared_->host[row].store(word(value, taken_[row]), std::memory_order_relaxed);
  // Publishes the word with the bit.
  shared_->dirty[row / 64].fetch_or(std::uint64_t{1} << (row % 64), std::memory_order_release);
}

float EngineEnd::seed(std::uint32_t row) const {
  if (!check::holds(row < mirror_.size(), "link row beyond its rows")) return 0.0f;
  // A waiting load is newer than the mirror. The flag is only read here, so `take_load` still
  // finds it.
  if (shared_->loaded.load(std::memory_order_acquire)) {
    return value_of(shared_->ui[row].load(std::memory_order_relaxed));
  }
  return mirror_[row];
}

std::pair<UiLink, EngineEnd> bridge_with_frame(std::span<const float> values,
                                               std::size_t capacity, std::uint32_t frame) {
  auto shared = std::make_shared<Shared>(values);
  auto ring = std::make_shared<EventRing>(capacity);
  auto [tap, reader] = telemetry::telemetry_with_frame(frame);
  // Braced initialisers run left to right, so the pointers are copied into the first end before
  // being moved into the second.
  return {UiLink(std::move(reader), shared, ring),
          EngineEnd(std::move(shared), std::move(ring), std::move(tap))};
}

}  // namespace quillframe_bridge::native
