#pragma once
// An engine that ignores every call. A test's engine derives from it and declares only the
// calls it watches (a member of the same name hides the one here).

#include <cstdint>

#include "quillframe-bridge/engine.h"

namespace quiet_engine {

struct QuietEngine {
  void note(const quillframe_bridge::note::NoteEvent&) {}
  void reset() {}
  bool scope(quillframe_bridge::engine::ScopeSink) { return false; }
  void shown(std::uint16_t, std::uint16_t) {}
  void meters(quillframe_bridge::engine::MeterSink) {}
  void values(quillframe_bridge::engine::ValueSink) {}
  void process(quillframe_bridge::engine::Channels) {}
  void set_param(std::uint32_t, float) {}
  void transport(const quillframe_bridge::engine::Transport&) {}
};

static_assert(quillframe_bridge::engine::Engine<QuietEngine>);

}  // namespace quiet_engine
