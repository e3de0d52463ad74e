/*
 * Turns rate and time controls into musical subdivisions while their sync switch is on. A plain
 * value becomes a knob position from 0 to 1 by the parameter's own curve, and that position picks
 * one of 18 table entries. The display text and the LFO rate both take this path, so the division
 * shown is the one heard. Nothing is stored between calls.
 */
#include "qel7t-engine/sync.h"

#include <cmath>

#include "qel7t-engine/patch_state.h"
#include "qel7t-engine/qel_core_utils/sync.h"
#include "quillframe-core/num.h"

namespace qel7t_engine::sync {

namespace {

using qel_core_app::ParamDesc;
using qel_core_app::ParamKind;
using qel_core_utils::sync::SUBDIVISIONS;

// NaN gives lo.
float clamp(float v, float lo, float hi) { return std::fmin(std::fmax(v, lo), hi); }

struct Partner {
  params::ParamId rate;
  params::ParamId sync_switch;
};
constexpr Partner PARTNERS[] = {
    {params::id::LFO1_RATE, params::id::LFO1_SYNC},
    {params::id::LFO2_RATE, params::id::LFO2_SYNC},
    {params::id::DELAY_TIME, params::id::DELAY_SYNC},
};

// A switch counts as on from 0.5; NaN counts as off.
bool is_on(float v) { return v >= 0.5f; }

}  // namespace

float curve_position(const ParamDesc& d, float v) {
  const float lo = d.min, hi = d.max, c = d.centre;
  float pos;
  if (d.kind == ParamKind::skewed && lo > 0.0f && lo < c && c < hi) {
    // Two logarithmic halves meeting at the centre.
    const float x = clamp(v, lo, hi);
    // Gives 0 at lo, 0.5 at c and 1 at hi; with lo = 20, c = 200 and hi = 20000, the value 2000
    // lands on 0.75.
    pos = x <= c ? 0.5f * std::log(x / lo) / std::log(c / lo)
                 : 0.5f + 0.5f * std::log(x / c) / std::log(hi / c);
  } else if (d.kind == ParamKind::skewed) {
    // Zero-based: 0 at 0, 0.5 at the centre, 1 at max.
    const float a = c / (hi / c - 2.0f);
    // With c = 2 and hi = 10, a is 2/3: v = 2 gives ln 4 / (2 ln 4) = 0.5, and v = 10 gives ln 16
    // / (2 ln 4) = 1.
    pos = clamp(std::log(v / a + 1.0f) / (2.0f * std::log(hi / c - 1.0f)), 0.0f, 1.0f);
  } else if (d.kind == ParamKind::skewed_bipolar && c > 0.0f && 2.0f * c < hi) {
    const float x = clamp(v, -hi, hi);
    const float a = c / (hi / c - 2.0f);
    const float t = std::log(std::fabs(x) / a + 1.0f) / (2.0f * std::log(hi / c - 1.0f));
    const float h = clamp(t, 0.0f, 1.0f) * 0.5f;
    pos = x < 0.0f ? 0.5f - h : 0.5f + h;
  } else {
    pos = hi > lo ? clamp((v - lo) / (hi - lo), 0.0f, 1.0f) : 0.0f;
  }
  return clamp(pos, 0.0f, 1.0f);
}

std::size_t subdivision_index(float position) {
  // Position 0.3 gives 5.1 and so entry 5; the limits below keep a position outside 0 to 1 within
  // the table.
  const int i = quillframe_core::round_to<int>(17.0f * position);
  return static_cast<std::size_t>(i < 0 ? 0 : i > 17 ? 17 : i);
}

std::optional<std::uint64_t> sync_partner_clap_id(std::uint64_t row) {
  const auto id = params::param_id_of(row);
  if (!id) return std::nullopt;
  // A second-layer row must find the switch of its own layer, not the first layer's.
  const std::uint64_t layer = row >= params::LAYER_ROWS && row < 2 * params::LAYER_ROWS ? 1 : 0;
  for (const Partner& p : PARTNERS)
    if (p.rate == *id) return params::clap_id_of(layer, p.sync_switch);
  return std::nullopt;
}

std::string sync_aware_display(std::span<const float> values, std::uint64_t row, float value) {
  const auto id = params::param_id_of(row);
  if (!id) return {};
  const ParamDesc& d = params::desc(*id);
  const auto partner = sync_partner_clap_id(row);
  // A list too short to hold the switch reads as switch off.
  if (partner && *partner < values.size() &&
      is_on(patch_state::qel_value(*partner, values[*partner])))
    return std::string(SUBDIVISIONS[subdivision_index(curve_position(d, value))].label);
  return d.display(value);
}

float lfo_rate_hz(std::span<const float, params::PARAM_COUNT> values, params::ParamId rate,
                  params::ParamId sync_switch, float tempo_bpm) {
  const float hz = values[rate.index()];
  if (!is_on(values[sync_switch.index()])) return hz;
  const std::size_t i = subdivision_index(curve_position(params::desc(rate), hz));
  // At 120 bpm there are 2 beats a second, so a subdivision of 0.5 beats gives 4 Hz.
  return tempo_bpm / 60.0f / SUBDIVISIONS[i].beats;
}

}  // namespace qel7t_engine::sync
