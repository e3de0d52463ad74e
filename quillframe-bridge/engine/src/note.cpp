/*
 * Builds note events from typed arguments or from three raw MIDI bytes. The raw path sorts a
 * message by the upper four bits of its status byte and ends in one of the typed builders. Each
 * builder starts from a default event and sets only its own fields, so unused ones stay zero and
 * whole events compare equal.
 */
#include "quillframe-bridge/note.h"

namespace quillframe_bridge::note {

NoteEvent NoteEvent::note_on(std::uint8_t channel, std::uint8_t key, float velocity) {
  NoteEvent e;
  e.kind = NoteKind::NoteOn;
  e.channel = channel;
  e.key = key;
  e.value = velocity;
  return e;
}

NoteEvent NoteEvent::note_off(std::uint8_t channel, std::uint8_t key, float velocity) {
  NoteEvent e = note_on(channel, key, velocity);
  e.kind = NoteKind::NoteOff;
  return e;
}

NoteEvent NoteEvent::pitch_bend(std::uint8_t channel, std::uint16_t raw, float value) {
  NoteEvent e;
  e.kind = NoteKind::PitchBend;
  e.channel = channel;
  e.raw = raw;
  e.value = value;
  return e;
}

NoteEvent NoteEvent::midi(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
  NoteEvent e;
  e.kind = NoteKind::Midi;
  e.status = status;
  e.data1 = data1;
  e.data2 = data2;
  return e;
}

std::optional<NoteEvent> NoteEvent::from_midi(std::uint8_t status, std::uint8_t data1,
                                              std::uint8_t data2) {
  if (status < 0x80) return std::nullopt;
  const std::uint8_t channel = status & 0x0F;
  const std::uint8_t key = data1 & 0x7F;
  const std::uint8_t level = data2 & 0x7F;
  switch (status & 0xF0) {
    case 0x80: return note_off(channel, key, static_cast<float>(level) / 127.0f);
    case 0x90:
      if (level == 0) return note_off(channel, key, 0.0f);
      return note_on(channel, key, static_cast<float>(level) / 127.0f);
    case 0xE0: {
      // data2 holds the high seven bits: data1 0 with data2 64 gives 8192, a bend of 0; 127 with
      // 127 gives 16383, so 8191 / 8191 = 1.
      const auto raw = static_cast<std::uint16_t>(level * 128 + key);
      const int bend = raw - 8192;
      // The upper half divides by 8191 so that the top of the wheel reaches exactly 1.
      const float value = static_cast<float>(bend) / (level >= 64 ? 8191.0f : 8192.0f);
      return pitch_bend(channel, raw, value);
    }
    // Passes the bytes on unmasked, since in system messages (0xF0 and up) the low four bits are
    // no channel.
    default: return midi(status, data1, data2);
  }
}

}  // namespace quillframe_bridge::note
