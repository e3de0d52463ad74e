#pragma once
// The note events the adapter hands to the engine.

#include <cstdint>
#include <optional>

namespace quillframe_bridge::note {

enum class NoteKind : std::uint8_t { NoteOn = 0, NoteOff = 1, PitchBend = 2, Midi = 3 };

// A small tagged value. Fields a kind does not use are zero.
//  NoteOn / NoteOff: channel 0..15, key 0..127, value = velocity 0..1.
//  PitchBend: channel, raw = 14-bit bend (centre 8192), value = -1..1.
//  Midi: status, data1, data2 as received.
struct NoteEvent {
  NoteKind kind = NoteKind::Midi;
  std::uint8_t channel = 0;
  std::uint8_t key = 0;
  std::uint16_t raw = 0;
  float value = 0.0f;
  std::uint8_t status = 0;
  std::uint8_t data1 = 0;
  std::uint8_t data2 = 0;

  static NoteEvent note_on(std::uint8_t channel, std::uint8_t key, float velocity);
  static NoteEvent note_off(std::uint8_t channel, std::uint8_t key, float velocity);
  static NoteEvent pitch_bend(std::uint8_t channel, std::uint16_t raw, float value);
  static NoteEvent midi(std::uint8_t status, std::uint8_t data1, std::uint8_t data2);

  // Three MIDI 1.0 bytes; none when the first is not a status byte. Note on with
  // velocity 0 is a note off; notes, pitch bend and other messages as in MIDI 1.0.
  static std::optional<NoteEvent> from_midi(std::uint8_t status, std::uint8_t data1,
                                            std::uint8_t data2);

  friend bool operator==(const NoteEvent&, const NoteEvent&) = default;
};

}  // namespace quillframe_bridge::note
