/*
 * Turns tables of three raw MIDI bytes into note events: note and pitch bend messages become typed
 * events, other status bytes pass through with their data.
 */
#include "quillframe-bridge/note.h"

#include <gtest/gtest.h>

namespace {

using quillframe_bridge::note::NoteEvent;

struct MidiCase {
  std::uint8_t status, data1, data2;
  std::optional<NoteEvent> expected;
};

TEST(NoteEvent, FromMidi) {
  // Note numbers keep seven bits, so 200 becomes 72. A bend joins data1 as the low and data2 as
  // the high seven bits: 0x7F and 0x3F give 8191, one below the centre of 8192. Dividing by 8192
  // below the centre and 8191 above it makes both ends reach exactly -1 and 1.
  const MidiCase cases[] = {
      {0x7F, 60, 100, std::nullopt},  // not a status byte
      {0x80, 64, 127, NoteEvent::note_off(0, 64, 1.0f)},
      {0x90, 60, 0, NoteEvent::note_off(0, 60, 0.0f)},
      {0x9F, 200, 64, NoteEvent::note_on(15, 72, 64.0f / 127.0f)},
      {0x91, 60, 0x80, NoteEvent::note_off(1, 60, 0.0f)},  // data2 & 0x7F is 0
      {0xE3, 0x7F, 0x7F, NoteEvent::pitch_bend(3, 16383, 1.0f)},
      {0xE0, 0, 0, NoteEvent::pitch_bend(0, 0, -1.0f)},
      {0xE0, 0, 0x40, NoteEvent::pitch_bend(0, 8192, 0.0f)},
      {0xE0, 0x7F, 0x3F, NoteEvent::pitch_bend(0, 8191, -1.0f / 8192.0f)},
      {0xE0, 0x01, 0x40, NoteEvent::pitch_bend(0, 8193, 1.0f / 8191.0f)},
      {0xB0, 64, 100, NoteEvent::midi(0xB0, 64, 100)},
      {0xB0, 200, 255, NoteEvent::midi(0xB0, 200, 255)},  // passed on unchanged
      {0xD0, 90, 0, NoteEvent::midi(0xD0, 90, 0)},
      {0xA5, 60, 30, NoteEvent::midi(0xA5, 60, 30)},
      {0xF8, 0, 0, NoteEvent::midi(0xF8, 0, 0)},
  };
  for (const MidiCase& c : cases) {
    // The casts print the bytes as numbers, since a stream would write them as characters.
    EXPECT_EQ(NoteEvent::from_midi(c.status, c.data1, c.data2), c.expected)
        << std::hex << int(c.status) << " " << int(c.data1) << " " << int(c.data2);
  }
}

}  // namespace
