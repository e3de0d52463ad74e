/*
 * Drives the voice allocator through note-on and note-off calls and checks its two results: the
 * returned fire list, which names the voices to start, and the per-voice arrays, which hold the
 * state afterwards. An empty list does not mean that nothing happened, since a legato glide
 * changes the key without starting a voice. The poly tests cover spread, gain and stealing; the
 * solo tests follow the list of held keys that decides what sounds after a release. Expected voice
 * numbers depend on the earlier calls on the same object, so an added note shifts the later
 * expectations.
 */
#include "qel7t-engine/voice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using namespace qel7t_engine::voice;

// Leaves the mode at its default, which the poly tests rely on. The full phase amount gives stacks
// of two or more random start phases.
StackParams poly(std::uint64_t count) {
  StackParams p;
  p.count = count;
  p.detune = 12.0f;
  p.phase = 1.0f;
  return p;
}
StackParams solo(std::uint64_t count, bool legato) {
  StackParams p = poly(count);
  p.mode = VoiceMode::solo;
  p.legato = legato;
  return p;
}

// Keeps the order of the list, so comparisons also check which voices were picked first.
std::vector<int> voices_of(const FireList& f) {
  std::vector<int> out;
  for (const FireEntry& e : f) out.push_back(e.voice);
  return out;
}
// Both ends are included: range(0, 0) is one voice.
std::vector<int> range(int first, int last) {
  std::vector<int> out;
  for (int v = first; v <= last; ++v) out.push_back(v);
  return out;
}
// Looks at gates, not at alive, so a released voice that still rings is left out.
std::vector<int> gated(const Voices& v) {
  std::vector<int> out;
  for (int i = 0; i < 32; ++i)
    if (v.gate[i]) out.push_back(i);
  return out;
}

TEST(StackPositions, LinGeoAndRnd) {
  Voices v;
  struct Case { std::size_t n; Distribution d; std::vector<float> want; };
  // For four voices the linear positions are -1 + 2i/3. Geo takes the square root of the magnitude
  // and keeps the sign: sqrt(1/3) = 0.57735. A single voice sits in the centre, where a step of
  // 2/(n-1) would divide by zero.
  const Case cases[] = {
      {4, Distribution::lin, {-1.0f, -1.0f / 3.0f, 1.0f / 3.0f, 1.0f}},
      {4, Distribution::geo, {-1.0f, -0.57735f, 0.57735f, 1.0f}},
      {2, Distribution::lin, {-1.0f, 1.0f}},
      {1, Distribution::lin, {0.0f}},
      {1, Distribution::geo, {0.0f}},
  };
  for (const Case& c : cases) {
    const StackPositions p = v.fill_stack_pos(c.n, c.d);
    for (std::size_t i = 0; i < c.n; ++i) EXPECT_NEAR(p[i], c.want[i], 1e-6f) << c.n << " " << i;
  }
  // Rnd draws its own generator, also for a single voice.
  tarsen_dsp::xorshift::Xorshift64 spread{Voices::SPREAD_SEED};
  // This first draw still matches after the linear and geo fills above, so those must not advance
  // the generator.
  const float first = spread.next_unit() * 2.0f - 1.0f;
  EXPECT_EQ(v.fill_stack_pos(1, Distribution::rnd)[0], first);
  const StackPositions r = v.fill_stack_pos(32, Distribution::rnd);
  for (float x : r) {
    EXPECT_GE(x, -1.0f);
    EXPECT_LT(x, 1.0f);
  }
}

TEST(VoicesPoly, AStackSpreadsItsDetuneAndScalesItsGain) {
  Voices v;
  const FireList f = v.note_on_stack(0, 60, poly(4), 0.8f);
  EXPECT_EQ(voices_of(f), range(0, 3));
  // The 12 cents of detune times the linear positions: 12 * -1/3 = -4.
  const float cents[] = {-12.0f, -4.0f, 4.0f, 12.0f};
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(v.detune[i], cents[i], 1e-5f);
    EXPECT_TRUE(f[i].random_phase);
    EXPECT_GE(f[i].start_phase, 0.0f);
    EXPECT_LT(f[i].start_phase, 1.0f);
    EXPECT_EQ(v.velocity[i], 0.8f);
    EXPECT_EQ(v.key[i], 60);
    EXPECT_EQ(v.group[i], 0u);
    // Serials count voices while the group counts notes, so the four voices share group 0.
    EXPECT_EQ(v.serial[i], static_cast<std::uint64_t>(i));
  }
  // The gain is 1/sqrt(count): 1/sqrt(4) = 0.5, and 1/sqrt(32) = 0.1767767 below.
  EXPECT_EQ(v.stack_gain, 0.5f);

  Voices wide;
  wide.note_on_stack(0, 60, poly(32), 2.0f);
  EXPECT_NEAR(wide.stack_gain, 0.1767767f, 1e-7f);
  // The velocity of 2 was clamped to 1.
  EXPECT_EQ(wide.velocity[31], 1.0f);

  // A single voice: no random phase, no detune, unity gain.
  Voices one;
  const FireList s = one.note_on_stack(0, 60, poly(1), 0.5f);
  ASSERT_EQ(s.size(), 1u);
  EXPECT_FALSE(s[0].random_phase);
  EXPECT_EQ(one.detune[0], 0.0f);
  EXPECT_EQ(one.stack_gain, 1.0f);
  // "Phase" 0 starts every stack voice at phase 0.
  Voices still;
  StackParams p = poly(4);
  p.phase = 0.0f;
  for (const FireEntry& e : still.note_on_stack(0, 60, p, 1.0f)) EXPECT_EQ(e.start_phase, 0.0f);
}

TEST(VoicesPoly, NoteRandomDrawsAreFixed) {
  Voices v;
  v.note_on_stack(0, 60, poly(4), 1.0f);
  // Compared exactly, so a different seed or an extra draw from this generator fails here.
  EXPECT_EQ(v.note_random[0], 0.35207433f);
  EXPECT_EQ(v.note_random[1], 0.76217175f);
  EXPECT_EQ(v.note_random[2], 0.08950791f);
}

TEST(VoicesPoly, AFullLayerStealsTheOldestStackOrAReleasedOne) {
  for (bool release_third : {false, true}) {
    SCOPED_TRACE(release_third ? "third note released" : "all held");
    Voices v;
    for (std::uint8_t k = 0; k < 4; ++k) {
      const FireList f = v.note_on_stack(0, static_cast<std::uint8_t>(60 + k), poly(8), 1.0f);
      EXPECT_EQ(voices_of(f), range(8 * k, 8 * k + 7));
    }
    if (release_third) v.note_off_stack(0, 62, poly(8));
    const FireList f = v.note_on_stack(0, 70, poly(8), 1.0f);
    // Key 62 was the third stack of eight, voices 16 to 23. Being released, it goes before the
    // older stacks that are still held.
    const int first = release_third ? 16 : 0;
    EXPECT_EQ(voices_of(f), range(first, first + 7));
    for (const FireEntry& e : f) EXPECT_TRUE(e.random_phase);
    for (int i = first; i < first + 8; ++i) {
      EXPECT_EQ(v.key[i], 70);
      EXPECT_TRUE(v.gate[i]);
      // The four earlier notes took groups 0 to 3.
      EXPECT_EQ(v.group[i], 4u);
    }
    EXPECT_EQ(gated(v).size(), 32u);
  }
}

TEST(VoicesPoly, FreeVoicesFirstThenTheOldestStackWhoseRestStaysReleased) {
  Voices v;
  v.note_on_stack(0, 40, poly(8), 1.0f);  // 0..7, the oldest
  v.note_on_stack(0, 41, poly(8), 1.0f);  // 8..15
  v.note_on_stack(0, 42, poly(8), 1.0f);  // 16..23
  v.note_on_stack(0, 43, poly(4), 1.0f);  // 24..27
  v.note_on_stack(0, 44, poly(2), 1.0f);  // 28..29
  // 8 + 8 + 8 + 4 + 2 = 30 voices are in use, so two are free and two must be stolen.
  const FireList f = v.note_on_stack(0, 50, poly(4), 1.0f);
  EXPECT_EQ(voices_of(f), (std::vector<int>{30, 31, 0, 1}));
  // Stealing two voices releases the whole stack: the other six lose their gate but ring on with
  // their old key.
  for (int i = 2; i < 8; ++i) {
    EXPECT_TRUE(v.alive[i]) << i;
    EXPECT_FALSE(v.gate[i]) << i;
    EXPECT_EQ(v.key[i], 40) << i;
  }
  // Those released members are not reused while others are older: the next steal
  // takes them first, as released voices.
  EXPECT_EQ(voices_of(v.note_on_stack(0, 51, poly(2), 1.0f)), (std::vector<int>{2, 3}));
}

TEST(VoicesPoly, ReleaseMatchesChannelAndKey) {
  Voices v;
  v.note_on_stack(0, 60, poly(2), 1.0f);
  v.note_on_stack(1, 60, poly(2), 1.0f);
  v.note_off_stack(1, 60, poly(2));
  // Both notes use key 60, so only the channel tells them apart.
  EXPECT_EQ(gated(v), (std::vector<int>{0, 1}));
}

TEST(VoicesSolo, HeldKeysReturnWithoutLegato) {
  Voices v;
  const StackParams p = solo(2, false);
  EXPECT_EQ(voices_of(v.note_on_stack(0, 60, p, 0.5f)), range(0, 1));
  EXPECT_EQ(voices_of(v.note_on_stack(0, 64, p, 0.6f)), range(0, 1));
  EXPECT_EQ(voices_of(v.note_on_stack(0, 67, p, 0.7f)), range(0, 1));
  EXPECT_EQ(v.key[0], 67);
  // The top key goes: the voices sound 64 again, afresh, at their own velocity.
  EXPECT_EQ(voices_of(v.note_off_stack(0, 67, p)), range(0, 1));
  EXPECT_EQ(v.key[0], 64);
  // 0.7 came with key 67. The 0.6 that key 64 was struck with does not return.
  EXPECT_EQ(v.velocity[0], 0.7f);
  EXPECT_EQ(gated(v), range(0, 1));
  // 60 is not on top: nothing audible changes.
  const std::uint64_t serial = v.serial[0];
  // The key still leaves the held list, otherwise releasing 64 below would bring 60 back.
  EXPECT_TRUE(v.note_off_stack(0, 60, p).empty());
  EXPECT_EQ(v.key[0], 64);
  EXPECT_EQ(v.serial[0], serial);
  EXPECT_EQ(gated(v), range(0, 1));
  // The last key releases.
  EXPECT_TRUE(v.note_off_stack(0, 64, p).empty());
  EXPECT_TRUE(gated(v).empty());
  EXPECT_EQ(v.held_count, 0u);
}

TEST(VoicesSolo, LegatoGlidesWithinAPhraseAndRestartsANewOne) {
  Voices v;
  const StackParams p = solo(2, true);
  EXPECT_EQ(v.note_on_stack(0, 60, p, 1.0f).size(), 2u);  // first key of a phrase restarts
  const std::uint32_t group = v.group[0];
  const std::uint64_t serial = v.serial[0];
  EXPECT_TRUE(v.note_on_stack(0, 64, p, 1.0f).empty());   // glides
  EXPECT_EQ(v.key[0], 64);
  // A start stamps a new serial, so an unchanged one proves that the voice glided.
  EXPECT_EQ(v.serial[0], serial);
  EXPECT_EQ(v.group[1], group);
  EXPECT_TRUE(v.note_on_stack(0, 67, p, 1.0f).empty());
  EXPECT_TRUE(v.note_off_stack(0, 67, p).empty());         // glides back to 64
  EXPECT_EQ(v.key[1], 64);
  EXPECT_TRUE(v.note_off_stack(0, 60, p).empty());
  EXPECT_TRUE(v.note_off_stack(0, 64, p).empty());
  EXPECT_TRUE(gated(v).empty());
  // The held list ran empty, so this key restarts although legato is on.
  EXPECT_EQ(v.note_on_stack(0, 62, p, 1.0f).size(), 2u);  // a new phrase
}

TEST(VoicesSolo, SwitchingFromPolyReleasesEverything) {
  Voices v;
  v.note_on_stack(0, 60, poly(8), 1.0f);
  v.note_on_stack(0, 62, poly(8), 1.0f);
  EXPECT_EQ(gated(v).size(), 16u);
  // Legato cannot glide out of Poly: voice 0 was released by the switch.
  EXPECT_EQ(voices_of(v.note_on_stack(0, 64, solo(2, true), 1.0f)), range(0, 1));
  EXPECT_EQ(gated(v), range(0, 1));
  EXPECT_EQ(v.mode, VoiceMode::solo);
  // And back to Poly forgets the held keys.
  v.note_on_stack(0, 65, poly(2), 1.0f);
  EXPECT_EQ(v.held_count, 0u);
}

TEST(VoicesSolo, LastKeyUpReleasesEveryGatedVoiceAfterWidthNarrowed) {
  Voices v;
  v.note_on_stack(0, 60, solo(8, false), 1.0f);
  // The release passes a width of 2 while eight voices are gated, so it must go by the gates and
  // not by the count.
  v.note_off_stack(0, 60, solo(2, false));
  EXPECT_TRUE(gated(v).empty());

  // A return to an earlier key after narrowing releases voices beyond the new width.
  Voices r;
  r.note_on_stack(0, 60, solo(8, false), 1.0f);
  r.note_on_stack(0, 64, solo(8, false), 1.0f);
  EXPECT_EQ(voices_of(r.note_off_stack(0, 64, solo(2, false))), range(0, 1));
  // Voices 2 to 7 lose their gate although a key is still held.
  EXPECT_EQ(gated(r), range(0, 1));
  EXPECT_EQ(r.key[0], 60);
}

TEST(VoicesSolo, LegatoOntoAVoiceThatIsNotSoundingStartsIt) {
  Voices v;
  v.note_on_stack(0, 60, solo(2, true), 1.0f);
  // Widened mid-phrase: voices 0 and 1 glide, 2 to 7 must be triggered.
  const FireList f = v.note_on_stack(0, 64, solo(8, true), 1.0f);
  EXPECT_EQ(voices_of(f), range(2, 7));
  for (const FireEntry& e : f) EXPECT_TRUE(e.random_phase);
  EXPECT_EQ(gated(v), range(0, 7));
  // The added voices join the group of the gliding ones, so the widened stack stays one group.
  EXPECT_EQ(v.group[7], v.group[0]);
  // A voice that died away under a held key (the bank cleared it) is restarted too.
  v.alive[3] = false;
  EXPECT_EQ(voices_of(v.note_on_stack(0, 67, solo(8, true), 1.0f)), (std::vector<int>{3}));
}

TEST(VoicesSolo, HeldKeysKeepTheNewestThirtyTwo) {
  Voices v;
  const StackParams p = solo(1, false);
  // Keys 0 to 32 make 33 presses, one more than the list holds. The oldest, key 0, falls out and
  // slot i then holds key i + 1.
  for (int k = 0; k < 33; ++k) v.note_on_stack(0, static_cast<std::uint8_t>(k), p, 1.0f);
  EXPECT_EQ(v.held_count, 32u);
  EXPECT_EQ(v.held_keys[0], 1);
  EXPECT_EQ(v.held_keys[31], 32);
  // A key struck again moves to the top.
  v.note_on_stack(0, 5, p, 1.0f);
  EXPECT_EQ(v.held_count, 32u);
  EXPECT_EQ(v.held_keys[31], 5);
  // Key 5 left slot 4 and the later keys moved down by one, which keeps the count at 32.
  EXPECT_EQ(v.held_keys[4], 6);
  // Key 0 was dropped: its release is an ordinary key release, of nothing.
  EXPECT_TRUE(v.note_off_stack(0, 0, p).empty());
  EXPECT_EQ(gated(v), range(0, 0));
}

TEST(Voices, ChannelPressureReachesOnlyItsChannel) {
  Voices v;
  v.note_on_stack(0, 60, poly(2), 1.0f);
  v.note_on_stack(1, 62, poly(2), 1.0f);
  v.channel_pressure(1, 0.4f);
  EXPECT_EQ(v.pressure[0], 0.0f);
  // Voices 2 and 3 belong to the note on channel 1.
  EXPECT_EQ(v.pressure[2], 0.4f);
  v.channel_pressure(1, 7.0f);
  // Pressure is clamped to 1.
  EXPECT_EQ(v.pressure[3], 1.0f);
  // A fresh start clears it.
  v.note_on_stack(1, 64, poly(2), 1.0f);
  // The new note took voices 4 and 5 and does not inherit the channel's last pressure of 1.
  EXPECT_EQ(v.pressure[4], 0.0f);
}

TEST(Voices, BankSlicesAreEightConsecutiveVoices) {
  Voices v;
  for (int i = 0; i < 32; ++i) v.stack_pos[i] = static_cast<float>(i);
  // Bank 2 starts at voice 2 * 8 = 16.
  const auto s = bank_slice(v.stack_pos, 2);
  EXPECT_EQ(s[0], 16.0f);
  EXPECT_EQ(s[7], 23.0f);
  // An aligned SIMD load of four floats needs a 16-byte boundary.
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(s.data()) % 16, 0u);
}

}  // namespace
