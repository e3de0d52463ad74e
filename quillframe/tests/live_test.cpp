/*
 * Plays the audio side by hand and checks what Live::step makes of it. A test stores raw 32-bit
 * words through FakeAudio, then calls step with the reader and a time given as a plain number, so
 * no real clock or thread is involved. Step copies scope samples, engine values, peaks and pairs
 * into Live, and raises a counter when something changed. The tests read those counters beside the
 * data, because an unchanged counter is how a caller knows there is nothing to redraw.
 */
#include "quillframe/live.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "quillframe-bridge/words.h"

namespace {

namespace bridge = quillframe_bridge::telemetry;
using quillframe::editor::live::Live;
using quillframe::editor::live::MeterSource;
using quillframe::editor::live::TRACE_LEN;
using quillframe_bridge::words::WordSlice;
using quillframe_core::layout::Control;
using quillframe_core::layout::ControlId;
using quillframe_core::layout::Kind;
using quillframe_core::layout::Layout;

// Meter bars are in decibels, so zero amplitude is minus infinity, not 0.
constexpr float SILENT = -std::numeric_limits<float>::infinity();

std::uint32_t bits(float v) { return std::bit_cast<std::uint32_t>(v); }

// The knob sits between the two meters so that a meter's index and its control id differ: control
// 2 is meters[1].
const std::array<Control, 3> CONTROLS = {{
    {{0, 0, 10, 40}, "out", nullptr, {Kind::Meter, 0}, "", ControlId{0}, std::nullopt},
    {{20, 0, 40, 40}, "cutoff", nullptr, {Kind::Knob, 0}, "", ControlId{1}, std::nullopt},
    {{70, 0, 10, 40}, "gr", nullptr, {Kind::Meter, 0}, "", ControlId{2}, std::nullopt},
}};
// Must stay below CONTROLS: objects at namespace scope in one file are initialised in the order
// they are defined.
const Layout LAYOUT{CONTROLS, {}, 100, 50};

// The audio side as a test plays it: the telemetry words written by hand, read by a real
// reader.
struct FakeAudio {
  // Declared before the reader, whose initialiser copies it. The copy shares the same storage,
  // which is why a later store here reaches the reader.
  WordSlice words{bridge::REGION_WORDS + 2};
  bridge::TelemetryReader reader = bridge::TelemetryReader::over(std::make_unique<WordSlice>(words), 0);
  // A running count, not a ring slot; it is reduced modulo SCOPE_LEN only when a slot is needed.
  std::uint32_t position = 0;

  // Writes a whole ring (sample k at ring slot k) and moves the write position by `moved`.
  void scope(const std::vector<float>& ring, std::uint32_t moved = bridge::SCOPE_LEN) {
    position += moved;
    for (std::size_t k = 0; k < bridge::SCOPE_LEN; ++k) {
      // The oldest sample belongs at the write position. At position 10, ring[0] would go to slot
      // 10; the default move is a whole ring, which brings it back to slot 0.
      words.store(bridge::WORD_SCOPE + ((position + k) % bridge::SCOPE_LEN), bits(ring[k]));
    }
    words.store(bridge::WORD_SCOPE_POS, position);
  }
  void value(std::size_t i, float v) { words.store(bridge::WORD_VALUES + i, bits(v)); }
  void peaks(std::uint32_t channels, float a, float b) {
    words.store(bridge::WORD_CHANNELS, channels);
    words.store(bridge::WORD_PEAKS, bits(a));
    words.store(bridge::WORD_PEAKS + 1, bits(b));
  }
  void pair(std::size_t i, float a, float b) {
    // Two words a pair: pair 2 starts at WORD_METERS + 4, the word the peaks test looks at.
    words.store(bridge::WORD_METERS + 2 * i, bits(a));
    words.store(bridge::WORD_METERS + 2 * i + 1, bits(b));
  }
};

// Below zero until sample 2000, then a slow rise: the one rising crossing is at 2000.
std::vector<float> rising_ring() {
  std::vector<float> ring(bridge::SCOPE_LEN);
  for (std::size_t k = 0; k < ring.size(); ++k) {
    // Sample 2000 is 0.2, already above the default trigger level of 0.01, and the samples after
    // it stay above, so there is no second edge to trigger on.
    ring[k] = k < 2000 ? -0.5f : static_cast<float>(k) / 10000.0f;
  }
  return ring;
}

TEST(Live, NewHasOneOutputMeterPerMeterControlAndTheDefaultStyles) {
  const Live live(LAYOUT);
  ASSERT_EQ(live.meters.size(), 2u);
  EXPECT_EQ(live.meters[0].control, ControlId{0});
  EXPECT_EQ(live.meters[1].control, ControlId{2});
  for (const auto& m : live.meters) {
    EXPECT_EQ(m.source, MeterSource::output());
    EXPECT_EQ(m.snapshot.bar[0], SILENT);
    EXPECT_EQ(m.snapshots, 0u);
  }
  EXPECT_EQ(live.meter(ControlId{1}), nullptr);
  EXPECT_EQ(live.mirror.size(), 4096u);
  EXPECT_TRUE(live.trace.empty());
  EXPECT_EQ(live.scope_style.trigger_level, 0.01f);
  EXPECT_EQ(live.scope_style.trace, quillframe_core::draw::Color::rgba8(226, 38, 46));
  EXPECT_EQ(live.meter_style.segments, 27);
}

TEST(Live, ScopeCapturesOnlyWhenTheRingMovesAndTracesOnlyNewSamples) {
  FakeAudio audio;
  Live live(LAYOUT);

  live.step(audio.reader, 10.0);
  EXPECT_EQ(live.captures, 0u) << "an unmoved write position";
  EXPECT_EQ(live.trace_generation, 0u);
  EXPECT_FALSE(live.last_capture);

  audio.scope(rising_ring());
  live.step(audio.reader, 26.0);
  EXPECT_EQ(live.captures, 1u);
  EXPECT_EQ(live.last_capture, 26.0);
  EXPECT_EQ(live.trace_generation, 1u);
  ASSERT_EQ(live.trace.size(), TRACE_LEN);
  // Exact comparison works: 2000 / 10000 rounded to float is the same value as the literal 0.2f.
  // The trace runs from sample 2000 to 3023, which makes 1024 samples.
  EXPECT_EQ(live.trace.front(), 0.2f) << "starts at the rising edge";
  EXPECT_EQ(live.trace.back(), 3023.0f / 10000.0f);

  live.step(audio.reader, 42.0);
  EXPECT_EQ(live.captures, 1u);

  // A moved position causes a capture, but the resulting trace is compared with the last one, so
  // the generation stays.
  audio.scope(rising_ring());
  live.step(audio.reader, 58.0);
  EXPECT_EQ(live.captures, 2u) << "the same samples at a moved position";
  EXPECT_EQ(live.trace_generation, 1u);

  // A capture interval holds the next capture back until it has passed.
  live.scope_style.capture_interval = 100.0;
  std::vector<float> other = rising_ring();
  // Sample 2500 lies inside the traced window, and its neighbours stay above the trigger level, so
  // the trace still starts at 2000 and shows this at index 500.
  other[2500] = 0.9f;
  audio.scope(other);
  live.step(audio.reader, 157.0);
  EXPECT_EQ(live.captures, 2u);
  // The last capture was at 58. At 157 only 99 have passed; at 158 exactly 100 have, and that is
  // enough. The move held back at 157 is still picked up here.
  live.step(audio.reader, 158.0);
  EXPECT_EQ(live.captures, 3u);
  EXPECT_EQ(live.trace_generation, 2u);
  EXPECT_EQ(live.trace[500], 0.9f);
}

TEST(Live, EngineValuesCompareBitForBit) {
  FakeAudio audio;
  Live live(LAYOUT);
  live.step(audio.reader, 1.0);
  EXPECT_EQ(live.values_generation, 0u) << "all +0.0, as the mirror starts";
  // -0.0f == 0.0f is true for floats, so only a comparison of bits sees this change.
  audio.value(0, -0.0f);
  live.step(audio.reader, 2.0);
  EXPECT_EQ(live.values_generation, 1u);
  // Checks the sign bit because EXPECT_EQ against -0.0f would accept +0.0 too.
  EXPECT_TRUE(std::signbit(live.engine_values[0]));
  live.step(audio.reader, 3.0);
  EXPECT_EQ(live.values_generation, 1u);
  audio.value(15, -3.5f);
  live.step(audio.reader, 4.0);
  EXPECT_EQ(live.values_generation, 2u);
  EXPECT_EQ(live.engine_values[15], -3.5f);
}

TEST(Live, PeaksAndPairsAreTakenEachStepAndFeedTheMeters) {
  FakeAudio audio;
  Live live(LAYOUT);
  live.meters[1].source = MeterSource::engine_pair(2);
  audio.peaks(2, 0.5f, 0.25f);
  // Pair i starts with 0.1 * (i + 1), so each pair can be told apart: pair 2 holds 0.3 and pair 3
  // holds 0.4.
  for (std::size_t i = 0; i < 4; ++i) audio.pair(i, 0.1f * static_cast<float>(i + 1), 0.05f);
  live.step(audio.reader, 100.0);

  EXPECT_EQ(audio.words.load(bridge::WORD_PEAKS), 0u) << "taken";
  EXPECT_EQ(audio.words.load(bridge::WORD_METERS + 4), 0u) << "taken";
  // Pair 3 is taken although no meter here shows it.
  EXPECT_EQ(live.engine_pairs[3], (std::pair<float, float>{0.4f, 0.05f}));
  const auto& out = live.meters[0];
  EXPECT_EQ(out.snapshots, 1u);
  EXPECT_EQ(out.snapshot.channels, 2u);
  // 20 * log10(0.5) is about -6.02 dB, and halving the amplitude again takes off another 6.02.
  EXPECT_NEAR(out.snapshot.bar[0], -6.0206f, 1e-3f);
  EXPECT_NEAR(out.snapshot.bar[1], -12.0412f, 1e-3f);
  const auto& gr = live.meters[1];
  EXPECT_EQ(gr.snapshots, 1u);
  EXPECT_NEAR(gr.snapshot.bar[0], 20.0f * std::log10(0.3f), 1e-3f);

  // Nothing new at once: the bars hold, no new snapshot.
  live.step(audio.reader, 100.0);
  // Reads through the reference taken before the second step, so it relies on step leaving the
  // meters vector in place.
  EXPECT_EQ(out.snapshots, 1u);
}

TEST(Live, AnEnginePairPastTheFourShowsTwoSilentChannels) {
  FakeAudio audio;
  Live live(LAYOUT);
  live.meters[0].source = MeterSource::engine_pair(5);
  // A loud first pair, so that falling back to it would show in the bars.
  audio.pair(0, 0.9f, 0.9f);
  live.step(audio.reader, 10.0);
  const auto& entry = live.meters[0];
  // The bars were silent before and still are; the change of channel count alone makes a snapshot.
  EXPECT_EQ(entry.snapshots, 1u) << "two channels appeared";
  EXPECT_EQ(entry.snapshot.channels, 2u);
  EXPECT_EQ(entry.snapshot.bar, (std::array<float, 2>{SILENT, SILENT}));
  EXPECT_EQ(entry.snapshot.peak, (std::array<float, 2>{SILENT, SILENT}));
}

}  // namespace
