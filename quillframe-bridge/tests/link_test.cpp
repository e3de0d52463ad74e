/*
 * Drives both ends of one link from a single thread, so that each meeting of editor and engine
 * steps is written out as a fixed order of calls. Edits enter through the editor end by send or
 * load and come out when the engine end drains or takes the load; host values go the other way,
 * from publish_host to poll_host. A fixture builds a new link for each of its tests and gathers
 * what the callbacks deliver into vectors. Between them the tests settle what a full queue, a stop
 * and a pending load do to queued messages, and which value seed reports afterwards.
 */
#include "quillframe-bridge/native.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "fake_engine.h"

namespace {

using namespace quillframe_bridge::native;
using quillframe_bridge::event::EngineEvent;
using quillframe_bridge::event::EventTag;
using quillframe_bridge::testing::FakeEngine;
using testing::ElementsAre;
using testing::Pair;

// With 64 rows to a word this is 64 + 64 + 2, so row 129 is the second bit of the last word.
constexpr std::size_t ROWS = 130;  // three dirty words, the last one partly used
// The number of messages the queue holds; the fill loops below count against it exactly, so that
// one more send is the one that overflows.
constexpr std::size_t CAPACITY = 1024;

// Gives neighbouring rows different start values (row 5 starts at 0.005), so a value that lands in
// the wrong row shows up.
std::vector<float> defaults() {
  std::vector<float> values(ROWS);
  for (std::size_t i = 0; i < ROWS; ++i) values[i] = static_cast<float>(i) / 1000.0f;
  return values;
}

// The member order matters: the link is built from the initial values, and the two references bind
// to the halves of the pair, so each must come after what it uses.
struct LinkFixture : testing::Test {
  std::vector<float> initial = defaults();
  std::pair<UiLink, EngineEnd> ends = bridge_with_frame(initial, CAPACITY, 0);
  UiLink& ui = ends.first;
  EngineEnd& engine_end = ends.second;

  // Runs a single drain, which may end early at a stop and leave messages queued. The optional
  // flag receives the drain's result: true when an overflow made it hand on the editor's stored
  // values in place of queued messages.
  std::vector<EngineEvent> drain(bool* repaired = nullptr) {
    std::vector<EngineEvent> got;
    auto handler = [&](const EngineEvent& e) { got.push_back(e); };
    const bool r = engine_end.drain(handler);
    if (repaired) *repaired = r;
    return got;
  }

  // Takes the waiting host values, so a second call finds nothing until another value is
  // published.
  std::vector<std::pair<std::uint32_t, float>> poll() {
    std::vector<std::pair<std::uint32_t, float>> got;
    auto sink = [&](std::uint32_t row, float v) { got.emplace_back(row, v); };
    ui.poll_host(sink);
    return got;
  }
};

TEST_F(LinkFixture, MessagesArriveInOrderAndValuesReachTheMirror) {
  ui.send(EngineEvent::make_gesture_begin(4));
  ui.send(EngineEvent::make_value(4, 0.5f));
  ui.send(EngineEvent::make_value(4, 0.75f));
  ui.send(EngineEvent::make_gesture_end(4));
  ui.send(EngineEvent::make_shown(2, 40000));
  ui.send(EngineEvent::make_preset_load());

  // Starts as true so that the check below proves the drain reported false.
  bool repaired = true;
  EXPECT_THAT(drain(&repaired),
              ElementsAre(EngineEvent::make_gesture_begin(4), EngineEvent::make_value(4, 0.5f),
                          EngineEvent::make_value(4, 0.75f), EngineEvent::make_gesture_end(4),
                          EngineEvent::make_shown(2, 40000), EngineEvent::make_preset_load()));
  EXPECT_FALSE(repaired);
  EXPECT_EQ(engine_end.seed(4), 0.75f);
  EXPECT_TRUE(drain().empty());
}

TEST_F(LinkFixture, The1025thMessageOverflowsAndTheDrainRepairsFromTheEditorWords) {
  // The bound is inclusive: k runs from 0 to 1024, which is 1025 sends. The last one goes to row
  // 1024 % 130 = 114.
  for (std::size_t k = 0; k <= CAPACITY; ++k) {
    const auto row = static_cast<std::uint32_t>(k % ROWS);
    ui.send(EngineEvent::make_value(row, static_cast<float>(k)));
  }
  EXPECT_EQ(ui.shared().overflows.load(), 1u);

  bool repaired = false;
  const auto got = drain(&repaired);
  EXPECT_TRUE(repaired);
  ASSERT_EQ(got.size(), ROWS) << "one value per row; the 1024 queued messages are dropped";
  for (std::size_t row = 0; row < ROWS; ++row) {
    // The latest value sent for the row, including the dropped 1025th (k = 1024).
    std::size_t latest = row;
    while (latest + ROWS <= CAPACITY) latest += ROWS;
    // Row 114 was sent 114, 244 and so on up to 1024, so its expected value is the one from the
    // dropped message. Row 115 ends at 895, because its next value would have been 1025.
    EXPECT_EQ(got[row], EngineEvent::make_value(static_cast<std::uint32_t>(row),
                                                static_cast<float>(latest)));
    EXPECT_EQ(engine_end.seed(static_cast<std::uint32_t>(row)), static_cast<float>(latest));
  }

  EXPECT_FALSE(engine_end.drain([](const EngineEvent&) {})) << "the flag is one-shot";
  ui.send(EngineEvent::make_value(1, -1.0f));
  // After the repair the queue works as usual: a new edit arrives as a single message, not as
  // another full set of rows.
  EXPECT_THAT(drain(), ElementsAre(EngineEvent::make_value(1, -1.0f)));
}

TEST_F(LinkFixture, RepairDiscardsOnlyUpToAStopAndKeepsWhatFollows) {
  ui.send(EngineEvent::make_value(0, 9.0f));
  ui.send(EngineEvent::make_stop());
  ui.send(EngineEvent::make_gesture_begin(3));
  // Three messages are queued already, so this adds 1021 and fills the queue to exactly 1024.
  for (std::size_t k = 3; k < CAPACITY; ++k) ui.send(EngineEvent::make_value(5, 1.0f));
  ui.send(EngineEvent::make_value(7, 2.0f));  // the 1025th: dropped, but in `ui`

  const auto got = drain();
  // That is 130 repaired rows, the gesture begin and 1021 queued values, 1152 in all. The stop
  // itself is not handed on, and unlike in a plain drain it does not end this one.
  ASSERT_EQ(got.size(), ROWS + 1 + (CAPACITY - 3));
  EXPECT_EQ(got[0], EngineEvent::make_value(0, 9.0f));
  // Its message never got into the queue, so this value can only come from the editor's stored
  // words.
  EXPECT_EQ(got[7], EngineEvent::make_value(7, 2.0f));
  // The repaired rows come first, in row order, and the messages queued behind the stop follow in
  // the order they were sent.
  EXPECT_EQ(got[ROWS], EngineEvent::make_gesture_begin(3));
  EXPECT_EQ(got.back(), EngineEvent::make_value(5, 1.0f));
}

TEST_F(LinkFixture, HostValuesFlowBackSoARepairKeepsThem) {
  engine_end.publish_host(9, 0.9f);
  ui.send(EngineEvent::make_value(8, 0.8f));
  // Counting from 1 allows for the value queued above, so the queue is exactly full afterwards.
  for (std::size_t k = 1; k < CAPACITY; ++k) ui.send(EngineEvent::make_gesture_begin(1));
  ui.send(EngineEvent::make_value(8, 0.85f));  // overflows

  const auto got = drain();
  // With no stop in the queue the repair discards all of it, the 1023 gesture begins included, and
  // only the rows remain.
  ASSERT_EQ(got.size(), ROWS);
  EXPECT_EQ(got[8].value, 0.85f);
  EXPECT_EQ(got[9].value, 0.9f) << "the repair must not undo the host's value";
  // The repair gave row 9 to the handler, but the host value still waits for the editor until it
  // is polled.
  EXPECT_THAT(poll(), ElementsAre(Pair(9u, 0.9f)));
}

TEST_F(LinkFixture, LoadFollowedBySendsIsTakenWholeWithTheLatestValues) {
  std::vector<float> set(ROWS, 0.5f);
  set[2] = 0.25f;
  ui.load(set);
  ui.send(EngineEvent::make_gesture_begin(2));
  ui.send(EngineEvent::make_value(2, 0.125f));
  ui.send(EngineEvent::make_gesture_end(2));

  EXPECT_EQ(engine_end.seed(2), 0.125f) << "a pending load seeds from `ui`";
  EXPECT_EQ(engine_end.seed(3), 0.5f);

  FakeEngine engine;
  // The engine receives one parameter per row, in row order, with later edits already merged in:
  // row 2 gets 0.125 and not the 0.25 of the loaded set.
  EXPECT_TRUE(engine_end.take_load(engine));
  ASSERT_EQ(engine.params.size(), ROWS);
  for (std::size_t row = 0; row < ROWS; ++row) {
    EXPECT_EQ(engine.params[row].first, row);
    EXPECT_EQ(engine.params[row].second, row == 2 ? 0.125f : 0.5f);
  }
  // The queued messages were discarded, but the edit made after the load still reaches
  // the handler (whose host hears of it): once, with its latest value, without gestures.
  EXPECT_THAT(drain(), ElementsAre(EngineEvent::make_value(2, 0.125f)));
  EXPECT_TRUE(drain().empty());
  // A load is taken once; a second attempt reports that none is pending.
  EXPECT_FALSE(engine_end.take_load(engine));
  EXPECT_EQ(engine_end.seed(2), 0.125f);
}

// Messages from before a load are superseded by it and never handed on; of those sent
// after it, each row's latest is, whether a drain or the load's own discard takes it.
TEST_F(LinkFixture, OnlyEditsSentAfterALoadAreHandedOnAfterIt) {
  // Row 1 is not edited again after the load, so this value must vanish. Row 2 is, so only its
  // later value may appear.
  ui.send(EngineEvent::make_value(1, 0.1f));
  ui.send(EngineEvent::make_value(2, 0.2f));
  ui.load(std::vector<float>(ROWS, 0.5f));
  ui.send(EngineEvent::make_value(2, 0.3f));
  ui.send(EngineEvent::make_value(3, 0.4f));
  ui.send(EngineEvent::make_value(3, 0.45f));

  FakeEngine engine;
  ASSERT_TRUE(engine_end.take_load(engine));
  // The loaded 0.5 replaces the 0.1 that was sent before it.
  EXPECT_EQ(engine.params[1].second, 0.5f);
  EXPECT_EQ(engine.params[2].second, 0.3f);
  EXPECT_EQ(engine.params[3].second, 0.45f);
  EXPECT_THAT(drain(), ElementsAre(EngineEvent::make_value(2, 0.3f), EngineEvent::make_value(3, 0.45f)));

  // After a repair, which hands on every row, nothing is handed on twice.
  ui.load(std::vector<float>(ROWS, 0.5f));
  ui.send(EngineEvent::make_value(4, 0.6f));
  ASSERT_TRUE(engine_end.take_load(engine));
  // These 1025 sends overflow the queue while the edit of row 4 is still waiting to be handed on
  // after the load.
  for (std::size_t k = 0; k <= CAPACITY; ++k) ui.send(EngineEvent::make_gesture_begin(1));
  bool repaired = false;
  const auto got = drain(&repaired);
  EXPECT_TRUE(repaired);
  // A count of exactly 130 shows that row 4 came out with the repaired rows and was not added a
  // second time.
  ASSERT_EQ(got.size(), ROWS);
  EXPECT_EQ(got[4], EngineEvent::make_value(4, 0.6f));
}

TEST_F(LinkFixture, LoadDiscardsUpToAStopAndTakesFromAShortSet) {
  // Both edits of row 1 are older than the load. The 7.0 lies before the stop and is discarded
  // with it, while the 8.0 lies behind the stop and survives.
  ui.send(EngineEvent::make_value(1, 7.0f));
  ui.send(EngineEvent::make_stop());
  ui.send(EngineEvent::make_value(1, 8.0f));
  ui.load(std::vector<float>{0.5f, 0.5f});  // rows 0 and 1 only

  EXPECT_TRUE(engine_end.take_load());  // no engine: kept for the next seed
  EXPECT_EQ(engine_end.seed(0), 0.5f);
  // The loaded value stands for row 1 until the next drain reaches the queued 8.0.
  EXPECT_EQ(engine_end.seed(1), 0.5f);
  EXPECT_EQ(engine_end.seed(2), initial[2]) << "rows beyond a short set keep their words";
  // Only the part up to the stop was discarded.
  EXPECT_THAT(drain(), ElementsAre(EngineEvent::make_value(1, 8.0f)));
  EXPECT_EQ(engine_end.seed(1), 8.0f);
}

TEST_F(LinkFixture, StopEndsADrainAndLeavesTheRestQueued) {
  ui.send(EngineEvent::make_value(0, 1.0f));
  ui.send(EngineEvent::make_stop());
  ui.send(EngineEvent::make_value(0, 2.0f));
  ui.send(EngineEvent::make_stop());
  ui.send(EngineEvent::make_value(0, 3.0f));

  EXPECT_THAT(drain(), ElementsAre(EngineEvent::make_value(0, 1.0f)));
  // The 2.0 is still queued behind the stop, so seed must not show it yet.
  EXPECT_EQ(engine_end.seed(0), 1.0f);
  EXPECT_THAT(drain(), ElementsAre(EngineEvent::make_value(0, 2.0f)));
  EXPECT_THAT(drain(), ElementsAre(EngineEvent::make_value(0, 3.0f)));
}

TEST_F(LinkFixture, HostValuesCoalescePerRowUntilPolled) {
  engine_end.publish_host(70, 0.2f);
  engine_end.publish_host(70, 0.3f);
  engine_end.publish_host(129, 1.0f);
  engine_end.publish_host(3, -1.0f);
  // Values come out in row order, not in the order of publishing, and row 70 appears once with its
  // later value. The three rows lie in three different dirty words.
  EXPECT_THAT(poll(), ElementsAre(Pair(3u, -1.0f), Pair(70u, 0.3f), Pair(129u, 1.0f)));
  EXPECT_TRUE(poll().empty());
  EXPECT_EQ(engine_end.seed(70), 0.3f) << "a new engine starts from the host's value";
}

// Which of an editor value and a host value of one row stands is the order in which the
// engine end handled them: an editor value not yet drained comes after any host value
// already published; a host value published after the drain comes after the edit.
TEST_F(LinkFixture, AHostValueStandsOnlyWhenPublishedAfterTheEngineTookTheEdit) {
  const auto send = [&](float v) { ui.send(EngineEvent::make_value(6, v)); };
  const auto publish = [&](float v) { engine_end.publish_host(6, v); };
  const auto drained = [&] { (void)drain(); };
  const auto load = [&](float v) { ui.load(std::vector<float>(ROWS, v)); };
  const auto take = [&] { (void)engine_end.take_load(); };
  // One order of steps for row 6, with what the first poll must deliver and the value the engine
  // end must hold once everything has been taken.
  struct Case {
    const char* order;
    std::vector<std::function<void()>> steps;
    std::vector<std::pair<std::uint32_t, float>> polled;
    float engine;
  };
  const std::vector<Case> cases = {
      {"publish, edit, poll, drain", {[&] { publish(0.1f); }, [&] { send(0.2f); }}, {}, 0.2f},
      {"edit, publish, poll, drain", {[&] { send(0.2f); }, [&] { publish(0.1f); }}, {}, 0.2f},
      {"edit, drain, publish (one block)",
       {[&] { send(0.2f); }, drained, [&] { publish(0.1f); }}, {{6, 0.1f}}, 0.1f},
      {"publish, edit, drain, publish",
       {[&] { publish(0.1f); }, [&] { send(0.2f); }, drained, [&] { publish(0.3f); }},
       {{6, 0.3f}}, 0.3f},
      {"publish, load, poll, take",
       {[&] { publish(0.1f); }, [&] { load(0.4f); }}, {}, 0.4f},
      {"load, take, publish", {[&] { load(0.4f); }, take, [&] { publish(0.1f); }}, {{6, 0.1f}},
       0.1f},
  };
  for (const Case& c : cases) {
    auto fresh = bridge_with_frame(initial, CAPACITY, 0);
    // Swapping the contents of the pair gives each case an untouched link, while the fixture's
    // references, and the lambdas that go through them, stay valid and reach the new ends.
    std::swap(ends, fresh);
    for (const auto& step : c.steps) step();
    // This poll comes before the closing take and drain, so an edit or load that is still waiting
    // must already hide the host value here.
    EXPECT_EQ(poll(), c.polled) << c.order;
    // Does nothing in the cases without a pending load, so all cases can share the same ending.
    take();
    drained();
    EXPECT_TRUE(poll().empty()) << c.order << ": the engine's later value is no host value";
    EXPECT_EQ(engine_end.seed(6), c.engine) << c.order;
  }
}

TEST_F(LinkFixture, AnEditLostToAFullRingStillSupersedesTheWaitingHostValue) {
  engine_end.publish_host(6, 0.1f);
  // Fills the queue completely with gestures, so that the edit after it finds no room.
  for (std::size_t k = 0; k < CAPACITY; ++k) ui.send(EngineEvent::make_gesture_begin(1));
  ui.send(EngineEvent::make_value(6, 0.2f));  // dropped, kept in `ui`
  EXPECT_TRUE(poll().empty());
  const auto got = drain();
  ASSERT_EQ(got.size(), ROWS);
  EXPECT_EQ(got[6], EngineEvent::make_value(6, 0.2f));
  // The drain has now dealt with the edit, so a host value published from here on is the newer of
  // the two and reaches the editor.
  engine_end.publish_host(6, 0.3f);
  EXPECT_THAT(poll(), ElementsAre(Pair(6u, 0.3f)));
}

TEST_F(LinkFixture, SeedGivesTheValueLastHandedOn) {
  EXPECT_EQ(engine_end.seed(5), initial[5]);
  ui.send(EngineEvent::make_value(5, 0.9f));
  EXPECT_EQ(engine_end.seed(5), initial[5]) << "not yet drained";
  drain();
  EXPECT_EQ(engine_end.seed(5), 0.9f);
}

TEST_F(LinkFixture, EditorRowBeyondTheLinkIsAProgrammingError) {
  // Valid rows are 0 to 129, so ROWS itself is the first one refused.
  EXPECT_THROW(ui.send(EngineEvent::make_value(ROWS, 1.0f)), std::out_of_range);
  EXPECT_THROW(ui.send(EngineEvent::make_gesture_begin(ROWS)), std::out_of_range);
  EXPECT_NO_THROW(ui.send(EngineEvent::make_shown(0, 1000))) << "a view is not a row";
}

#ifdef NDEBUG
TEST_F(LinkFixture, EngineEndDropsAndCountsRowsBeyondTheLink) {
  engine_end.publish_host(ROWS, 1.0f);
  EXPECT_EQ(engine_end.seed(ROWS), 0.0f);
  // The count is read after both calls with a bad row and is still 1, so only one of them adds to
  // it.
  EXPECT_EQ(engine_end.dropped(), 1u);
  EXPECT_TRUE(poll().empty());
}
#else
TEST_F(LinkFixture, EngineEndStopsADebugBuildOnRowsBeyondTheLink) {
  // The statement runs in a child process, so the abort does not end the test run; the text is
  // matched against what the child writes to stderr.
  EXPECT_DEATH(engine_end.publish_host(ROWS, 1.0f), "link row beyond its rows");
}
#endif

TEST(Link, EmptyLinkHasNothingToPollOrRepair) {
  auto [ui, end] = bridge_with_frame({}, 4, 0);
  EXPECT_TRUE(ui.shared().dirty.empty());
  int calls = 0;
  ui.poll_host([&](std::uint32_t, float) { ++calls; });
  // Five sends into a queue of four overflow it. The repair then discards the queued messages and
  // has no rows to hand on, so the drain reports a repair without calling the handler.
  for (int k = 0; k < 5; ++k) ui.send(EngineEvent::make_preset_load());
  EXPECT_TRUE(end.drain([&](const EngineEvent&) { ++calls; }));
  EXPECT_EQ(calls, 0);
}

}  // namespace
