#pragma once
// The product's live displays: its meter style and meter sources, and the editor widgets
// of the gain-reduction meter and the two layer scopes (live/gr_meter.h,
// live/layer_scope.h).
//
// Main thread. `install` runs once when the editor state is assembled; it allocates (the
// widget builders). Controls missing from the layout, or not meters where a meter is
// expected, throw std::logic_error with a developer message.

#include <array>
#include <cstddef>
#include <optional>
#include <span>

#include "quillframe-core/layout.h"
#include "quillframe-core/telemetry.h"
#include "quillframe/editor_state.h"
#include "quillframe/live.h"

namespace qel7t::live {

using quillframe_core::layout::ControlId;

inline constexpr ControlId SCOPE_L1{10};
inline constexpr ControlId SCOPE_L2{99};
inline constexpr ControlId DYN_GR{192};

// Blue through light blue to red from -60 to 0 dB, 30 segments, a 1 s peak hold.
quillframe_core::telemetry::MeterStyle meter_style();

struct MeterFeed {
  ControlId control;
  quillframe::editor::live::MeterSource source;
};

// Layer meters on the layer pages and the mixer, the dynamics section's input and
// output, and the master. The gain-reduction meter reads an engine value instead.
inline constexpr std::array<MeterFeed, 7> METER_FEEDS = {{
    {ControlId{11}, quillframe::editor::live::MeterSource::engine_pair(0)},   // layer_l1
    {ControlId{100}, quillframe::editor::live::MeterSource::engine_pair(1)},  // layer_l2
    {ControlId{189}, quillframe::editor::live::MeterSource::engine_pair(0)},  // mixer_l1
    {ControlId{190}, quillframe::editor::live::MeterSource::engine_pair(1)},  // mixer_l2
    {ControlId{191}, quillframe::editor::live::MeterSource::engine_pair(2)},  // dyn_in
    {ControlId{193}, quillframe::editor::live::MeterSource::engine_pair(3)},  // dyn_out
    {ControlId{194}, quillframe::editor::live::MeterSource::output()},        // master
}};

// Writes the meter style, points every meter at its source and registers the widgets of
// the gain-reduction meter and both layer scopes, replacing earlier builders of theirs.
void install(quillframe::editor::EditorState& state);

// The first i in 1 ..= min(count - 1, limit) where samples[i - 1] <= 0 < samples[i]: a
// rising zero crossing. Reads no sample at or past min(count, samples.size()).
std::optional<std::size_t> first_rising_cross(std::span<const float> samples, std::size_t count,
                                              std::size_t limit);

}  // namespace qel7t::live
