/*
 * Tests an event queue shared by independent readers. A cursor is an absolute event number that
 * read moves to the end, while compact drops what the slowest of the given cursors has passed. A
 * reader that stops reading cannot make the log grow without bound, but it loses the oldest
 * events.
 */
#include "quillframe-model/log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

using namespace quillframe_model::log;

// Stores the number in the row index, so a test can tell from what it reads which events survived.
Event numbered(std::uint32_t n) { return {EventKind::set, Source::editor, n, 0.0f}; }

// Indexes across both runs as one sequence, so callers need not care where the queue wraps.
std::vector<std::uint32_t> numbers(Runs runs) {
  std::vector<std::uint32_t> out;
  for (std::size_t i = 0; i < runs.size(); ++i) out.push_back(runs[i].index);
  return out;
}

TEST(EventLog, ReadersKeepTheirOwnCursorsAndCompactionFollowsTheSlowest) {
  EventLog log;
  for (std::uint32_t n = 0; n < 5; ++n) log.push(numbered(n));
  Cursor flush = 0;
  Cursor view = 0;
  EXPECT_THAT(numbers(log.read(flush)), testing::ElementsAre(0u, 1u, 2u, 3u, 4u));
  EXPECT_EQ(flush, 5u);
  std::array<Cursor, 2> cursors{flush, view};
  log.compact(cursors);
  EXPECT_EQ(log.base(), 0u) << "the view has read nothing";

  log.push(numbered(5));
  EXPECT_THAT(numbers(log.read(view)), testing::ElementsAre(0u, 1u, 2u, 3u, 4u, 5u));
  EXPECT_THAT(numbers(log.read(flush)), testing::ElementsAre(5u));
  // The array holds copies of the cursors, so it must be filled again after the reads moved them.
  cursors = {flush, view};
  log.compact(cursors);
  EXPECT_EQ(log.base(), 6u);
  EXPECT_EQ(log.size(), 0u);
  EXPECT_EQ(log.read(view).size(), 0u);

  log.compact({});  // no cursors: nothing happens
  EXPECT_EQ(log.base(), 6u);
}

TEST(EventLog, AnOldCursorReadsFromTheBase) {
  EventLog log;
  for (std::uint32_t n = 0; n < 10; ++n) log.push(numbered(n));
  std::array<Cursor, 1> cursors{7};
  log.compact(cursors);
  // Events 0 to 6 are gone, so a cursor at 2 is moved up to the base, 7, instead of failing.
  Cursor stale = 2;
  EXPECT_THAT(numbers(log.read(stale)), testing::ElementsAre(7u, 8u, 9u));
  EXPECT_EQ(stale, 10u);
  Cursor ahead = 50;  // a cursor past the end reads nothing and comes back to the end
  EXPECT_EQ(log.read(ahead).size(), 0u);
  EXPECT_EQ(ahead, 10u);
}

TEST(EventLog, ReadSpansTheQueueWrapAsTwoRuns) {
  EventLog log;
  for (std::uint32_t n = 0; n < 16; ++n) log.push(numbered(n));
  std::array<Cursor, 1> cursors{12};
  log.compact(cursors);
  // Four events are left, 12 to 15, at the end of a full block of 16. The next four go into the
  // freed slots at its start, which gives two runs of four.
  for (std::uint32_t n = 16; n < 20; ++n) log.push(numbered(n));  // wraps into freed slots
  Cursor c = 10;
  const Runs runs = log.read(c);
  EXPECT_EQ(runs.first.size(), 4u);
  EXPECT_EQ(runs.second.size(), 4u);
  EXPECT_THAT(numbers(runs), testing::ElementsAre(12u, 13u, 14u, 15u, 16u, 17u, 18u, 19u));
}

TEST(EventLog, StaysBoundedWhileAReaderLooksAway) {
  EventLog log;
  Cursor flush = 0;
  const Cursor view = 0;  // a closed view never reads
  const std::uint32_t total = EventLog::LIMIT * 3 + 5;
  for (std::uint32_t n = 0; n < total; ++n) {
    log.push(numbered(n));
    // The flush reader catches up every 100 events, soon enough to lose none. The view's cursor
    // stays at 0 and would hold back compaction for good if the log had no limit.
    if (n % 100 == 0) {
      EXPECT_EQ(numbers(log.read(flush)).back(), n) << "the flush reader misses nothing";
      std::array<Cursor, 2> cursors{flush, view};
      log.compact(cursors);
    }
  }
  EXPECT_EQ(log.size(), EventLog::LIMIT);
  EXPECT_EQ(log.end(), total);
  Cursor late = view;
  const auto seen = numbers(log.read(late));
  // The last LIMIT events remain, so the first one seen is 3 * LIMIT + 5 - LIMIT.
  EXPECT_EQ(seen.front(), total - EventLog::LIMIT) << "the late reader skips what was dropped";
  EXPECT_EQ(seen.back(), total - 1);
}

}  // namespace
