/*
 * Turns one host event into a note event, or into nothing when it is no usable note. `note_event`
 * checks the event space, then the record's size for its type, and only then casts the header to
 * the full record; `key_event` range-checks the note fields, while raw MIDI bytes go to
 * `from_midi`.
 */
#include "quillframe-clap/notes.h"

#include <cmath>

namespace quillframe_clap::notes {

using quillframe_bridge::note::NoteEvent;

namespace {

std::optional<NoteEvent> key_event(const clap_event_note& note, bool on, bool choke) {
  // Port -1, CLAP's wildcard, passes like port 0; a channel or key of -1 fails the next test, as
  // the cast to uint8_t would make it 255.
  if (note.port_index > 0 || note.port_index < -1) return std::nullopt;
  if (note.channel < 0 || note.channel > 15 || note.key < 0 || note.key > 127) {
    return std::nullopt;
  }
  const auto channel = static_cast<std::uint8_t>(note.channel);
  const auto key = static_cast<std::uint8_t>(note.key);
  // fmax/fmin so that a NaN velocity from the host becomes 0, not NaN.
  const float velocity = choke ? 0.0f : static_cast<float>(std::fmin(1.0, std::fmax(0.0, note.velocity)));
  return on ? NoteEvent::note_on(channel, key, velocity)
            : NoteEvent::note_off(channel, key, velocity);
}

}  // namespace

std::optional<NoteEvent> note_event(const clap_event_header& event) {
  if (event.space_id != CLAP_CORE_EVENT_SPACE_ID) return std::nullopt;
  // A record shorter than its type's is not read past its end.
  switch (event.type) {
    case CLAP_EVENT_NOTE_ON:
    case CLAP_EVENT_NOTE_OFF:
    case CLAP_EVENT_NOTE_CHOKE:
      if (event.size < sizeof(clap_event_note)) return std::nullopt;
      break;
    case CLAP_EVENT_MIDI:
      if (event.size < sizeof(clap_event_midi)) return std::nullopt;
      break;
    default: break;
  }
  switch (event.type) {
    case CLAP_EVENT_NOTE_ON:
      return key_event(reinterpret_cast<const clap_event_note&>(event), true, false);
    case CLAP_EVENT_NOTE_OFF:
      return key_event(reinterpret_cast<const clap_event_note&>(event), false, false);
    case CLAP_EVENT_NOTE_CHOKE:
      // A choke becomes a note off with velocity 0, whatever velocity the host gave.
      return key_event(reinterpret_cast<const clap_event_note&>(event), false, true);
    case CLAP_EVENT_MIDI: {
      const auto& midi = reinterpret_cast<const clap_event_midi&>(event);
      if (midi.port_index != 0) return std::nullopt;
      return NoteEvent::from_midi(midi.data[0], midi.data[1], midi.data[2]);
    }
    default: return std::nullopt;
  }
}

}  // namespace quillframe_clap::notes
