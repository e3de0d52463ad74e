/*
 * Copies a meter's latest snapshot into its widget when the snapshot count has moved; the seen
 * flag lets the first update through whatever the count is, and a missing entry changes nothing.
 */
#include "quillframe/live_meter.h"

#include "quillframe/editor_state.h"

namespace quillframe::widget {

LiveMeter::LiveMeter(const editor::EditorState& state, quillframe_core::layout::ControlId control)
    : meter_(state.live.meter_style), control_(control) {}

bool LiveMeter::update(const editor::EditorState& state) {
  const auto* entry = state.live.meter(control_);
  if (!entry || (seen_ && seen_snapshot_ == entry->snapshots)) return false;
  seen_ = true;
  seen_snapshot_ = entry->snapshots;
  *meter_.levels() = entry->snapshot;
  return true;
}

}  // namespace quillframe::widget
