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

bool names_row(event::EventTag tag) {
  return tag == event::EventTag::value || tag == event::EventTag::gesture_begin ||
         tag == event::EventTag::gesture_end;
}

}  // namespace

Shared::Shared(std::span<const float> values)
    : ui(values.size()), host(values.size()), dirty((values.size() + 63) / 64) {
  for (std::size_t i = 0; i < values.size(); ++i) {
    ui[i].store(bits(values[i]), std::memory_order_relaxed);
    host[i].store(bits(values[i]), std::memory_order_relaxed);
  }
}

UiLink::UiLink(telemetry::TelemetryReader reader, std::shared_ptr<Shared> shared,
               std::shared_ptr<EventRing> ring)
    : reader_(std::move(reader)), shared_(std::move(shared)), ring_(std::move(ring)) {}

void UiLink::send(const EngineEvent& message) {
  if (names_row(message.tag) && message.index >= shared_->size()) {
    throw std::out_of_range("link message for row " + std::to_string(message.index) +
                            " beyond its " + std::to_string(shared_->size()) + " rows");
  }
  if (message.tag == event::EventTag::value) {
    // Before the push: the ring's release (or the flag's) publishes the word with it.
    shared_->ui[message.index].store(bits(message.value), std::memory_order_relaxed);
  }
  if (!ring_->push(message)) {
    shared_->overflows.fetch_add(1, std::memory_order_relaxed);
    shared_->overflowed.store(true, std::memory_order_release);
  }
}

void UiLink::poll_host(link::HostSink sink) {
  for (std::size_t w = 0; w < shared_->dirty.size(); ++w) {
    std::uint64_t set = shared_->dirty[w].exchange(0, std::memory_order_acquire);
    while (set != 0) {
      const std::size_t row = 64 * w + static_cast<std::size_t>(std::countr_zero(set));
      set &= set - 1;
      sink(static_cast<std::uint32_t>(row),
           from_bits(shared_->host[row].load(std::memory_order_relaxed)));
    }
  }
}

void UiLink::load(std::span<const float> values) {
  const std::size_t k = std::min(values.size(), shared_->size());
  for (std::size_t i = 0; i < k; ++i) {
    shared_->ui[i].store(bits(values[i]), std::memory_order_relaxed);
  }
  shared_->loaded.store(true, std::memory_order_release);
}

EngineEnd::EngineEnd(std::shared_ptr<Shared> shared, std::shared_ptr<EventRing> ring,
                     telemetry::TelemetryTap tap)
    : shared_(std::move(shared)), ring_(std::move(ring)), tap_(std::move(tap)) {
  mirror_.resize(shared_->size());
  for (std::size_t i = 0; i < mirror_.size(); ++i) {
    mirror_[i] = from_bits(shared_->ui[i].load(std::memory_order_relaxed));
  }
}

bool EngineEnd::row_ok(std::uint32_t row) {
  if (check::holds(row < mirror_.size(), "link row beyond its rows")) return true;
  ++dropped_;
  return false;
}

void EngineEnd::discard_to_stop() {
  EngineEvent message;
  while (ring_->pop(message)) {
    if (message.tag == event::EventTag::stop) return;
  }
}

bool EngineEnd::drain(Handler handler) {
  const bool repair = shared_->overflowed.exchange(false, std::memory_order_acquire);
  if (repair) {
    discard_to_stop();
    for (std::size_t i = 0; i < mirror_.size(); ++i) {
      const float v = from_bits(shared_->ui[i].load(std::memory_order_relaxed));
      mirror_[i] = v;
      handler(EngineEvent::make_value(static_cast<std::uint32_t>(i), v));
    }
  }
  EngineEvent message;
  while (ring_->pop(message)) {
    if (message.tag == event::EventTag::stop) break;
    if (message.tag == event::EventTag::value) {
      if (!row_ok(message.index)) continue;
      mirror_[message.index] = message.value;
    }
    handler(message);
  }
  return repair;
}

bool EngineEnd::take_load_into(const ParamSink* set_param) {
  if (!shared_->loaded.exchange(false, std::memory_order_acquire)) return false;
  discard_to_stop();
  for (std::size_t i = 0; i < mirror_.size(); ++i) {
    const float v = from_bits(shared_->ui[i].load(std::memory_order_relaxed));
    mirror_[i] = v;
    if (set_param != nullptr) (*set_param)(static_cast<std::uint32_t>(i), v);
  }
  return true;
}

bool EngineEnd::take_load(ParamSink set_param) { return take_load_into(&set_param); }

bool EngineEnd::take_load() { return take_load_into(nullptr); }

void EngineEnd::publish_host(std::uint32_t row, float value) {
  if (!row_ok(row)) return;
  mirror_[row] = value;
  shared_->ui[row].store(bits(value), std::memory_order_relaxed);
  shared_->host[row].store(bits(value), std::memory_order_relaxed);
  // Publishes both words with the bit.
  shared_->dirty[row / 64].fetch_or(std::uint64_t{1} << (row % 64), std::memory_order_release);
}

float EngineEnd::seed(std::uint32_t row) const {
  if (!check::holds(row < mirror_.size(), "link row beyond its rows")) return 0.0f;
  if (shared_->loaded.load(std::memory_order_acquire)) {
    return from_bits(shared_->ui[row].load(std::memory_order_relaxed));
  }
  return mirror_[row];
}

std::pair<UiLink, EngineEnd> bridge_with_frame(std::span<const float> values,
                                               std::size_t capacity, std::uint32_t frame) {
  auto shared = std::make_shared<Shared>(values);
  auto ring = std::make_shared<EventRing>(capacity);
  auto [tap, reader] = telemetry::telemetry_with_frame(frame);
  return {UiLink(std::move(reader), shared, ring),
          EngineEnd(std::move(shared), std::move(ring), std::move(tap))};
}

}  // namespace quillframe_bridge::native
