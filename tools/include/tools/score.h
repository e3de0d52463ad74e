#pragma once
// What the render tool plays: timed note and MIDI events read from a note script or a
// standard MIDI file. Main thread only; allocates.
//
// Note script, one note per line, times in seconds, '#' starts a comment:
//   0.0  60  0.8  1.5     # start, key, velocity 0..1, length
//   0.5  64  0.8  1.0  2  # optional fifth field: MIDI channel 0..15

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "quillframe-core/result.h"

namespace tools::score {

enum class Kind : std::uint8_t { note_on, note_off, midi };

struct Event {
  double seconds = 0.0;
  Kind kind = Kind::note_on;
  std::uint8_t channel = 0;
  std::uint8_t key = 0;       // note events
  float velocity = 0.0f;      // note events, 0..1
  std::uint8_t data[3] = {};  // midi: status, data 1, data 2
};

// Events sorted by time (stable), and where the last one falls.
struct Score {
  std::vector<Event> events;
  double end_seconds() const { return events.empty() ? 0.0 : events.back().seconds; }
};

// A note script; the first bad line is reported with its number.
quillframe_core::Result<Score> parse_script(std::string_view text);
// A standard MIDI file (formats 0 and 1, tempo changes and SMPTE timing honoured): notes
// become note events, other channel messages midi events; system and meta events other
// than tempo are skipped. The file is untrusted: every length is checked.
quillframe_core::Result<Score> parse_midi(const std::vector<std::uint8_t>& bytes);

}  // namespace tools::score
