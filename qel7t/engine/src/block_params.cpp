/*
 * Turns a layer's flat array of parameter values, together with its controls, into structs of
 * ready-to-use numbers. Stepped parameters become bounded indices or flags, pitch parameters are
 * summed into semitone offsets, and rates are scaled by the oversampling factor. The larger struct
 * also takes in the modulation slots and the voices' stack gain, while the smaller one needs only
 * the values and controls. Both conversions read their inputs and return a new struct, so neither
 * depends on the other having run.
 */
#include "qel7t-engine/block_params.h"

#include <algorithm>
#include <cmath>

#include "qel7t-engine/sync.h"
#include "quillframe-core/num.h"

namespace qel7t_engine::synth {

namespace {

namespace id = params::id;

// A stepped value used as an index: rounded half away from zero, a negative result
// counts as 0, at most `last`.
std::uint64_t index_of(float v, std::uint64_t last) {
  const std::int64_t r = quillframe_core::round_to<std::int64_t>(v);
  // The sign test has to come before the cast: -1 as unsigned would be a huge number, and min
  // would then pick `last` instead of 0.
  return r < 0 ? 0 : std::min(static_cast<std::uint64_t>(r), last);
}

}  // namespace

BlockParams BlockParams::from_layer(std::span<const float, params::PARAM_COUNT> values,
                                    const Slots& slots, const voice::Voices& voices,
                                    const LayerControls& controls) {
  auto value = [&](params::ParamId p) { return values[p.index()]; };
  using quillframe_core::round_half_away;
  // Coarse and octave snap to whole steps while fine stays continuous in hundredths of a semitone:
  // coarse 7, octave -1, fine 50 gives 7 - 12 + 0.5 = -4.5.
  auto offset = [&](params::ParamId coarse, params::ParamId octave, params::ParamId fine) {
    return round_half_away(value(coarse)) + 12.0f * round_half_away(value(octave)) +
           value(fine) / 100.0f;
  };

  // One index drives several fields below, so at most one mode is active: 1 sets sync, 2 lets the
  // FM depth through, 3 and 4 give ring_mode 1 and 2, and 0 leaves them all off.
  const std::uint64_t xmod = index_of(value(id::CROSS_MOD_TYPE), 4);
  // Index 0 keeps the full glide time; any other width scales it by 0.15, so 2.0 becomes 0.3.
  const bool single_voice = index_of(value(id::STACK_WIDTH), 5) == 0;
  // Designated initializers must follow the member order of the struct, so a reordering there has
  // to be repeated here. Continuous values are copied without clamping. In layer_offset, detune
  // counts in hundredths: detune 10, bend range 2, bend 0.5 and tune 0 give 0.1 + 1.0 = 1.1.
  return BlockParams{
      .xmod_mode = xmod,
      .routes = RouteList::from_slots(slots),
      .slots = slots,
      .amp_routes = qel_core_matrix::eval::amp_routes(slots),
      .factor = controls.factor,
      .rate_os = controls.sample_rate * static_cast<float>(controls.factor),
      .osc1_level = value(id::OSC1_LEVEL),
      .osc2_level = value(id::OSC2_LEVEL),
      .sub_level = value(id::SUB_LEVEL),
      .noise_level = value(id::NOISE_LEVEL),
      .osc1_pw = value(id::OSC1_PW),
      .osc2_pw = value(id::OSC2_PW),
      .osc1_offset = offset(id::OSC1_COARSE, id::OSC1_OCTAVE, id::OSC1_FINE),
      .osc2_offset = offset(id::OSC2_COARSE, id::OSC2_OCTAVE, id::OSC2_FINE),
      .fm_depth = xmod == 2 ? value(id::CROSS_MOD_AMOUNT) : 0.0f,
      .cutoff = value(id::CUTOFF),
      .key_track = value(id::FILTER_KEY_TRACK),
      .resonance = value(id::RESONANCE),
      .drive = value(id::DRIVE),
      .layer_offset = value(id::LAYER_DETUNE) * 0.01f +
                      value(id::PITCH_BEND_RANGE) * controls.pitch_bend + value(id::MASTER_TUNE),
      .lfo1_rate = sync::lfo_rate_hz(values, id::LFO1_RATE, id::LFO1_SYNC, controls.tempo_bpm),
      .lfo1_delay = value(id::LFO1_DELAY_TIME),
      .lfo1_fade = value(id::LFO1_FADE),
      .lfo2 = controls.lfo2,
      .glide_time = value(id::PORTAMENTO_TIME) * (single_voice ? 1.0f : 0.15f),
      .drift = value(id::MASTER_DRIFT),
      .spread = value(id::SPREAD),
      .stack_gain = voices.stack_gain,
      .mod_wheel = controls.mod_wheel,
      .pitch_bend = controls.pitch_bend,
      .noise_pink = index_of(value(id::NOISE_COLOR), 1) != 0,
      .sync = xmod == 1,
      .slope_24 = index_of(value(id::FILTER_SLOPE), 1) != 0,
      .amp_gate = value(id::AMP_ENV_BYPASS) >= 0.5f,
      .ring_mode = static_cast<std::uint8_t>(xmod == 3 ? 1 : (xmod == 4 ? 2 : 0)),
      .osc1_wave = static_cast<std::uint8_t>(index_of(value(id::OSC1_WAVE), 3)),
      .osc2_wave = static_cast<std::uint8_t>(index_of(value(id::OSC2_WAVE), 3)),
      .filter_mode = static_cast<std::uint8_t>(index_of(value(id::FILTER_MODE), 3)),
      .lfo1_shape = static_cast<std::uint8_t>(index_of(value(id::LFO1_SHAPE), 5)),
  };
}

RestParams RestParams::from_layer(std::span<const float, params::PARAM_COUNT> values,
                                  const LayerControls& controls) {
  // These expressions match their namesakes in BlockParams, so equal inputs give equal LFO timing
  // and drift in both; change them together.
  return RestParams{
      .factor = controls.factor,
      .rate_os = controls.sample_rate * static_cast<float>(controls.factor),
      .lfo1_rate = sync::lfo_rate_hz(values, id::LFO1_RATE, id::LFO1_SYNC, controls.tempo_bpm),
      .lfo1_delay = values[id::LFO1_DELAY_TIME.index()],
      .lfo1_fade = values[id::LFO1_FADE.index()],
      .drift = values[id::MASTER_DRIFT.index()],
  };
}

}  // namespace qel7t_engine::synth
