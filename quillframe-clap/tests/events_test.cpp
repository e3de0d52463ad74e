/*
 * Checks the two translations from CLAP input events: note_event turns note and MIDI events into
 * NoteEvent, and param_value turns host parameter events into a table row and a value. Small
 * builders fill complete core-space events, and each test changes the one field it is about. Both
 * functions take just the header and read the rest of the event behind it, so type, space and size
 * have to be right before any payload counts. Parameter lookups go through a ParamIds built from
 * the same table that is passed to param_value.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "quillframe-clap/notes.h"
#include "quillframe-clap/params.h"

namespace {

using quillframe_bridge::note::NoteEvent;
using quillframe_clap::notes::note_event;
using quillframe_clap::params::param_value;
using quillframe_clap::params::ParamIds;
using quillframe_clap::params::ParamValue;
using quillframe_model::param::ParamSpec;
using quillframe_model::param::Taper;

// Builds a complete event at time 0 with its true size. The note id of 42 appears in no expected
// NoteEvent, so a translation does not depend on it. The int arguments let cases pass -1 and -2
// without a cast.
clap_event_note note(std::uint16_t type, int port, int channel, int key, double velocity,
                     std::uint16_t space = CLAP_CORE_EVENT_SPACE_ID) {
  clap_event_note e{};
  e.header = {sizeof e, 0, space, type, 0};
  e.note_id = 42;
  e.port_index = static_cast<std::int16_t>(port);
  e.channel = static_cast<std::int16_t>(channel);
  e.key = static_cast<std::int16_t>(key);
  e.velocity = velocity;
  return e;
}

clap_event_midi midi(int port, std::uint8_t a, std::uint8_t b, std::uint8_t c) {
  clap_event_midi e{};
  e.header = {sizeof e, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_MIDI, 0};
  e.port_index = static_cast<std::uint16_t>(port);
  e.data[0] = a;
  e.data[1] = b;
  e.data[2] = c;
  return e;
}

TEST(NoteEvents, ClapNotes) {
  // Holds the whole event, not its header alone, because note_event reads the key and velocity
  // that lie behind the header it is given.
  struct Case {
    clap_event_note event;
    std::optional<NoteEvent> expected;
  };
  // Ports 0 and -1 are accepted, channels run from 0 to 15 and keys from 0 to 127. Velocity is
  // held to 0 to 1, so 1.5 gives 1 and -0.2 gives 0, and NaN also becomes 0 instead of dropping
  // the note. A choke turns into a note off whose velocity is 0, whatever the event carried.
  const Case cases[] = {
      {note(CLAP_EVENT_NOTE_ON, 0, 0, 60, 0.5), NoteEvent::note_on(0, 60, 0.5f)},
      {note(CLAP_EVENT_NOTE_ON, -1, 15, 127, 1.0), NoteEvent::note_on(15, 127, 1.0f)},
      {note(CLAP_EVENT_NOTE_ON, 0, 0, 60, 0.0), NoteEvent::note_on(0, 60, 0.0f)},  // stays an on
      {note(CLAP_EVENT_NOTE_ON, 0, 0, 60, 1.5), NoteEvent::note_on(0, 60, 1.0f)},
      {note(CLAP_EVENT_NOTE_ON, 0, 0, 60, -0.2), NoteEvent::note_on(0, 60, 0.0f)},
      {note(CLAP_EVENT_NOTE_ON, 0, 0, 60, std::nan("")), NoteEvent::note_on(0, 60, 0.0f)},
      {note(CLAP_EVENT_NOTE_ON, 0, -1, 60, 1), std::nullopt},  // wildcard channel
      {note(CLAP_EVENT_NOTE_ON, 0, 0, -1, 1), std::nullopt},   // wildcard key
      {note(CLAP_EVENT_NOTE_ON, 0, 16, 60, 1), std::nullopt},
      {note(CLAP_EVENT_NOTE_ON, 0, 0, 128, 1), std::nullopt},
      {note(CLAP_EVENT_NOTE_ON, 1, 0, 60, 1), std::nullopt},
      {note(CLAP_EVENT_NOTE_ON, -2, 0, 60, 1), std::nullopt},
      {note(CLAP_EVENT_NOTE_ON, 0, 0, 60, 1, 7), std::nullopt},  // another event space
      {note(CLAP_EVENT_NOTE_OFF, 0, 3, 61, 0.25), NoteEvent::note_off(3, 61, 0.25f)},
      {note(CLAP_EVENT_NOTE_CHOKE, -1, 3, 61, 0.9), NoteEvent::note_off(3, 61, 0.0f)},
      {note(CLAP_EVENT_NOTE_END, 0, 3, 61, 0.9), std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(note_event(c.event.header), c.expected)
        << "type " << c.event.header.type << " port " << c.event.port_index << " channel "
        << c.event.channel << " key " << c.event.key << " velocity " << c.event.velocity;
  }
}

TEST(NoteEvents, ShortRecordsAreNotRead) {
  auto on = note(CLAP_EVENT_NOTE_ON, 0, 0, 60, 1);
  // The memory still holds a full note, but the declared size covers the header alone, and the
  // declared size decides.
  on.header.size = sizeof(clap_event_header);
  EXPECT_EQ(note_event(on.header), std::nullopt);
  auto m = midi(0, 0x90, 60, 100);
  // One byte short is enough for a refusal.
  m.header.size = sizeof(clap_event_midi) - 1;
  EXPECT_EQ(note_event(m.header), std::nullopt);
}

TEST(NoteEvents, ClapMidi) {
  // A MIDI note on with velocity 0 means note off, unlike the CLAP note on above, which stays an
  // on at velocity 0.
  EXPECT_EQ(note_event(midi(0, 0x90, 60, 0).header), NoteEvent::note_off(0, 60, 0.0f));
  EXPECT_EQ(note_event(midi(0, 0xB0, 1, 64).header), NoteEvent::midi(0xB0, 1, 64));
  EXPECT_EQ(note_event(midi(1, 0x90, 60, 100).header), std::nullopt);
  // 0x20 has its high bit clear, so it is a data byte and cannot begin a MIDI message.
  EXPECT_EQ(note_event(midi(0, 0x20, 60, 100).header), std::nullopt);
}

// Ids 10 and 3 sit in rows 0 and 1, so an id mistaken for a row, or ids assumed to be sorted,
// would show up in the results.
std::vector<ParamSpec> table() {
  std::vector<ParamSpec> t;
  t.push_back(ParamSpec::continuous("Cutoff", 20, 20000, 1000, Taper::log(800), "Hz", 1).with_id(10));
  t.push_back(ParamSpec::stepped("Wave", {"Sine", "Saw", "Pulse"}, 1).with_id(3));
  return t;
}

// Note, port, channel and key get specific values instead of wildcards, so a match shows that they
// play no part in the lookup.
clap_event_param_value value_event(std::uint32_t id, double value,
                                   std::uint16_t type = CLAP_EVENT_PARAM_VALUE,
                                   std::uint16_t space = CLAP_CORE_EVENT_SPACE_ID) {
  clap_event_param_value e{};
  e.header = {sizeof e, 0, space, type, 0};
  e.param_id = id;
  e.note_id = 5;
  e.port_index = 2;
  e.channel = 3;
  e.key = 60;
  e.value = value;
  return e;
}

TEST(ParamValues, HostValueEvents) {
  const auto t = table();
  const auto ids = ParamIds::create(t);
  ASSERT_TRUE(ids.ok());
  struct Case {
    clap_event_param_value event;
    std::optional<ParamValue> expected;
  };
  // The first number of a ParamValue is the row: id 10 gives 0 and id 3 gives 1. Values are
  // brought into the row's range, so 1e9 becomes 20000 and minus infinity becomes 20, and 1.5 on
  // the stepped row lands on step 2. NaN has no nearest value and drops the event.
  const Case cases[] = {
      {value_event(10, 440), ParamValue{0, 440}},  // note, port, channel and key ignored
      {value_event(10, 1e9), ParamValue{0, 20000}},
      {value_event(10, -std::numeric_limits<double>::infinity()), ParamValue{0, 20}},
      {value_event(3, 1.5), ParamValue{1, 2}},
      {value_event(10, std::nan("")), std::nullopt},
      {value_event(11, 1), std::nullopt},
      {value_event(0xFFFFFFFF, 1), std::nullopt},
      {value_event(10, 1, CLAP_EVENT_PARAM_MOD), std::nullopt},
      {value_event(10, 1, CLAP_EVENT_PARAM_VALUE, 1), std::nullopt},
  };
  auto shortened = value_event(10, 440);
  shortened.header.size = sizeof(clap_event_header);
  EXPECT_EQ(param_value(shortened.header, *ids, t), std::nullopt);
  for (const Case& c : cases) {
    EXPECT_EQ(param_value(c.event.header, *ids, t), c.expected)
        << c.event.param_id << " " << c.event.value;
  }
}

TEST(ParamIds, IndexesByIdAndRefusesBadTables) {
  const auto t = table();
  const auto ids = ParamIds::create(t);
  ASSERT_TRUE(ids.ok());
  EXPECT_EQ(ids->index(10), 0u);
  EXPECT_EQ(ids->index(3), 1u);
  EXPECT_EQ(ids->index(4), std::nullopt);

  // The added row is the third, so the message calls it param 2, counting from 0.
  auto missing = table();
  missing.push_back(ParamSpec::toggle("Free", 0));
  const auto no_id = ParamIds::create(missing);
  ASSERT_FALSE(no_id.ok());
  EXPECT_EQ(no_id.error(),
            "param 2 (\"Free\") has no id. Give every ParamSpec a stable `.id(n)`; hosts save "
            "automation and projects against it");

  // Two ids are repeated here: Free takes 3 from Wave and Again takes 10 from Cutoff. The error
  // names the pair whose second member comes first in the table, which is Free in row 2, before
  // Again in row 3.
  auto twice = table();
  twice.push_back(ParamSpec::toggle("Free", 0).with_id(3));
  twice.push_back(ParamSpec::toggle("Again", 0).with_id(10));
  const auto shared = ParamIds::create(twice);
  ASSERT_FALSE(shared.ok());
  EXPECT_EQ(shared.error(), "params \"Wave\" and \"Free\" share id 3. Param ids must be unique");
}

}  // namespace
