/*
 * Builds editor states over a RecordingLink and checks what they hold and send: model values,
 * theme, page state, bindings, random hooks and messages. Most tests go through qel7t::state,
 * while the tooltip test assembles an EditorState by hand from a single control. Each test
 * declares its sent vector before the editor, so the vector outlives the link that keeps a
 * reference to it. The random tests replay a seed through qel7t::random directly and require the
 * same values from the installed hook.
 */
#include "qel7t/state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <memory>
#include <vector>

#include "qel7t/layers.h"
#include "qel7t/params.h"
#include "qel7t/random.h"
#include "quillframe-bridge/telemetry.h"
#include "recording_link.h"
#include "quillframe-model/param_bindings.h"

namespace {

using quillframe_bridge::event::EngineEvent;

using qel7t_test::RecordingLink;

TEST(State, BuildsOverTheProductTableAtDefaults) {
  std::vector<EngineEvent> sent;
  auto editor = qel7t::state(std::make_unique<RecordingLink>(sent));
  ASSERT_EQ(editor->model.size(), qel7t::PARAM_COUNT);
  // The model is expected to hold each default after clamp, not the raw table entry.
  for (std::uint32_t row = 0; row < qel7t::PARAM_COUNT; ++row) {
    const auto& spec = qel7t::PARAMS[row];
    EXPECT_EQ(editor->model.get(row), spec.clamp(spec.default_value)) << spec.name;
  }
  ASSERT_TRUE(editor->current.app);
  EXPECT_EQ(editor->current.app->name, "qel-7t");
  EXPECT_EQ(editor->current.app->version, "0.1.4");
  // Starts from the library's default theme and replaces the accent alone, so a product theme that
  // altered another role as well would fail the comparison.
  quillframe::theme::Theme theme = quillframe::theme::DEFAULTS;
  theme[quillframe::theme::Role::Accent] = {0x1f, 0x9c, 0xff, 0x96};
  EXPECT_EQ(editor->theme, theme);
  EXPECT_EQ(editor->ui_state(), (std::vector<quillframe::editor::UiPair>{{"page.main", "0"}}));
  // The engine learns which page is shown, so its scope follows layer 1; nothing else.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], EngineEvent::make_shown(0, 0));
  EXPECT_FALSE(editor->sent());
}


// The product's rows as a tooltip shows them: the row's name, two blanks, its value text.
TEST(State, DescribesAKnobByItsRowAndValue) {
  // Control and layout are static so that they outlive the state built over them, however it
  // refers to them.
  static const std::array<quillframe_core::layout::Control, 1> controls = {{
      {{10, 10, 40, 40}, "cutoff_l1", nullptr, {quillframe_core::layout::Kind::Knob, 0}, "",
       quillframe_core::layout::ControlId{0}, std::nullopt},
  }};
  static const quillframe_core::layout::Layout layout{controls, {}, 1060, 586};
  std::vector<std::unique_ptr<quillframe_model::binding::Binding>> bindings;
  // The single binding belongs to the single control by position; describe reaches row 19 through
  // it and formats that row's default value.
  bindings.push_back(std::make_unique<quillframe_model::binding::ParamKnob>(19, 200.0f, 0.1f, 0.01f));
  std::vector<EngineEvent> sent;
  quillframe::editor::EditorState state(layout, qel7t::PARAMS, std::move(bindings),
                                        std::make_unique<RecordingLink>(sent));
  EXPECT_EQ(state.describe(quillframe_core::layout::ControlId{0}), "L1 Cutoff  1000.0 Hz");
}

// The installed hook predicts the category of the sound that the installed randomiser
// builds from the same seed, on layer 1.
TEST(State, RandomHooksAgree) {
  std::vector<EngineEvent> sent;
  auto editor = qel7t::state(std::make_unique<RecordingLink>(sent));
  ASSERT_TRUE(editor->current.randomiser);
  ASSERT_TRUE(editor->current.seed_category);
  std::vector<float> defaults;
  // These are the raw defaults, unlike the clamped ones from defaults() further down. Hook and
  // direct call get the same vector, so the comparison is fair either way.
  for (const auto& row : qel7t::PARAMS) defaults.push_back(row.default_value);
  for (std::uint32_t seed = 0; seed < 2000; ++seed) {
    const quillframe::random::Seed s{seed};
    quillframe::random::Rng rng = s.rng();
    const auto sound = editor->current.randomiser(rng, defaults, defaults);
    ASSERT_TRUE(sound.category);
    EXPECT_EQ(*sound.category, qel7t::random::CATEGORIES[editor->current.seed_category(s)]) << seed;
    // A second generator from the same seed is needed, because the randomiser may already have
    // advanced rng.
    quillframe::random::Rng again = s.rng();
    EXPECT_EQ(sound.values, qel7t::random::random_sound(0, again, defaults, defaults).values) << seed;
  }
}

}  // namespace

namespace {

using quillframe_core::layout::ControlId;

// One clamped default per parameter row in table order, so the index into the result is the row
// number.
std::vector<float> defaults() {
  std::vector<float> out;
  for (const auto& row : qel7t::PARAMS) out.push_back(row.clamp(row.default_value));
  return out;
}

// The whole faceplate is bound: every control attached, the live displays, the matrix
// and the layer dialogs registered.
TEST(State, AssemblesTheWholeFaceplate) {
  std::vector<EngineEvent> sent;
  auto editor = qel7t::state(std::make_unique<RecordingLink>(sent));
  EXPECT_EQ(editor->layout().controls.size(), 240u);
  // The result is indexed by parameter row and lists the controls bound to that row. Vector
  // equality checks the order of the ids as well as their presence.
  const auto of = editor->controls_of_param();
  const auto ids = [](std::initializer_list<std::uint16_t> list) {
    std::vector<ControlId> out;
    for (const auto v : list) out.push_back(ControlId{v});
    return out;
  };
  EXPECT_EQ(of[38], ids({82, 197}));
  EXPECT_EQ(of[15], ids({19, 76, 77, 78, 79, 80, 81}));
  EXPECT_EQ(of[377], ids({9, 190, 195, 196, 201, 202, 203, 204}));
  for (const std::uint16_t control : {4, 5, 12, 101}) {
    EXPECT_NE(editor->panel_opener(ControlId{control}), nullptr) << control;
  }
  std::vector<ControlId> widgets;
  for (const auto& [control, builder] : editor->widget_builders()) widgets.push_back(control);
  // Sorted first, so the check does not depend on the order in which the builders are stored.
  std::sort(widgets.begin(), widgets.end());
  EXPECT_EQ(widgets, ids({10, 99, 192}));
}

// Random builds a sound for the layer last chosen by a tab or a Random button, and
// leaves the other layer and the global rows as they are.
TEST(State, RandomSoundsGoToTheLayerBeingEdited) {
  std::vector<EngineEvent> sent;
  auto editor = qel7t::state(std::make_unique<RecordingLink>(sent));
  const std::vector<float> current = defaults();
  // Sends the press straight to the controller without a view. The randomiser hook later picks its
  // layer from what this press left behind.
  const auto press = [&](std::uint16_t control) {
    editor->controller.handle_control(editor->model, ControlId{control},
                                      quillframe_core::gesture::ControlEvent::Press{});
  };
  // A new editor starts on layer 0 and the cases ask for 1, 0, 1, 0, so every press has to switch
  // the target; one that did nothing would fail.
  struct Case {
    std::uint16_t press;
    std::size_t layer;
  };
  // random_l2, main_0, main_1, random_l1
  for (const Case c : {Case{102, 1}, Case{6, 0}, Case{7, 1}, Case{13, 0}}) {
    press(c.press);
    const auto mine = qel7t::layers::rows(static_cast<std::uint32_t>(c.layer));
    // Collected over all twenty seeds, since a single sound may happen to leave a row, or even the
    // whole layer, at its current values.
    bool changed = false;
    for (std::uint32_t seed = 0; seed < 20; ++seed) {
      quillframe::random::Rng rng = quillframe::random::Seed{seed}.rng();
      const auto sound = editor->current.randomiser(rng, current, current);
      quillframe::random::Rng again = quillframe::random::Seed{seed}.rng();
      ASSERT_EQ(sound.values, qel7t::random::random_sound(c.layer, again, current, current).values)
          << c.press << " " << seed;
      for (std::uint32_t row = 0; row < qel7t::PARAM_COUNT; ++row) {
        // The exempt range is half open: LAYER_SETUP_FIRST is skipped, ARP_FIRST is checked again.
        if (row >= qel7t::LAYER_SETUP_FIRST && row < qel7t::ARP_FIRST) continue;  // the layer setup: the sound may switch layer 2 on
        const bool in_layer = std::find(mine.begin(), mine.end(), row) != mine.end();
        if (in_layer) {
          changed = changed || sound.values[row] != current[row];
        } else {
          ASSERT_EQ(sound.values[row], current[row]) << c.press << " " << seed << " " << row;
        }
      }
    }
    EXPECT_TRUE(changed) << c.press;
  }
}

}  // namespace
