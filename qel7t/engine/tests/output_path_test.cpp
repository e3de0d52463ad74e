// The way a block takes to the host rate, from what it finds: each condition that forbids
// a part of the fast way, and the way that ran when the ladder could not mix.

#include "qel7t-engine/output_path.h"

#include <gtest/gtest.h>

namespace {

using qel7t_engine::output::BlockConditions;
using qel7t_engine::output::output_path;
using qel7t_engine::output::OutputPath;

// Layer 1 alone, one note held through effects that all pass: every part the fast way.
constexpr BlockConditions held() {
  return {.layer1_alone = true,
          .factor = 2,
          .frames = 32,
          .silent = false,
          .fading = false,
          .high_pass_settled = false,
          .high_pass_left = 0.01f,
          .high_pass_right = -0.02f,
          .volume_settled = true};
}

template <class Change>
constexpr BlockConditions held_but(Change change) {
  BlockConditions c = held();
  change(c);
  return c;
}

struct Case {
  const char* name;
  BlockConditions conditions;
  OutputPath want;
  bool effects_pass = true;
};

constexpr OutputPath MIX{.mix_in_ticks = true};
constexpr OutputPath MIX_HP{.mix_in_ticks = true, .high_pass_in_ticks = true};
constexpr OutputPath ONE_PASS{.one_pass = true};
constexpr OutputPath MIX_ONE_PASS{.mix_in_ticks = true, .one_pass = true};
constexpr OutputPath NONE{};

TEST(OutputPath, FromTheBlocksConditions) {
  const Case cases[] = {
      {"held note alone", held(), OutputPath::fastest()},
      {"one frame", held_but([](auto& c) { c.frames = 1; }), OutputPath::fastest()},
      {"longer than the loop takes", held_but([](auto& c) { c.frames = 33; }), ONE_PASS},
      {"factor 4", held_but([](auto& c) { c.factor = 4; }), ONE_PASS},
      {"factor 8", held_but([](auto& c) { c.factor = 8; }), ONE_PASS},
      {"silent layer", held_but([](auto& c) { c.silent = true; }), ONE_PASS},
      {"factor fade", held_but([](auto& c) { c.fading = true; }), MIX_ONE_PASS},
      // A settled filter may skip a silent block: stepping it gives those bits from +0 only,
      // and the one pass never skips.
      {"high-pass settled",
       held_but([](auto& c) {
         c.high_pass_settled = true;
         c.high_pass_left = 1e-8f;
         c.high_pass_right = 0.0f;
       }),
       MIX},
      {"high-pass settled at -0",
       held_but([](auto& c) {
         c.high_pass_settled = true;
         c.high_pass_left = 0.0f;
         c.high_pass_right = -0.0f;
       }),
       MIX},
      {"high-pass settled at +0",
       held_but([](auto& c) {
         c.high_pass_settled = true;
         c.high_pass_left = c.high_pass_right = 0.0f;
       }),
       MIX_HP},
      {"volume gliding", held_but([](auto& c) { c.volume_settled = false; }), MIX_HP},
      {"an effect works", held(), MIX_HP, false},
      {"layer 2 on", held_but([](auto& c) { c.layer1_alone = false; }), MIX},
      {"layer 2 silent at factor 4",
       held_but([](auto& c) {
         c.layer1_alone = false;
         c.silent = true;
         c.factor = 4;
       }),
       NONE},
      // Tests leave a part out to compare it with the plain way.
      {"mix left out", held_but([](auto& c) { c.allowed.mix_in_ticks = false; }), ONE_PASS},
      {"high-pass left out", held_but([](auto& c) { c.allowed.high_pass_in_ticks = false; }), MIX_ONE_PASS},
      {"one pass left out", held_but([](auto& c) { c.allowed.one_pass = false; }), MIX_HP},
      {"all left out", held_but([](auto& c) { c.allowed = {}; }), NONE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const OutputPath got = output_path(c.conditions, [&] { return c.effects_pass; });
    EXPECT_EQ(got.mix_in_ticks, c.want.mix_in_ticks);
    EXPECT_EQ(got.high_pass_in_ticks, c.want.high_pass_in_ticks);
    EXPECT_EQ(got.one_pass, c.want.one_pass);
  }
}

TEST(OutputPath, VolumeRunsInTheTicksOnlyWithTheHighPassAndOnePass) {
  EXPECT_TRUE(OutputPath::fastest().volume_in_ticks());
  EXPECT_FALSE(MIX_HP.volume_in_ticks());
  EXPECT_FALSE(MIX_ONE_PASS.volume_in_ticks());
}

// The ladder declines to mix where several banks sound or the CPU lacks AVX2: the mix and
// the high-pass then run after the block, and the one pass still takes the volume.
TEST(OutputPath, WhatRanWhereTheLadderDidNotMix) {
  EXPECT_EQ(OutputPath::fastest().ran(true), OutputPath::fastest());
  EXPECT_EQ(OutputPath::fastest().ran(false), ONE_PASS);
  EXPECT_EQ(MIX_HP.ran(false), NONE);
  EXPECT_FALSE(OutputPath::fastest().ran(false).volume_in_ticks());
}

}  // namespace

// The effects' state is read only where it decides the one pass.
TEST(OutputPath, AsksAfterTheEffectsOnlyWhereTheyDecide) {
  int asked = 0;
  const auto effects = [&] {
    ++asked;
    return true;
  };
  (void)output_path(held_but([](auto& c) { c.layer1_alone = false; }), effects);
  (void)output_path(held_but([](auto& c) { c.high_pass_settled = true; }), effects);
  (void)output_path(held_but([](auto& c) { c.volume_settled = false; }), effects);
  EXPECT_EQ(asked, 0);
  (void)output_path(held(), effects);
  EXPECT_EQ(asked, 1);
}
