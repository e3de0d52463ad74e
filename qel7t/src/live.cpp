/*
 * Connects the live displays to the editor: install sets the meter style, links each feed to its
 * control and registers factories for the gain-reduction meter and the two scopes. Each factory
 * call makes a new widget, so the scopes share no trace. first_rising_cross gives LayerScope the
 * sample at which its trace starts.
 */
#include "qel7t/live.h"

#include <algorithm>
#include <memory>

#include "qel7t/live/gr_meter.h"
#include "qel7t/live/layer_scope.h"

namespace qel7t::live {

using quillframe_core::draw::Color;

quillframe_core::telemetry::MeterStyle meter_style() {
  quillframe_core::telemetry::MeterStyle style;
  style.background = Color::rgba8(20, 18, 19);
  style.hold = 1000.0;
  style.floor = -60.0f;
  style.top = 0.0f;
  style.gap = 0.8f;
  style.stops = {{{-30.0f, Color::rgba8(53, 80, 126)},
                  {-6.0f, Color::rgba8(108, 177, 255)},
                  {-0.1f, Color::rgba8(226, 74, 58)}}};
  style.unlit_mix = 0.18f;
  style.bar_fall = 20.0f;
  style.peak_fall = 40.0f;
  style.segments = 30;
  return style;
}

void install(quillframe::editor::EditorState& state) {
  state.live.meter_style = meter_style();
  for (const MeterFeed& feed : METER_FEEDS) state.set_meter_source(feed.control, feed.source);
  state.set_widget(DYN_GR, [](quillframe::editor::EditorState&) {
    return std::make_unique<GrMeter>();
  });
  for (const ControlId scope : {SCOPE_L1, SCOPE_L2}) {
    state.set_widget(scope, [](quillframe::editor::EditorState&) {
      return std::make_unique<LayerScope>();
    });
  }
}

// Returns the index just after the crossing, with limit itself still allowed: {-0.2, 0, 0.3} gives
// 2, because zero counts as below. A NaN fails both comparisons, so it takes part in no crossing.
std::optional<std::size_t> first_rising_cross(std::span<const float> samples, std::size_t count,
                                              std::size_t limit) {
  const std::size_t n = std::min(count, samples.size());
  if (n < 2) return std::nullopt;
  const std::size_t last = std::min(n - 1, limit);
  for (std::size_t i = 1; i <= last; ++i) {
    if (samples[i - 1] <= 0.0f && samples[i] > 0.0f) return i;
  }
  return std::nullopt;
}

}  // namespace qel7t::live
