#pragma once
// An editor state without controls over a few rows, for panel tests whose panels need a
// state to hand to their actions.

#include <memory>
#include <vector>

#include "fake_link.h"
#include "quillframe-model/param.h"
#include "quillframe/editor_state.h"

namespace quillframe_test {

inline const std::vector<quillframe_model::param::ParamSpec>& small_table() {
  using quillframe_model::param::ParamSpec;
  using quillframe_model::param::Taper;
  static const std::vector<ParamSpec> rows = [] {
    std::vector<ParamSpec> r;
    r.push_back(ParamSpec::continuous("Cutoff", 0.0f, 1.0f, 0.5f, Taper::linear(), "", 2).with_id(0));
    r.push_back(ParamSpec::stepped("Wave", {"Sine", "Tri", "Saw"}, 0.0f).with_id(1));
    return r;
  }();
  return rows;
}

struct SmallState {
  std::shared_ptr<LinkRecord> link = std::make_shared<LinkRecord>();
  std::unique_ptr<quillframe::editor::EditorState> state =
      std::make_unique<quillframe::editor::EditorState>(
          small_table(), std::make_unique<FakeLink>(link),
          std::vector<quillframe::editor::PageGroup>{});
};

}  // namespace quillframe_test
