/*
 * Writes blocks of samples and engine reports through the tap and reads them back through the
 * reader, both of which work on one region of shared 32-bit words. The scope is a sliding window
 * with its newest sample at the end, while peaks and meters build up until they are taken. Frames
 * are written into the words by hand, which lets the tests choose sequence and length, and a word
 * source with a moving sequence plays the racing writer. The last test covers the word operations
 * that all of this rests on.
 */
#include "quillframe-bridge/telemetry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include "fake_engine.h"

namespace {

using namespace quillframe_bridge::telemetry;
using quillframe_bridge::testing::FakeEngine;
using quillframe_bridge::words::WordSlice;

// Both non-finite values are mixed into samples and reports to check that they never displace a
// finite one.
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float INF = std::numeric_limits<float>::infinity();

// Runs one block through the tap with the given channels.
void write(TelemetryTap& tap, FakeEngine& engine, std::vector<std::vector<float>>& channels) {
  // The spans view the caller's vectors, so channels of unequal length reach the tap with their
  // own lengths.
  std::vector<std::span<float>> spans(channels.begin(), channels.end());
  tap.write_block(engine, spans);
}

// Ignores whether anything was written since the last read; tests that need that answer call scope
// themselves.
std::array<float, SCOPE_LEN> scope_of(TelemetryReader& reader) {
  std::array<float, SCOPE_LEN> out{};
  reader.scope(out);
  return out;
}

TEST(Telemetry, LongBlockKeepsTheNewestSamplesOfTheMeanOldestFirst) {
  auto [tap, reader] = telemetry_with_frame(0);
  FakeEngine engine;
  std::vector<std::vector<float>> channels(2, std::vector<float>(5000));
  for (int i = 0; i < 5000; ++i) {
    channels[0][i] = static_cast<float>(i);
    // The mean of i and i + 2 is i + 1, which neither channel holds at that position, so using
    // just one channel would fail. These whole numbers are exact as floats.
    channels[1][i] = static_cast<float>(i) + 2.0f;
  }
  write(tap, engine, channels);

  std::array<float, SCOPE_LEN> out{};
  EXPECT_TRUE(reader.scope(out));
  for (std::size_t j = 0; j < SCOPE_LEN; ++j) {
    ASSERT_EQ(out[j], static_cast<float>(5000 - SCOPE_LEN + j) + 1.0f) << j;
  }
  EXPECT_FALSE(reader.scope(out)) << "nothing was written since";

  // The position advanced by 5000: a one-sample block lands right after sample 4999.
  channels.assign(2, std::vector<float>{-7.0f});
  write(tap, engine, channels);
  out = scope_of(reader);
  EXPECT_EQ(out[SCOPE_LEN - 1], -7.0f);
  // The last sample of the long block, 4999 + 1, has moved back by one place.
  EXPECT_EQ(out[SCOPE_LEN - 2], 5000.0f);
}

TEST(Telemetry, EngineScopeSuppressesTheChannelMeanButNotThePeaks) {
  auto [tap, reader] = telemetry_with_frame(0);
  FakeEngine engine;
  // The engine delivers three scope samples in two runs, for a block of four frames.
  engine.scope_runs = {{0.25f, 0.5f}, {0.75f}};
  std::vector<std::vector<float>> channels = {{0.9f, -0.1f, 0.2f, 0.1f},
                                              {0.1f, -0.6f, 0.3f, 0.0f}};
  write(tap, engine, channels);

  const auto out = scope_of(reader);
  // The runs are joined in order. The zero in front shows that only three samples were written;
  // the channel means would have filled all four places.
  EXPECT_THAT(std::vector<float>(out.end() - 4, out.end()),
              testing::ElementsAre(0.0f, 0.25f, 0.5f, 0.75f));
  // Peaks are magnitudes, so the -0.6 in the second channel counts as 0.6.
  EXPECT_EQ(reader.take_peaks(), (Peaks{2, 0.9f, 0.6f}));
}

TEST(Telemetry, MonoBlockScopesTheChannelItselfAndLeavesTheSecondPeak) {
  auto [tap, reader] = telemetry_with_frame(0);
  FakeEngine engine;
  std::vector<std::vector<float>> channels = {{0.3f, -0.4f, 0.1f}};
  write(tap, engine, channels);

  const auto out = scope_of(reader);
  EXPECT_THAT(std::vector<float>(out.end() - 3, out.end()),
              testing::ElementsAre(0.3f, -0.4f, 0.1f));
  // With one channel the count is 1 and the second peak stays at zero, not a copy of the first.
  EXPECT_EQ(reader.take_peaks(), (Peaks{1, 0.4f, 0.0f}));
}

TEST(Telemetry, OnlyTheFirstTwoOfManyChannelsCount) {
  auto [tap, reader] = telemetry_with_frame(0);
  FakeEngine engine;
  // The second channel is longer than the first, and the third is the loudest, so using either the
  // extra frame or the extra channel would show.
  std::vector<std::vector<float>> channels = {{0.5f, 0.5f}, {0.25f, 0.25f, 0.25f}, {9.0f, 9.0f}};
  write(tap, engine, channels);

  const auto out = scope_of(reader);
  // Two frames (the shortest of the first two channels), each the mean of channels 0, 1.
  EXPECT_EQ(out[SCOPE_LEN - 1], 0.375f);
  EXPECT_EQ(out[SCOPE_LEN - 2], 0.375f);
  // The third sample of channel 1 has no partner in channel 0 and is left out of the scope.
  EXPECT_EQ(out[SCOPE_LEN - 3], 0.0f);
  EXPECT_EQ(reader.take_peaks(), (Peaks{2, 0.5f, 0.25f}));
}

TEST(Telemetry, PeaksAccumulateUntilTakenAndSkipNonFiniteSamples) {
  auto [tap, reader] = telemetry_with_frame(0);
  FakeEngine engine;
  std::vector<std::vector<float>> channels = {{0.5f, NaN}, {-0.1f, -INF}};
  write(tap, engine, channels);
  // The first channel is quieter than in the block before and the second is louder, so one peak
  // must hold and the other must rise.
  channels = {{0.25f, NaN}, {0.2f, INF}};
  write(tap, engine, channels);

  EXPECT_EQ(reader.take_peaks(), (Peaks{2, 0.5f, 0.2f}));
  // Taking resets the peaks to zero but leaves the channel count.
  EXPECT_EQ(reader.take_peaks(), (Peaks{2, 0.0f, 0.0f}));
}

TEST(Telemetry, NoChannelsWritesNoScopeAndNoPeaks) {
  auto [tap, reader] = telemetry_with_frame(0);
  FakeEngine engine;
  std::vector<std::vector<float>> none;
  write(tap, engine, none);
  std::array<float, SCOPE_LEN> out{};
  EXPECT_FALSE(reader.scope(out));
  EXPECT_EQ(reader.take_peaks(), (Peaks{0, 0.0f, 0.0f}));
}

TEST(Telemetry, MetersTakeMagnitudeMaximaAndValuesTheLatest) {
  auto [tap, reader] = telemetry_with_frame(0);
  FakeEngine engine;
  std::vector<std::vector<float>> channels = {{0.0f}};
  // Meter 4 is the first index that is not kept. Within a report each side is judged alone: for
  // meter 3 the infinity is skipped, but the -0.3 beside it still raises the second peak from 0.2
  // to 0.3.
  engine.meter_reports = {{0, {-0.5f, 0.25f}}, {3, {0.1f, -0.2f}}, {4, {9.0f, 9.0f}},
                          {0, {0.3f, NaN}},    {3, {INF, -0.3f}}};
  // For values the last finite report stands, so 0 keeps -6 and 15 keeps 1.5 despite what follows.
  // Index 16 is the first one ignored.
  engine.value_reports = {{0, -6.0f}, {15, 1.5f}, {16, 7.0f}, {0, NaN}, {15, -INF}};
  write(tap, engine, channels);

  EXPECT_EQ(reader.take_engine_peaks(0), std::make_pair(0.5f, 0.25f));
  EXPECT_EQ(reader.take_engine_peaks(1), std::make_pair(0.0f, 0.0f));
  EXPECT_EQ(reader.take_engine_peaks(3), std::make_pair(0.1f, 0.3f));
  EXPECT_EQ(reader.take_engine_peaks(4), std::make_pair(0.0f, 0.0f));
  EXPECT_EQ(reader.take_engine_peaks(0), std::make_pair(0.0f, 0.0f)) << "taken";

  const auto values = reader.engine_values();
  EXPECT_EQ(values[0], -6.0f);
  EXPECT_EQ(values[15], 1.5f);
  // The untouched slots stay zero, which also shows that the report for index 16 landed in none of
  // them.
  for (std::size_t i = 1; i < 15; ++i) EXPECT_EQ(values[i], 0.0f);
}

TEST(Telemetry, FrameCapacityIsTheSameForTapAndReader) {
  for (std::uint32_t frame : {0u, 1u, 5u, 300u}) {
    auto [tap, reader] = telemetry_with_frame(frame);
    EXPECT_EQ(tap.frame_capacity(), frame);
    EXPECT_EQ(reader.frame_capacity(), frame);
  }
  // A slice larger than its capacity word says, and a capacity word larger than fits.
  WordSlice roomy(REGION_WORDS + 20);
  roomy.store(WORD_FRAME_CAP, 3);
  // There is room for more, but the capacity word decides.
  EXPECT_EQ(TelemetryTap(roomy, 0).frame_capacity(), 3u);
  EXPECT_EQ(TelemetryReader::over(std::make_unique<WordSlice>(roomy), 0).frame_capacity(), 3u);
  roomy.store(WORD_FRAME_CAP, 1000);
  // The 20 extra words are shared by two halves, so at most 10 fit in each and the stated 1000 is
  // cut to that. Tap and reader must reach the same number, because it fixes where the second half
  // begins.
  EXPECT_EQ(TelemetryTap(roomy, 0).frame_capacity(), 10u);
  EXPECT_EQ(TelemetryReader::over(std::make_unique<WordSlice>(roomy), 0).frame_capacity(), 10u);
  // A region at a base inside a larger slice.
  WordSlice based(7 + REGION_WORDS + 8);
  based.store(7 + WORD_FRAME_CAP, 4);
  // Positions count from the base, and the 8 words behind the region give each half its 4.
  EXPECT_EQ(TelemetryTap(based, 7).frame_capacity(), 4u);
  EXPECT_EQ(TelemetryReader::over(std::make_unique<WordSlice>(based), 7).frame_capacity(), 4u);
}

TEST(Telemetry, OversizedFrameOrShortSliceIsRefused) {
  try {
    (void)telemetry_with_frame(MAX_FRAME + 1);
    FAIL();
  } catch (const std::length_error& e) {
    // The exact text is checked, which is why this uses a try block. It also fixes MAX_FRAME at
    // 65536.
    EXPECT_STREQ(e.what(), "a frame of 65537 words is over MAX_FRAME");
  }
  EXPECT_NO_THROW((void)telemetry_with_frame(MAX_FRAME));
  // One word less than the fixed region is too short, even with no frame at all.
  EXPECT_THROW(TelemetryTap(WordSlice(REGION_WORDS - 1), 0), std::invalid_argument);
}

// A frame writer as the reader expects one: the half the next sequence selects, then the
// sequence.
void publish_frame(WordSlice& words, std::uint32_t capacity, std::uint32_t sequence,
                   const std::vector<std::uint32_t>& payload) {
  // Each half is a length word followed by room for capacity words. With capacity 4, sequence 1
  // starts 5 words after WORD_FRAME and sequence 2 starts at WORD_FRAME itself.
  const std::size_t half = WORD_FRAME + (sequence % 2) * (capacity + 1);
  // The length is stored uncut, so a payload of six in a half of four gives the reader a length
  // that is too large.
  words.store(half, static_cast<std::uint32_t>(payload.size()));
  // Stopping at the capacity keeps a long payload from running into the other half or past the end
  // of the slice.
  for (std::size_t k = 0; k < payload.size() && k < capacity; ++k) {
    words.store(half + 1 + k, payload[k]);
  }
  // The sequence goes last, since its change tells the reader that the half is complete.
  words.store(WORD_FRAME_SEQ, sequence);
}

TEST(Telemetry, PollFrameTakesEachPublishedFrameOnce) {
  constexpr std::uint32_t F = 4;
  // Holds the payload of two halves; their length words are already part of the region.
  WordSlice words(REGION_WORDS + 2 * F);
  words.store(WORD_FRAME_CAP, F);
  auto reader = TelemetryReader::over(std::make_unique<WordSlice>(words), 0);

  // The sequence word starts at 0, which stands for no frame, so the first frame published uses 1.
  EXPECT_FALSE(reader.poll_frame()) << "no frame published yet";
  EXPECT_TRUE(reader.frame().empty());

  publish_frame(words, F, 1, {10, 11, 12});
  ASSERT_TRUE(reader.poll_frame());
  EXPECT_THAT(reader.frame(), testing::ElementsAre(10u, 11u, 12u));
  EXPECT_FALSE(reader.poll_frame());

  // A length word beyond the capacity is cut to it; the other half holds the new frame.
  publish_frame(words, F, 2, {1, 2, 3, 4, 5, 6});
  ASSERT_TRUE(reader.poll_frame());
  EXPECT_THAT(reader.frame(), testing::ElementsAre(1u, 2u, 3u, 4u));
}

// A word source whose frame sequence moves during every copy, as a writer racing the
// reader would.
class RacingWords final : public quillframe_bridge::words::SharedWords {
 public:
  explicit RacingWords(WordSlice words) : words_(std::move(words)) {}
  std::size_t len() const override { return words_.len(); }
  std::uint32_t load(std::size_t i) const override {
    const std::uint32_t w = words_.load(i);
    // Counts first and then adds the count, so no two loads agree: with 1 stored they give 2, 3, 4
    // and so on.
    if (i == WORD_FRAME_SEQ) ++seq_loads;
    return i == WORD_FRAME_SEQ ? w + seq_loads : w;
  }
  void store(std::size_t i, std::uint32_t w) override { words_.store(i, w); }
  std::uint32_t swap(std::size_t i, std::uint32_t w) override { return words_.swap(i, w); }
  std::uint32_t fetch_or(std::size_t i, std::uint32_t b) override { return words_.fetch_or(i, b); }
  std::uint32_t fetch_add(std::size_t i, std::uint32_t n) override {
    return words_.fetch_add(i, n);
  }
  quillframe_bridge::words::Exchanged compare_exchange(std::size_t i, std::uint32_t e,
                                                       std::uint32_t d) override {
    return words_.compare_exchange(i, e, d);
  }
  std::uint32_t fetch_max(std::size_t i, std::uint32_t w) override {
    return words_.fetch_max(i, w);
  }
  // Goes straight to the slice, so copying a range does not move the sequence.
  void load_range(std::size_t start, std::span<std::uint32_t> out) const override {
    words_.load_range(start, out);
  }
  // Mutable because load is const, and public so that the test can read how often the sequence was
  // loaded.
  mutable std::uint32_t seq_loads = 0;

 private:
  WordSlice words_;
};

TEST(Telemetry, PollFrameGivesUpAfterFourTornCopies) {
  WordSlice words(REGION_WORDS + 2);
  words.store(WORD_FRAME_CAP, 1);
  words.store(WORD_FRAME_SEQ, 1);
  auto racing = std::make_unique<RacingWords>(words);
  // The reader takes ownership next; moving the unique_ptr leaves the object where it is, so this
  // pointer stays valid as long as the reader lives.
  RacingWords* seen = racing.get();
  auto reader = TelemetryReader::over(std::move(racing), 0);
  EXPECT_FALSE(reader.poll_frame());
  EXPECT_EQ(seen->seq_loads, 5u) << "one load before the first copy, one after each of four";
  // A torn copy must not become the current frame, so it is still empty.
  EXPECT_TRUE(reader.frame().empty());
}

TEST(SharedWords, OperationsAndTheirResults) {
  WordSlice words(4);
  EXPECT_EQ(words.len(), 4u);
  EXPECT_FALSE(words.is_empty());
  EXPECT_TRUE(WordSlice(0).is_empty());

  words.store(0, 5);
  EXPECT_EQ(words.swap(0, 9), 5u);
  EXPECT_EQ(words.fetch_or(0, 6), 9u);
  // 9 and 6 share no bits, so the result is 15.
  EXPECT_EQ(words.load(0), 15u);
  words.store(1, 0xFFFFFFFFu);
  EXPECT_EQ(words.fetch_add(1, 2), 0xFFFFFFFFu);
  EXPECT_EQ(words.load(1), 1u) << "wraps";
  EXPECT_EQ(words.fetch_max(2, 0x80000000u), 0u);
  // Compared as signed numbers, 0x80000000 would be negative and 7 would replace it.
  EXPECT_EQ(words.fetch_max(2, 7), 0x80000000u);
  EXPECT_EQ(words.load(2), 0x80000000u) << "unsigned maximum";
  auto failed = words.compare_exchange(3, 1, 2);
  EXPECT_FALSE(failed.ok);
  // A failed exchange reports the value it found and leaves the word alone, which the next
  // exchange, expecting 0, confirms.
  EXPECT_EQ(failed.found, 0u);
  auto done = words.compare_exchange(3, 0, 2);
  EXPECT_TRUE(done.ok);
  EXPECT_EQ(words.load(3), 2u);

  std::array<std::uint32_t, 3> out{};
  // The span sets how many words are read: three, from index 1 to the last.
  words.load_range(1, out);
  EXPECT_THAT(out, testing::ElementsAre(1u, 0x80000000u, 2u));

  // The tests above rely on this when they give a copy to a reader and keep writing through their
  // own slice.
  WordSlice copy = words;
  copy.store(3, 42);
  EXPECT_EQ(words.load(3), 42u) << "copies share their words";
}

}  // namespace
