// The product's control table in an editor state over the real faceplate and parameter
// table: every binding attaches, drives the rows it should, shows its tooltip, and is
// dimmed in the settings where its control has no effect.

#include "qel7t/controls/table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "qel7t/faceplate.h"
#include "qel7t/params.h"
#include "quillframe/editor_state.h"
#include "recording_link.h"

namespace {

namespace controls = qel7t::controls;
using quillframe::editor::EditorState;
using quillframe_core::gesture::ControlEvent;
using quillframe_core::layout::ControlId;
using quillframe_core::layout::Layout;
using quillframe_model::model::Edit;
using quillframe_model::model::RequestKind;

// Builds a full editor state from the product's bindings, the real layout and a recording link,
// then drives it the way a user would. Events enter through the controller by control id, change
// rows in the model, and are flushed to the engine link; the tests read back the model, the
// tooltips and the dimmed look. Control ids and parameter rows are separate number spaces, and
// much of the code here maps one onto the other. The bindings also share an EditLayer with the
// test, which records the layer being edited.
constexpr ControlId id(std::uint16_t n) { return ControlId{n}; }

// Throws std::logic_error if a binding does not fit the layout, as the last test relies on.
// Although the layer is passed as const, button presses change what its get() returns, so the
// caller's object shows which layer is edited.
std::unique_ptr<EditorState> editor_over(const Layout& layout, const qel7t::layers::EditLayer& layer,
                                         std::vector<quillframe_bridge::event::EngineEvent>& sent) {
  return std::make_unique<EditorState>(layout, qel7t::PARAMS,
                                       controls::controls_for(layer).into_array(),
                                       std::make_unique<qel7t_test::RecordingLink>(sent));
}

struct Table : ::testing::Test {
  void SetUp() override { state = editor_over(qel7t::faceplate::LAYOUT, layer, sent); }

  void set(std::uint32_t row, float v) {
    state->edit([&](Edit& e) {
      // begin and end bracket the set as one complete gesture on the row.
      e.begin(row);
      e.set(row, v);
      e.end(row);
    });
  }
  void send(std::uint16_t control, const ControlEvent& event) {
    state->controller.handle_control(state->model, id(control), event);
    // The flush follows each event, so changes do not wait for a later frame.
    state->flush_engine();
  }
  // The reverse of rows_of: it lists each control that names the row, including those that only
  // read it for dimming or for their text.
  std::vector<std::uint16_t> controls_of(std::uint32_t row) const {
    std::vector<std::uint16_t> out;
    for (const ControlId c : state->controls_of_param()[row]) out.push_back(c.value);
    return out;
  }
  std::vector<std::uint32_t> rows_of(std::uint16_t control) const {
    const auto rows = state->controller.binding(id(control)).params();
    return {rows.begin(), rows.end()};
  }
  std::set<std::uint16_t> dimmed() const {
    std::set<std::uint16_t> out;
    // Asks each binding afresh for its display, so the result follows the model's current values.
    for (std::uint16_t c = 0; c < qel7t::faceplate::CONTROL_COUNT; ++c) {
      if (state->controller.binding(id(c)).display(state->model).dimmed) out.insert(c);
    }
    return out;
  }

  // Members are destroyed in reverse order, so the state goes first, before the layer and the
  // event list it was built with.
  qel7t::layers::EditLayer layer;
  std::vector<quillframe_bridge::event::EngineEvent> sent;
  std::unique_ptr<EditorState> state;
};

TEST_F(Table, EveryControlAttachesAndNamesItsRows) {
  ASSERT_EQ(state->controller.size(), 240u);
  // Row 19 is the cutoff and row 26 is Tuned; layer 2's pair is 75 higher.
  EXPECT_EQ(rows_of(37), (std::vector<std::uint32_t>{19, 26})) << "layer 1's cutoff fader";
  EXPECT_EQ(rows_of(127), (std::vector<std::uint32_t>{94, 101})) << "layer 2's";
  EXPECT_EQ(controls_of(38), (std::vector<std::uint16_t>{82, 197})) << "L1 Layer Level";
  EXPECT_EQ(controls_of(115), (std::vector<std::uint16_t>{173, 202})) << "L2 Layer Pan";
  EXPECT_EQ(controls_of(26), (std::vector<std::uint16_t>{37, 38})) << "Tuned redraws the fader";
  // Three kinds of use meet in the Cross Mod row: 76 to 80 are its five radio buttons, 19 is the
  // osc 1 switch that Sync dims, and 81 is the amount that is dimmed unless FM is chosen.
  EXPECT_EQ(controls_of(15), (std::vector<std::uint16_t>{19, 76, 77, 78, 79, 80, 81}));
  // Control 9 is the layer 2 switch itself; the others list the row because they are dimmed while
  // layer 2 is off.
  EXPECT_EQ(controls_of(377), (std::vector<std::uint16_t>{9, 190, 195, 196, 201, 202, 203, 204}));
  EXPECT_EQ(controls_of(47), (std::vector<std::uint16_t>{45, 46, 47}));
  EXPECT_EQ(controls_of(387), (std::vector<std::uint16_t>{98}));
  EXPECT_EQ(controls_of(394), (std::vector<std::uint16_t>{188}));
  EXPECT_TRUE(controls_of(150).empty()) << "Bend Range has no control";
  EXPECT_EQ(controls_of(185), (std::vector<std::uint16_t>{12})) << "only the matrix button";
  EXPECT_EQ(rows_of(12).size(), 48u);
}

// The row each control drives, control by control: layer 1's page (14 to 98; layer 2's
// mirrors it, below) and the FX page (189 to 239). Patch and global rows show their name
// in the tooltip; the layer setup and arpeggiator rows have none of their own.
TEST_F(Table, EachControlDrivesItsRow) {
  // Marks a control that drives no row; it lies far outside the parameter table, so it cannot
  // match a real row.
  constexpr std::uint32_t NONE = ~0u;
  // Entry i belongs to control 14 + i: entry 23 holds 19, so control 37 drives row 19. A repeated
  // row is a radio group with one entry per button, as with row 22 for controls 31 to 34.
  constexpr std::array<std::uint32_t, 85> LAYER1 = {
      0,   3,   1,   2,   5,   6,   7,   10,  8,   9,   12,  13,  4,   11,  14,  17,  18,
      22,  22,  22,  22,  23,  24,  19,  26,  25,  20,  21,  42,  43,  44,  45,  46,  47,
      48,  49,  50,  27,  28,  29,  30,  31,  32,  33,  34,  35,  36,  51,  51,  51,  51,
      51,  51,  52,  53,  54,  55,  56,  57,  58,  58,  58,  15,  15,  15,  15,  15,  16,
      38,  40,  41,  381, 383, 383, 383, 383, 383, 384, 384, 384, 384, 382, 385, 386, 387};
  // Entry i belongs to control 189 + i. Some rows also appear in the layer 1 list, such as 38,
  // which controls 82 and 197 both drive.
  constexpr std::array<std::uint32_t, 51> FX = {
      NONE, NONE, NONE, NONE, NONE, NONE, 379, 378, 38,  40,  41,  39,  113, 115, 116, 114, 177,
      178,  179,  180,  181,  182,  183,  184, 151, 152, 153, 155, 155, 154, 160, 161, 162, 163,
      165,  164,  156,  157,  158,  159,  166, 167, 170, 168, 169, 171, 172, 173, 174, 175, 176};
  std::vector<std::pair<std::uint16_t, std::uint32_t>> cases;
  for (std::size_t i = 0; i < LAYER1.size(); ++i) cases.emplace_back(14 + i, LAYER1[i]);
  for (std::size_t i = 0; i < FX.size(); ++i) cases.emplace_back(189 + i, FX[i]);
  for (const auto& [control, row] : cases) {
    const std::string name(qel7t::faceplate::CONTROLS[control].name);
    const auto rows = rows_of(control);
    const auto tooltip = state->controller.binding(id(control)).describe(state->model);
    if (row == NONE) {
      // A control without a row of its own may still list 377, because a binding dimmed by layer 2
      // being off reports the condition's row.
      EXPECT_TRUE(rows.empty() || rows == std::vector<std::uint32_t>{377}) << name;
      continue;
    }
    ASSERT_FALSE(rows.empty()) << name;
    // Only the first row is the driven one; rows read for dimming or for the text come after it.
    EXPECT_EQ(rows.front(), row) << name;
    if (row <= 184) {
      ASSERT_TRUE(tooltip) << name;
      // The two spaces close the name, so a longer parameter name with the same beginning does not
      // pass.
      EXPECT_TRUE(tooltip->starts_with(qel7t::PARAMS[row].name + "  ")) << *tooltip;
    } else {
      EXPECT_EQ(tooltip, std::nullopt) << name;
    }
  }
}

// Layer 2's page is layer 1's, 90 ids on, over layer 2's rows: patch rows 75 on and
// arpeggiator rows 7 on, with the same binding kinds.
TEST_F(Table, LayerTwoPageMirrorsLayerOne) {
  // Maps 15 to 90 and 387 to 394. Rows outside both ranges are shared by the layers and stay as
  // they are.
  const auto layer2_row = [](std::uint32_t row) -> std::uint32_t {
    if (row < 75) return row + 75;
    if (row >= 381 && row < 388) return row + 7;
    return row;
  };
  for (std::uint16_t c = 14; c <= 98; ++c) {
    std::vector<std::uint32_t> expected = rows_of(c);
    // The condition rows are mapped along with the driven row, so a layer 2 control dimmed by
    // layer 1's setting would fail here.
    std::transform(expected.begin(), expected.end(), expected.begin(), layer2_row);
    const auto c2 = static_cast<std::uint16_t>(c + 90);
    EXPECT_EQ(rows_of(c2), expected) << qel7t::faceplate::CONTROLS[c].name;
    const auto& b1 = state->controller.binding(id(c));
    const auto& b2 = state->controller.binding(id(c2));
    // typeid on a reference to a polymorphic object gives its actual class, so this compares the
    // bindings' kinds and not their common base.
    EXPECT_EQ(typeid(b1), typeid(b2)) << qel7t::faceplate::CONTROLS[c].name;
  }
}

// Patch and global rows show "<name>  <product value text>"; the layer setup and the
// arpeggiator rows get the editor state's fallback.
TEST_F(Table, TooltipsOfTheRowsAndTheHeader) {
  set(40, -0.5f);
  set(55, 0.3f);
  set(51, 1);
  struct Case {
    std::uint16_t control;
    const char* text;
  };
  // Two controls over one row must agree: with row 40 at -0.5, both 83 and 198 read L50.
  const Case cases[] = {
      {83, "L1 Layer Pan  L50"},
      {198, "L1 Layer Pan  L50"},
      {70, "L1 Glide Time  45 ms (stack)"},
      {37, "L1 Cutoff  1000.00 Hz"},
      {43, "L1 LFO 1 Rate  5.00 Hz"},
      {31, "L1 Filter Mode  LP"},
      {35, "L1 Filter Slope  24"},
      {103, "LFO 2 Link  Off"},
      {96, "L1 Arp Rate  1/16"},
      {196, "Split  Off"},
      {195, "Split Point  C4"},
      {4, "Copy Layer 1 onto Layer 2"},
      {5, "Reset the layer to the factory sound"},
      {13, "Random: a new sound on Layer 1; Layer 2 and FX stay"},
      {102, "Random: a new sound on Layer 2; Layer 1 and FX stay"},
      {12, "Mod Matrix, Layer 1  3 slots active"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(state->describe(id(c.control)), c.text) << qel7t::faceplate::CONTROLS[c.control].name;
  }
  // The same four controls gave text through the state above. Here the binding is asked directly
  // and has none, which shows that the text came from the fallback.
  for (const std::uint16_t plain : {103, 96, 196, 195}) {
    EXPECT_EQ(state->controller.binding(id(plain)).describe(state->model), std::nullopt) << plain;
  }
  // Every control with a row names it and shows a value.
  for (std::uint16_t c = 0; c < qel7t::faceplate::CONTROL_COUNT; ++c) {
    const auto rows = rows_of(c);
    if (rows.empty()) continue;
    const auto text = state->describe(id(c));
    ASSERT_TRUE(text) << qel7t::faceplate::CONTROLS[c].name;
    // A missing value would leave the name followed by its separating spaces.
    EXPECT_FALSE(text->ends_with(" ")) << *text;
  }
}

TEST_F(Table, DimmedWhereTheControlHasNoEffect) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::uint32_t, float>> settings;
    std::set<std::uint16_t> dimmed;
  };
  // At the defaults: Cross Mod Off, Voice Poly, Layer 2 and Split off.
  const std::set<std::uint16_t> layers = {68, 81, 158, 171};
  // Split Point, 195, also needs Split on, so it stays dimmed when layer 2 alone is switched on.
  const std::set<std::uint16_t> layer2_off = {190, 195, 196, 201, 202, 203, 204};
  // The first set is taken by value, so the helper changes a copy and the shared base sets stay
  // intact for later cases.
  const auto with = [](std::set<std::uint16_t> a, const std::set<std::uint16_t>& b) {
    a.insert(b.begin(), b.end());
    return a;
  };
  const auto without = [](std::set<std::uint16_t> a, const std::set<std::uint16_t>& b) {
    for (const auto c : b) a.erase(c);
    return a;
  };
  const auto fx_off = with(layers, layer2_off);
  // Each case is the default set of 11 controls with the change its settings cause. Layer 1 Sync
  // adds 19 but keeps 81, since the amount has an effect only with FM; FM itself removes 81. The
  // last case adds ten controls, five on each layer, whose ids lie 90 apart, such as 19 and 109.
  const Case cases[] = {
      {"defaults", {}, fx_off},
      {"layer 2 on, split off", {{377, 1}}, with(layers, {195})},
      {"layer 2 and split on", {{377, 1}, {378, 1}}, layers},
      {"split on, layer 2 off", {{378, 1}}, fx_off},
      {"layer 1 Sync", {{15, 1}}, with(fx_off, {19})},
      {"layer 1 FM", {{15, 2}}, without(fx_off, {81})},
      {"layer 2 Ring 2", {{90, 4}}, fx_off},
      {"layer 2 FM", {{90, 2}}, without(fx_off, {171})},
      {"layer 2 Notch", {{97, 3}}, with(fx_off, {125})},
      {"layer 1 LFO 1 free", {{47, 1}}, with(fx_off, {45, 46})},
      {"layer 2 Solo", {{127, 1}}, without(fx_off, {158})},
      {"layer 1 osc 1 free", {{6, 1}}, fx_off},
      {"layer 1 both free", {{6, 1}, {13, 1}}, with(fx_off, {72})},
      {"layer 2 both free", {{81, 1}, {88, 1}}, with(fx_off, {162})},
      {"all 21",
       {{15, 1}, {22, 3}, {47, 1}, {6, 1}, {13, 1}, {90, 1}, {97, 3}, {122, 1}, {81, 1}, {88, 1}},
       {19, 35, 45, 46, 68, 72, 81, 109, 125, 135, 136, 158, 162, 171, 190, 195, 196, 201, 202,
        203, 204}},
  };
  for (const Case& c : cases) {
    // A new editor for each case puts the rows back at their defaults.
    state = editor_over(qel7t::faceplate::LAYOUT, layer, sent);
    for (const auto& [row, v] : c.settings) set(row, v);
    EXPECT_EQ(dimmed(), c.dimmed) << c.name;
  }
}

// Dimming changes only the look: a dimmed switch still flips, as one undo step, and the
// FX page's pan of layer 2 edits the same row as layer 2's page.
TEST_F(Table, DimmedControlsStillEdit) {
  // Without this the test could pass on a control that was never dimmed.
  ASSERT_TRUE(state->controller.binding(id(204)).display(state->model).dimmed);
  send(204, ControlEvent::Click{{}, 1});
  EXPECT_EQ(state->model.get(114), 1.0f) << "L2 Layer Mute";
  EXPECT_EQ(state->model.undo_stack().size(), 1u);
  send(202, ControlEvent::Wheel{{}, {0, 10}});
  // Pan starts at 0, so a wheel movement of 10 adds 0.2.
  EXPECT_NEAR(state->model.get(115), 0.2f, 1e-6f) << "L2 Layer Pan";
  EXPECT_EQ(state->model.undo_stack().size(), 2u);
  // Undo runs backwards: the first call takes back the pan and the second the mute.
  ASSERT_TRUE(state->undo());
  ASSERT_TRUE(state->undo());
  EXPECT_EQ(state->model.get(114), 0.0f);
  EXPECT_EQ(state->model.get(115), 0.0f);
}

// The layer tabs and Random buttons say which layer is edited; the tabs then ask for their
// page and the Random buttons for a random sound.
TEST_F(Table, LayerButtonsSetTheEditedLayer) {
  const auto press = ControlEvent::Press{{}, {0, 0}, quillframe_core::input::PointerButton::primary()};
  send(7, press);
  EXPECT_EQ(layer.get(), 1u);
  send(13, press);
  EXPECT_EQ(layer.get(), 0u);
  send(102, press);
  EXPECT_EQ(layer.get(), 1u);
  send(8, press);
  EXPECT_EQ(layer.get(), 1u) << "the FX tab edits no layer";
  // Random selects its layer on the press but asks for a sound only on the click. The four presses
  // and this click therefore leave three requests: two from the tabs and one from Random.
  send(102, ControlEvent::Click{{}, 1});
  const auto requests = state->model.take_requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].kind, RequestKind::tab);
  EXPECT_EQ(requests[0].control, 7);
  EXPECT_EQ(requests[2].kind, RequestKind::random);
}

TEST_F(Table, LayerTwoSwitchAndTunedCutoff) {
  send(9, ControlEvent::Click{{}, 1});
  EXPECT_EQ(state->model.get(377), 1.0f);
  EXPECT_TRUE(dimmed().count(195)) << "split is still off";
  EXPECT_FALSE(dimmed().count(196));
  send(38, ControlEvent::Click{{}, 1});
  EXPECT_EQ(state->model.get(26), 1.0f);
  // Turning Tuned on changes the fader's text from hertz to a note name.
  EXPECT_EQ(state->describe(id(37)), "L1 Cutoff  C4");
  send(37, ControlEvent::Wheel{{}, {0, -1}});
  // With A4 at 440 Hz, C4 is 261.6256 Hz; one wheel step down is a semitone, and dividing by the
  // twelfth root of 2 gives 246.9417 Hz, which is B3.
  EXPECT_NEAR(state->model.get(19), 246.9417f, 1e-3f);
}

// A radio group one member short refuses its first member, naming it; the editor state is
// not built.
TEST(TableAttach, RadioGroupOneShortFails) {
  // Works on a copy, so the real control table stays unchanged for the other tests.
  static std::array<quillframe_core::layout::Control, qel7t::faceplate::CONTROL_COUNT> controls;
  std::copy(qel7t::faceplate::CONTROLS.begin(), qel7t::faceplate::CONTROLS.end(), controls.begin());
  // Controls 31 to 34 are the four Filter Mode buttons. Moving the last to another group leaves
  // three buttons for four positions.
  controls[34].group = "filter_mode_l1_spare";
  const Layout& real = qel7t::faceplate::LAYOUT;
  const Layout short_group{controls, real.page_groups, real.w, real.h};
  qel7t::layers::EditLayer layer;
  std::vector<quillframe_bridge::event::EngineEvent> sent;
  try {
    editor_over(short_group, layer, sent);
    // FAIL records a failure and returns, so it is not caught below as if it were the builder's
    // own error.
    FAIL() << "built";
  } catch (const std::logic_error& e) {
    // The whole message is compared, so any rewording of it has to be made here too.
    EXPECT_EQ(std::string(e.what()),
              "control \"radio.filter_mode_l1.0\" is in radio group \"filter_mode_l1\", which has 3 "
              "buttons, but param \"L1 Filter Mode\" has 4 positions. Give the param one label per "
              "button");
  }
}

}  // namespace
