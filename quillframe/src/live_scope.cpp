/*
 * Takes the scope's style once at construction, then copies the live trace into the widget
 * whenever its generation differs from the last one seen.
 */
#include "quillframe/live_scope.h"

#include "quillframe/editor_state.h"

namespace quillframe::widget {

LiveScope::LiveScope(const editor::EditorState& state) {
  const auto& style = state.live.scope_style;
  scope_.centre_line = style.centre_line;
  scope_.trace = style.trace;
  scope_.capture_interval = style.capture_interval;
  scope_.range = style.range;
  scope_.trigger_level = style.trigger_level;
  scope_.line_width = style.line_width;
}

bool LiveScope::update(const editor::EditorState& state) {
  const auto& live = state.live;
  // Without the flag, a first generation equal to the field's initial value would be skipped.
  if (seen_ && seen_generation_ == live.trace_generation) return false;
  seen_ = true;
  seen_generation_ = live.trace_generation;
  scope_.samples.change()->assign(live.trace.begin(), live.trace.end());
  return true;
}

}  // namespace quillframe::widget
