/*
 * Drives the link that carries editor messages to the host's output queue and to the engine. Tests
 * send through the ui end, run one forwarding with ui_to_host, then compare what HostQueue and
 * RecordingEngine received. The link keeps state between forwardings: which gestures the host
 * believes are open, which view each slot shows, and which rows the host was just told. ui_to_host
 * has a form with an engine for processing and one without for an inactive plugin. Most
 * expectations depend on message order, so each block is a separate step.
 */
#include "quillframe-clap/link.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "quiet_engine.h"

namespace {

using namespace quillframe_clap::link;
using quillframe_bridge::native::bridge_with_frame;
using quillframe_bridge::native::UiLink;
using quillframe_model::param::Taper;
using testing::ElementsAre;

constexpr std::uint32_t ROWS = 6;
constexpr std::uint32_t ID_BASE = 1000;  // ids differ from rows, to catch a mix-up

// What the host received, one line per event: "value 1002 0.5", "begin 1003", "end 1003".
struct HostQueue {
  // The event list carries a pointer to this object as its context, so a HostQueue has to stay
  // where it was built.
  clap_output_events_t events{this, &HostQueue::try_push};
  std::vector<std::string> got;
  // How many more events the host accepts. At 0 every push is refused, which is how tests play a
  // host with a full queue.
  std::size_t room = 100000;

  static bool try_push(const clap_output_events_t* list, const clap_event_header_t* h) {
    auto* self = static_cast<HostQueue*>(list->ctx);
    if (self->room == 0) return false;
    --self->room;
    EXPECT_EQ(h->space_id, CLAP_CORE_EVENT_SPACE_ID);
    EXPECT_EQ(h->time, 0u);
    EXPECT_EQ(h->flags, 0u);
    if (h->type == CLAP_EVENT_PARAM_VALUE) {
      clap_event_param_value_t e;
      EXPECT_EQ(h->size, 56u);
      // The link hands over a header pointer, so the full event is copied out once its type is
      // known. The sizes, 56 and 20 bytes, are those of the complete structs, not of the header.
      std::memcpy(&e, h, sizeof(e));
      EXPECT_EQ(e.cookie, nullptr);
      EXPECT_EQ(e.note_id, -1);
      EXPECT_EQ(e.port_index, -1);
      EXPECT_EQ(e.channel, -1);
      EXPECT_EQ(e.key, -1);
      // to_string writes 0.5 as 0.500000, and the first four characters leave 0.50.
      self->got.push_back("value " + std::to_string(e.param_id) + " " +
                          std::to_string(e.value).substr(0, 4));
    } else {
      clap_event_param_gesture_t e;
      EXPECT_EQ(h->size, 20u);
      std::memcpy(&e, h, sizeof(e));
      self->got.push_back((h->type == CLAP_EVENT_PARAM_GESTURE_BEGIN ? "begin " : "end ") +
                          std::to_string(e.param_id));
    }
    return true;
  }

  // Empties the record as it returns it, so each expectation covers just the events since the
  // previous take.
  std::vector<std::string> take() { return std::exchange(got, {}); }
};

struct RecordingEngine : quiet_engine::QuietEngine {
  std::vector<std::pair<std::uint32_t, float>> params;
  std::vector<std::pair<std::uint16_t, std::uint16_t>> shown_views;

  void shown(std::uint16_t slot, std::uint16_t view) { shown_views.emplace_back(slot, view); }
  void set_param(std::uint32_t row, float value) { params.emplace_back(row, value); }
};

std::vector<ParamSpec> table() {
  std::vector<ParamSpec> rows;
  for (std::uint32_t i = 0; i < ROWS; ++i) {
    rows.push_back(
        ParamSpec::continuous("p" + std::to_string(i), 0, 1, 0, Taper::linear(), "", 2)
            .with_id(ID_BASE + i));
  }
  return rows;
}

// Declaration order matters: ends is built from defaults, then link takes the engine end out of it
// while ui keeps referring to the editor end.
struct LinkFixture : testing::Test {
  std::vector<ParamSpec> rows = table();
  std::vector<float> defaults = std::vector<float>(ROWS, 0.0f);
  std::pair<UiLink, EngineEnd> ends = bridge_with_frame(defaults, 1024, 0);
  UiLink& ui = ends.first;
  Link link{std::move(ends.second)};
  HostQueue host;
  RecordingEngine engine;

  // One forwarding in the form used while processing, with the engine attached.
  void block() { link.ui_to_host(rows, &host.events, engine); }
};

TEST_F(LinkFixture, KnobDragReachesEngineAndHostInOrder) {
  ui.send(EngineEvent::make_gesture_begin(2));
  ui.send(EngineEvent::make_value(2, 0.25f));
  ui.send(EngineEvent::make_value(2, 0.5f));
  ui.send(EngineEvent::make_gesture_end(2));
  block();
  EXPECT_THAT(host.take(),
              ElementsAre("begin 1002", "value 1002 0.25", "value 1002 0.50", "end 1002"));
  // The engine gets the two values and no trace of the gesture, which concerns the host alone.
  EXPECT_THAT(engine.params, ElementsAre(std::pair(2u, 0.25f), std::pair(2u, 0.5f)));
  EXPECT_FALSE(link.gesture_open(2));
}

TEST_F(LinkFixture, HostSeesAtMostOneOpenGesturePerRow) {
  ui.send(EngineEvent::make_gesture_end(1));  // none open: nothing
  ui.send(EngineEvent::make_gesture_begin(1));
  ui.send(EngineEvent::make_gesture_begin(1));  // already open: nothing
  block();
  EXPECT_THAT(host.take(), ElementsAre("begin 1001"));
  EXPECT_TRUE(link.gesture_open(1));
  ui.send(EngineEvent::make_gesture_end(1));
  ui.send(EngineEvent::make_gesture_end(1));
  block();
  EXPECT_THAT(host.take(), ElementsAre("end 1001"));
}

TEST_F(LinkFixture, LoadWhileAGestureIsOpenEndsItWithoutValueEvents) {
  // The begin needs a block of its own, so that the host has seen the gesture before the load
  // arrives.
  ui.send(EngineEvent::make_gesture_begin(3));
  block();
  host.take();

  // Row 4 is loaded as 0.5 and then edited to 0.9 before the block runs. The engine therefore
  // reads 0.9 twice, once in the full set and once as the edit, making seven calls for six rows.
  ui.load(std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f});
  ui.send(EngineEvent::make_value(4, 0.9f));  // an edit after the load, before its block
  block();
  // None of the loaded values goes back to the host; the later edit does.
  EXPECT_THAT(host.take(), ElementsAre("value 1004 0.90", "end 1003"));
  // The whole set in row order, then the edit as the host is told it.
  ASSERT_EQ(engine.params.size(), ROWS + 1);
  for (std::uint32_t row = 0; row < ROWS; ++row) {
    EXPECT_EQ(engine.params[row].first, row);
  }
  EXPECT_EQ(engine.params[4].second, 0.9f) << "the editor's word holds the newer value";
  EXPECT_EQ(engine.params.back(), std::make_pair(std::uint32_t{4}, 0.9f));
  EXPECT_FALSE(link.gesture_open(3));

  ui.send(EngineEvent::make_gesture_begin(3));  // bookkeeping still works after a load
  block();
  EXPECT_THAT(host.take(), ElementsAre("begin 1003"));
}

TEST_F(LinkFixture, OverflowResendsEveryRowAndEndsOpenGestures) {
  ui.send(EngineEvent::make_gesture_begin(0));
  ui.send(EngineEvent::make_gesture_begin(5));
  block();
  host.take();
  engine.params.clear();

  // These begins fill the queue of 1024, so the value after them does not fit. The link then
  // repairs from current values: every row goes to host and engine, and the gestures open before
  // the overflow, 0 and 5, are ended last. Row 1 gets no end because the host was not told of its
  // begin.
  for (int k = 0; k < 1024; ++k) ui.send(EngineEvent::make_gesture_begin(1));
  ui.send(EngineEvent::make_value(1, 0.75f));  // dropped; its value is in the editor's word
  block();
  EXPECT_THAT(host.take(), ElementsAre("value 1000 0.00", "value 1001 0.75", "value 1002 0.00",
                                       "value 1003 0.00", "value 1004 0.00", "value 1005 0.00",
                                       "end 1000", "end 1005"));
  EXPECT_EQ(engine.params.size(), ROWS);
  EXPECT_EQ(engine.params[1], std::pair(1u, 0.75f));
  EXPECT_FALSE(link.gesture_open(1)) << "the queued begins were discarded";
}

TEST_F(LinkFixture, ShownViewsAreRecordedForLaterEngines) {
  ui.send(EngineEvent::make_shown(0, 2));
  ui.send(EngineEvent::make_shown(9, 4));
  ui.send(EngineEvent::make_shown(0, 3));
  ui.send(EngineEvent::make_preset_load());
  block();
  EXPECT_THAT(engine.shown_views,
              ElementsAre(std::pair<std::uint16_t, std::uint16_t>(0, 2),
                          std::pair<std::uint16_t, std::uint16_t>(9, 4),
                          std::pair<std::uint16_t, std::uint16_t>(0, 3)));
  EXPECT_TRUE(host.take().empty());

  RecordingEngine next;
  // A replay gives the last view of a slot, so slot 0 yields 3 and not 2. Slot 9 reached the
  // running engine above but is not among the views replayed.
  link.replay_shown(next);
  EXPECT_THAT(next.shown_views, ElementsAre(std::pair<std::uint16_t, std::uint16_t>(0, 3)));
}

TEST_F(LinkFixture, WhileInactiveValuesReachTheHostNowAndTheEngineAtActivate) {
  ui.send(EngineEvent::make_shown(1, 7));
  ui.send(EngineEvent::make_gesture_begin(4));
  ui.send(EngineEvent::make_value(4, 0.5f));
  ui.send(EngineEvent::make_gesture_end(4));
  // Without an engine the host is still served at once. The values wait in the link's end, where
  // seed reads them at activation.
  link.ui_to_host(rows, &host.events);
  EXPECT_THAT(host.take(), ElementsAre("begin 1004", "value 1004 0.50", "end 1004"));

  ui.load(std::vector<float>(ROWS, 0.125f));
  // This begin is queued behind the load and goes with it, so the host hears of no gesture on row
  // 2.
  ui.send(EngineEvent::make_gesture_begin(2));
  link.ui_to_host(rows, &host.events);  // takes the load: no values, nothing open
  EXPECT_TRUE(host.take().empty());

  // Activate: seed every row, then the views.
  RecordingEngine next;
  // The load came after the edit, so row 4 seeds as 0.125 and not as 0.5.
  for (std::uint32_t row = 0; row < ROWS; ++row) next.set_param(row, link.end().seed(row));
  link.replay_shown(next);
  for (const auto& [row, v] : next.params) EXPECT_EQ(v, 0.125f) << row;
  EXPECT_THAT(next.shown_views, ElementsAre(std::pair<std::uint16_t, std::uint16_t>(1, 7)));
}

TEST_F(LinkFixture, GesturesTheHostRefusedAreNotRecordedAsSent) {
  // A full host queue must not hold back the engine: the value below still arrives there, while
  // the begin counts as not sent.
  host.room = 0;
  ui.send(EngineEvent::make_gesture_begin(2));
  ui.send(EngineEvent::make_value(2, 0.5f));
  block();
  EXPECT_FALSE(link.gesture_open(2));  // the host never saw the begin
  EXPECT_THAT(engine.params, ElementsAre(std::pair(2u, 0.5f)));
  host.room = 100;
  ui.send(EngineEvent::make_gesture_end(2));
  block();
  EXPECT_TRUE(host.take().empty());  // so no end without its begin

  // A refused end keeps the gesture open, and a later load still ends it.
  ui.send(EngineEvent::make_gesture_begin(3));
  block();
  EXPECT_THAT(host.take(), ElementsAre("begin 1003"));
  // Here the refusal hits the end instead. The host still believes the gesture is open, so the
  // link has to remember it until an end gets through.
  host.room = 0;
  ui.send(EngineEvent::make_gesture_end(3));
  block();
  EXPECT_TRUE(link.gesture_open(3));
  host.room = 100;
  ui.load(defaults);
  block();
  EXPECT_THAT(host.take(), ElementsAre("end 1003"));
  EXPECT_FALSE(link.gesture_open(3));
}

// The rows whose editor value the host took in the last forwarding, in both forms: the
// caller drops the host's own value for them in that block.
TEST_F(LinkFixture, RowsTheHostWasToldAreMarkedUntilTheNextForwarding) {
  // Both forms run on the same link, so each pass has to leave no marks and no queued messages for
  // the next.
  for (const bool active : {true, false}) {
    SCOPED_TRACE(active ? "processor form" : "main-thread form");
    const auto forward = [&] {
      if (active) {
        block();
      } else {
        link.ui_to_host(rows, &host.events);
      }
    };
    const auto marked = [&] {
      std::vector<std::uint32_t> out;
      for (std::uint32_t row = 0; row < ROWS; ++row) {
        if (link.sent_to_host(row)) out.push_back(row);
      }
      return out;
    };

    ui.send(EngineEvent::make_gesture_begin(1));  // a gesture alone tells no value
    ui.send(EngineEvent::make_value(2, 0.5f));
    ui.send(EngineEvent::make_gesture_end(1));
    forward();
    EXPECT_THAT(marked(), ElementsAre(2u));
    forward();
    EXPECT_TRUE(marked().empty()) << "cleared by the next forwarding";

    // The mark follows acceptance by the host, not the sending of the message.
    host.room = 0;  // a value the host refused was never told
    ui.send(EngineEvent::make_value(3, 0.5f));
    forward();
    EXPECT_TRUE(marked().empty());
    host.room = 100000;

    ui.load(std::vector<float>(ROWS, 0.25f));  // a load tells the host nothing
    forward();
    EXPECT_TRUE(marked().empty());

    // One message more than the queue of 1024 holds, which forces the full resend and so marks all
    // rows.
    for (int k = 0; k < 1025; ++k) ui.send(EngineEvent::make_value(4, 0.75f));
    forward();  // the repair tells the host every row
    EXPECT_EQ(marked().size(), ROWS);
    EXPECT_FALSE(link.sent_to_host(ROWS + 64)) << "no row, no mark";
    // Clears the marks of the resend, and the take below drops the events gathered over the whole
    // pass.
    forward();
    host.take();
  }
}

#ifdef NDEBUG
TEST(LinkRows, MessagesForRowsOutsideTheTableAreDroppedAndCounted) {
  // A link of more rows than the table it forwards to.
  std::vector<ParamSpec> rows = table();
  // The bridge has eight rows and the table six, so rows 6 and 7 can be sent but have no
  // ParamSpec. Both messages are dropped and counted, and the value for row 0 behind them still
  // gets through.
  std::vector<float> values(ROWS + 2, 0.0f);
  auto [ui, end] = bridge_with_frame(values, 16, 0);
  Link link(std::move(end));
  HostQueue host;
  RecordingEngine engine;
  ui.send(EngineEvent::make_value(ROWS, 1.0f));
  ui.send(EngineEvent::make_gesture_begin(ROWS + 1));
  ui.send(EngineEvent::make_value(0, 0.5f));
  link.ui_to_host(rows, &host.events, engine);
  EXPECT_EQ(link.dropped(), 2u);
  EXPECT_THAT(host.take(), ElementsAre("value 1000 0.50"));
}
#endif

}  // namespace
