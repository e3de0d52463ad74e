#pragma once
// CLAP note and MIDI input events to engine note events.

#include <clap/events.h>

#include <optional>

#include "quillframe-bridge/note.h"

namespace quillframe_clap::notes {

// Notes on port 0 or any port (-1), channel 0..15, key 0..127 (wildcards refused);
// MIDI on port 0 only. Everything else, and other event spaces, give none.
std::optional<quillframe_bridge::note::NoteEvent> note_event(const clap_event_header& event);

}  // namespace quillframe_clap::notes
