#pragma once
// Tempo-synced rates: the rate knobs whose travel selects a subdivision of the beat
// while their sync switch is on (LFO 1, LFO 2 and the delay time).
//
// `lfo_rate_hz`, `curve_position` and `subdivision_index` run on the audio thread: no
// allocation, at most two logarithms. `sync_aware_display` allocates its text (main
// thread).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "qel7t-engine/params.h"
#include "qel7t-engine/qel_core_app/param_desc.h"

namespace qel7t_engine::sync {

// Where `value` sits along a control's travel, 0 to 1, following the row's skew.
float curve_position(const qel_core_app::ParamDesc& desc, float value);

// The SUBDIVISIONS entry a synced knob at `position` selects: round(17 * position).
std::size_t subdivision_index(float position);

// The row of the sync switch that belongs to rate row `row`, in the same layer; none
// for rows that are not one of the three synced rates.
std::optional<std::uint64_t> sync_partner_clap_id(std::uint64_t row);

// The text of product row `row` (0..184) at engine value `value`: the subdivision's
// label while its sync switch is on, else the row's own display. `values` holds the
// product values of all rows; rows from ENGINE_ROWS on give the empty text.
std::string sync_aware_display(std::span<const float> values, std::uint64_t row, float value);

// The rate in Hz of a syncable rate parameter of one layer: its own value while the
// switch is off, else one cycle per selected subdivision at `tempo_bpm`.
float lfo_rate_hz(std::span<const float, params::PARAM_COUNT> values, params::ParamId rate,
                  params::ParamId sync_switch, float tempo_bpm);

}  // namespace qel7t_engine::sync
