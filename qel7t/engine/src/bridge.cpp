/*
 * Passes the host's notes, parameters, transport and audio blocks to the engine, and hands scope
 * samples and meter readings back through sinks. Parameter writes are routed by row number alone,
 * through a chain of range checks. Rendering and display are linked by a frame count: process adds
 * to it, and scope takes it and clears it to know how much silence to show. The scope also keeps
 * its own read position in the engine's ring, while shown chooses what that ring records.
 */
#include "qel7t-engine/bridge.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "qel7t-engine/patch_state.h"
#include "qel7t/rows.h"
#include "quillframe-core/num.h"

namespace qel7t_engine::bridge {

namespace id = params::id;
using quillframe_bridge::note::NoteKind;
using qel7t::LayerSetup;
using qel7t::setup_row;

void Qel7tEngine::note(const quillframe_bridge::note::NoteEvent& event) {
  // Bend, pressure and wheel reach layer 2 only while it is on. Notes and the pedal skip this
  // count because the engine routes them to the layers itself.
  const std::size_t layers = engine.layer2_on ? 2 : 1;
  switch (event.kind) {
    case NoteKind::NoteOn: engine.note_on(event.channel, event.key, event.value); return;
    case NoteKind::NoteOff: engine.note_off(event.channel, event.key, event.value); return;
    case NoteKind::PitchBend: {
      const float bend = std::clamp(event.value, -1.0f, 1.0f);
      for (std::size_t l = 0; l < layers; ++l) engine.synth(l).pitch_bend = bend;
      return;
    }
    case NoteKind::Midi: break;
  }
  // The high four bits are the message and the low four the channel: 0xB3 is a controller message
  // (0xB0) on channel 3.
  const std::uint8_t kind = event.status & 0xF0;
  const std::uint8_t channel = event.status & 0x0F;
  if (kind == 0xD0) {
    // Channel pressure carries its amount in data1. Key pressure, further down, has the key there
    // and the amount in data2.
    const float pressure = static_cast<float>(event.data1) / 127.0f;
    for (std::size_t l = 0; l < layers; ++l) engine.synth(l).voices.channel_pressure(channel, pressure);
  } else if (kind == 0xB0 && event.data1 == 64) {
    // 63 counts as up and 64 as down. Lifting the pedal makes the engine release the keys whose
    // note-offs it held back.
    engine.set_sustain(event.data2 >= 64);
  } else if (kind == 0xB0 && event.data1 == 1) {
    // 0 and 1 both mean the wheel is down.
    const float wheel = event.data2 <= 1 ? 0.0f : std::min(static_cast<float>(event.data2) / 127.0f, 1.0f);
    for (std::size_t l = 0; l < layers; ++l) engine.synth(l).mod_wheel = wheel;
  } else if (kind == 0xA0) {
    const float p = std::min(static_cast<float>(event.data2) / 127.0f, 1.0f);
    for (std::size_t l = 0; l < layers; ++l) {
      voice::Voices& v = engine.synth(l).voices;
      for (std::size_t i = 0; i < voice::VOICES; ++i) {
        // No break after a match, since several voices can sound the same key and each needs the
        // new pressure.
        if (v.alive[i] && v.channel[i] == channel && v.key[i] == event.data1) v.pressure[i] = p;
      }
    }
  }
}

void Qel7tEngine::set_param(std::uint32_t row, float value) {
  if (row < params::ENGINE_ROWS) {
    engine.set_param(row, patch_state::qel_value(row, value));
    return;
  }
  if (const auto slot = qel_core_matrix::slot::slot_row(row)) {
    qel_core_matrix::slot::write_field(engine.synth(slot->layer).slots[slot->slot], slot->field, value);
    return;
  }
  // Only the split point uses this integer. It is limited again to 127, the highest MIDI key, so
  // 200 ends as 127 and -3 as 0.
  const auto n = std::clamp<std::int64_t>(quillframe_core::round_to<std::int64_t>(value), 0, 255);
  switch (row) {
    case setup_row(LayerSetup::Layer2): engine.layer2_on = value >= 0.5f; return;
    case setup_row(LayerSetup::Split): engine.split_on = value >= 0.5f; return;
    case setup_row(LayerSetup::SplitPoint):
      engine.split_key = static_cast<std::uint8_t>(std::min<std::int64_t>(n, 127));
      return;
    case setup_row(LayerSetup::Lfo2Link): engine.lfo2_link = value >= 0.5f; return;
    default: break;
  }
  if (row >= qel7t::ARP_FIRST && row < qel7t::PARAM_COUNT) {
    // The arp rows lie layer after layer: ARP_FIRST + ARP_ROWS + 2 gives layer 1, field 2.
    const std::size_t layer = (row - qel7t::ARP_FIRST) / qel7t::ARP_ROWS;
    const auto field = static_cast<arp::ArpField>((row - qel7t::ARP_FIRST) % qel7t::ARP_ROWS);
    engine.arp(layer).set(field, value, engine.note_callback(layer), engine.beat());
  }
}

void Qel7tEngine::transport(const quillframe_bridge::engine::Transport& t) {
  // Only the change from stopped to playing restarts the phase; repeated calls during playback
  // leave it running.
  if (t.playing && !was_playing_) {
    for (std::size_t l = 0; l < 2; ++l) {
      synth::Synth& s = engine.synth(l);
      if (s.values[id::LFO2_SYNC.index()] >= 0.5f) s.lfo2_phase = 0.0f;
    }
  }
  was_playing_ = t.playing;
  const auto tempo = static_cast<float>(t.tempo);
  // The float is tested as well because a tiny positive double can narrow to 0. A rejected tempo,
  // NaN included, leaves the previous one in force.
  if (t.tempo > 0.0 && t.tempo <= MAX_TEMPO && std::isfinite(tempo) && tempo > 0.0f) engine.set_tempo(tempo);
  engine.set_transport(t.playing, t.beat);
}

void Qel7tEngine::process(quillframe_bridge::engine::Channels channels) {
  if (channels.empty()) return;
  frames_since_drain_ += channels[0].size();
  if (channels.size() >= 2) {
    engine.process_block(channels[0], channels[1]);
    return;
  }
  std::span<float> mono = channels[0];
  std::array<float, MONO_CHUNK> left;
  std::array<float, MONO_CHUNK> right;
  for (std::size_t done = 0; done < mono.size();) {
    const std::size_t n = std::min(MONO_CHUNK, mono.size() - done);
    left.fill(0.0f);
    right.fill(0.0f);
    engine.process_block({left.data(), n}, {right.data(), n});
    // Averaging keeps a centred sound at its level: 0.8 and 0.8 give 0.8, while 0.8 on one side
    // alone gives 0.4.
    for (std::size_t i = 0; i < n; ++i) mono[done + i] = (left[i] + right[i]) * 0.5f;
    done += n;
  }
}

bool Qel7tEngine::scope(quillframe_bridge::engine::ScopeSink sink) {
  // Taken before the mode check, so frames rendered while the scope is off are not paid out later
  // as zeros.
  const std::uint64_t frames = frames_since_drain_;
  frames_since_drain_ = 0;
  telemetry::ScopeRing& ring = engine.scope;
  if (ring.mode() == telemetry::ScopeRing::OFF) return false;
  const std::uint64_t w = ring.count();
  // With size + 100 samples written and a read position of 40, reading resumes at 100, the oldest
  // sample still held.
  constexpr std::uint64_t size = telemetry::ScopeRing::SIZE;
  // Samples older than the ring are gone; a ring cleared by a new mode starts over.
  if (scope_read_ > w || (w >= size && scope_read_ < w - size)) scope_read_ = w >= size ? w - size : 0;
  std::array<float, SCOPE_RUN> run;
  bool handed = false;
  while (scope_read_ < w) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(SCOPE_RUN, w - scope_read_));
    for (std::size_t i = 0; i < n; ++i) run[i] = ring.at(scope_read_ + i);
    // The span points into a local buffer that the next run overwrites, so the sink must use or
    // copy the samples before it returns.
    sink(std::span<const float>(run.data(), n));
    scope_read_ += n;
    handed = true;
  }
  if (!handed && frames > 0) {
    // Zeros keep the display moving while the engine's layer is silent.
    run.fill(0.0f);
    for (std::uint64_t left = frames; left > 0;) {
      const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(SCOPE_RUN, left));
      sink(std::span<const float>(run.data(), n));
      left -= n;
    }
  }
  return true;
}

void Qel7tEngine::shown(std::uint16_t slot, std::uint16_t view) {
  // Only slot 0 controls the scope. Any view other than 0 or 1 turns it off, after which scope
  // returns false.
  if (slot != 0) return;
  const std::uint8_t mode = view == 0 ? telemetry::ScopeRing::LAYER1
                            : view == 1 ? telemetry::ScopeRing::LAYER2
                                        : telemetry::ScopeRing::OFF;
  engine.scope.set_mode(mode);
}

void Qel7tEngine::meters(quillframe_bridge::engine::MeterSink sink) {
  for (std::uint32_t pair = 0; pair < telemetry::EngineMeters::PAIRS; ++pair) {
    // Pairs 0 and 1 are the layers' own peaks, raised after their gains are applied.
    const auto [left, right] = engine.meters->take_pair(pair);
    sink(pair, left, right);
  }
}

void Qel7tEngine::values(quillframe_bridge::engine::ValueSink sink) {
  sink(0, engine.meters->take(telemetry::EngineMeters::GAIN_REDUCTION));
}

}  // namespace qel7t_engine::bridge
