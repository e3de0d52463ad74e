// An editor edit against a host value of the same row, through the real parts in the
// order a host and a musician make them: the processor's blocks on one side, the editor
// state's edits and pumps on the other. Whatever the order, editor, host and engine end
// on one value: the one the engine handled last.

#include <clap/events.h>
#include <gtest/gtest.h>

#include <cstring>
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
constexpr std::uint32_t WIDTH = 0;

struct PlayedEngine : quiet_engine::QuietEngine {
  std::vector<float> width;  // every value the engine was given for the row, in order
  void set_param(std::uint32_t row, float v) {
    if (row == WIDTH) width.push_back(v);
  }
};

// The host's automation of the row for one block, and what the plug-in told it.
struct HostBlock {
  std::optional<clap_event_param_value> automation;
  clap_input_events in{this,
                       [](const clap_input_events* l) -> std::uint32_t {
                         return static_cast<const HostBlock*>(l->ctx)->automation ? 1 : 0;
                       },
                       [](const clap_input_events* l, std::uint32_t) -> const clap_event_header* {
                         return &static_cast<const HostBlock*>(l->ctx)->automation->header;
                       }};
  std::vector<double> told;  // values the plug-in sent for the row
  clap_output_events out{this, [](const clap_output_events* l, const clap_event_header* h) {
                           if (h->type == CLAP_EVENT_PARAM_VALUE) {
                             clap_event_param_value v;
                             std::memcpy(&v, h, sizeof v);
                             if (v.param_id == WIDTH_ID) {
                               static_cast<HostBlock*>(l->ctx)->told.push_back(v.value);
                             }
                           }
                           return true;
                         }};

  explicit HostBlock(std::optional<double> value = std::nullopt) {
    if (!value) return;
    clap_event_param_value e{};
    e.header = {sizeof e, 3, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
    e.param_id = WIDTH_ID;
    e.note_id = -1;
    e.port_index = e.channel = e.key = -1;
    e.value = *value;
    automation = e;
  }
};

struct EditOrder : testing::Test {
  std::vector<ParamSpec> table{
      ParamSpec::stepped("L1 Width", {"1", "2", "4", "8", "16", "32"}, 0).with_id(WIDTH_ID)};
  quillframe_clap::params::ParamIds ids = quillframe_clap::params::ParamIds::create(table).value();
  std::unique_ptr<quillframe::editor::EditorState> editor;
  std::optional<quillframe_clap::processor::Processor<PlayedEngine>> processor;

  EditOrder() {
    const std::vector<float> defaults{0.0f};
    auto [ui, end] = quillframe_bridge::native::bridge_with_frame(defaults, 1024, 0);
    static constexpr quillframe_core::layout::Layout NO_CONTROLS{};
    editor = std::make_unique<quillframe::editor::EditorState>(
        NO_CONTROLS, table, std::vector<std::unique_ptr<quillframe_model::binding::Binding>>{},
        std::make_unique<quillframe_bridge::native::UiLink>(std::move(ui)));
    processor.emplace(std::make_unique<PlayedEngine>(), quillframe_clap::link::Link(std::move(end)),
                      ids, table);
    processor->start();
  }

  // One host block of 16 frames, with the host's automation of the row when given.
  std::vector<double> block(std::optional<double> automation = std::nullopt) {
    HostBlock host(automation);
    clap_process p{};
    p.frames_count = 16;
    p.in_events = &host.in;
    p.out_events = &host.out;
    EXPECT_TRUE(processor->process(p).ok());
    return host.told;
  }
  void click(float v) {
    editor->edit([&](quillframe_model::model::Edit& e) {
      e.begin(WIDTH);
      e.set(WIDTH, v);
      e.end(WIDTH);
    });
  }
  float shown() const { return editor->model.get(WIDTH); }
  float played() { return processor->engine().width.back(); }
};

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

TEST_F(EditOrder, AHostValueInTheBlockThatTakesTheEditIsNewer) {
  click(4.0f);
  // The block forwards the edit first, then plays the host's automation at its frame.
  EXPECT_EQ(block(2.0), std::vector<double>{4.0});
  EXPECT_EQ(played(), 2.0f);
  EXPECT_EQ(editor->pump(), 1u);
  EXPECT_EQ(shown(), 2.0f);
  EXPECT_TRUE(block().empty()) << "a host value is never echoed back";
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
