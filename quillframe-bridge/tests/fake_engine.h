#pragma once
// A stand-in engine that records what it is told and reports what a test gives it.

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "quillframe-bridge/engine.h"

namespace quillframe_bridge::testing {

struct FakeEngine {
  // What the engine reports to the telemetry tap.
  std::vector<std::vector<float>> scope_runs;
  std::vector<std::pair<std::uint32_t, std::pair<float, float>>> meter_reports;
  std::vector<std::pair<std::uint32_t, float>> value_reports;
  // What the engine was told.
  std::vector<std::pair<std::uint32_t, float>> params;
  std::vector<std::pair<std::uint16_t, std::uint16_t>> shown_views;

  void note(note::NoteEvent) {}
  void reset() {}
  bool scope(engine::ScopeSink sink) {
    for (const auto& run : scope_runs) sink(run);
    return !scope_runs.empty();
  }
  void shown(std::uint16_t slot, std::uint16_t view) { shown_views.emplace_back(slot, view); }
  void meters(engine::MeterSink sink) {
    for (const auto& [i, pair] : meter_reports) sink(i, pair.first, pair.second);
  }
  void values(engine::ValueSink sink) {
    for (const auto& [i, v] : value_reports) sink(i, v);
  }
  void process(engine::Channels) {}
  void set_param(std::uint32_t row, float value) { params.emplace_back(row, value); }
  void transport(const engine::Transport&) {}
};

static_assert(engine::Engine<FakeEngine>);

}  // namespace quillframe_bridge::testing
