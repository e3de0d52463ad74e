/*
 * Adds the minimum to a stepped parameter's value; other kinds and rows without a parameter pass
 * unchanged.
 */
#include "qel7t-engine/patch_state.h"

#include "qel7t-engine/params.h"

namespace qel7t_engine::patch_state {

float qel_value(std::uint64_t row, float x) {
  const auto id = params::param_id_of(row);
  if (!id) return x;
  const auto& d = params::desc(*id);
  return d.kind == qel_core_app::ParamKind::stepped ? x + d.min : x;
}

}  // namespace qel7t_engine::patch_state
