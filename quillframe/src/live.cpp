/*
 * Pulls audio telemetry from a reader into plain state that widgets can poll. A step refreshes the
 * scope trace, the engine values, the frame words and the peaks, then feeds the peaks through each
 * meter's ballistics. Generation and snapshot counters move when new data is stored, so a reader
 * of this state can compare a number instead of the data itself.
 */
#include "quillframe/live.h"

#include <algorithm>
#include <bit>
#include <span>

namespace quillframe::editor::live {

namespace bridge = quillframe_bridge::telemetry;
using quillframe_core::layout::Kind;

namespace {

// Bit for bit: a value that turns from +0.0 to -0.0, or a NaN that changes its payload,
// counts as a change; a NaN that stays counts as none.
bool same_bits(std::span<const float> a, std::span<const float> b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](float x, float y) {
           return std::bit_cast<std::uint32_t>(x) == std::bit_cast<std::uint32_t>(y);
         });
}

}  // namespace

Live::Live(const quillframe_core::layout::Layout& layout) {
  for (const auto& control : layout.controls) {
    if (control.kind.tag != Kind::Meter) continue;
    MeterEntry entry;
    entry.control = control.id;
    meters.push_back(entry);
  }
}

MeterEntry* Live::meter(ControlId control) {
  const auto it = std::find_if(meters.begin(), meters.end(),
                               [&](const MeterEntry& e) { return e.control == control; });
  return it == meters.end() ? nullptr : &*it;
}

const MeterEntry* Live::meter(ControlId control) const {
  return const_cast<Live*>(this)->meter(control);
}

void Live::capture(bridge::TelemetryReader& reader, double now) {
  // With no earlier capture the interval is not checked, so the first call goes straight to the
  // reader.
  if (last_capture && now - *last_capture < scope_style.capture_interval) return;
  // A failed read leaves last_capture alone, so the next step tries again without waiting out the
  // interval.
  if (!reader.scope(std::span<float, bridge::SCOPE_LEN>(mirror.data(), bridge::SCOPE_LEN))) return;
  last_capture = now;
  ++captures;
  const std::size_t start =
      telemetry::trigger(mirror, mirror.size(), TRACE_LEN, scope_style.trigger_level);
  const std::span<const float> window(mirror.data() + start, TRACE_LEN);
  // An unchanged window still counts in captures but not in trace_generation.
  if (same_bits(trace, window)) return;
  trace.assign(window.begin(), window.end());
  ++trace_generation;
}

void Live::step(bridge::TelemetryReader& reader, double now) {
  capture(reader, now);

  const auto values = reader.engine_values();
  if (!same_bits(values, engine_values)) {
    engine_values = values;
    ++values_generation;
  }

  if (reader.poll_frame()) {
    const auto words = reader.frame();
    frame.assign(words.begin(), words.end());
    ++frame_generation;
  }

  // Peaks are taken once per step and kept in locals, so several meters can share one source.
  const bridge::Peaks peaks = reader.take_peaks();
  for (std::uint32_t i = 0; i < engine_pairs.size(); ++i) engine_pairs[i] = reader.take_engine_peaks(i);

  for (MeterEntry& entry : meters) {
    unsigned channels = 2;
    // A pair index outside engine_pairs keeps these zeros, so that meter falls as if silent.
    std::array<float, 2> levels = {0.0f, 0.0f};
    if (entry.source.kind == MeterSource::Kind::Output) {
      channels = std::min<unsigned>(peaks.channels, 2);
      levels = {peaks.first, peaks.second};
    } else if (entry.source.pair < engine_pairs.size()) {
      levels = {engine_pairs[entry.source.pair].first, engine_pairs[entry.source.pair].second};
    }
    if (entry.ballistics.update(channels, levels, meter_style, now)) {
      entry.snapshot = {entry.ballistics.channels, entry.ballistics.bar, entry.ballistics.peak};
      ++entry.snapshots;
    }
  }
}

}  // namespace quillframe::editor::live
