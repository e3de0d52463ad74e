#include "qel7t/state.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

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
  for (std::uint32_t row = 0; row < qel7t::PARAM_COUNT; ++row) {
    const auto& spec = qel7t::PARAMS[row];
    EXPECT_EQ(editor->model.get(row), spec.clamp(spec.default_value)) << spec.name;
  }
  ASSERT_TRUE(editor->current.app);
  EXPECT_EQ(editor->current.app->name, "qel-7t");
  EXPECT_EQ(editor->current.app->version, "0.1.4");
  EXPECT_TRUE(editor->ui_state().empty());
  EXPECT_TRUE(sent.empty());
  EXPECT_FALSE(editor->sent());
}


// The product's rows as a tooltip shows them: the row's name, two blanks, its value text.
TEST(State, DescribesAKnobByItsRowAndValue) {
  static const std::array<quillframe_core::layout::Control, 1> controls = {{
      {{10, 10, 40, 40}, "cutoff_l1", nullptr, {quillframe_core::layout::Kind::Knob, 0}, "",
       quillframe_core::layout::ControlId{0}, std::nullopt},
  }};
  static const quillframe_core::layout::Layout layout{controls, {}, 1060, 586};
  std::vector<std::unique_ptr<quillframe_model::binding::Binding>> bindings;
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
  for (const auto& row : qel7t::PARAMS) defaults.push_back(row.default_value);
  for (std::uint32_t seed = 0; seed < 2000; ++seed) {
    const quillframe::random::Seed s{seed};
    quillframe::random::Rng rng = s.rng();
    const auto sound = editor->current.randomiser(rng, defaults, defaults);
    ASSERT_TRUE(sound.category);
    EXPECT_EQ(*sound.category, qel7t::random::CATEGORIES[editor->current.seed_category(s)]) << seed;
    quillframe::random::Rng again = s.rng();
    EXPECT_EQ(sound.values, qel7t::random::random_sound(0, again, defaults, defaults).values) << seed;
  }
}

}  // namespace
