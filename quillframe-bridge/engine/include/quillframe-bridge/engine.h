#pragma once
// What the adapter asks of a synthesis engine. Bound statically: the adapter is a
// template over a type that satisfies `Engine`, with no run-time table of operations.
//
// Threads: every operation runs on the audio thread, except that activate calls
// set_param, reset and shown on the main thread before the engine is handed over.
// None may allocate, lock or throw once activated.

#include <concepts>
#include <cstdint>
#include <span>

#include "quillframe-bridge/note.h"
#include "quillframe-core/function_ref.h"

namespace quillframe_bridge::engine {

// Host transport for one block; the defaults stand in when the host gives none.
struct Transport {
  double tempo = 120.0;  // beats per minute
  double beat = 0.0;     // song position in quarter notes
  std::uint16_t numerator = 4;
  std::uint16_t denominator = 4;
  bool playing = false;

  friend bool operator==(const Transport&, const Transport&) = default;
};

// Telemetry sinks, called zero or more times during the operation on its thread.
using ScopeSink = quillframe_core::FunctionRef<void(std::span<const float>)>;
// Meter index 0..3 is stored, others ignored; a pair of values.
using MeterSink = quillframe_core::FunctionRef<void(std::uint32_t, float, float)>;
// Value index 0..15 is stored, others ignored.
using ValueSink = quillframe_core::FunctionRef<void(std::uint32_t, float)>;

// Output channels: 0, 1 or 2 slices of equal length. The engine overwrites exactly
// that many frames in each; one channel is a mono mix; none writes nothing.
using Channels = std::span<const std::span<float>>;

template <class E>
concept Engine = requires(E& e, note::NoteEvent n, ScopeSink scope, MeterSink meters,
                          ValueSink values, Channels out, std::uint32_t row, float value,
                          std::uint16_t slot, std::uint16_t view, const Transport& t) {
  // Takes effect at the start of the frame range rendered next.
  { e.note(n) } -> std::same_as<void>;
  // Clears sounding voices and effect tails; parameter values stay.
  { e.reset() } -> std::same_as<void>;
  // Hands the engine's own scope samples to the sink; the result is not read.
  { e.scope(scope) } -> std::same_as<bool>;
  // The editor shows `view` in `slot` (a page group and its shown page).
  { e.shown(slot, view) } -> std::same_as<void>;
  { e.meters(meters) } -> std::same_as<void>;
  { e.values(values) } -> std::same_as<void>;
  { e.process(out) } -> std::same_as<void>;
  // `row` is the product table row (= CLAP id), `value` its plain value; unknown rows
  // are ignored.
  { e.set_param(row, value) } -> std::same_as<void>;
  // Holds for the whole block; called once per block before any rendering.
  { e.transport(t) } -> std::same_as<void>;
};

}  // namespace quillframe_bridge::engine
