#pragma once
// The product's editor state, built once at plug-in init on the main thread.

#include <memory>

#include "quillframe-bridge/link.h"
#include "quillframe/editor_state.h"

namespace qel7t {

// The editor state over the faceplate and PARAMS (every row at its default) with every
// control bound, the live displays, the matrix panels, random sounds on the layer being
// edited with their category hook, the layer copy and reset dialogs, the product's
// accent colour and its identity "qel-7t" "0.1.4" for preset imports. It owns the editor
// end of the link; `link` must not be null. The caller puts it behind a StateHandle.
// A binding that does not suit its control throws std::logic_error naming the control.
std::unique_ptr<quillframe::editor::EditorState> state(
    std::unique_ptr<quillframe_bridge::link::EngineLink> link);

}  // namespace qel7t
