/*
 * Runs the audio processor against an engine that logs its calls, and compares the log to fix
 * their order. A block first drains the editor's messages, then passes the transport, then
 * alternates events with rendering up to the next event, and writes telemetry last. Starting seeds
 * every parameter and then resets, and the fixture does this before each test body. Tests clear
 * the log before the step they check. The fixture's buffers begin at 9 and the engine writes 1, so
 * rendered, cleared and untouched samples can be told apart.
 */
#include "quillframe-clap/processor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quillframe-bridge/native.h"

namespace {

using quillframe_clap::processor::Processor;
using quillframe_model::param::ParamSpec;
using quillframe_model::param::Taper;

// Records every call as a line, so a test reads the order the engine saw.
struct LogEngine {
  std::vector<std::string> log;
  void note(const quillframe_bridge::note::NoteEvent& n) {
    log.push_back("note " + std::to_string(static_cast<int>(n.kind)) + " " + std::to_string(n.key));
  }
  void reset() { log.push_back("reset"); }
  // Logged as telemetry, which marks the end of a block in the expected logs.
  bool scope(quillframe_bridge::engine::ScopeSink) {
    log.push_back("telemetry");
    return false;
  }
  void shown(std::uint16_t, std::uint16_t) {}
  void meters(quillframe_bridge::engine::MeterSink) {}
  void values(quillframe_bridge::engine::ValueSink) {}
  // Logs channels by frames, such as 2x64, so a test can see where a block was split.
  void process(quillframe_bridge::engine::Channels channels) {
    std::string line = "render " + std::to_string(channels.size()) + "x" +
                       std::to_string(channels.empty() ? 0 : channels[0].size());
    log.push_back(line);
    for (const auto& c : channels) std::fill(c.begin(), c.end(), 1.0f);
  }
  // Four characters are kept, so 0.125 is logged as 0.12.
  void set_param(std::uint32_t row, float v) {
    log.push_back("param " + std::to_string(row) + " " + std::to_string(v).substr(0, 4));
  }
  void transport(const quillframe_bridge::engine::Transport& t) {
    log.push_back("transport " + std::to_string(static_cast<int>(t.tempo)));
  }
};

// The list finds its notes through a pointer to this object. A copy would go on reading the
// original's notes, so tests pass it by reference and keep it alive through the call.
struct Events {
  std::vector<clap_event_note> notes;
  clap_input_events list{this, [](const clap_input_events* l) {
                           return static_cast<std::uint32_t>(static_cast<const Events*>(l->ctx)->notes.size());
                         },
                         [](const clap_input_events* l, std::uint32_t i) -> const clap_event_header* {
                           return &static_cast<const Events*>(l->ctx)->notes.at(i).header;
                         }};
  // Appends without sorting, so callers add events in order of time, as CLAP expects of an input
  // list.
  void on(std::uint32_t time, int key) {
    clap_event_note e{};
    e.header = {sizeof e, time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_NOTE_ON, 0};
    e.port_index = 0;
    e.key = static_cast<std::int16_t>(key);
    e.velocity = 1;
    notes.push_back(e);
  }
};

// The processor is declared after the ids, table and bridge ends it is built from, and takes over
// the engine end. The editor end stays in ends.first for tests to send and poll.
struct ProcessorFixture : testing::Test {
  std::vector<ParamSpec> table{
      ParamSpec::continuous("a", 0, 1, 0.5f, Taper::linear(), "", 2).with_id(0),
      ParamSpec::continuous("b", 0, 1, 0.25f, Taper::linear(), "", 2).with_id(1)};
  quillframe_clap::params::ParamIds ids = quillframe_clap::params::ParamIds::create(table).value();
  std::vector<float> defaults{0.5f, 0.25f};
  std::pair<quillframe_bridge::native::UiLink, quillframe_bridge::native::EngineEnd> ends =
      quillframe_bridge::native::bridge_with_frame(defaults, 1024, 0);
  Processor<LogEngine> processor{std::make_unique<LogEngine>(),
                                 quillframe_clap::link::Link(std::move(ends.second)), ids, table};

  ProcessorFixture() { processor.start(); }

  std::vector<float> left = std::vector<float>(256, 9.0f);
  std::vector<float> right = std::vector<float>(256, 9.0f);
  float* channels[2] = {left.data(), right.data()};
  clap_audio_buffer out{};

  // The result points at the fixture's out buffer and at the caller's events and owns neither.
  // Changes made to out afterwards still take effect, but another call sets data32 and the channel
  // count back. Frames may not exceed the 256 samples behind each channel.
  clap_process block(std::uint32_t frames, const Events& events) {
    out.data32 = channels;
    out.channel_count = 2;
    clap_process p{};
    p.frames_count = frames;
    p.audio_outputs = &out;
    p.audio_outputs_count = 1;
    p.in_events = &events.list;
    return p;
  }
};

TEST_F(ProcessorFixture, ActivateSeedsResetsThenEachBlockRunsInOrder) {
  EXPECT_EQ(processor.engine().log,
            (std::vector<std::string>{"param 0 0.50", "param 1 0.25", "reset"}));
  processor.engine().log.clear();

  ends.first.send(quillframe_bridge::event::EngineEvent::make_value(1, 0.75f));
  Events events;
  events.on(0, 60);
  events.on(0, 61);
  events.on(64, 62);
  events.on(200, 63);
  const auto p = block(256, events);
  ASSERT_TRUE(processor.process(p).ok());
  // Events at 0, 64 and 200 cut 256 frames into renders of 64, 136 and 56. The two notes at 0 come
  // before any sound, with no empty render between them. The block brings no transport, and the
  // engine is told a tempo of 120.
  EXPECT_EQ(processor.engine().log,
            (std::vector<std::string>{"param 1 0.75", "transport 120", "note 0 60", "note 0 61",
                                      "render 2x64", "note 0 62", "render 2x136", "note 0 63",
                                      "render 2x56", "telemetry"}));
  for (float s : left) ASSERT_EQ(s, 1.0f);
}

TEST_F(ProcessorFixture, RefusedAudioTakesNothing) {
  double* wide[2] = {nullptr, nullptr};
  Events events;
  events.on(0, 60);
  ends.first.send(quillframe_bridge::event::EngineEvent::make_value(1, 0.75f));
  processor.engine().log.clear();
  // The block is built first because building it points out at 32-bit buffers; the lines below
  // then swap in 64-bit ones.
  auto p = block(64, events);
  out.data32 = nullptr;
  out.data64 = wide;
  const auto result = processor.process(p);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(std::string_view(result.error()), "expected f32 audio");
  // The audio format is checked before the link or the events are read, so a refused block loses
  // no edit.
  EXPECT_TRUE(processor.engine().log.empty());
  // The editor's value is still queued for the next block.
  out.data64 = nullptr;
  ASSERT_TRUE(processor.process(block(64, events)).ok());
  EXPECT_EQ(processor.engine().log.front(), "param 1 0.75");
}

TEST_F(ProcessorFixture, ExtraOutputChannelsAreClearedButNotRendered) {
  std::vector<float> third(256, 9.0f);
  float* three[3] = {left.data(), right.data(), third.data()};
  Events none;
  auto p = block(32, none);
  out.data32 = three;
  out.channel_count = 3;
  processor.engine().log.clear();
  ASSERT_TRUE(processor.process(p).ok());
  // The last entry is telemetry, so the render is the one before it. It shows two channels
  // although the host offered three.
  EXPECT_EQ(processor.engine().log.at(processor.engine().log.size() - 2), "render 2x32");
  EXPECT_EQ(third[0], 0.0f);
  EXPECT_EQ(third[31], 0.0f);
  EXPECT_EQ(third[32], 9.0f);  // beyond the block: untouched
}

TEST_F(ProcessorFixture, EmptyAndPortlessBlocks) {
  Events events;
  events.on(0, 60);
  ends.first.send(quillframe_bridge::event::EngineEvent::make_value(0, 0.75f));
  processor.engine().log.clear();
  // Zero frames: the link drains, events apply, telemetry is written, nothing renders.
  ASSERT_TRUE(processor.process(block(0, events)).ok());
  EXPECT_EQ(processor.engine().log,
            (std::vector<std::string>{"param 0 0.75", "transport 120", "note 0 60", "telemetry"}));

  // No ports: events only, no telemetry.
  processor.engine().log.clear();
  // With no output there is nothing to render into, even though the block claims 64 frames.
  clap_process portless{};
  portless.frames_count = 64;
  portless.in_events = &events.list;
  ASSERT_TRUE(processor.process(portless).ok());
  EXPECT_EQ(processor.engine().log, (std::vector<std::string>{"transport 120", "note 0 60"}));
}

TEST_F(ProcessorFixture, FlushWhileActiveForwardsEditsThenTakesHostEvents) {
  Events events;
  events.on(0, 60);
  clap_event_param_value value{};
  value.header = {sizeof value, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
  value.param_id = 0;
  value.value = 0.125;
  // Mixes two event types in one list, which Events cannot hold. It stores pointers, so the note
  // vector must not grow after this.
  struct Mixed {
    const clap_event_header* items[2];
    clap_input_events list{this, [](const clap_input_events*) -> std::uint32_t { return 2; },
                           [](const clap_input_events* l, std::uint32_t i) {
                             return static_cast<const Mixed*>(l->ctx)->items[i];
                           }};
  } in{{&events.notes[0].header, &value.header}};

  ends.first.send(quillframe_bridge::event::EngineEvent::make_value(1, 0.75f));
  processor.engine().log.clear();
  // With no output list the editor's edit still reaches the engine, ahead of the host's events,
  // which follow in list order.
  processor.flush(&in.list, nullptr);
  EXPECT_EQ(processor.engine().log,
            (std::vector<std::string>{"param 1 0.75", "note 0 60", "param 0 0.12"}));
  // The host's value reaches the editor end.
  std::vector<std::pair<std::uint32_t, float>> polled;
  // Row 1 is absent because it came from the editor, which is not sent its own edit again.
  ends.first.poll_host([&](std::uint32_t row, float v) { polled.emplace_back(row, v); });
  EXPECT_EQ(polled, (std::vector<std::pair<std::uint32_t, float>>{{0, 0.125f}}));
}

TEST_F(ProcessorFixture, ResetKeepsParameterValues) {
  ends.first.send(quillframe_bridge::event::EngineEvent::make_value(1, 0.75f));
  Events none;
  ASSERT_TRUE(processor.process(block(16, none)).ok());
  processor.engine().log.clear();
  // Reset sends no parameters to the engine, and the link still holds the edited 0.75 for a later
  // seed instead of the default 0.25.
  processor.reset();
  EXPECT_EQ(processor.engine().log, std::vector<std::string>{"reset"});
  EXPECT_EQ(processor.link().end().seed(1), 0.75f);
}

}  // namespace
