/*
 * Builds a real EditorState for tests from a two-row table, one inert binding for each control of
 * the layout, and a FakeLink in place of a real connection. SmallState ties these together and
 * keeps the link's record, so that a test can reach it while the state owns the link itself.
 */
#pragma once
// An editor state over a few rows for panel and widget tests: a layout of the test's own
// (none by default), every control bound to no row.

#include <memory>
#include <vector>

#include "fake_link.h"
#include "quillframe-core/layout.h"
#include "quillframe-model/param.h"
#include "quillframe-model/wrapper_bindings.h"
#include "quillframe/editor_state.h"

namespace quillframe_test {

inline const std::vector<quillframe_model::param::ParamSpec>& small_table() {
  using quillframe_model::param::ParamSpec;
  using quillframe_model::param::Taper;
  // Built once and kept for the whole program, so references and spans into it stay valid.
  static const std::vector<ParamSpec> rows = [] {
    std::vector<ParamSpec> r;
    // The ids equal the row positions, 0 and 1.
    r.push_back(ParamSpec::continuous("Cutoff", 0.0f, 1.0f, 0.5f, Taper::linear(), "", 2).with_id(0));
    r.push_back(ParamSpec::stepped("Wave", {"Sine", "Tri", "Saw"}, 0.0f).with_id(1));
    return r;
  }();
  return rows;
}

inline std::vector<std::unique_ptr<quillframe_model::binding::Binding>> unbound(
    const quillframe_core::layout::Layout& layout) {
  std::vector<std::unique_ptr<quillframe_model::binding::Binding>> out;
  for (std::size_t i = 0; i < layout.controls.size(); ++i) {
    // No row ids, a setter that does nothing and a default control state, so the control neither
    // reads nor changes a parameter.
    out.push_back(std::make_unique<quillframe_model::binding::FnBinding>(
        std::vector<std::uint32_t>{}, [](const auto&, auto&) {},
        [](const auto&) { return quillframe_core::widget::ControlState{}; }));
  }
  return out;
}

inline const quillframe_core::layout::Layout NO_CONTROLS{{}, {}, 1060, 586};

struct SmallState {
  explicit SmallState(const quillframe_core::layout::Layout& layout = NO_CONTROLS,
                      std::span<const quillframe_model::param::ParamSpec> rows = small_table())
      : state(std::make_unique<quillframe::editor::EditorState>(
            layout, rows, unbound(layout), std::make_unique<FakeLink>(link))) {}

  // Must stay above state: members are initialised in declaration order, and building state passes
  // this pointer to the FakeLink.
  std::shared_ptr<LinkRecord> link = std::make_shared<LinkRecord>();
  std::unique_ptr<quillframe::editor::EditorState> state;
};

}  // namespace quillframe_test
