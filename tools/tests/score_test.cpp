/*
 * Checks that note scripts and MIDI files both parse into one list of events ordered by time in
 * seconds, and that malformed input is refused. Script tests pass text straight to parse_script,
 * while MIDI tests wrap hand-written track bytes with smf before calling parse_midi. The expected
 * times are worked out by hand from the lengths, tempos and tick counts in the input.
 */
#include "tools/score.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using tools::score::Kind;
using tools::score::parse_midi;
using tools::score::parse_script;

TEST(NoteScript, NotesBecomeSortedOnOffPairs) {
  // The fields are start, key, velocity, length and an optional channel. The later note comes
  // first in the text, so the order of events shows the sorting: on at 0, on at 1.0, off at 1.5,
  // off at 2.0.
  const auto score = parse_script("# demo\n1.0 64 0.5 0.5 3\n\n0 60 1 2  # held\n");
  ASSERT_TRUE(score.ok()) << score.error();
  const auto& e = score->events;
  ASSERT_EQ(e.size(), 4u);
  EXPECT_EQ(e[0].kind, Kind::note_on);
  EXPECT_EQ(e[0].key, 60);
  EXPECT_EQ(e[1].seconds, 1.0);
  EXPECT_EQ(e[1].channel, 3);
  EXPECT_EQ(e[2].kind, Kind::note_off);  // 64 ends at 1.5
  EXPECT_EQ(e[2].key, 64);
  EXPECT_EQ(e[3].seconds, 2.0);
  EXPECT_EQ(score->end_seconds(), 2.0);
}

TEST(NoteScript, BadLinesNameTheirNumber) {
  // One fault per text: a missing field, a key above 127, a velocity above 1, a negative start, a
  // fractional key, channel 16, a word, nan, and a field too many.
  for (const char* text : {"0 60 1\n", "0 128 1 1\n", "0 60 1.5 1\n", "-1 60 1 1\n", "0 60.5 1 1\n",
                           "0 60 1 1 16\n", "0 60 1 x\n", "0 60 1 nan\n", "0 60 1 1 1 1\n"}) {
    const auto score = parse_script(std::string("\n") + text);
    ASSERT_FALSE(score.ok()) << text;
    EXPECT_EQ(score.error().rfind("line 2:", 0), 0u) << score.error();
  }
}

// Builds a file in memory from a header and one chunk per track. Only the low byte of the format
// and track count and the low 16 bits of a track's length are stored, so tracks must stay below
// 65536 bytes.
std::vector<std::uint8_t> smf(std::uint16_t format, std::uint16_t division,
                              const std::vector<std::vector<std::uint8_t>>& tracks) {
  std::vector<std::uint8_t> b = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, static_cast<std::uint8_t>(format), 0,
                                 static_cast<std::uint8_t>(tracks.size()),
                                 static_cast<std::uint8_t>(division >> 8),
                                 static_cast<std::uint8_t>(division & 0xFF)};
  for (const auto& t : tracks) {
    const auto n = t.size();
    b.insert(b.end(), {'M', 'T', 'r', 'k', 0, 0, static_cast<std::uint8_t>(n >> 8),
                       static_cast<std::uint8_t>(n & 0xFF)});
    b.insert(b.end(), t.begin(), t.end());
  }
  return b;
}

// The tempo bytes are microseconds a quarter: 0x07A120 is 500000 and 0x0F4240 is 1000000. The
// delta 0x81 0x40 is 1 * 128 + 64 = 192 ticks.
TEST(MidiFile, TempoMapRunningStatusAndZeroVelocityOffs) {
  // Format 1, 96 ticks per quarter. Track 1: 120 bpm, then 60 bpm from tick 192.
  const std::vector<std::uint8_t> tempo = {0x00, 0xFF, 0x51, 3, 0x07, 0xA1, 0x20,
                                           0x81, 0x40, 0xFF, 0x51, 3, 0x0F, 0x42, 0x40,
                                           0x00, 0xFF, 0x2F, 0};
  // Track 2: note on at 0, running-status note on with velocity 0 at 96 (0.5 s), a
  // controller at 288 (1 s + 96 ticks at 60 bpm = 2 s), a 0x80 note off.
  const std::vector<std::uint8_t> notes = {0x00, 0x91, 60, 127, 0x60, 60, 0,
                                           0x81, 0x40, 0xB1, 64, 127, 0x00, 0x81, 61, 64,
                                           0x00, 0xFF, 0x2F, 0};
  const auto score = parse_midi(smf(1, 96, {tempo, notes}));
  ASSERT_TRUE(score.ok()) << score.error();
  const auto& e = score->events;
  ASSERT_EQ(e.size(), 4u);
  EXPECT_EQ(e[0].kind, Kind::note_on);
  EXPECT_EQ(e[0].channel, 1);
  EXPECT_FLOAT_EQ(e[0].velocity, 1.0f);
  EXPECT_EQ(e[1].kind, Kind::note_off);
  EXPECT_DOUBLE_EQ(e[1].seconds, 0.5);
  EXPECT_EQ(e[2].kind, Kind::midi);
  EXPECT_EQ(e[2].data[0], 0xB1);
  EXPECT_EQ(e[2].data[1], 64);
  EXPECT_DOUBLE_EQ(e[2].seconds, 2.0);
  EXPECT_EQ(e[3].kind, Kind::note_off);
  EXPECT_EQ(e[3].key, 61);
}

// The high byte 0xE7 is -25 as a signed byte, which marks frame timing, and 0x28 is 40. The delta
// 0x87 0x68 is 7 * 128 + 104 = 1000 ticks, so 1 s.
TEST(MidiFile, SmpteTiming) {
  // 25 frames per second, 40 ticks per frame: 1000 ticks per second.
  const std::vector<std::uint8_t> t = {0x00, 0x90, 60, 100, 0x87, 0x68, 0x80, 60, 0};
  const auto score = parse_midi(smf(0, 0xE728, {t}));
  ASSERT_TRUE(score.ok()) << score.error();
  EXPECT_DOUBLE_EQ(score->events.at(1).seconds, 1.0);
}

TEST(MidiFile, DamagedFilesAreRefused) {
  const std::vector<std::uint8_t> good = {0x00, 0x90, 60, 100, 0x00, 0xFF, 0x2F, 0};
  auto truncated = smf(0, 96, {good});
  // Leaves 5 of the 8 bytes the track header declares.
  truncated.erase(truncated.end() - 3, truncated.end());
  // The meta event claims 127 bytes and has one.
  auto long_meta = smf(0, 96, {{0x00, 0xFF, 0x03, 0x7F, 'a'}});
  // A data byte with no earlier status to run on.
  auto bare_data = smf(0, 96, {{0x00, 60, 100}});
  // 0xC0 stands where a key belongs, but data bytes stay below 0x80.
  auto high_data = smf(0, 96, {{0x00, 0x90, 0xC0, 100}});
  const std::vector<std::uint8_t> not_midi = {'R', 'I', 'F', 'F', 0, 0, 0, 0};
  for (const auto& bytes : {truncated, long_meta, bare_data, high_data, not_midi, smf(0, 0, {good})}) {
    EXPECT_FALSE(parse_midi(bytes).ok());
  }
  // The undamaged track parses, so the refusals above come from the damage.
  EXPECT_TRUE(parse_midi(smf(0, 96, {good})).ok());
}

}  // namespace
