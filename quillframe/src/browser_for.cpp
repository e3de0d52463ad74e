/*
 * Makes the browser panel for the editor state, with its own SharedStore made from the state's
 * store, or returns null when there is no store.
 */
#include "quillframe/browser.h"
#include "quillframe/preset_actions.h"

namespace quillframe::editor::presets {

std::unique_ptr<::quillframe::panel::Panel> browser_for(EditorState& state) {
  if (!state.current.store) return nullptr;
  const auto& layout = state.layout();
  return std::make_unique<::quillframe::browser::PresetBrowser>(
      browser_rect(layout.w, layout.h),
      std::make_unique<::quillframe::presets::SharedStore>(*state.current.store),
      state.current.factory, state);
}

}  // namespace quillframe::editor::presets
