#pragma once
// Runs the editor's import to its end in the steps the view's tick gives it. Each step is
// time-boxed, so how many it takes depends on the machine; what the import leaves (store,
// status, loaded preset) does not. A test reads the outcome only after this.

#include <chrono>
#include <cstddef>

#include "quillframe/editor_state.h"

namespace quillframe_test {

// Steps the running import until none is left; the steps it took (0 when none ran).
inline std::size_t finish_import(quillframe::editor::EditorState& state) {
  std::size_t steps = 0;
  while (state.step_import(std::chrono::steady_clock::now() + quillframe::editor::IMPORT_STEP)) ++steps;
  return steps;
}

}  // namespace quillframe_test
