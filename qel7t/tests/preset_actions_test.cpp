// The editor's preset actions over the product's state and factory presets.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "qel7t/factory_presets.h"
#include "qel7t/params.h"
#include "qel7t/state.h"
#include "quillframe/memory_store.h"
#include "recording_link.h"

namespace {

using quillframe::editor::presets::FactoryPlace;
using quillframe::editor::presets::Place;
using quillframe::editor::presets::UserRoot;
using quillframe_bridge::event::EngineEvent;

// An editor wired to a recording link and an in-memory preset store. With user_presets set, the
// store holds one preset, "Mine", which borrows a factory preset's text so that it can be loaded.
struct Product {
  explicit Product(bool user_presets) {
    auto store = std::make_unique<quillframe::presets::MemoryStore>();
    if (user_presets) {
      // Written before the store is moved into the editor, since the pointer is empty after the
      // move.
      EXPECT_TRUE(store->write({std::nullopt, "Mine"}, std::string(qel7t::FACTORY_PRESETS[2].text)).ok());
    }
    editor->set_presets(std::move(store), qel7t::FACTORY_PRESETS);
  }
  // Must stay declared above the editor: the link made in the editor's initialiser records into
  // it. Members are built in this order and destroyed in reverse, so the list outlives the link.
  std::vector<EngineEvent> sent;
  std::unique_ptr<quillframe::editor::EditorState> editor =
      qel7t::state(std::make_unique<qel7t_test::RecordingLink>(sent));
};

// Factory presets come first and user presets after them, in one ring. Forward from "Mine" gives
// the first factory preset; backward with nothing selected gives the last entry, which is "Mine"
// or, without user presets, the last factory one.
TEST(ProductPresets, StepsWrapBetweenTheFactoryAndUserPresets) {
  struct Case {
    bool user_presets;
    std::optional<std::string> name;
    std::optional<Place> place;
    bool forward;
    std::string expected;
    Place expected_place;
  };
  const std::vector<Case> cases{
      {true, "Mine", UserRoot{}, true, "Filter Envelope Bass", FactoryPlace{"Bass"}},
      {true, std::nullopt, std::nullopt, false, "Mine", UserRoot{}},
      {false, std::nullopt, std::nullopt, false, "Split Bass and Lead", FactoryPlace{"Split"}},
      {false, "Split Bass and Lead", FactoryPlace{"Split"}, true, "Filter Envelope Bass",
       FactoryPlace{"Bass"}},
      {false, "Ladder Bass", FactoryPlace{"Bass"}, true, "Wide Sub", FactoryPlace{"Bass"}},
  };
  for (const Case& c : cases) {
    // A new product for each case, so that no selection carries over.
    Product p(c.user_presets);
    p.editor->current.name = c.name;
    p.editor->current.place = c.place;
    EXPECT_EQ(p.editor->step_preset(c.forward), std::nullopt);
    EXPECT_EQ(p.editor->current.name, c.expected);
    EXPECT_EQ(p.editor->current.place, c.expected_place);
  }
}

// A factory preset's values are exactly its text's, and stepping to it sends the notice
// before any value.
TEST(ProductPresets, AStepLoadsTheWholeFactoryText) {
  Product p(false);
  // Drops what was sent during setup, so that the first entry belongs to the step.
  p.sent.clear();
  ASSERT_EQ(p.editor->step_preset(true), std::nullopt);
  const auto preset = quillframe_model::preset::Preset::parse(qel7t::FACTORY_PRESETS[0].text);
  ASSERT_TRUE(preset.ok());
  const auto values = preset->values_for(qel7t::PARAMS);
  EXPECT_EQ(std::vector<float>(p.editor->model.values().begin(), p.editor->model.values().end()), values);
  ASSERT_FALSE(p.sent.empty());
  EXPECT_EQ(p.sent.front(), EngineEvent::make_preset_load());
  EXPECT_EQ(p.editor->current.comment, preset->comment);
}

TEST(ProductPresets, SeedOneDrawsTheProductsBell) {
  Product p(false);
  // Set beforehand so that the check for an empty place proves that randomising clears it.
  p.editor->current.place = UserRoot{};
  p.editor->randomise_preset_seeded({1});
  EXPECT_EQ(p.editor->current.comment, "Random Bell, seed 00001");
  EXPECT_EQ(p.editor->current.random_category, "Bell");
  EXPECT_EQ(p.editor->current.place, std::nullopt);
  ASSERT_TRUE(p.editor->current.name);
  EXPECT_FALSE(p.editor->current.name->empty());
}

}  // namespace
