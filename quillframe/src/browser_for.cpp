#include "quillframe/preset_actions.h"

namespace quillframe::editor::presets {

// The preset browser is not built yet: no store is browsed.
std::unique_ptr<::quillframe::panel::Panel> browser_for(EditorState&) { return nullptr; }

}  // namespace quillframe::editor::presets
