/*
 * Holds attach-time checks for bindings and adds the dimmed look on top of another binding. The
 * checks return an error instead of throwing, and their texts start at the verb, so they read as
 * the rest of a sentence about the control. Dimmed fixes its row list once, at construction; after
 * that it passes the inner binding's state through with the dimmed flag replaced.
 */
#include "quillframe-model/binding.h"

#include <algorithm>

#include "quillframe-model/wrapper_bindings.h"

namespace quillframe_model::binding {

using quillframe_core::fail;
using quillframe_core::layout::kind_name;

Result<const ParamSpec*> spec_of(ParamTable table, std::uint32_t row) {
  if (row >= table.size()) {
    return fail("is bound to param " + std::to_string(row) + " but the param table has only " +
                std::to_string(table.size()) + " entries");
  }
  return &table[row];
}

Result<void> control_is(std::string_view binding, const Control& control, Kind expected) {
  if (control.kind.tag == expected) return {};
  const std::string kind(kind_name(control.kind.tag));
  return fail("is a " + kind + " but is bound with " + std::string(binding) + ", which drives " +
              std::string(kind_name(expected)) + "s. Use the " + kind + "'s own binding");
}

Result<void> Unbound::attach(const Control& control, ParamTable, const Layout&) {
  const Kind kind = control.kind.tag;
  if (kind == Kind::Scope || kind == Kind::Meter || kind == Kind::Canvas) return {};
  const std::string name(kind_name(kind));
  return fail("is a " + name +
              " but is bound with Unbound, which binds only display controls (scope, meter, "
              "canvas). Use the " +
              name + "'s own binding");
}

Dimmed::Dimmed(std::unique_ptr<Binding> inner, std::span<const std::uint32_t> condition_rows,
               Condition condition)
    : inner_(std::move(inner)), condition_(std::move(condition)) {
  // Read through inner_, since the parameter was emptied by the move above. Inner rows 3, 7 with
  // condition rows 7, 9 give 3, 7, 9.
  const auto own = inner_->params();
  rows_.assign(own.begin(), own.end());
  for (const std::uint32_t row : condition_rows) {
    if (std::find(rows_.begin(), rows_.end(), row) == rows_.end()) rows_.push_back(row);
  }
}

ControlState Dimmed::display(const Model& model) const {
  ControlState state = inner_->display(model);
  // Overwrites the inner flag, so of two nested Dimmed the outer condition decides.
  state.dimmed = condition_(model);
  return state;
}

}  // namespace quillframe_model::binding
