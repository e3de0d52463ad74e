// The product's rows and the engine's rows describe the same parameters: a mistyped
// range or default in either table shows here.

#include <gtest/gtest.h>

#include <cstdint>

#include "qel7t-engine/params.h"
#include "qel7t-engine/patch_state.h"
#include "qel7t/params.h"

namespace {

namespace engine_params = qel7t_engine::params;
using qel7t_engine::patch_state::qel_value;
using qel7t_engine::qel_core_app::ParamKind;

TEST(EngineParamRows, ProductRangesAndDefaultsAreTheEngineRows) {
  for (std::uint64_t row = 0; row < engine_params::ENGINE_ROWS; ++row) {
    const auto id = *engine_params::param_id_of(row);
    const auto& product = qel7t::PARAMS[row];
    const auto& engine = engine_params::desc(id);
    SCOPED_TRACE(testing::Message() << "row " << row << " " << product.name);
    EXPECT_EQ(qel_value(row, product.min), engine.min);
    EXPECT_EQ(qel_value(row, product.max), engine.max);
    // The engine's slot depths start at 0: its default routes bring slots 1 to 3 in,
    // which the product rows show as their defaults.
    const bool slot_depth = id.index() >= engine_params::id::MATRIX_SLOT0_DEPTH.index();
    if (!slot_depth) {
      EXPECT_EQ(qel_value(row, product.default_value), engine.default_value);
    }
    const bool engine_discrete = engine.kind == ParamKind::stepped ||
                                 engine.kind == ParamKind::toggle ||
                                 engine.kind == ParamKind::choice;
    EXPECT_EQ(product.discrete(), engine_discrete);
    if (engine.kind == ParamKind::choice) {
      ASSERT_EQ(product.label_count(), engine.labels.size());
      for (std::size_t i = 0; i < engine.labels.size(); ++i)
        EXPECT_EQ(product.label(i), engine.labels[i]);
    }
  }
}

}  // namespace
