/*
 * Discards notes, parameters and transport and keeps no state between calls, so their order cannot
 * change the zeros that process writes.
 */
#pragma once
// Silence behind the engine interface, until the synthesis engine takes its place.

#include <algorithm>
#include <memory>

#include "quillframe-bridge/engine.h"

namespace qel7t_plugin {

class NullEngine {
 public:
  void note(const quillframe_bridge::note::NoteEvent&) {}
  void reset() {}
  bool scope(quillframe_bridge::engine::ScopeSink) { return false; }
  void shown(std::uint16_t, std::uint16_t) {}
  void meters(quillframe_bridge::engine::MeterSink) {}
  void values(quillframe_bridge::engine::ValueSink) {}
  void process(quillframe_bridge::engine::Channels channels) {
    // Zeros must be written, since skipping a channel would leave its buffer's old samples.
    for (const auto& c : channels) std::fill(c.begin(), c.end(), 0.0f);
  }
  void set_param(std::uint32_t, float) {}
  void transport(const quillframe_bridge::engine::Transport&) {}
};

// Breaks the build here if a member stops matching the concept.
static_assert(quillframe_bridge::engine::Engine<NullEngine>);

}  // namespace qel7t_plugin
