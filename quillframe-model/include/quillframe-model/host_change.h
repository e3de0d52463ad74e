#pragma once
// Changes that come from the host (automation, a restored project) applied to the
// parameter model. Main thread only; the controller and the editor state's host path
// both go through `apply_host_change`.
//
// Host changes carry the host as their source: the editor never sends them back to the
// engine, they make no undo record and they never begin or end a gesture.

#include <cstdint>
#include <span>
#include <utility>
#include <variant>

#include "quillframe-model/model.h"

namespace quillframe_model::controller {

// One row the host set. The row must be within the table (the model throws
// std::out_of_range otherwise); a value that is not finite is ignored.
struct HostValue {
  std::uint32_t row = 0;
  float value = 0.0f;
};

// A whole value set from a restored state: (row, plain value) in stored order. Pairs may
// repeat a row, name no row or hold a value that is not finite.
struct HostState {
  std::span<const std::pair<std::uint32_t, float>> values;
};

using HostChange = std::variant<HostValue, HostState>;

// A value is set as is. A whole state sets every row to its default overlaid by the
// pairs that name a row and hold a finite value (a later pair for a row wins), then
// forgets the undo history and lets open gestures begin again from the new values, so
// ending one records nothing of the host's change. Allocates one value per row for a
// whole state.
void apply_host_change(model::Model& model, const HostChange& change);

}  // namespace quillframe_model::controller
