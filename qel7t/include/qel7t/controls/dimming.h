#pragma once
// When a faceplate control has no audible effect, and so is drawn dimmed: eight
// conditions on parameter values, and `dim`, which wraps a control's binding so that its
// control state carries the dimmed flag while a condition holds.
//
// Dimming changes only the look: a dimmed control takes every event and edits its row as
// usual. The wrapped binding lists the condition's rows after its own, so the control is
// redrawn when one of them changes. Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "quillframe-model/binding.h"

namespace qel7t::controls {

struct Condition {
  std::vector<std::uint32_t> rows;  // the rows `test` reads
  // Whether to dim, given the model's plain values (one per row of the table).
  std::function<bool(std::span<const float>)> test;
};

// Per layer (0 or 1); layer 2's read the same parameters 75 rows on.
// Cross Mod is "Sync".
Condition sync_slave(std::uint32_t layer);
// Filter Mode is "Notch".
Condition filter_notch(std::uint32_t layer);
// LFO 1 runs free.
Condition free_run(std::uint32_t layer);
// Voice is not "Solo".
Condition legato_poly(std::uint32_t layer);
// Both oscillators run free.
Condition stack_phase(std::uint32_t layer);
// Cross Mod is not "FM".
Condition unless_fm(std::uint32_t layer);
// Layer 2 is off.
Condition layer2_off();
// Layer 2 or the keyboard split is off.
Condition split_off();

// `binding`, drawn dimmed while `condition` holds.
std::unique_ptr<quillframe_model::binding::Binding> dim(
    std::unique_ptr<quillframe_model::binding::Binding> binding, Condition condition);

}  // namespace qel7t::controls
