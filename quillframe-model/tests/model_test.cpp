/*
 * Tests the parameter model: values that are limited and rounded on entry, gestures, the event
 * log, undo history and queued requests. Changes are made through Edit objects that carry their
 * source, and the source decides whether a gesture leaves an undo record. An editor gesture runs
 * begin, set, end, and its end compares the value with the one at begin to decide on a record.
 * Groups join several records into one step, and undo and redo play them back as logged gestures
 * with the source replay.
 */
#include "quillframe-model/model.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>
#include <vector>

namespace {

using namespace quillframe_model::model;
using quillframe_model::log::Cursor;
using quillframe_model::log::Event;
using quillframe_model::log::EventKind;
using quillframe_model::log::Runs;
using quillframe_model::param::Taper;
using quillframe_model::undo::UndoStack;

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float INF = std::numeric_limits<float>::infinity();

// Rows 0..7 continuous 0..1 (default 0.5), row 8 a toggle, row 9 stepped with 4 labels,
// row 10 continuous -10..10 with a default outside its range.
std::vector<ParamSpec> table() {
  std::vector<ParamSpec> rows;
  for (int i = 0; i < 8; ++i) {
    rows.push_back(ParamSpec::continuous("k" + std::to_string(i), 0, 1, 0.5f, Taper::linear(),
                                         "", 2));
  }
  rows.push_back(ParamSpec::toggle("t", 0));
  rows.push_back(ParamSpec::stepped("s", {"a", "b", "c", "d"}, 1));
  // The default of 20 is deliberately past the maximum, so that tests can see it stored, and reset
  // to, as 10.
  rows.push_back(ParamSpec::continuous("w", -10, 10, 20, Taper::linear(), "", 1));
  return rows;
}

constexpr std::uint32_t TOGGLE = 8;
constexpr std::uint32_t STEPPED = 9;
constexpr std::uint32_t WIDE = 10;

Event set_event(Source s, std::uint32_t row, float v) { return {EventKind::set, s, row, v}; }
// Begin and end events carry no value, and the model logs them with 0, which the comparisons rely
// on.
Event begin_event(Source s, std::uint32_t row) { return {EventKind::begin, s, row, 0.0f}; }
Event end_event(Source s, std::uint32_t row) { return {EventKind::end, s, row, 0.0f}; }

std::vector<Event> all(Runs runs) {
  std::vector<Event> out(runs.first.begin(), runs.first.end());
  out.insert(out.end(), runs.second.begin(), runs.second.end());
  return out;
}

// Members are initialised in the order they are declared: the model needs the rows, and both edits
// need the model.
struct ModelFixture : testing::Test {
  std::vector<ParamSpec> rows = table();
  Model model{rows};
  Edit editor = model.edit(Source::editor);
  Edit host = model.edit(Source::host);
  Cursor cursor = 0;

  // The events logged since the last call.
  std::vector<Event> logged() { return all(model.log().read(cursor)); }

  // One complete editor gesture. It makes one undo step if the last value differs from the value
  // at begin, however many values lie between.
  void drag(std::uint32_t row, std::initializer_list<float> values) {
    editor.begin(row);
    for (float v : values) editor.set(row, v);
    editor.end(row);
  }
};

TEST_F(ModelFixture, StartsFromClampedDefaults) {
  EXPECT_EQ(model.size(), 11u);
  EXPECT_EQ(model.get(0), 0.5f);
  EXPECT_EQ(model.get(STEPPED), 1.0f);
  EXPECT_EQ(model.get(WIDE), 10.0f);
  // Normalized over -10 to 10, the limited default of 10 is the top of the range, 1.
  EXPECT_EQ(model.get_normalized(WIDE), 1.0f);
  EXPECT_FALSE(model.any_gesture_active());
  EXPECT_TRUE(logged().empty());
}

TEST_F(ModelFixture, SetClampsRoundsAndLogsOnlyChanges) {
  // A toggle rounds to 0 or 1, and 0.5 goes up to 1. The next set finds 1 already stored and logs
  // nothing.
  editor.set(TOGGLE, 0.5f);
  editor.set(TOGGLE, 1.0f);  // already stored
  editor.set(STEPPED, 2.4f);
  editor.set(0, 7.0f);
  host.set(1, 0.25f);
  EXPECT_THAT(logged(), testing::ElementsAre(set_event(Source::editor, TOGGLE, 1.0f),
                                             set_event(Source::editor, STEPPED, 2.0f),
                                             set_event(Source::editor, 0, 1.0f),
                                             set_event(Source::host, 1, 0.25f)));
  EXPECT_EQ(model.get(TOGGLE), 1.0f);
  // Normalized 1 is the last of the four positions, 3.
  editor.set_normalized(STEPPED, 1.0f);
  EXPECT_EQ(model.get(STEPPED), 3.0f);
  EXPECT_EQ(model.undo_stack().size(), 0u) << "set makes no undo record";
}

TEST_F(ModelFixture, NonFiniteInputIsIgnored) {
  for (float bad : {NaN, INF, -INF}) {
    editor.set(0, bad);
    editor.set_normalized(1, bad);
    host.set(WIDE, bad);
  }
  EXPECT_EQ(model.get(0), 0.5f);
  EXPECT_EQ(model.get(1), 0.5f);
  EXPECT_EQ(model.get(WIDE), 10.0f);
  EXPECT_TRUE(logged().empty());
}

// Only the values at begin and end count for undo, 0.5 and 0.5 here. The log still gets the moves
// between, as its readers must follow every change.
TEST_F(ModelFixture, GestureThatReturnsToItsStartLeavesNoUndoRecord) {
  drag(0, {0.2f, 0.8f, 0.5f});
  EXPECT_THAT(logged(), testing::ElementsAre(begin_event(Source::editor, 0),
                                             set_event(Source::editor, 0, 0.2f),
                                             set_event(Source::editor, 0, 0.8f),
                                             set_event(Source::editor, 0, 0.5f),
                                             end_event(Source::editor, 0)));
  EXPECT_EQ(model.undo_stack().size(), 0u);
  EXPECT_FALSE(model.undo());
}

// A second begin, even from another source, must not replace the begin value, or undo would return
// to the wrong place. A second end finds no active gesture and does nothing.
TEST_F(ModelFixture, BeginAndEndLogOnlyStateChanges) {
  editor.begin(0);
  editor.begin(0);
  host.begin(0);  // already active: its begin value and state stay
  editor.set(0, 0.9f);
  editor.end(0);
  editor.end(0);
  EXPECT_THAT(logged(), testing::ElementsAre(begin_event(Source::editor, 0),
                                             set_event(Source::editor, 0, 0.9f),
                                             end_event(Source::editor, 0)));
  EXPECT_EQ(model.undo_stack().size(), 1u);
}

TEST_F(ModelFixture, UndoReplaysNewestFirstAndRedoInOrder) {
  editor.group([](Edit& e) {
    e.reset(3);  // at its default already: no record
    e.begin(3);
    e.set(3, 0.3f);
    e.end(3);
    e.begin(5);
    e.set(5, 0.55f);
    e.end(5);
    e.begin(7);
    e.set(7, 0.7f);
    e.end(7);
  });
  ASSERT_EQ(model.undo_stack().size(), 1u);
  // Reads past the events of the edits, so that the next check sees the replay alone.
  logged();

  // The group is undone from its last record to its first, 7, 5, 3, and redone as 3, 5, 7. Each
  // row gets a gesture of its own.
  ASSERT_TRUE(model.undo());
  EXPECT_THAT(logged(), testing::ElementsAre(begin_event(Source::replay, 7),
                                             set_event(Source::replay, 7, 0.5f),
                                             end_event(Source::replay, 7),
                                             begin_event(Source::replay, 5),
                                             set_event(Source::replay, 5, 0.5f),
                                             end_event(Source::replay, 5),
                                             begin_event(Source::replay, 3),
                                             set_event(Source::replay, 3, 0.5f),
                                             end_event(Source::replay, 3)));
  EXPECT_FALSE(model.undo());

  ASSERT_TRUE(model.redo());
  std::vector<std::uint32_t> order;
  for (const Event& e : logged()) {
    if (e.kind == EventKind::set) order.push_back(e.index);
  }
  EXPECT_THAT(order, testing::ElementsAre(3u, 5u, 7u));
  EXPECT_EQ(model.get(7), 0.7f);
  // Redo puts the group back on the undo side. Had the replayed gestures been recorded too, the
  // count would be higher.
  EXPECT_EQ(model.undo_stack().size(), 1u) << "replays leave no records of their own";
  EXPECT_FALSE(model.redo());
}

// Undo moves the edit of row 1 to the redo side, and the new edit of row 2 discards it, so row 1
// stays at its default.
TEST_F(ModelFixture, NewEditAfterUndoClearsRedo) {
  drag(0, {0.1f});
  drag(1, {0.2f});
  ASSERT_TRUE(model.undo());
  drag(2, {0.3f});
  EXPECT_FALSE(model.redo());
  EXPECT_EQ(model.get(1), 0.5f);
}

TEST_F(ModelFixture, HistoryKeepsTheNewestHundredGroups) {
  // Edit i sets i / 200. The 101st pushes out the first group, so 100 undos end at the value
  // before the second edit, 1 / 200, and not at the default 0.5.
  for (int i = 1; i <= 101; ++i) drag(0, {static_cast<float>(i) / 200.0f});
  EXPECT_EQ(model.undo_stack().size(), UndoStack::LIMIT);
  int undone = 0;
  while (model.undo()) ++undone;
  EXPECT_EQ(undone, 100);
  EXPECT_EQ(model.get(0), 1.0f / 200.0f) << "the first edit can no longer be undone";
  int redone = 0;
  while (model.redo()) ++redone;
  EXPECT_EQ(redone, 100);
  EXPECT_EQ(model.get(0), 101.0f / 200.0f);
}

// An active gesture on any row blocks undo and redo, even when the step concerns another row.
// After the end, the gesture's own record is the newest and is undone first.
TEST_F(ModelFixture, UndoAndRedoAreRefusedMidGesture) {
  drag(0, {0.1f});
  editor.begin(1);
  editor.set(1, 0.9f);
  EXPECT_FALSE(model.undo());
  EXPECT_EQ(model.get(0), 0.1f);
  editor.end(1);
  ASSERT_TRUE(model.undo());
  EXPECT_EQ(model.get(1), 0.5f);
  // There is a step to redo here, so the refusal comes from the gesture and not from an empty
  // history.
  editor.begin(2);
  EXPECT_FALSE(model.redo());
}

// The record compares values without asking who changed them. The editor moved nothing, but the
// host's 0.9 differs from the 0.5 at begin, so the editor's end records a step.
TEST_F(ModelFixture, HostChangeDuringEditorGestureIsLoggedAsHostsAndMayBeRecorded) {
  editor.begin(4);
  host.set(4, 0.9f);
  EXPECT_EQ(model.gesture(4).state, GestureState::editor);
  editor.end(4);
  EXPECT_THAT(logged(), testing::ElementsAre(begin_event(Source::editor, 4),
                                             set_event(Source::host, 4, 0.9f),
                                             end_event(Source::editor, 4)));
  ASSERT_TRUE(model.undo());
  EXPECT_EQ(model.get(4), 0.5f);
}

TEST_F(ModelFixture, RebaseAfterAHostStateKeepsItOutOfTheUserGesture) {
  editor.begin(4);
  host.set(4, 0.9f);
  // Makes the present value the begin value of the open gesture. The end then compares 0.9 with
  // 0.9 and finds nothing to record.
  model.rebase_gestures();
  editor.end(4);
  EXPECT_EQ(model.undo_stack().size(), 0u);
}

// The source of the begin decides this: without an editor gesture, a changed value makes no undo
// step.
TEST_F(ModelFixture, GesturesBegunByHostOrReplayLeaveNoRecord) {
  host.begin(0);
  host.set(0, 0.1f);
  host.end(0);
  Edit replay = model.edit(Source::replay);
  replay.begin(1);
  replay.set(1, 0.1f);
  replay.end(1);
  EXPECT_EQ(model.undo_stack().size(), 0u);
}

TEST_F(ModelFixture, ResetIsOneUndoStepToTheDefault) {
  drag(WIDE, {-3.0f});
  // A reset needs no begin and end around it and makes its own step, hence two together with the
  // drag.
  editor.reset(WIDE);
  EXPECT_EQ(model.get(WIDE), 10.0f) << "the default, clamped";
  EXPECT_EQ(model.undo_stack().size(), 2u);
  ASSERT_TRUE(model.undo());
  EXPECT_EQ(model.get(WIDE), -3.0f);
}

// The drags go through the fixture's editor and not the Edit passed in, yet they join the group,
// because the open group belongs to the model's undo stack. The reset of row 0 finds it at its
// default and adds no record.
TEST_F(ModelFixture, NestedGroupsFoldIntoTheOutermost) {
  editor.group([&](Edit& e) {
    e.reset(0);
    drag(0, {0.1f});
    e.group([&](Edit&) { drag(1, {0.2f}); });
    drag(2, {0.3f});  // after the inner group closed: still the same step
  });
  EXPECT_EQ(model.undo_stack().size(), 1u);
  ASSERT_TRUE(model.undo());
  EXPECT_THAT(model.values().first(3), testing::ElementsAre(0.5f, 0.5f, 0.5f));
}

TEST_F(ModelFixture, EmptyGroupLeavesNoStepAndGroupClosesOnError) {
  editor.group([](Edit&) {});
  EXPECT_EQ(model.undo_stack().size(), 0u);
  // The group must close even when its function throws. If it stayed open, later edits would all
  // be folded into it.
  EXPECT_THROW(editor.group([](Edit& e) { e.set(99, 0.0f); }), std::out_of_range);
  EXPECT_FALSE(model.undo_stack().is_open());
}

TEST_F(ModelFixture, EndAllClosesEveryOpenGesture) {
  editor.begin(2);
  editor.set(2, 0.25f);
  editor.begin(6);
  logged();
  EXPECT_FALSE(model.undo());

  // Ends the gestures in row order, and each end follows the usual rule: row 2 went from 0.5 to
  // 0.25 and is recorded, row 6 did not change and is not.
  editor.end_all();
  EXPECT_THAT(logged(), testing::ElementsAre(end_event(Source::editor, 2),
                                             end_event(Source::editor, 6)));
  EXPECT_FALSE(model.any_gesture_active());
  ASSERT_TRUE(model.undo()) << "undo is no longer refused";
  EXPECT_EQ(model.get(2), 0.5f);
}

TEST_F(ModelFixture, RowsBeyondTheTableAreProgrammingErrors) {
  EXPECT_THROW((void)model.get(11), std::out_of_range);
  EXPECT_THROW((void)model.get_normalized(11), std::out_of_range);
  EXPECT_THROW(editor.begin(11), std::out_of_range);
  EXPECT_THROW(editor.set(11, 0.0f), std::out_of_range);
  // NaN is ignored for a valid row, so the throw shows that the row is checked before the value.
  EXPECT_THROW(editor.set_normalized(11, NaN), std::out_of_range);
  EXPECT_THROW(editor.end(11), std::out_of_range);
  EXPECT_THROW(editor.reset(11), std::out_of_range);
}

// Taking hands over the whole queue, oldest first, and leaves it empty, so a request is delivered
// once.
TEST_F(ModelFixture, RequestsAreTakenWholeInOrder) {
  editor.push_request({RequestKind::tab, 0, 12});
  editor.push_request({RequestKind::step_preset, 1, 3});
  EXPECT_EQ(model.requests().size(), 2u);
  EXPECT_THAT(model.take_requests(),
              testing::ElementsAre(Request{RequestKind::tab, 0, 12},
                                   Request{RequestKind::step_preset, 1, 3}));
  EXPECT_TRUE(model.take_requests().empty());
}

}  // namespace
