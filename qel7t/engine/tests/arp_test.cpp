#include "qel7t-engine/arp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace qel7t_engine::arp;

// Drives an arpeggiator the way the engine's block loop does at 48 kHz and 120 beats
// per minute: control blocks of at most 32 frames, cut so that every step and note end
// falls on the first frame of a block, and records each event with its frame and beat.
struct Harness {
  static constexpr double BEATS_PER_FRAME = (120.0 / 60.0) / 48000.0;

  struct Event {
    std::int64_t frame;
    double beat;
    NoteEvent note;
  };

  Arp arp;
  double beat = 0.0;
  std::int64_t frame = 0;
  std::vector<Event> events;

  explicit Harness(double start_beat = 0.0) : beat(start_beat) { set(ArpField::On, 1); }

  void record(std::uint64_t e) { events.push_back({frame, beat, NoteEvent::unpack(e)}); }
  void set(ArpField field, float value) {
    arp.set(field, value, [this](std::uint64_t e) { record(e); }, beat);
  }
  void key(std::uint8_t k, bool playing = false, std::uint8_t channel = 0, float velocity = 0.8f) {
    arp.key_down(channel, k, playing, velocity, beat);
  }
  void key_up(std::uint8_t k, std::uint8_t channel = 0) {
    if (arp.key_up(channel, k) && !arp.hold()) arp.retain_down();
  }

  void run(std::int64_t frames) {
    std::int64_t done = 0;
    while (done < frames) {
      std::int64_t n = std::min<std::int64_t>(32, frames - done);
      if (arp.running() || arp.sounding()) {
        const double now = beat + BEATS_PER_FRAME / 2;
        arp.advance([this](std::uint64_t e) { record(e); }, now);
        const double d = std::ceil((arp.next_event() - now) / BEATS_PER_FRAME);
        if (d < static_cast<double>(n)) n = std::max<std::int64_t>(static_cast<std::int64_t>(d), 1);
      }
      beat += static_cast<double>(n) * BEATS_PER_FRAME;
      frame += n;
      done += n;
    }
  }
  // Runs until `count` notes have started.
  void run_plays(std::size_t count) {
    for (int guard = 0; plays().size() < count && guard < 10000; ++guard) run(512);
  }

  std::vector<int> plays() const {
    std::vector<int> out;
    for (const Event& e : events) {
      if (!e.note.release) out.push_back(e.note.key);
    }
    return out;
  }
  std::vector<std::int64_t> play_frames() const {
    std::vector<std::int64_t> out;
    for (const Event& e : events) {
      if (!e.note.release) out.push_back(e.frame);
    }
    return out;
  }
  std::string trace() const {
    std::string out;
    for (const Event& e : events) {
      out += e.note.release ? "-" : "+";
      out += std::to_string(e.note.key) + "@" + std::to_string(e.frame) + " ";
    }
    return out;
  }
};

constexpr std::int64_t STEP_1_16 = 6000;  // 0.25 beat at 120 bpm, 48 kHz

TEST(ArpEvent, PacksChannelKeyAndVelocity) {
  const std::uint64_t play = play_event(3, 64, 0.5f);
  EXPECT_EQ(play, (std::uint64_t{0x3F000000} << 32) | (64u << 16) | (3u << 8));
  const NoteEvent p = NoteEvent::unpack(play);
  EXPECT_FALSE(p.release);
  EXPECT_EQ(p.channel, 3);
  EXPECT_EQ(p.key, 64);
  EXPECT_EQ(p.velocity, 0.5f);
  EXPECT_EQ(release_event(15, 127), (127u << 16) | (15u << 8) | 1u);
  EXPECT_TRUE(NoteEvent::unpack(release_event(15, 127)).release);
}

TEST(ArpParams, RowsFollowFieldOrder) {
  const char* keys[] = {"arp_on",   "arp_hold", "arp_mode", "arp_octaves",
                        "arp_rate", "arp_gate", "arp_swing"};
  for (std::size_t i = 0; i < ARP_FIELDS; ++i) EXPECT_EQ(ARP_PARAMS[i].key, keys[i]);
  EXPECT_EQ(ARP_PARAMS[4].labels.size(), ARP_RATES.size());
  EXPECT_EQ(ARP_PARAMS[4].labels[3], "1/16");
  EXPECT_EQ(ARP_PARAMS[4].default_value, 3.0f);
  EXPECT_EQ(ARP_RATES[3], 0.25f);
  EXPECT_EQ(ARP_RATES[2], 1.0f / 3.0f);
  EXPECT_EQ(ARP_PARAMS[5].min, 5.0f);
  EXPECT_EQ(ARP_PARAMS[5].unit, "%");
}

TEST(Arp, OrdersOverOctaves) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> keys;
    float mode;
    float octaves;  // the "Arp Octaves" value: 0 is one octave
    std::vector<int> want;
  };
  const std::vector<Case> cases = {
      {"Up", {64, 60, 67}, 0, 1, {60, 64, 67, 72, 76, 79, 60}},
      {"Up/Down", {64, 60, 67}, 2, 1, {60, 64, 67, 72, 76, 79, 76, 72, 67, 64, 60, 64}},
      {"Played", {64, 60, 67}, 4, 1, {64, 60, 67, 76, 72, 79, 64}},
      {"Down", {60}, 1, 2, {84, 72, 60, 84}},
      {"Up/Down with one note", {60}, 2, 0, {60, 60, 60}},
      {"notes of 128 and above skipped", {120}, 0, 1, {120, 120, 120}},
      {"Down skips the high octave", {120, 100}, 1, 1, {112, 120, 100, 112}},
      {"octaves beyond the range clamp to 4", {60}, 1, 9, {96, 84, 72, 60}},
  };
  for (const Case& c : cases) {
    Harness h;
    h.set(ArpField::Mode, c.mode);
    h.set(ArpField::Octaves, c.octaves);
    for (std::uint8_t k : c.keys) h.key(k);
    h.run_plays(c.want.size());
    std::vector<int> got = h.plays();
    got.resize(c.want.size());
    EXPECT_EQ(got, c.want) << c.what;
  }
}

TEST(Arp, FreeRunningKeyPlaysAtOnceThenEveryStep) {
  Harness h(10.3);
  h.key(60);
  h.run(4 * STEP_1_16);
  EXPECT_EQ(h.play_frames(), (std::vector<std::int64_t>{0, 6000, 12000, 18000})) << h.trace();
  // Gate 50 %: each note ends half a step later.
  EXPECT_EQ(h.trace(), "+60@0 -60@3000 +60@6000 -60@9000 +60@12000 -60@15000 +60@18000 -60@21000 ");
}

TEST(Arp, KeyWhilePlayingWaitsForTheSongGrid) {
  Harness h(10.3);
  h.key(60, /*playing=*/true);
  h.run(2 * STEP_1_16);
  // Beat 10.5 is 0.2 beat (4800 frames) after the key.
  ASSERT_FALSE(h.play_frames().empty());
  EXPECT_EQ(h.play_frames()[0], 4800);
  EXPECT_NEAR(h.events[0].beat, 10.5, 1e-9);
}

TEST(Arp, SwingDelaysOddSteps) {
  Harness h;
  h.set(ArpField::Rate, 1);      // "1/8": 0.5 beat
  h.set(ArpField::Swing, 50);    // odd steps a quarter beat late
  h.set(ArpField::Gate, 100);
  h.key(60);
  h.key(64);
  h.run(48000);  // two beats
  // Steps at beats 0, 0.75, 1, 1.75; notes of 0.75 and 0.25 beat. A new note starts
  // before the old one is released.
  EXPECT_EQ(h.trace(),
            "+60@0 +64@18000 -60@18000 +60@24000 -64@24000 +64@42000 -60@42000 ");
}

TEST(Arp, FullGateReplaysOneNoteAtTheSameInstant) {
  Harness h;
  h.set(ArpField::Gate, 100);
  h.key(60);
  h.run(2 * STEP_1_16 + 10);
  EXPECT_EQ(h.trace(), "+60@0 -60@6000 +60@6000 -60@12000 +60@12000 ");
}

TEST(Arp, RandomNeverRepeatsAnIndex) {
  Arp arp;
  std::vector<int> notes;
  auto record = [&](std::uint64_t e) {
    const NoteEvent n = NoteEvent::unpack(e);
    if (!n.release) notes.push_back(n.key);
  };
  arp.set(ArpField::On, 1, record, 0);
  arp.set(ArpField::Mode, 3, record, 0);
  arp.key_down(0, 64, false, 1, 0);
  arp.key_down(0, 60, false, 1, 0);
  arp.key_down(0, 67, false, 1, 0);
  for (int k = 0; k < 1000; ++k) arp.advance(record, k * 0.25);
  ASSERT_EQ(notes.size(), 1000u);
  // xorshift32 from 0x9E3779B9, index = draw mod 3, redrawn as (last + draw mod 2 + 1) mod 3
  // on a repeat; indices into the keys sorted 60, 64, 67.
  EXPECT_EQ(std::vector<int>(notes.begin(), notes.begin() + 8),
            (std::vector<int>{67, 60, 67, 64, 60, 64, 60, 64}));
  int counts[128] = {};
  for (std::size_t i = 0; i < notes.size(); ++i) {
    ++counts[notes[i]];
    if (i == 0) continue;
    ASSERT_NE(notes[i], notes[i - 1]) << "step " << i;
  }
  EXPECT_EQ(counts[60] + counts[64] + counts[67], 1000);
  EXPECT_GT(counts[60], 250);
  EXPECT_GT(counts[64], 250);
  EXPECT_GT(counts[67], 250);
}

TEST(Arp, HoldKeepsThePatternUntilTheNextChord) {
  Harness h;
  h.set(ArpField::Hold, 1);
  h.key(60);
  h.key(64);
  h.run(STEP_1_16 / 2);
  h.key_up(60);
  h.key_up(64);
  h.run(3 * STEP_1_16);
  EXPECT_EQ(h.plays(), (std::vector<int>{60, 64, 60, 64}));
  h.key(67);  // all keys were up: a new pattern with 67 alone
  h.run(3 * STEP_1_16);
  EXPECT_EQ(h.plays(), (std::vector<int>{60, 64, 60, 64, 67, 67, 67}));
  // Hold off drops the keys that are up; 67 is still down.
  h.set(ArpField::Hold, 0);
  EXPECT_TRUE(h.arp.running());
  h.key_up(67);
  EXPECT_FALSE(h.arp.running());
}

TEST(Arp, ReleasedKeysStopThePatternButTheNoteEndsOnTime) {
  Harness h;
  h.key(60);
  h.run(100);
  h.key_up(60);
  EXPECT_FALSE(h.arp.running());
  EXPECT_TRUE(h.arp.sounding());
  h.run(2 * STEP_1_16);
  EXPECT_EQ(h.trace(), "+60@0 -60@3000 ");
}

TEST(Arp, SwitchingOffReleasesAtOnceAndForgetsTheKeys) {
  Harness h;
  h.key(60);
  h.key(64);
  h.run(1000);
  h.set(ArpField::On, 0);
  EXPECT_EQ(h.trace(), "+60@0 -60@1000 ");
  EXPECT_FALSE(h.arp.running());
  EXPECT_FALSE(h.arp.sounding());
  EXPECT_EQ(h.arp.next_event(), std::numeric_limits<double>::infinity());
  h.set(ArpField::On, 1);
  h.key(72);
  h.run(2 * STEP_1_16);
  EXPECT_EQ(h.plays(), (std::vector<int>{60, 72, 72}));
}

TEST(Arp, RateChangeKeepsThePatternOnTheNewGrid) {
  Harness h;
  h.set(ArpField::Octaves, 1);
  h.key(60);
  h.key(64);
  h.key(67);
  h.run(2 * STEP_1_16 + 2400);  // steps at 0, 0.25, 0.5; now at 0.6 beat
  h.set(ArpField::Rate, 1);     // "1/8"
  h.run(2 * 12000);
  EXPECT_EQ(h.plays(), (std::vector<int>{60, 64, 67, 72, 76}));
  const auto frames = h.play_frames();
  EXPECT_EQ(frames[3], 24000);  // beat 1.0
  EXPECT_EQ(frames[4], 36000);  // beat 1.5
  // The same rate again changes nothing.
  const double next = h.arp.next_event();
  h.set(ArpField::Rate, 1);
  EXPECT_EQ(h.arp.next_event(), next);
}

TEST(Arp, LongJumpPlaysOnlyTheLatestStep) {
  Arp arp;
  std::vector<NoteEvent> events;
  auto record = [&](std::uint64_t e) { events.push_back(NoteEvent::unpack(e)); };
  arp.set(ArpField::On, 1, record, 0);
  arp.key_down(0, 60, true, 1, 0);
  arp.key_down(0, 64, true, 1, 0);
  arp.advance(record, 0.001);
  ASSERT_EQ(events.size(), 1u);
  events.clear();
  arp.advance(record, 1e9 + 0.01);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_TRUE(events[0].release);
  EXPECT_EQ(events[0].key, 60);
  EXPECT_FALSE(events[1].release);
  EXPECT_EQ(events[1].key, 64);  // one position on, whatever was missed
  EXPECT_DOUBLE_EQ(arp.next_event(), 1e9 + 0.125);  // the new note's end
  arp.advance(record, 1e9 + 0.125);
  EXPECT_EQ(events.size(), 3u);
  EXPECT_DOUBLE_EQ(arp.next_event(), 1e9 + 0.25);
}

TEST(Arp, ResyncFollowsTheSongGrid) {
  Harness h(10.3);
  h.key(60);  // free-running: origin 10.3
  h.run(100);
  h.arp.resync(20.1);
  // The sounding note ends before 20.1 + one step, so it keeps its end.
  EXPECT_DOUBLE_EQ(h.arp.next_event(), 10.3 + 0.125);
  h.arp.advance([](std::uint64_t) {}, 10.5);
  EXPECT_DOUBLE_EQ(h.arp.next_event(), 20.25);  // the first step of the song grid after 20.1
  Harness g;
  g.set(ArpField::Gate, 100);
  g.key(60);
  g.run(100);
  g.arp.resync(-4.0);  // the song jumped back: the note ending at 0.25 ends at -4
  EXPECT_DOUBLE_EQ(g.arp.next_event(), -4.0);
  g.arp.advance([](std::uint64_t) {}, -4.0 + 1e-6);  // plays step -16 of the song grid
  EXPECT_DOUBLE_EQ(g.arp.next_event(), -3.75);
}

TEST(Arp, ThirtyThirdKeyIsIgnored) {
  Harness h;
  for (std::uint8_t k = 40; k < 73; ++k) h.key(k);  // 33 keys, 72 the last
  h.run_plays(33);
  const auto p = h.plays();
  EXPECT_EQ(p[31], 71);
  EXPECT_EQ(p[32], 40);
}

TEST(Arp, ResetForgetsWithoutACallback) {
  Harness h;
  h.key(60);
  h.run(100);
  h.arp.reset();
  EXPECT_FALSE(h.arp.running());
  EXPECT_FALSE(h.arp.sounding());
  EXPECT_EQ(h.trace(), "+60@0 ");
  h.key(62);
  h.run(10);
  EXPECT_EQ(h.plays(), (std::vector<int>{60, 62}));
}

}  // namespace
