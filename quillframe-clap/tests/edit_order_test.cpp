// An editor edit against a host value of the same row, through the real parts in the
// order a host and a musician make them: the processor's blocks on one side, the editor
// state's edits and pumps on the other. Whatever the order, editor, host and engine end
// on one value: the one the engine handled last.

#include <clap/events.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <memory>
#include <optional>
#include <vector>

#include "quillframe-bridge/native.h"
#include "quillframe-clap/processor.h"
#include "quillframe/editor_state.h"
#include "quiet_engine.h"

namespace {

using quillframe_model::param::ParamSpec;

constexpr clap_id WIDTH_ID = 77;
constexpr clap_id DEPTH_ID = 78;
constexpr std::uint32_t WIDTH = 0;
constexpr std::uint32_t DEPTH = 1;

struct PlayedEngine : quiet_engine::QuietEngine {
  std::vector<float> width;  // every value the engine was given for the row, in order
  std::vector<float> depth;
  void set_param(std::uint32_t row, float v) {
    if (row == WIDTH) width.push_back(v);
    if (row == DEPTH) depth.push_back(v);
  }
};

clap_event_param_value host_value(clap_id id, double value, std::uint32_t frame) {
  clap_event_param_value e{};
  e.header = {sizeof e, frame, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
  e.param_id = id;
  e.note_id = -1;
  e.port_index = e.channel = e.key = -1;
  e.value = value;
  return e;
}

// The host's automation for one block, and what the plug-in told it of the width row.
struct HostBlock {
  std::vector<clap_event_param_value> automation;
  bool takes_events = true;  // false: the host's output queue is full
  clap_input_events in{this,
                       [](const clap_input_events* l) -> std::uint32_t {
                         return static_cast<std::uint32_t>(
                             static_cast<const HostBlock*>(l->ctx)->automation.size());
                       },
                       [](const clap_input_events* l, std::uint32_t i) -> const clap_event_header* {
                         return &static_cast<const HostBlock*>(l->ctx)->automation[i].header;
                       }};
  std::vector<double> told;  // values the plug-in sent for the width row
  clap_output_events out{this, [](const clap_output_events* l, const clap_event_header* h) {
                           auto* self = static_cast<HostBlock*>(l->ctx);
                           if (!self->takes_events) return false;
                           if (h->type == CLAP_EVENT_PARAM_VALUE) {
                             clap_event_param_value v;
                             std::memcpy(&v, h, sizeof v);
                             if (v.param_id == WIDTH_ID) self->told.push_back(v.value);
                           }
                           return true;
                         }};

  explicit HostBlock(std::optional<double> width = std::nullopt) {
    if (width) automation.push_back(host_value(WIDTH_ID, *width, 3));
  }
};

// Editor state and processor over one link, as the plug-in builds them.
struct Chain {
  std::vector<ParamSpec> table{
      ParamSpec::stepped("L1 Width", {"1", "2", "4", "8", "16", "32"}, 0).with_id(WIDTH_ID),
      ParamSpec::stepped("L1 Depth", {"1", "2", "4", "8", "16", "32"}, 0).with_id(DEPTH_ID)};
  quillframe_clap::params::ParamIds ids = quillframe_clap::params::ParamIds::create(table).value();
  std::unique_ptr<quillframe::editor::EditorState> editor;
  std::optional<quillframe_clap::processor::Processor<PlayedEngine>> processor;

  Chain() {
    const std::vector<float> defaults{0.0f, 0.0f};
    auto [ui, end] = quillframe_bridge::native::bridge_with_frame(defaults, 1024, 0);
    static constexpr quillframe_core::layout::Layout NO_CONTROLS{};
    editor = std::make_unique<quillframe::editor::EditorState>(
        NO_CONTROLS, table, std::vector<std::unique_ptr<quillframe_model::binding::Binding>>{},
        std::make_unique<quillframe_bridge::native::UiLink>(std::move(ui)));
    processor.emplace(std::make_unique<PlayedEngine>(), quillframe_clap::link::Link(std::move(end)),
                      ids, table);
    processor->start();
  }

  // One host block of 16 frames, or the host's flush, with the host's events.
  void run(HostBlock& host, bool flush = false) {
    if (flush) {
      processor->flush(&host.in, &host.out);
      return;
    }
    clap_process p{};
    p.frames_count = 16;
    p.in_events = &host.in;
    p.out_events = &host.out;
    EXPECT_TRUE(processor->process(p).ok());
  }
  // One block with the host's automation of the width row when given.
  std::vector<double> block(std::optional<double> automation = std::nullopt) {
    HostBlock host(automation);
    run(host);
    return host.told;
  }
  void click(float v, bool release = true) {
    editor->edit([&](quillframe_model::model::Edit& e) {
      e.begin(WIDTH);
      e.set(WIDTH, v);
      if (release) e.end(WIDTH);
    });
  }
  float shown() const { return editor->model.get(WIDTH); }
  float played() { return processor->engine().width.back(); }
};

struct EditOrder : testing::Test, Chain {};

TEST_F(EditOrder, AnEditAfterAWaitingHostValueStands) {
  EXPECT_TRUE(block(2.0).empty());  // the host automates "4"; published for the editor
  click(4.0f);                        // the user clicks "16" before the editor's next tick
  EXPECT_EQ(editor->pump(), 0u) << "the waiting host value is older than the edit";
  EXPECT_EQ(shown(), 4.0f);

  EXPECT_EQ(block(), std::vector<double>{4.0}) << "the host is told the edit";
  EXPECT_EQ(played(), 4.0f);
  EXPECT_EQ(editor->pump(), 0u);
  EXPECT_EQ(shown(), 4.0f);
}

// An edit and the host's automation of one row in one block. The host queued its value
// before it heard of the edit, and keeps the edit the block tells it as the row's last
// value, so engine and editor keep the edit too. Every other mix keeps the block's order:
// the edits first, then the host's events.
TEST(EditOrderInOneBlock, HostEngineAndEditorEndOnOneValue) {
  struct Case {
    const char* what;
    std::optional<float> edit;         // the width clicked before the block
    bool held = false;                 // the click's gesture stays open (a held drag)
    std::optional<double> automation;  // the host's width in the block
    std::uint32_t frame = 3;           // and where
    bool host_full = false;            // the host's output queue takes nothing
    float ends_on = 0.0f;              // the width of host, engine and editor
  };
  const Case cases[] = {
      {"an edit alone", 4.0f, false, std::nullopt, 3, false, 4.0f},
      {"automation alone", std::nullopt, false, 2.0, 3, false, 2.0f},
      {"both, the automation mid-block", 4.0f, false, 2.0, 3, false, 4.0f},
      {"both, the automation at frame 0", 4.0f, false, 2.0, 0, false, 4.0f},
      {"both, the automation at the last frame", 4.0f, false, 2.0, 15, false, 4.0f},
      {"both, inside a held drag", 4.0f, true, 2.0, 3, false, 4.0f},
      {"both, the host never heard the edit", 4.0f, false, 2.0, 3, true, 2.0f},
  };
  for (const Case& c : cases) {
    for (const bool flush : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (flush ? ", in a flush" : ", in a block"));
      Chain chain;
      if (c.edit) chain.click(*c.edit, !c.held);
      HostBlock host;
      if (c.automation) host.automation.push_back(host_value(WIDTH_ID, *c.automation, c.frame));
      // The other row's automation in the same block is always played.
      host.automation.push_back(host_value(DEPTH_ID, 3.0, c.frame));
      host.takes_events = !c.host_full;
      chain.run(host, flush);

      const double host_has = !host.told.empty() ? host.told.back() : c.automation.value_or(0.0);
      EXPECT_EQ(host_has, c.ends_on);
      EXPECT_EQ(chain.played(), c.ends_on);
      chain.editor->pump();
      EXPECT_EQ(chain.shown(), c.ends_on);
      if (c.automation && *c.automation != c.ends_on) {
        EXPECT_EQ(std::count(chain.processor->engine().width.begin(),
                             chain.processor->engine().width.end(), static_cast<float>(*c.automation)),
                  0)
            << "the overruled automation never sounds";
      }
      EXPECT_EQ(chain.processor->engine().depth.back(), 3.0f);
      EXPECT_EQ(chain.editor->model.get(DEPTH), 3.0f);

      // The next block, with no edit, plays the host's automation as always.
      if (c.held) chain.click(*c.edit, false);  // the drag holds still: nothing sent
      EXPECT_TRUE(chain.block(5.0).empty());
      EXPECT_EQ(chain.played(), 5.0f);
      chain.editor->pump();
      EXPECT_EQ(chain.shown(), 5.0f);
    }
  }
}

TEST_F(EditOrder, AHostValueOfALaterBlockWins) {
  click(4.0f);
  EXPECT_EQ(block(1.0), std::vector<double>{4.0});
  EXPECT_TRUE(block(5.0).empty());
  EXPECT_EQ(editor->pump(), 1u);
  EXPECT_EQ(shown(), 5.0f);
  EXPECT_EQ(played(), 5.0f);
}

// The host restores a state; the user clicks before the block that takes it. The block
// plays the click over the loaded set and tells the host of it, so the host does not keep
// the loaded value while editor and engine hold the click.
TEST_F(EditOrder, AnEditBeforeTheBlockThatTakesALoadReachesTheHost) {
  const std::vector<std::pair<std::uint32_t, float>> stored{{WIDTH, 2.0f}};
  editor->handle_host(quillframe::editor::HostState{stored});
  click(4.0f);
  EXPECT_EQ(block(), std::vector<double>{4.0});
  EXPECT_EQ(played(), 4.0f);
  EXPECT_EQ(editor->pump(), 0u);
  EXPECT_EQ(shown(), 4.0f);
  EXPECT_TRUE(block().empty());

  // The host's automation after it stands, as after any edit.
  EXPECT_TRUE(block(5.0).empty());
  EXPECT_EQ(editor->pump(), 1u);
  EXPECT_EQ(shown(), 5.0f);
}

}  // namespace
