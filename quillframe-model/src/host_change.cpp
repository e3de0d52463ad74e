/*
 * Applies a change from the host to the model: either one row's value, or a whole state, which
 * also discards the undo history.
 */
#include "quillframe-model/host_change.h"

#include <cmath>
#include <vector>

namespace quillframe_model::controller {

void apply_host_change(model::Model& model, const HostChange& change) {
  model::Edit edit = model.edit(model::Source::host);

  if (const auto* one = std::get_if<HostValue>(&change)) {
    edit.set(one->row, one->value);
    return;
  }

  const auto& state = std::get<HostState>(change);
  const auto specs = model.specs();
  std::vector<float> values;
  values.reserve(specs.size());
  // Rows the state leaves out or gives a non-finite value keep this default; of duplicates the
  // last finite one wins.
  for (const auto& spec : specs) values.push_back(spec.default_value);
  for (const auto& [row, value] : state.values) {
    if (row < values.size() && std::isfinite(value)) values[row] = value;
  }
  for (std::uint32_t row = 0; row < values.size(); ++row) edit.set(row, values[row]);

  model.undo_stack().clear();
  // Runs after the new values are in, so a gesture still open does not later record a step back to
  // the replaced state.
  model.rebase_gestures();
}

}  // namespace quillframe_model::controller
