#pragma once
// The product's control table: which binding each of the 240 faceplate controls gets,
// and so which row every knob, fader, switch and button drives, which tooltip it shows
// and when it is drawn dimmed.
//
// Runs once, on the main thread, when the product builds its editor state; the editor
// state then attaches each binding to its control and refuses to build on the first
// mismatch (std::logic_error naming the control).

#include "qel7t/controls/bindings.h"
#include "qel7t/faceplate/controls.h"
#include "qel7t/layers.h"

namespace qel7t::controls {

// Every control's binding; the layer tabs and Random buttons set `edit_layer` on a press.
faceplate::Controls<Owned> controls_for(const layers::EditLayer& edit_layer);

}  // namespace qel7t::controls
