/*
 * Checks the random preset command by predicting it: a twin generator, mixed from the editor's own
 * random_state, is stepped by hand beside each command. The twin has to be built before
 * randomise_preset runs, because the command replaces that state with its first output. The seed
 * comes from a later output, and a category hook can make the command draw again.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "fake_link.h"
#include "quillframe/editor_state.h"
#include "quillframe/random.h"

namespace {

using quillframe::editor::EditorState;
using quillframe::random::Rng;
using quillframe::random::Seed;
using quillframe_model::param::ParamSpec;

const std::vector<ParamSpec>& table() {
  static const std::vector<ParamSpec> rows{ParamSpec::toggle("On", 1.0f).with_id(0)};
  return rows;
}

std::unique_ptr<EditorState> state() {
  static constexpr quillframe_core::layout::Layout NO_CONTROLS{};
  return std::make_unique<EditorState>(
      NO_CONTROLS, table(), std::vector<std::unique_ptr<quillframe_model::binding::Binding>>{},
      std::make_unique<quillframe_test::FakeLink>(std::make_shared<quillframe_test::LinkRecord>()));
}

// With a hook giving one category for every seed, every command after the first
// repeats it: the seed is drawn again exactly when the third output's fraction is low.
TEST(RandomCommand, RedrawsWhenTheHookRepeatsTheLastCategory) {
  auto editor = state();
  editor->current.seed_category = [](const Seed&) { return std::uint64_t{4}; };
  editor->current.random_state = 0x1234;
  for (int command = 0; command < 300; ++command) {
    Rng twin = Rng::mixed(editor->current.random_state);
    const std::uint64_t first = twin.next();
    const auto second = static_cast<std::uint32_t>(twin.next() & Seed::MASK);
    // On command 0 the && skips the fraction, so fourth then holds the third output, which goes
    // unused because redraw is false. From command 1 on, a fraction of 0.3 expects the fourth
    // output as the seed and 0.7 keeps the second.
    const bool redraw = command > 0 && twin.fraction() < 0.5f;
    const auto fourth = static_cast<std::uint32_t>(twin.next() & Seed::MASK);
    EXPECT_EQ(editor->randomise_preset().value, redraw ? fourth : second) << command;
    EXPECT_EQ(editor->current.random_state, first);
    EXPECT_EQ(editor->current.last_random_category, 4u);
  }
}

TEST(RandomCommand, WithoutAHookTwoOutputsAndNothingRecorded) {
  auto editor = state();
  for (int command = 0; command < 50; ++command) {
    Rng twin = Rng::mixed(editor->current.random_state);
    const std::uint64_t first = twin.next();
    EXPECT_EQ(editor->randomise_preset().value, twin.next() & Seed::MASK);
    EXPECT_EQ(editor->current.random_state, first);
    EXPECT_FALSE(editor->current.last_random_category);
  }
}

TEST(RandomCommand, EqualStatesAndTicksDrawEqualSeeds) {
  auto a = state(), b = state();
  for (auto* e : {a.get(), b.get()}) {
    // Categories run from 0 to 10 and depend on the seed, so both editors also have to agree on
    // when a repeat leads to a redraw.
    e->current.seed_category = [](const Seed& s) { return std::uint64_t{s.value % 11}; };
    e->current.random_state ^= 0x40A3'8800'0000'0000ull;  // the same first tick
  }
  for (int i = 0; i < 40; ++i) EXPECT_EQ(a->randomise_preset(), b->randomise_preset());
}

}  // namespace
