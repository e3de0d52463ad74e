#pragma once
// The synthesis engine as the plug-in core sees it: note events and MIDI messages
// become engine calls, the 395 product rows are routed to engine values, matrix slot
// fields, layer setup and arpeggiators, one host channel gets a mono mix, and the
// engine's scope, meters and dynamics gain reduction are handed out after each block.
//
// Threads: construction on the main thread (allocates; keep it on the heap); the
// activate-time `set_param`, `reset` and `shown` there too, before the audio thread
// takes it. Everything else on the audio thread, allocating nothing.

#include <cstdint>

#include "qel7t-engine/engine.h"
#include "quillframe-bridge/engine.h"

namespace qel7t_engine::bridge {

// Tempos above this leave the previous one: the arpeggiator's beat grid loses all
// precision long before the f32 limit.
inline constexpr double MAX_TEMPO = 10000.0;
// Frames per mono chunk, rendered through two local stereo buffers.
inline constexpr std::size_t MONO_CHUNK = 64;
// Scope samples per sink call.
inline constexpr std::size_t SCOPE_RUN = 256;

class Qel7tEngine {
 public:
  explicit Qel7tEngine(float sample_rate) : engine(sample_rate) {}
  Qel7tEngine(const Qel7tEngine&) = delete;
  Qel7tEngine& operator=(const Qel7tEngine&) = delete;

  void note(const quillframe_bridge::note::NoteEvent& event);
  void reset() { engine.reset(); }
  bool scope(quillframe_bridge::engine::ScopeSink sink);
  void shown(std::uint16_t slot, std::uint16_t view);
  void meters(quillframe_bridge::engine::MeterSink sink);
  void values(quillframe_bridge::engine::ValueSink sink);
  void process(quillframe_bridge::engine::Channels channels);
  void set_param(std::uint32_t row, float value);
  void transport(const quillframe_bridge::engine::Transport& t);

  engine::Engine engine;

 private:
  std::uint64_t scope_read_ = 0;
  std::uint64_t frames_since_drain_ = 0;
  bool was_playing_ = false;
};

static_assert(quillframe_bridge::engine::Engine<Qel7tEngine>);

}  // namespace qel7t_engine::bridge
