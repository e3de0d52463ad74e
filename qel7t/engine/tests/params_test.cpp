/*
 * Checks the numbering that ties parameter ids, shared by both layers, to rows, where each layer
 * has its own copy of the patch parameters. Rows 0 to 74 are layer 0, 75 to 149 layer 1 and 150 to
 * 184 the global parameters. The tests go from id to row and back, then look at descriptors and at
 * the shift from a row's value to the engine's.
 */
#include "qel7t-engine/params.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "qel7t-engine/patch_state.h"

namespace {

using namespace qel7t_engine::params;
using qel7t_engine::patch_state::qel_value;

TEST(EngineParams, ClapIdOfPlacesEachIdInItsLayerOrTheGlobalRows) {
  struct Case { std::uint64_t layer; unsigned id; std::uint64_t row; };
  // Global ids sit among the patch ids, so rows close up around them: id 51 is global at row 150,
  // id 52 drops to row 51, and id 94, after 35 global ids, lands on 94 - 35 = 59. Layer 1 adds 75.
  const Case cases[] = {
      {1, 0, 75}, {0, 94, 59}, {1, 109, 149}, {0, 51, 150}, {1, 51, 150}, {1, 93, 184},
      {0, 0, 0},  {0, 50, 50}, {0, 52, 51},   {1, 59, 133}, {0, 60, 151},
  };
  for (const Case& c : cases)
    EXPECT_EQ(clap_id_of(c.layer, *ParamId::from_index(c.id)), c.row) << c.layer << "," << c.id;
}

TEST(EngineParams, EveryEngineRowMapsToItsIdAndBack) {
  for (std::uint64_t row = 0; row < ENGINE_ROWS; ++row) {
    const auto id = param_id_of(row);
    ASSERT_TRUE(id.has_value()) << row;
    const std::uint64_t layer = row >= 75 && row < 150 ? 1 : 0;
    EXPECT_EQ(clap_id_of(layer, *id), row) << row;
  }
  for (std::uint64_t row : {185ull, 394ull, 395ull, ~0ull}) EXPECT_FALSE(param_id_of(row)) << row;
  // And every id has its rows: two for a patch id, one shared for a global id.
  int patch = 0, global = 0;
  for (std::uint64_t i = 0; i < PARAM_COUNT; ++i) {
    const ParamId p = *ParamId::from_index(i);
    const std::uint64_t r0 = clap_id_of(0, p), r1 = clap_id_of(1, p);
    EXPECT_EQ(param_id_of(r0), p);
    EXPECT_EQ(param_id_of(r1), p);
    // An id whose rows are neither equal nor 75 apart is counted nowhere, so the totals below
    // would fall short.
    if (r0 == r1) ++global;
    else if (r1 == r0 + 75) ++patch;
  }
  EXPECT_EQ(patch, 75);
  EXPECT_EQ(global, 35);
}

TEST(EngineParams, IdsSlotsAndNamedConstants) {
  EXPECT_EQ(ParamId::slot_depth(0), id::MATRIX_SLOT0_DEPTH);
  EXPECT_EQ(ParamId::slot_depth(15), id::MATRIX_SLOT15_DEPTH);
  EXPECT_EQ(ParamId::slot_depth(15)->index(), 109u);
  EXPECT_FALSE(ParamId::slot_depth(16));
  EXPECT_FALSE(ParamId::from_index(110));
  EXPECT_EQ(ParamId::from_index(109)->index(), 109u);
  EXPECT_EQ(desc(id::CUTOFF).key, "cutoff");
  EXPECT_EQ(desc(id::MASTER_VOLUME).name, "Volume");
  EXPECT_EQ(desc(id::MATRIX_SLOT15_DEPTH).name, "Slot 16 Depth");
  EXPECT_EQ(desc(id::MATRIX_SLOT15_DEPTH).key, "matrix_slot15_depth");
  EXPECT_EQ(desc(id::PHASER_STEREO).unit, "\u00b0");
  EXPECT_EQ(desc(id::STACK_WIDTH).labels.size(), 6u);
  EXPECT_EQ(desc(id::LFO1_SHAPE).max, 5.0f);
}

TEST(EngineParams, QelValueShiftsOnlySteppedEngineRows) {
  struct Case { std::uint64_t row; float x; float engine; };
  // Row 76 is 75 + 1, layer 2's copy of row 1, so both take off the same 7.
  const Case cases[] = {
      {1, 7, 0},      // Osc 1 Coarse centre
      {85, 3, -1},    // layer 2 Osc 2 Octave
      {76, 0, -7},    // layer 2 Osc 1 Coarse bottom
      {0, 2, 2},      // a choice
      {19, 1000, 1000},
      {200, 5, 5},    // no engine parameter
      {394, 1, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(qel_value(c.row, c.x), c.engine) << c.row;
}

}  // namespace
