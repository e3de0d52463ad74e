#pragma once
// The shared handle of an instance's editor state, held by the CLAP adapter's
// main-thread part and by the open editor window. Copies reach the same state; it goes
// with the last copy.
//
// Main thread only. A change (`try_change`) is exclusive; reads (`try_read`) overlap.
// The adapter and the window back off when the state is in use (a host call made while
// the editor is in the middle of a change) instead of entering. See
// quillframe-core/shared.h for the marks.

#include "quillframe-core/shared.h"
#include "quillframe/editor_state.h"

namespace quillframe::editor {

using StateHandle = quillframe_core::shared::Shared<EditorState>;

}  // namespace quillframe::editor
