#pragma once
// The product's editor state, built once at plug-in init on the main thread.

#include <memory>

#include "quillframe-bridge/link.h"
#include "quillframe/editor_state.h"

namespace qel7t {

// The editor state over PARAMS (every row at its default), knowing the product as
// "qel-7t" "0.1.4" for preset imports and owning the editor end of the link; `link`
// must not be null. The caller puts it behind a StateHandle.
std::unique_ptr<quillframe::editor::EditorState> state(
    std::unique_ptr<quillframe_bridge::link::EngineLink> link);

}  // namespace qel7t
