/*
 * Tests copying and resetting a synth layer, mostly by driving a real editor with pointer events.
 * The fixture builds editor state from the faceplate, the parameter table and a list of bindings,
 * installs the layer dialogs and records what is sent to the engine. The tests then click controls
 * by name, confirm the dialog and compare model values with a snapshot taken before. An EditLayer
 * shared by the tabs and Random buttons remembers the layer last chosen, which decides what the
 * reset dialog offers when neither layer page is shown.
 */
#include "qel7t/layers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "qel7t/faceplate.h"
#include "qel7t/params.h"
#include "quillframe-model/request_bindings.h"
#include "quillframe-model/wrapper_bindings.h"
#include "quillframe/dialog.h"
#include "quillframe/editor_view.h"
#include "recording_link.h"

namespace {

namespace fp = qel7t::faceplate;
using quillframe::editor::EditorState;
using quillframe::editor::EditorView;
using quillframe_bridge::event::EngineEvent;
using quillframe_core::geom::Point;
using quillframe_core::input::PointerButton;
using quillframe_core::input::RawKind;
using quillframe_core::layout::ControlId;
using quillframe_core::layout::Kind;
using quillframe_model::binding::Binding;
using quillframe_model::binding::Described;
using quillframe_model::binding::FnBinding;
using quillframe_model::binding::PanelButton;
using quillframe_model::binding::PresetCommand;
using quillframe_model::binding::PresetCommandKind;
using quillframe_model::binding::TabButton;
using quillframe_model::log::Source;
using quillframe_model::model::Edit;
using quillframe_model::model::Model;

// The parameter row that switches layer 2 on. It is not one of the rows of layer 2, so the copy
// test checks it separately.
constexpr std::uint32_t LAYER2_ON = qel7t::setup_row(qel7t::LayerSetup::Layer2);

// Throws on an unknown name, so a misspelt control ends the test instead of clicking somewhere
// else.
ControlId named(std::string_view name) {
  for (const auto& c : fp::CONTROLS) {
    if (c.name == name) return c.id;
  }
  throw std::logic_error("no control " + std::string(name));
}

Point centre(ControlId id) {
  const auto r = fp::CONTROLS[id.value].rect;
  return {r.x + r.w / 2.0f, r.y + r.h / 2.0f};
}

// The dialog's action button.
Point centre_of_action(const quillframe::panel::Rect& dialog) {
  const auto r = quillframe::dialog::button_rect(dialog, 1);
  return {r.x + r.w / 2.0f, r.y + r.h / 2.0f};
}

std::unique_ptr<Described> random_command(std::string tip) {
  // The text is captured by value, so the description does not depend on the argument after this
  // function returns.
  return std::make_unique<Described>(std::make_unique<PresetCommand>(PresetCommandKind::random),
                                     [tip](const Model&) { return tip; });
}

// The faceplate with the layer tabs, Random buttons and the copy and reset buttons bound
// as the product binds them; the rest bound to nothing.
std::vector<std::unique_ptr<Binding>> bindings(const qel7t::layers::EditLayer& edit_layer) {
  // One binding is added per control in CONTROLS order, so each branch below has to push exactly
  // one.
  std::vector<std::unique_ptr<Binding>> list;
  for (const auto& c : fp::CONTROLS) {
    // The two layer tabs are of Kind::Tab as well, so they must be matched before the general tab
    // branch. That leaves main_2 with a plain TabButton, and pressing it does not change the
    // remembered layer.
    if (c.name == "main_0" || c.name == "main_1") {
      list.push_back(edit_layer.tab(TabButton{}, c.name == "main_0" ? 0 : 1));
    } else if (c.name == "random_l1" || c.name == "random_l2") {
      list.push_back(edit_layer.noting(std::move(*random_command("tip")), c.name == "random_l1" ? 0 : 1));
    } else if (c.kind.tag == Kind::Tab) {
      list.push_back(std::make_unique<TabButton>());
    } else if (c.id == qel7t::layers::COPY_LAYER || c.id == qel7t::layers::RESET_LAYER) {
      list.push_back(std::make_unique<PanelButton>(std::vector<std::uint32_t>{},
                                                   [](const Model&) { return false; }));
    } else {
      list.push_back(std::make_unique<FnBinding>(
          std::vector<std::uint32_t>{}, [](const quillframe_core::gesture::ControlEvent&, Edit&) {},
          [](const Model&) { return quillframe_core::widget::ControlState{}; }));
    }
  }
  return list;
}

struct Layers {
  // Member order matters: state is built from edit_layer and sent, so both must be declared before
  // it. Destruction runs in reverse, so view goes before the state it was built on, and the link
  // inside state goes before the list it records into.
  qel7t::layers::EditLayer edit_layer;
  std::vector<EngineEvent> sent;
  std::unique_ptr<EditorState> state = std::make_unique<EditorState>(
      fp::LAYOUT, qel7t::PARAMS, bindings(edit_layer),
      std::make_unique<qel7t_test::RecordingLink>(sent));
  std::unique_ptr<EditorView> view;
  double time = 1000.0;

  Layers() {
    qel7t::layers::install(*state, edit_layer);
    view = std::make_unique<EditorView>(
        *state, std::make_unique<quillframe_core::raster::EmbeddedRaster>(
                    fp::FACEPLATE, quillframe_core::raster::PAGE_FILL));
  }

  // Sends a press and, 10 ms later, a release at the same point, then lets 500 ms pass before a
  // tick. The clock only moves forward, and the next press comes 510 ms after this release.
  void click(Point p) {
    for (const bool down : {true, false}) {
      time += 10.0;
      if (down) {
        view->handle(*state, RawKind::PointerDown{{}, p, PointerButton::primary()}, time);
      } else {
        view->handle(*state, RawKind::PointerUp{{}, p, PointerButton::primary()}, time);
      }
    }
    time += 500.0;
    view->tick(*state, time);
  }
  void click(std::string_view control) { click(centre(named(control))); }

  // Returns the topmost panel if it is a confirm dialog, and null if there are no panels or
  // another kind is on top. The view owns the dialog, so call this again after a click that may
  // close it.
  const quillframe::dialog::Confirm* confirm() const {
    if (view->panels().empty()) return nullptr;
    return dynamic_cast<const quillframe::dialog::Confirm*>(&*view->panels().back().read());
  }

  // Sets every row from the host (no undo record) to a value away from its default.
  void scatter() {
    Edit edit = state->model.edit(Source::host);
    for (std::uint32_t row = 0; row < qel7t::PARAMS.size(); ++row) {
      // Spreads the rows over 0 to 1 in steps of 0.01: rows 0, 1, 2 and 3 get 0, 0.37, 0.74 and
      // 0.10. The pattern repeats only after 101 rows, so neighbouring rows differ and a copy from
      // the wrong row shows.
      edit.set_normalized(row, static_cast<float>((row * 37) % 101) / 100.0f);
    }
    state->flush_engine();
    // Forgets what setting up sent to the engine.
    sent.clear();
  }
  std::vector<float> values() const {
    return {state->model.values().begin(), state->model.values().end()};
  }
};

// Both ends are included: range(0, 74) holds 75 rows.
std::vector<std::uint32_t> range(std::uint32_t first, std::uint32_t last) {
  std::vector<std::uint32_t> out;
  for (std::uint32_t r = first; r <= last; ++r) out.push_back(r);
  return out;
}

// Copying pairs the layers by position, so both lists need the same length and the same order of
// pieces: 75 + 96 + 7 = 178 rows each. The distance between paired rows is 75, 96 or 7 depending
// on the piece, so no single offset would do.
TEST(Layers, RowsOfALayerInPairingOrder) {
  struct Case {
    std::uint32_t layer;
    std::vector<std::vector<std::uint32_t>> pieces;
  };
  const Case cases[] = {
      {0, {range(0, 74), range(185, 280), range(381, 387)}},
      {1, {range(75, 149), range(281, 376), range(388, 394)}},
  };
  for (const Case& c : cases) {
    std::vector<std::uint32_t> expected;
    for (const auto& piece : c.pieces) expected.insert(expected.end(), piece.begin(), piece.end());
    const auto rows = qel7t::layers::rows(c.layer);
    EXPECT_EQ(std::vector<std::uint32_t>(rows.begin(), rows.end()), expected) << c.layer;
  }
  // Layers count from 0, so 2 is the first number out of range.
  EXPECT_THROW(qel7t::layers::rows(2), std::out_of_range);
}

TEST(Layers, TheFaceplateNamesTheDialogButtons) {
  EXPECT_EQ(fp::CONTROLS[qel7t::layers::COPY_LAYER.value].name, "copy_layer");
  EXPECT_EQ(fp::CONTROLS[qel7t::layers::RESET_LAYER.value].name, "reset_layer");
}

// Layer 2 keeps where it sits in the mix (level, mute, pan), gets a small detune and is
// switched on; everything else of layer 2 is layer 1's; one undo takes it all back.
TEST(Layers, CopyPutsLayerOneOntoLayerTwoAsOneUndoStep) {
  Layers f;
  f.scatter();
  // Switches layer 2 off first, so that the copy has something to switch on.
  f.state->edit([](Edit& e) { e.set(LAYER2_ON, 0.0f); });
  // Drops the undo step left by the edit above; otherwise the second undo at the end would find
  // one.
  f.state->model.undo_stack() = {};
  const std::vector<float> before = f.values();
  ASSERT_EQ(before[LAYER2_ON], 0.0f);

  f.click("copy_layer");
  const auto* dialog = f.confirm();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->message(), "Copy Layer 1 onto Layer 2?");
  EXPECT_EQ(dialog->rect(), (quillframe::panel::Rect{400, 256, 260, 74}));
  f.click(centre_of_action(dialog->rect()));
  EXPECT_EQ(f.confirm(), nullptr) << "the dialog closes";

  const auto l1 = qel7t::layers::rows(0);
  const auto l2 = qel7t::layers::rows(1);
  // Position i names the same parameter in both lists. For row 116, i is 41, and the fixed 6.0 is
  // expected there instead of the value of layer 1's row 41.
  for (std::size_t i = 0; i < l2.size(); ++i) {
    const std::uint32_t row = l2[i];
    if (row >= 113 && row <= 115) {
      EXPECT_EQ(f.state->model.get(row), before[row]) << qel7t::PARAMS[row].name;
    } else if (row == 116) {
      EXPECT_EQ(f.state->model.get(row), 6.0f);
    } else {
      EXPECT_EQ(f.state->model.get(row), before[l1[i]]) << qel7t::PARAMS[row].name;
    }
  }
  EXPECT_EQ(f.state->model.get(LAYER2_ON), 1.0f);
  // Everything outside layer 2, layer 1 included, must be untouched apart from the on switch.
  for (std::uint32_t row = 0; row < qel7t::PARAMS.size(); ++row) {
    const bool layer2 = std::find(l2.begin(), l2.end(), row) != l2.end();
    if (!layer2 && row != LAYER2_ON) {
      EXPECT_EQ(f.state->model.get(row), before[row]) << row;
    }
  }
  EXPECT_FALSE(f.sent.empty()) << "the engine hears the copy";

  // The first undo must restore every value, and the second must find nothing, which shows that
  // the copy made a single record.
  EXPECT_TRUE(f.state->undo());
  EXPECT_EQ(f.values(), before);
  EXPECT_FALSE(f.state->undo()) << "one step";
}

TEST(Layers, ResetPutsOneLayerBackToItsDefaultsAsOneUndoStep) {
  for (const std::uint32_t layer : {0u, 1u}) {
    Layers f;
    f.scatter();
    const std::vector<float> before = f.values();
    // Calls the reset directly, without the dialog; the dialog's path has its own test below.
    qel7t::layers::reset_layer(*f.state, layer);
    const auto rows = qel7t::layers::rows(layer);
    for (std::uint32_t row = 0; row < qel7t::PARAMS.size(); ++row) {
      const auto& spec = qel7t::PARAMS[row];
      const bool mine = std::find(rows.begin(), rows.end(), row) != rows.end();
      // The default goes through clamp before the comparison because the model is expected to hold
      // the clamped value.
      EXPECT_EQ(f.state->model.get(row), mine ? spec.clamp(spec.default_value) : before[row])
          << layer << " " << spec.name;
    }
    EXPECT_TRUE(f.state->undo());
    EXPECT_EQ(f.values(), before) << layer;
    EXPECT_FALSE(f.state->undo()) << layer;
  }
}

// The reset dialog offers the layer whose page is shown; on the FX page, the layer last
// chosen by a tab or a Random button.
TEST(Layers, ResetOffersTheShownOrLastChosenLayer) {
  struct Case {
    std::vector<std::string_view> clicks;
    std::string text;
  };
  const Case cases[] = {
      {{}, "Reset Layer 1 to the factory sound?"},
      {{"main_1"}, "Reset Layer 2 to the factory sound?"},
      {{"main_1", "main_0"}, "Reset Layer 1 to the factory sound?"},
      {{"main_1", "main_2"}, "Reset Layer 2 to the factory sound?"},
      {{"main_1", "random_l2", "main_2"}, "Reset Layer 2 to the factory sound?"},
      {{"main_1", "main_0", "random_l1", "main_2"}, "Reset Layer 1 to the factory sound?"},
  };
  for (const Case& c : cases) {
    // A new fixture for each case keeps the remembered layer and the shown page from carrying
    // over.
    Layers f;
    std::string path;
    for (const auto control : c.clicks) {
      // The clicks also go into path, so a failure message tells which sequence led to it.
      f.click(control);
      path += std::string(control) + " ";
    }
    f.click("reset_layer");
    const auto* dialog = f.confirm();
    ASSERT_NE(dialog, nullptr) << path;
    EXPECT_EQ(dialog->message(), c.text) << path;
    EXPECT_EQ(dialog->rect(), (quillframe::panel::Rect{400, 256, 260, 74})) << path;
  }
  // A page restored with the host's state counts, though no tab was pressed.
  Layers f;
  const std::vector<quillframe::editor::UiPair> pairs = {{"page.main", "1"}};
  // No tab is pressed here, so the remembered layer is not updated by a press. The dialog has to
  // look at the shown page, and page 1 is layer 2.
  f.state->restore_ui_state(pairs);
  f.click("reset_layer");
  ASSERT_NE(f.confirm(), nullptr);
  EXPECT_EQ(f.confirm()->message(), "Reset Layer 2 to the factory sound?");
}

TEST(Layers, ConfirmedResetResetsTheOfferedLayer) {
  Layers f;
  f.scatter();
  const std::vector<float> before = f.values();
  // Shows layer 2 first, so the reset must act on a layer other than the initial one.
  f.click("main_1");
  f.click("reset_layer");
  ASSERT_NE(f.confirm(), nullptr);
  // The rect is read before the click, while the dialog still exists.
  f.click(centre_of_action(f.confirm()->rect()));
  EXPECT_EQ(f.confirm(), nullptr);
  for (const std::uint32_t row : qel7t::layers::rows(0)) {
    EXPECT_EQ(f.state->model.get(row), before[row]) << "layer 1 stays";
  }
  for (const std::uint32_t row : qel7t::layers::rows(1)) {
    EXPECT_EQ(f.state->model.get(row), qel7t::PARAMS[row].clamp(qel7t::PARAMS[row].default_value));
  }
}

// A layer tab and a Random button are their inner binding but for the press.
TEST(Layers, LayerTabForwardsToItsBinding) {
  qel7t::layers::EditLayer edit_layer;
  // Taken before any press, so it can see the later change only through shared storage.
  const auto copy = edit_layer;
  auto random = edit_layer.noting(std::move(*random_command("Random: layer 2")), 1);
  const Model model(qel7t::PARAMS);
  EXPECT_EQ(random->describe(model), "Random: layer 2");
  EXPECT_EQ(random->cursor(), quillframe_model::binding::KIND_CURSOR);
  EXPECT_TRUE(random->params().empty());
  // main_1 is a tab, and the refusal must come through the wrapper from the inner command.
  const auto refused = random->attach(fp::CONTROLS[named("main_1").value], qel7t::PARAMS, fp::LAYOUT);
  EXPECT_FALSE(refused.ok()) << "a preset command needs an action";

  Model m(qel7t::PARAMS);
  Edit e = m.edit(Source::editor);
  // The click is sent before the press on purpose: the layer must still be 0 after it, and only
  // the press may make it 1.
  random->on_event(quillframe_core::gesture::ControlEvent::Click{}, e);
  EXPECT_EQ(copy.get(), 0u) << "only a press chooses the layer";
  random->on_event(quillframe_core::gesture::ControlEvent::Press{}, e);
  EXPECT_EQ(copy.get(), 1u) << "copies share the cell";
}

}  // namespace
