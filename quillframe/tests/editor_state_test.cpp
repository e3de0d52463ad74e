/*
 * Drives a whole EditorState against a fake engine link and checks what each action leaves behind:
 * messages sent, model values, undo steps and the modified and sent flags. Editor edits go through
 * the model's log and are flushed to the link, while host values enter through pump or handle_host
 * and must not be echoed. Most tests share one small layout, parameter table and binding list,
 * whose order has to agree. The later tests cover saved UI state, construction errors, meters,
 * tooltips, level matching and services.
 */
#include "quillframe/editor_state.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "fake_link.h"
#include "quillframe-model/param_bindings.h"
#include "quillframe-model/request_bindings.h"
#include "quillframe-model/wrapper_bindings.h"
#include "quillframe/memory_store.h"

namespace {

using quillframe::editor::EditorState;
using quillframe::editor::HostState;
using quillframe::editor::HostValue;
using quillframe::editor::UiPair;
using quillframe::editor::presets::FactoryPlace;
using quillframe::editor::presets::Place;
using quillframe::editor::presets::UserFolder;
using quillframe::editor::presets::UserRoot;
using quillframe_bridge::event::EngineEvent;
using quillframe_core::layout::Control;
using quillframe_core::layout::ControlId;
using quillframe_core::layout::ControlKind;
using quillframe_core::layout::Image;
using quillframe_core::layout::Kind;
using quillframe_core::layout::Layout;
using quillframe_core::layout::PageGroup;
using quillframe_model::binding::Binding;
using quillframe_model::model::Edit;
using quillframe_model::model::Source;
using quillframe_model::param::ParamSpec;
using quillframe_model::param::Taper;
using quillframe_model::preset::FactoryPreset;
using quillframe_test::FakeLink;
using quillframe_test::LinkRecord;

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float INF = std::numeric_limits<float>::infinity();

// Each id equals the row's index, and the tests address rows by these numbers. A new editor starts
// from the defaults given here: 0.5, 0, 1 and -6. The static keeps the rows alive for every editor
// built on them.
const std::vector<ParamSpec>& table() {
  static const std::vector<ParamSpec> rows = [] {
    std::vector<ParamSpec> r;
    r.push_back(ParamSpec::continuous("Cutoff", 0.0f, 1.0f, 0.5f, Taper::linear(), "", 2).with_id(0));
    r.push_back(ParamSpec::stepped("Wave", {"Sine", "Tri", "Saw"}, 0.0f).with_id(1));
    r.push_back(ParamSpec::toggle("On", 1.0f).with_id(2));
    r.push_back(ParamSpec::continuous("Level", -60.0f, 0.0f, -6.0f, Taper::linear(), "dB", 1)
                    .with_id(3));
    return r;
  }();
  return rows;
}

// A small faceplate: page groups "main" (3 pages) and "fx" (2 pages); a knob on row 0, the
// preset control, a meter and a radio group of three on row 1.
const std::array<Image, 3> THREE_PAGES{};
const std::array<Image, 2> TWO_PAGES{};
// The order fixes the group indexes used by show_page and shown_pages: "main" is 0 with pages 0 to
// 2, and "fx" is 1 with pages 0 and 1.
const std::array<PageGroup, 2> GROUPS = {{{"main", THREE_PAGES, {0, 0, 400, 300}},
                                          {"fx", TWO_PAGES, {0, 0, 400, 300}}}};

// The id also sets the x position, ten units apart, so id 3 sits at x 30 and the 8-wide controls
// do not overlap.
Control control(const char* name, ControlKind kind, std::uint16_t id, std::string_view group = "") {
  return {{10.0f * id, 10, 8, 8}, name, nullptr, kind, group, ControlId{id}, std::nullopt};
}

constexpr ControlId KNOB{0};
constexpr ControlId PRESET{1};
constexpr ControlId METER{2};

// Each id matches the control's place in the array, and bindings() follows the same order. Adding
// or moving a control means changing both, along with the ids the tests name.
const std::array<Control, 6> CONTROLS = {{
    control("cutoff", {Kind::Knob, 0}, 0),
    control("preset", {Kind::Preset, 0}, 1),
    control("out", {Kind::Meter, 0}, 2),
    control("wave", ControlKind::radio(0), 3, "wave"),
    control("wave", ControlKind::radio(1), 4, "wave"),
    control("wave", ControlKind::radio(2), 5, "wave"),
}};
const Layout LAYOUT{CONTROLS, GROUPS, 400, 300};

// Builds a new list on each call because the editor takes ownership of the bindings. The three
// radio buttons share row 1, whose three labels match the size of the group; construction refuses
// a group with fewer buttons than its row has positions.
std::vector<std::unique_ptr<Binding>> bindings() {
  using namespace quillframe_model::binding;
  std::vector<std::unique_ptr<Binding>> list;
  list.push_back(std::make_unique<ParamKnob>(0, 200.0f, 0.1f, 0.01f));
  list.push_back(std::make_unique<PresetButton>());
  list.push_back(std::make_unique<Unbound>());
  for (int i = 0; i < 3; ++i) list.push_back(std::make_unique<ParamRadio>(1));
  return list;
}

struct Fixture {
  // Has to stay declared before state: members are initialised in declaration order, and the
  // constructor hands this record to the link. The test keeps its own share so it can read the
  // record while the editor owns the link.
  std::shared_ptr<LinkRecord> link = std::make_shared<LinkRecord>();
  std::unique_ptr<EditorState> state;

  Fixture()
      : state(std::make_unique<EditorState>(LAYOUT, table(), bindings(),
                                            std::make_unique<FakeLink>(link))) {
    // Construction has already sent one shown message per page group. Dropping them lets a test
    // compare sent with exactly the messages it caused.
    link->sent.clear();
  }

  // One editor gesture setting `row` to `value`.
  void edit_row(std::uint32_t row, float value) {
    state->edit([&](Edit& e) {
      e.begin(row);
      e.set(row, value);
      e.end(row);
    });
  }
};

// The three messages one complete edit of a row should produce, in the order the engine must
// receive them.
std::vector<EngineEvent> gesture(std::uint32_t row, float value) {
  return {EngineEvent::make_gesture_begin(row), EngineEvent::make_value(row, value),
          EngineEvent::make_gesture_end(row)};
}

// Builds the editor by hand instead of using Fixture, which would clear the messages checked here.
// The page messages do not raise the sent flag, so a new editor does not look as if it had changed
// something.
TEST(EditorState, ConstructionShowsPageZeroOfEveryGroupWithoutSettingSent) {
  auto link = std::make_shared<LinkRecord>();
  EditorState state(LAYOUT, table(), bindings(), std::make_unique<FakeLink>(link));
  EXPECT_EQ(link->sent, (std::vector<EngineEvent>{EngineEvent::make_shown(0, 0),
                                                  EngineEvent::make_shown(1, 0)}));
  EXPECT_FALSE(state.sent());
  EXPECT_EQ(std::vector<float>(state.model.values().begin(), state.model.values().end()),
            (std::vector<float>{0.5f, 0.0f, 1.0f, -6.0f}));
  EXPECT_EQ(state.ui_state(), (std::vector<UiPair>{{"page.main", "0"}, {"page.fx", "0"}}));
  EXPECT_FALSE(state.current.modified);
  EXPECT_FALSE(state.current.place);
}

TEST(EditorState, TooManyPageGroupsOrNoLinkStop) {
  // 0x10001 is 65,537 groups, one more than 16 bits can number. The list is static, like the
  // layout that refers to it, so it costs one allocation.
  static const std::vector<PageGroup> groups(0x10001, PageGroup{"g", TWO_PAGES, {}});
  static const Layout many{{}, groups, 400, 300};
  EXPECT_THROW(EditorState(many, table(), {}, std::make_unique<FakeLink>(std::make_shared<LinkRecord>())),
               std::length_error);
  EXPECT_THROW(EditorState(LAYOUT, table(), bindings(), nullptr), std::invalid_argument);
}

TEST(EditorState, EditorEditSendsGestureAndValueAndMarksModified) {
  Fixture f;
  f.edit_row(0, 0.75f);
  EXPECT_EQ(f.link->sent, gesture(0, 0.75f));
  EXPECT_TRUE(f.state->current.modified);
  // take_sent reads the flag and clears it in one step, so the second call finds nothing new.
  EXPECT_TRUE(f.state->take_sent());
  EXPECT_FALSE(f.state->take_sent());
}

TEST(EditorState, GestureWithoutValueChangeSendsButDoesNotMarkModified) {
  Fixture f;
  f.state->edit([](Edit& e) {
    e.begin(0);
    e.end(0);
  });
  // The two flags follow different things: sent is raised by the bare begin and end messages,
  // while modified needs a value message.
  EXPECT_EQ(f.link->sent, (std::vector<EngineEvent>{EngineEvent::make_gesture_begin(0),
                                                    EngineEvent::make_gesture_end(0)}));
  EXPECT_TRUE(f.state->sent());
  EXPECT_FALSE(f.state->current.modified);
}

TEST(EditorState, ValuesSentWhileLoadingLeaveModifiedClear) {
  Fixture f;
  // The loading flag holds back only the modified mark. The engine still gets the whole gesture,
  // and the next edit after the flag is cleared marks the preset as usual.
  f.state->current.loading = true;
  f.edit_row(3, -12.0f);
  EXPECT_EQ(f.link->sent, gesture(3, -12.0f));
  EXPECT_FALSE(f.state->current.modified);

  f.state->current.loading = false;
  f.edit_row(3, -18.0f);
  EXPECT_TRUE(f.state->current.modified);
}

TEST(EditorState, PumpAppliesHostValuesWithoutEchoOrModified) {
  Fixture f;
  // Both values differ from the defaults of 0.5 and -6, so the model shows whether they arrived.
  // The fake link empties this queue when polled, which is why the second pump returns 0.
  f.link->host = {{0, 0.25f}, {3, -30.0f}};
  EXPECT_EQ(f.state->pump(), 2u);
  EXPECT_EQ(f.state->model.get(0), 0.25f);
  EXPECT_EQ(f.state->model.get(3), -30.0f);
  EXPECT_TRUE(f.link->sent.empty());
  EXPECT_TRUE(f.link->loads.empty());
  EXPECT_FALSE(f.state->sent());
  EXPECT_FALSE(f.state->current.modified);
  // Host values leave no undo step, so the user's undo cannot take back something the host did.
  EXPECT_FALSE(f.state->undo());
  EXPECT_EQ(f.state->pump(), 0u);

  // The same row edited in the editor goes to the engine.
  f.edit_row(0, 0.5f);
  EXPECT_EQ(f.link->sent, gesture(0, 0.5f));
  EXPECT_TRUE(f.state->current.modified);
}

TEST(EditorState, PumpFlushesEditorEventsLeftInTheLog) {
  Fixture f;
  // Editing the model directly skips the flush that EditorState::edit performs, so the event waits
  // in the log. The pump has to send it while keeping the host's change to row 0 out of the
  // messages, and its return value counts the host value alone.
  f.state->model.edit(Source::editor).set(1, 2.0f);
  f.link->host = {{0, 0.1f}};
  EXPECT_EQ(f.state->pump(), 1u);
  EXPECT_EQ(f.link->sent, (std::vector<EngineEvent>{EngineEvent::make_value(1, 2.0f)}));
}

TEST(EditorState, UndoWhileAGestureIsOpenIsRefusedButStillFlushes) {
  Fixture f;
  f.edit_row(0, 0.9f);
  // Leaves the gesture on row 3 open on purpose. Undo has an earlier step to take back, the one
  // that set row 0 to 0.9, so a false result comes from the open gesture and not from an empty
  // stack.
  f.state->edit([](Edit& e) { e.begin(3); });
  // A change made straight on the model, not yet flushed.
  f.state->model.edit(Source::editor).set(3, -20.0f);
  f.link->sent.clear();

  EXPECT_FALSE(f.state->undo());
  // A refused undo still sends the pending value, so the engine does not fall behind the model.
  EXPECT_EQ(f.link->sent, (std::vector<EngineEvent>{EngineEvent::make_value(3, -20.0f)}));
  EXPECT_FALSE(f.state->redo());
  EXPECT_EQ(f.state->model.get(0), 0.9f);
}

TEST(EditorState, UndoAndRedoReplayToTheEngineAndMarkModified) {
  Fixture f;
  f.edit_row(0, 0.9f);
  // Cleared by hand so that the check below shows undo itself marking the preset as modified, even
  // though the value returns to where it began.
  f.state->current.modified = false;
  f.link->sent.clear();

  EXPECT_TRUE(f.state->undo());
  EXPECT_EQ(f.state->model.get(0), 0.5f);
  // The engine gets an undo as a full gesture with the old value, just like an edit made by hand.
  EXPECT_EQ(f.link->sent, gesture(0, 0.5f));
  EXPECT_TRUE(f.state->current.modified);

  f.link->sent.clear();
  EXPECT_TRUE(f.state->redo());
  EXPECT_EQ(f.link->sent, gesture(0, 0.9f));
  EXPECT_FALSE(f.state->redo());
}

TEST(EditorState, LogKeepsEventsUntilTheViewHasReadThem) {
  Fixture f;
  f.edit_row(0, 0.9f);
  // Edit has already flushed these three events to the engine, but the view has not read them, so
  // the log must keep them. Once the view's cursor has passed them too, the next flush drops them
  // without sending them again.
  EXPECT_EQ(f.state->model.log().size(), 3u);
  f.state->model.log().read(f.state->view_cursor);
  f.state->flush_engine();
  EXPECT_EQ(f.state->model.log().size(), 0u);
  EXPECT_EQ(f.link->sent.size(), 3u);  // nothing sent twice
}

TEST(EditorState, ShowPage) {
  Fixture f;
  // Page 0 is already shown, so asking for it again sends nothing and leaves pages_changed false.
  f.state->show_page(0, 0);
  EXPECT_TRUE(f.link->sent.empty());
  EXPECT_FALSE(f.state->pages_changed);

  f.state->show_page(1, 1);
  EXPECT_EQ(f.link->sent, (std::vector<EngineEvent>{EngineEvent::make_shown(1, 1)}));
  EXPECT_TRUE(f.state->pages_changed);
  // Changing a page tells the engine but does not raise the sent flag, which is kept for parameter
  // traffic and full host states.
  EXPECT_FALSE(f.state->sent());
  EXPECT_EQ(f.state->shown_pages()[1], 1);

  // Group 1 has two pages, so page 2 is the first bad index; likewise group 2 is the first bad
  // group. Both throw instead of being limited to the nearest page.
  EXPECT_THROW(f.state->show_page(1, 2), std::out_of_range);
  EXPECT_THROW(f.state->show_page(2, 0), std::out_of_range);
}

TEST(EditorState, RestorePageValues) {
  struct Case {
    std::string value;
    std::uint16_t shown;
  };
  // A page is taken only if the whole text is digits, with at most one plus sign in front, and
  // names one of the group's three pages. So "002" gives page 2, while "3" is one past the end and
  // "1 " fails on its trailing space. A refused value leaves the group on page 0, where
  // construction put it.
  const Case cases[] = {
      {"+1", 1}, {"1", 1},  {"2", 2},     {"002", 2},   {"-1", 0},    {"+", 0}, {"1 ", 0},
      {" 1", 0}, {"", 0},   {"++1", 0},   {"65536", 0}, {"99999", 0}, {"3", 0}, {"1.0", 0},
      {"0x1", 0},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.state->restore_ui_state(std::vector<UiPair>{{"page.main", c.value}});
    EXPECT_EQ(f.state->shown_pages()[0], c.shown) << '"' << c.value << '"';
    EXPECT_EQ(f.state->pages_changed, c.shown != 0) << '"' << c.value << '"';
  }
}

TEST(EditorState, RestorePageNamesTheGroupExactly) {
  Fixture f;
  // Group names are matched with case and need the full "page." prefix. The three entries that
  // match nothing are skipped without an error, and the valid one still takes effect and sends a
  // single message.
  f.state->restore_ui_state(std::vector<UiPair>{
      {"page.fx", "1"}, {"page.Main", "2"}, {"page.", "1"}, {"pagemain", "1"}});
  EXPECT_EQ(f.state->shown_pages()[0], 0);
  EXPECT_EQ(f.state->shown_pages()[1], 1);
  EXPECT_EQ(f.link->sent, (std::vector<EngineEvent>{EngineEvent::make_shown(1, 1)}));
}

TEST(EditorState, RestorePlace) {
  static constexpr std::string_view TEXT = "# quillframe preset\n";
  const std::vector<FactoryPreset> with_empty = {{"Bass", "Sub", TEXT}, {"", "Plain", TEXT}};
  const std::vector<FactoryPreset> without_empty = {{"Bass", "Sub", TEXT}};
  struct Case {
    const std::vector<FactoryPreset>* factory;
    std::string value;
    std::optional<Place> place;
  };
  // A factory place needs a category that some factory preset really has, compared with case. The
  // empty category counts too, but only when a preset carries it. A user folder has to be a single
  // plain name of at most 255 characters, and an empty name means the root.
  const Case cases[] = {
      {&with_empty, "factory:", FactoryPlace{""}},
      {&without_empty, "factory:", std::nullopt},
      {&without_empty, "factory:Bass", FactoryPlace{"Bass"}},
      {&without_empty, "factory:bass", std::nullopt},
      {&without_empty, "factory:Pads", std::nullopt},
      {&without_empty, "factory", std::nullopt},
      {&without_empty, "user:", UserRoot{}},
      {&without_empty, "user:Pads", UserFolder{"Pads"}},
      {&without_empty, "user:../Pads", std::nullopt},
      {&without_empty, "user:a/b", std::nullopt},
      {&without_empty, "user:" + std::string(255, 'f'), UserFolder{std::string(255, 'f')}},
      {&without_empty, "user:" + std::string(256, 'f'), std::nullopt},
      {&without_empty, "User:Pads", std::nullopt},
      {&without_empty, "", std::nullopt},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.state->set_presets(nullptr, *c.factory);
    // Starts from a place that is set, so an expected nullopt proves the refused text did not
    // leave the old place standing.
    f.state->current.place = UserRoot{};
    f.state->restore_ui_state(std::vector<UiPair>{{"preset.place", c.value}});
    EXPECT_EQ(f.state->current.place, c.place) << '"' << c.value << '"';
  }
}

TEST(EditorState, FactoryPlaceRefersToTheFactoryCategoryText) {
  static constexpr std::string_view BASS = "Bass";
  const std::vector<FactoryPreset> factory = {{BASS, "Sub", ""}};
  Fixture f;
  f.state->set_presets(nullptr, factory);
  f.state->restore_ui_state(std::vector<UiPair>{{"preset.place", "factory:Bass"}});
  ASSERT_TRUE(f.state->current.place);
  // Compares addresses, not letters. The restored category has to point into the factory list's
  // text, because the pair it was read from is a temporary that is gone by now. The factory text
  // therefore has to outlive the place.
  EXPECT_EQ(std::get<FactoryPlace>(*f.state->current.place).category.data(), BASS.data());
}

TEST(EditorState, RestoreClearsThePresetRecordFirst) {
  Fixture f;
  f.state->current.name = "Old";
  f.state->current.comment = "old comment";
  f.state->current.place = UserFolder{"Old"};
  f.state->current.modified = true;
  // Even a list with no known key wipes the name, comment, place and modified mark, so nothing of
  // the previous preset survives into a restored session.
  f.state->restore_ui_state(std::vector<UiPair>{{"unknown", "x"}});
  EXPECT_FALSE(f.state->current.name);
  EXPECT_FALSE(f.state->current.comment);
  EXPECT_FALSE(f.state->current.place);
  EXPECT_FALSE(f.state->current.modified);
}

TEST(EditorState, RestoreModifiedOnlyForExactlyOne) {
  for (const auto& [value, modified] : std::vector<std::pair<std::string, bool>>{
           {"1", true}, {"0", false}, {"true", false}, {"1 ", false}, {"", false}}) {
    Fixture f;
    f.state->restore_ui_state(std::vector<UiPair>{{"preset.modified", value}});
    EXPECT_EQ(f.state->current.modified, modified) << '"' << value << '"';
  }
}

TEST(EditorState, RestoreRefusesANameTheStoreWouldRefuse) {
  // Outer spaces are trimmed before the name is judged. A slash, a leading dot or an empty name is
  // refused, and the limit lies at 234 characters: 235 leaves the name unset instead of cutting it
  // short.
  for (const auto& [value, name] : std::vector<std::pair<std::string, std::optional<std::string>>>{
           {"Warm Pad", "Warm Pad"}, {"  Warm Pad ", "Warm Pad"}, {"a/b", std::nullopt},
           {".hidden", std::nullopt}, {"", std::nullopt},
           {std::string(234, 'n'), std::string(234, 'n')}, {std::string(235, 'n'), std::nullopt}}) {
    Fixture f;
    f.state->restore_ui_state(std::vector<UiPair>{{"preset.name", value}});
    EXPECT_EQ(f.state->current.name, name) << '"' << value << '"';
  }
}

TEST(EditorState, UiStateRoundTrip) {
  const std::vector<FactoryPreset> factory = {{"Keys", "Tines", ""}};
  Fixture f;
  f.state->set_presets(nullptr, factory);
  f.state->current.name = "Tines";
  // The comma and the equals sign check that the text travels as it is, without being split or
  // escaped.
  f.state->current.comment = "bright, a little = odd";
  f.state->current.place = FactoryPlace{factory[0].category};
  f.state->current.modified = true;
  f.state->show_page(0, 2);
  // The order is part of what is checked: pages in group order, then name, comment, place and
  // modified. The checks further down rely on it when they read the place from index 4.
  const std::vector<UiPair> expected = {{"page.main", "2"},
                                        {"page.fx", "0"},
                                        {"preset.name", "Tines"},
                                        {"preset.comment", "bright, a little = odd"},
                                        {"preset.place", "factory:Keys"},
                                        {"preset.modified", "1"}};
  EXPECT_EQ(f.state->ui_state(), expected);

  Fixture g;
  g.state->set_presets(nullptr, factory);
  g.state->restore_ui_state(expected);
  EXPECT_EQ(g.state->ui_state(), expected);

  g.state->current.place = UserRoot{};
  g.state->current.modified = false;
  auto pairs = g.state->ui_state();
  EXPECT_EQ(pairs[4], (UiPair{"preset.place", "user:"}));
  // A clear modified mark is left out instead of being written as "0", so six pairs become five.
  // Restoring such a list still gives false, because restoring clears the mark first.
  EXPECT_EQ(pairs.size(), 5u);
  g.state->current.place = UserFolder{"Pads"};
  EXPECT_EQ(g.state->ui_state()[4], (UiPair{"preset.place", "user:Pads"}));
}

TEST(EditorState, HandleHostSingleValue) {
  Fixture f;
  f.state->handle_host(HostValue{3, -24.0f});
  EXPECT_EQ(f.state->model.get(3), -24.0f);
  // NaN is dropped and the earlier -24 stays. An ordinary number out of range is limited instead:
  // row 1 has three positions, so 7 becomes 2.
  f.state->handle_host(HostValue{3, NaN});
  EXPECT_EQ(f.state->model.get(3), -24.0f);
  f.state->handle_host(HostValue{1, 7.0f});  // limited like any value
  EXPECT_EQ(f.state->model.get(1), 2.0f);
  EXPECT_TRUE(f.link->sent.empty());
  EXPECT_TRUE(f.link->loads.empty());
  EXPECT_FALSE(f.state->sent());
  EXPECT_FALSE(f.state->undo());
}

TEST(EditorState, HandleHostFullState) {
  Fixture f;
  f.edit_row(3, -20.0f);
  f.edit_row(0, 0.9f);
  f.state->current.modified = false;
  f.state->take_sent();
  f.link->sent.clear();

  // Row 3 holds -20 before this, but its NaN brings back the default of -6, not the old value. Row
  // 1 appears twice and the later 2 wins, while rows 7 and 0xFFFFFFFF lie past the table and are
  // ignored.
  const std::vector<std::pair<std::uint32_t, float>> values = {
      {0, 0.2f}, {3, NaN}, {7, 1.0f}, {1, 1.0f}, {1, 2.0f}, {2, INF}, {0xFFFFFFFFu, 0.0f}};
  f.state->handle_host(HostState{values});

  const std::vector<float> expected = {0.2f, 2.0f, 1.0f, -6.0f};
  EXPECT_EQ(std::vector<float>(f.state->model.values().begin(), f.state->model.values().end()),
            expected);
  EXPECT_TRUE(f.link->sent.empty());
  // A full state reaches the engine as one load of the whole table, not as a message per row. It
  // also raises the sent flag, unlike a single host value.
  EXPECT_EQ(f.link->loads, std::vector<std::vector<float>>{expected});
  EXPECT_TRUE(f.state->sent());
  EXPECT_FALSE(f.state->current.modified);
  // The two edits made before the host state are gone from the stack, since undoing them would mix
  // old values into the new state.
  EXPECT_EQ(f.state->model.undo_stack().size(), 0u);
  EXPECT_FALSE(f.state->undo());
}

TEST(EditorState, HandleHostFullStateDuringAGestureRecordsNothingOfTheHost) {
  Fixture f;
  // The gesture begins before the host state and ends after it. Row 0 moves from 0.5 to 0.2 in
  // between, yet closing the gesture must not record the host's change as an undo step by the
  // user.
  f.state->edit([](Edit& e) { e.begin(0); });
  const std::vector<std::pair<std::uint32_t, float>> values = {{0, 0.2f}};
  f.state->handle_host(HostState{values});
  f.state->edit([](Edit& e) { e.end(0); });
  EXPECT_EQ(f.state->model.undo_stack().size(), 0u);
}

TEST(EditorState, SetPresetsReplacesTheStore) {
  Fixture f;
  auto first = std::make_unique<quillframe::presets::MemoryStore>();
  ASSERT_TRUE(first->write({std::nullopt, "One"}, "text"));
  f.state->set_presets(std::move(first), {});
  ASSERT_TRUE(f.state->current.store);
  // The copied handle keeps the first store alive after the editor has moved on to the second, so
  // the checks below can tell the two apart.
  auto kept = *f.state->current.store;  // a copy of the handle reaches the same store

  const std::vector<FactoryPreset> factory = {{"Bass", "Sub", "x"}, {"Keys", "Tines", "y"}};
  f.state->set_presets(std::make_unique<quillframe::presets::MemoryStore>(), factory);
  EXPECT_FALSE(f.state->current.store->exists({std::nullopt, "One"}));
  EXPECT_TRUE(kept.exists({std::nullopt, "One"}));
  ASSERT_EQ(f.state->current.factory.size(), 2u);
  EXPECT_EQ(f.state->current.factory[1].name, "Tines");

  f.state->set_presets(nullptr, factory);
  EXPECT_FALSE(f.state->current.store);
}

TEST(EditorState, EditRunsTheActionAsTheEditorAndFlushes) {
  Fixture f;
  // Moves the row off its default so the reset has something to change. This event is not flushed
  // yet and goes out ahead of the reset's own messages, which is why the test looks only at the
  // last message sent.
  f.state->model.edit(Source::editor).set(3, -40.0f);
  f.state->model.undo_stack().clear();
  f.link->sent.clear();
  f.state->edit([](Edit& e) {
    EXPECT_EQ(e.source(), Source::editor);
    e.reset(3);
  });
  EXPECT_EQ(f.link->sent.back(), EngineEvent::make_gesture_end(3));
  EXPECT_EQ(f.state->model.get(3), -6.0f);
  // Reset opens and closes its own gesture, so the caller needs no begin or end and gets one undo
  // step.
  EXPECT_EQ(f.state->model.undo_stack().size(), 1u);
}


// Building: the attach pass and its developer messages.

std::string construction_error(const Layout& layout, std::span<const ParamSpec> rows,
                               std::vector<std::unique_ptr<Binding>> list) {
  // Catches logic_error because std::invalid_argument and std::length_error derive from it. An
  // empty result means construction succeeded; other exceptions pass through and fail the test.
  try {
    EditorState state(layout, rows, std::move(list),
                      std::make_unique<FakeLink>(std::make_shared<LinkRecord>()));
  } catch (const std::logic_error& e) {
    return e.what();
  }
  return "";
}

TEST(EditorStateNew, ContradictionsStopWithTheControlNamed) {
  static const std::vector<ParamSpec> rows395 = [] {
    std::vector<ParamSpec> r;
    // Gives valid rows 0 to 394, so a binding to 395 misses by exactly one. Row 3 is then replaced
    // by a stepped row with four labels for the radio case.
    for (std::uint32_t i = 0; i < 395; ++i) {
      r.push_back(ParamSpec::continuous("Row", 0.0f, 1.0f, 0.0f, Taper::linear(), "", 2).with_id(i));
    }
    r[3] = ParamSpec::stepped("Filter Mode", {"LP", "HP", "BP", "Notch"}, 0.0f).with_id(3);
    return r;
  }();
  static const std::array<Control, 1> knob = {{control("cutoff_l1", {Kind::Knob, 0}, 0)}};
  static const std::array<Control, 3> radios = {{
      control("filter_mode_l1", ControlKind::radio(0), 0, "filter_mode_l1"),
      control("filter_mode_l1", ControlKind::radio(1), 1, "filter_mode_l1"),
      control("filter_mode_l1", ControlKind::radio(2), 2, "filter_mode_l1"),
  }};
  using namespace quillframe_model::binding;
  struct Case {
    const char* name;
    const Layout layout;
    // A function instead of a finished list: the cases are copied out of an initializer list into
    // the vector, and unique_ptr cannot be copied.
    std::function<std::vector<std::unique_ptr<Binding>>()> list;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"one binding short", LAYOUT,
       [] {
         auto l = bindings();
         l.pop_back();
         return l;
       },
       "one binding per control is required: 5 bindings for 6 controls"},
      {"a row past the table", Layout{knob, {}, 400, 300},
       [] {
         std::vector<std::unique_ptr<Binding>> l;
         l.push_back(std::make_unique<ParamKnob>(395, 200.0f, 0.1f, 0.01f));
         return l;
       },
       "control \"knob.cutoff_l1\" is bound to param 395 but the param table has only 395 "
       "entries"},
      {"a radio group shorter than its row", Layout{radios, {}, 400, 300},
       [] {
         std::vector<std::unique_ptr<Binding>> l;
         // Three buttons are bound to row 3, which has four positions, so the last could never be
         // chosen. The message names the first button of the group.
         for (int i = 0; i < 3; ++i) l.push_back(std::make_unique<ParamRadio>(3));
         return l;
       },
       "control \"radio.filter_mode_l1.0\" is in radio group \"filter_mode_l1\", which has 3 "
       "buttons, but param \"Filter Mode\" has 4 positions. Give the param one label per button"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(construction_error(c.layout, rows395, c.list()), c.message);
  }
}

TEST(EditorStateNew, IndexesControlsByRowAndMetersInLayoutOrder) {
  Fixture f;
  const auto by_row = f.state->controls_of_param();
  // There is one entry per parameter row, including row 2, which no control uses and whose list is
  // empty. The radio buttons all appear under row 1.
  ASSERT_EQ(by_row.size(), 4u);
  EXPECT_EQ(by_row[0], std::vector<ControlId>{KNOB});
  EXPECT_EQ(by_row[1], (std::vector<ControlId>{ControlId{3}, ControlId{4}, ControlId{5}}));
  EXPECT_TRUE(by_row[2].empty());
  ASSERT_EQ(f.state->live.meters.size(), 1u);
  EXPECT_EQ(f.state->live.meters[0].control, METER);
  EXPECT_EQ(f.state->theme, quillframe::theme::DEFAULTS);
  EXPECT_EQ(f.state->now, 0.0);
  EXPECT_FALSE(f.state->pointer);
  EXPECT_EQ(f.state->current.random_state, 0u);
  EXPECT_EQ(f.state->svg_id(KNOB), "knob.cutoff");
  EXPECT_EQ(f.state->svg_id(ControlId{5}), "radio.wave.2");
  EXPECT_EQ(f.state->svg_id(METER), "meter.out");
}

TEST(EditorStateNew, MeterSourcesResetBallisticsAndOnlyMetersHaveThem) {
  Fixture f;
  auto& entry = f.state->live.meters[0];
  // Feeds two channels first, so the checks after the source change prove a reset and not just
  // untouched starting values.
  entry.ballistics.update(2, {0.5f, 0.5f}, f.state->live.meter_style, 10.0);
  ASSERT_EQ(entry.ballistics.channels, 2u);
  f.state->set_meter_source(METER, quillframe::editor::live::MeterSource::engine_pair(2));
  EXPECT_EQ(entry.source, quillframe::editor::live::MeterSource::engine_pair(2));
  EXPECT_EQ(entry.ballistics.channels, 0u);
  // The level and peak go back to minus infinity, so nothing measured from the old source carries
  // over to the new one.
  EXPECT_EQ(entry.ballistics.bar[0], -INF);
  EXPECT_EQ(entry.ballistics.peak[1], -INF);
  try {
    f.state->set_meter_source(KNOB, {});
    ADD_FAILURE() << "a knob took a meter source";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "control ControlId(0) is not a meter");
  }
}

TEST(EditorStateNew, OpenersAndBuildersReplaceTheirControlsEarlierOne) {
  Fixture f;
  int built = 0;
  // The comma expression bumps the counter and then returns a null panel. The steps of 1, 10 and
  // 100 show in the total which openers ran.
  f.state->set_panel(KNOB, [&](EditorState&) { return ++built, nullptr; });
  f.state->set_panel(PRESET, [&](EditorState&) { return built += 10, nullptr; });
  f.state->set_panel(KNOB, [&](EditorState&) { return built += 100, nullptr; });
  ASSERT_EQ(f.state->panel_openers().size(), 2u);
  // Replacing an opener removes the old entry and adds the new one at the end, so KNOB, set first,
  // now comes after PRESET.
  EXPECT_EQ(f.state->panel_openers()[0].first, PRESET);
  EXPECT_EQ(f.state->panel_openers()[1].first, KNOB);
  (void)(*f.state->panel_opener(KNOB))(*f.state);
  // Exactly 100 means that only the replacement ran, and that storing the openers called none of
  // them.
  EXPECT_EQ(built, 100);
  EXPECT_EQ(f.state->panel_opener(METER), nullptr);
  f.state->set_widget(METER, [](EditorState&) { return nullptr; });
  f.state->set_widget(METER, [](EditorState&) { return nullptr; });
  EXPECT_EQ(f.state->widget_builders().size(), 1u);
}

// Tooltips.

TEST(EditorState, DescribeTakesTheBindingsTextThenTheCommentThenTheFirstRow) {
  static const std::array<Control, 4> controls = {{
      control("level", {Kind::Knob, 0}, 0),
      control("preset", {Kind::Preset, 0}, 1),
      control("drive", {Kind::Knob, 0}, 2),
      control("out", {Kind::Meter, 0}, 3),
  }};
  static const Layout layout{controls, {}, 400, 300};
  using namespace quillframe_model::binding;
  // The bindings follow the order of the controls. The third wraps a knob on row 0 in its own
  // text, which has to win over the text the row would give.
  std::vector<std::unique_ptr<Binding>> list;
  list.push_back(std::make_unique<ParamKnob>(3, 200.0f, 0.1f, 0.01f));
  list.push_back(std::make_unique<PresetButton>());
  list.push_back(std::make_unique<Described>(
      std::make_unique<ParamKnob>(0, 200.0f, 0.1f, 0.01f),
      [](const quillframe_model::model::Model&) -> std::optional<std::string> { return "Own"; }));
  list.push_back(std::make_unique<Unbound>());
  EditorState state(layout, table(), std::move(list),
                    std::make_unique<FakeLink>(std::make_shared<LinkRecord>()));
  // With no text of its own, the knob shows its row's name, two spaces and the value with the
  // row's one decimal and unit.
  EXPECT_EQ(state.describe(ControlId{0}), "Level  -6.0 dB");
  EXPECT_EQ(state.describe(ControlId{1}), std::nullopt);
  state.current.comment = "Warm";
  EXPECT_EQ(state.describe(ControlId{1}), "Warm");
  EXPECT_EQ(state.describe(ControlId{2}), "Own");
  EXPECT_EQ(state.describe(ControlId{3}), std::nullopt);
}

// Level matching.

TEST(EditorState, MatchLevelRefusesSilenceNaNAndUnknownPairs) {
  struct Case {
    const char* name;
    std::uint32_t pair;
    float left, right;
  };
  // The pairs run from 0 to 3, so 4 is the first unknown one. A level of 0.001 is -60 dB, since 20
  // times log10 of 0.001 is -60, and that already counts as silence.
  const Case cases[] = {
      {"pair 4", 4, 0.5f, 0.5f},
      {"at the floor", 0, 0.001f, 0.0f},
      {"NaN", 1, NaN, NaN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.state->live.engine_pairs = {};
    if (c.pair < 4) f.state->live.engine_pairs[c.pair] = {c.left, c.right};
    EXPECT_FALSE(f.state->match_level(c.pair, 0, -6.0f));
    EXPECT_TRUE(f.link->sent.empty());
    EXPECT_EQ(f.state->model.undo_stack().size(), 0u);
  }
  Fixture f;
  f.state->live.engine_pairs[0] = {0.5f, 0.5f};
  // The pair is loud enough here, so the refusal comes from the row alone: the table ends at row
  // 3.
  EXPECT_FALSE(f.state->match_level(0, 4, -6.0f)) << "a row past the table";
}

TEST(EditorState, MatchLevelSetsTheRowAsOneGesture) {
  static const std::vector<ParamSpec> rows = {
      ParamSpec::continuous("Gain", 0.0f, 2.0f, 1.0f, Taper::linear(), "", 2).with_id(0)};
  EditorState state({}, rows, {}, std::make_unique<FakeLink>(std::make_shared<LinkRecord>()));
  // The NaN side is left out and the level is taken as 0.5. The target of -6 dB is 10 to the power
  // of -0.3, about 0.50119, and dividing by 0.5 gives the expected gain of 1.0023745.
  state.live.engine_pairs[2] = {0.5f, NaN};
  EXPECT_TRUE(state.match_level(2, 0, -6.0f));
  EXPECT_FLOAT_EQ(state.model.get(0), 1.0023745f);
  EXPECT_EQ(state.model.undo_stack().size(), 1u);
  EXPECT_TRUE(state.current.modified);
  // Far too quiet a level asks for more gain than the row has: clamped.
  state.live.engine_pairs[2] = {0.002f, 0.0f};
  // Going from 0.002 to the 0 dB target of 1.0 takes a factor of 500, far above the row's top of
  // 2. The call still returns true, because a limited match counts as done.
  EXPECT_TRUE(state.match_level(2, 0, 0.0f));
  EXPECT_EQ(state.model.get(0), 2.0f);
}

// Services.

struct FakeClipboard final : quillframe::clipboard::Clipboard {
  std::optional<std::string> text() override { return "pasted"; }
};

TEST(EditorState, ServicesReplaceTheOnesInstalledBefore) {
  Fixture f;
  auto first = std::make_shared<FakeClipboard>();
  f.state->set_clipboard(first);
  // One owner is the test and the other is the editor. After the replacement the count has to fall
  // back to one, or the editor would be keeping a service it no longer uses.
  EXPECT_EQ(first.use_count(), 2);
  f.state->set_clipboard(std::make_shared<FakeClipboard>());
  EXPECT_EQ(first.use_count(), 1) << "the earlier service is released";
  EXPECT_EQ(f.state->clipboard()->text(), "pasted");
  f.state->set_clipboard(nullptr);
  EXPECT_FALSE(f.state->clipboard());
}

}  // namespace
