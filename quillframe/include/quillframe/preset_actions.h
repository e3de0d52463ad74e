#pragma once
// The preset actions that reach beyond the editor state: files dropped on the editor and
// the preset browser. The rest are operations of `EditorState` (editor_state.h). Main
// thread only; a drop reads files, which blocks only as long as a regular file's read
// (nothing else is opened).

#include <memory>

#include "quillframe-core/geom.h"
#include "quillframe-core/input.h"
#include "quillframe/editor_state.h"
#include "quillframe/panel.h"

namespace quillframe::editor::presets {

// Imports every ".preset" and ".presetbank" file of a drop of paths, in order, each
// reported in the status message; true when there was at least one. Another payload goes
// to the host's preset service, whose answer it is (false without one).
bool import_drop(EditorState& state, const quillframe_core::input::RawKind::Drop& drop);

// Where the browser and the save dialog sit on a faceplate of that size: at most
// 520 × 320 points with 8 to spare on each side, centred on whole points.
quillframe_core::geom::Rect browser_rect(float layout_w, float layout_h);

// The preset browser over the user store, or none without a store.
std::unique_ptr<::quillframe::panel::Panel> browser_for(EditorState& state);

}  // namespace quillframe::editor::presets
