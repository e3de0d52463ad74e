/*
 * Builds the parameter table at compile time and converts between parameter ids and the flat row
 * numbers of a two-layer engine. Small builder functions fill one descriptor per row, and
 * compile-time checks then reject a table or an id grouping that breaks its rules. Row numbers run
 * through the patch parameters of layer 0, the same parameters for layer 1, and then the globals
 * once. clap_id_of goes from id and layer to row using a position table for the globals, and
 * param_id_of goes back but returns only the id. Both take their order from PATCH_PARAMS and
 * GLOBAL_PARAMS, so reordering either group renumbers rows.
 */
#include "qel7t-engine/params.h"

#include <string_view>

#include "quillframe-bridge/check.h"

namespace qel7t_engine::params {

namespace {

using qel_core_app::ParamDesc;
using qel_core_app::ParamKind;
using Labels = std::span<const std::string_view>;

// In these label lists a label's position is the parameter's value, so the order is part of the
// meaning: the oscillators' default of 2 is "Saw" here. Inserting or moving an entry changes what
// existing values and the defaults in ROWS select. The arrays have static storage, which keeps the
// spans held by the descriptors valid.
constexpr std::string_view WAVES[] = {"Sine", "Triangle", "Saw", "Pulse"};
constexpr std::string_view CROSS_MODS[] = {"Off", "Sync", "FM", "Ring 1", "Ring 2"};
constexpr std::string_view NOISE_COLOURS[] = {"White", "Pink"};
constexpr std::string_view FILTER_MODES[] = {"LP", "HP", "BP", "Notch"};
constexpr std::string_view FILTER_SLOPES[] = {"12", "24"};
constexpr std::string_view ENV_SHAPES[] = {"Lin", "Exp"};
constexpr std::string_view LFO_SHAPES[] = {"Sine", "Tri", "Saw+", "Saw-", "Square", "S&H"};
// The value is the position and not the number shown: 5 selects "32", and the default 0 selects
// "1".
constexpr std::string_view STACK_WIDTHS[] = {"1", "2", "4", "8", "16", "32"};
constexpr std::string_view VOICE_MODES[] = {"Poly", "Solo"};
constexpr std::string_view DISTRIBUTIONS[] = {"Lin", "Geo", "Rnd"};
// FxParams::from_params rounds this value and takes anything but 0 as high quality, so 0.4 is
// Standard and 0.5 is High. A third label would count as high there too.
constexpr std::string_view QUALITIES[] = {"Standard", "High"};

// The builders take key, name and unit first, but ParamDesc is filled as kind, centre, unit,
// labels, key, name, min, max, default. Several neighbouring fields share a type, so swapped
// arguments still compile.
constexpr ParamDesc linear(std::string_view key, std::string_view name, std::string_view unit,
                           float min, float max, float def) {
  return {ParamKind::linear, 0.0f, unit, {}, key, name, min, max, def};
}
// The centre comes last in the call and second in the descriptor. Only the two skewed kinds carry
// one; the other builders store 0 in that field.
constexpr ParamDesc skewed(std::string_view key, std::string_view name, std::string_view unit,
                           float min, float max, float def, float centre) {
  return {ParamKind::skewed, centre, unit, {}, key, name, min, max, def};
}
constexpr ParamDesc skewed_bipolar(std::string_view key, std::string_view name,
                                   std::string_view unit, float min, float max, float def,
                                   float centre) {
  return {ParamKind::skewed_bipolar, centre, unit, {}, key, name, min, max, def};
}
// Stores no step size, only the kind and the bounds.
constexpr ParamDesc stepped(std::string_view key, std::string_view name, std::string_view unit,
                            float min, float max, float def) {
  return {ParamKind::stepped, 0.0f, unit, {}, key, name, min, max, def};
}
// The range is fixed at 0 to 1. The effects read such a value as on from 0.5 upwards.
constexpr ParamDesc toggle(std::string_view key, std::string_view name, float def) {
  return {ParamKind::toggle, 0.0f, {}, {}, key, name, 0.0f, 1.0f, def};
}
// The upper bound follows from the label count, so four waves give 0 to 3 and adding a label
// widens the range by itself. An empty list would wrap the unsigned subtraction to a huge bound;
// rows_are_sane refuses a choice without labels.
constexpr ParamDesc choice(std::string_view key, std::string_view name, Labels labels, float def) {
  return {ParamKind::choice, 0.0f, {}, labels, key, name, 0.0f,
          static_cast<float>(labels.size() - 1), def};
}

// The trailing numbers are the row indices, and order matters beyond this table:
// FxChain::set_params_from compares "quality" to "dynamics_mix", rows 64 to 93, as one contiguous
// run of values. Some ranges are also built into the effects code. Synced delay maps its knob with
// (knob - 0.01) / 1.99, which matches the 0.01 to 2.0 of "delay_time", and "phaser_stereo" is
// divided by its maximum of 180. Change such a range in both places.
constexpr std::array<ParamDesc, PARAM_COUNT> ROWS{{
    choice("osc1_wave", "Osc 1 Wave", WAVES, 2.0f),  // 0
    stepped("osc1_coarse", "Osc 1 Coarse", "st", -7.0f, 7.0f, 0.0f),  // 1
    linear("osc1_fine", "Osc 1 Fine", "ct", -50.0f, 50.0f, 0.0f),  // 2
    stepped("osc1_octave", "Osc 1 Octave", "oct", -4.0f, 4.0f, 0.0f),  // 3
    linear("osc1_level", "Osc 1 Level", "", 0.0f, 1.0f, 0.8f),  // 4
    linear("osc1_pw", "Osc 1 PW", "", 0.05f, 0.95f, 0.5f),  // 5
    toggle("osc1_free_run", "Osc 1 Free", 0.0f),  // 6
    choice("osc2_wave", "Osc 2 Wave", WAVES, 2.0f),  // 7
    stepped("osc2_coarse", "Osc 2 Coarse", "st", -7.0f, 7.0f, 0.0f),  // 8
    linear("osc2_fine", "Osc 2 Fine", "ct", -50.0f, 50.0f, 0.0f),  // 9
    stepped("osc2_octave", "Osc 2 Octave", "oct", -4.0f, 4.0f, -1.0f),  // 10
    linear("osc2_level", "Osc 2 Level", "", 0.0f, 1.0f, 0.6f),  // 11
    linear("osc2_pw", "Osc 2 PW", "", 0.05f, 0.95f, 0.5f),  // 12
    toggle("osc2_free_run", "Osc 2 Free", 0.0f),  // 13
    linear("sub_level", "Sub Level", "", 0.0f, 1.0f, 0.0f),  // 14
    choice("cross_mod_type", "Cross Mod", CROSS_MODS, 0.0f),  // 15
    linear("cross_mod_amount", "Cross Mod Amt", "", 0.0f, 4.0f, 0.0f),  // 16
    linear("noise_level", "Noise Level", "", 0.0f, 1.0f, 0.0f),  // 17
    choice("noise_color", "Noise Colour", NOISE_COLOURS, 0.0f),  // 18
    skewed("cutoff", "Cutoff", "Hz", 16.3516f, 16000.0f, 1000.0f, 800.0f),  // 19
    linear("resonance", "Resonance", "", 0.0f, 1.0f, 0.2f),  // 20
    skewed("drive", "Drive", "", 0.1f, 4.0f, 1.0f, 1.0f),  // 21
    choice("filter_mode", "Filter Mode", FILTER_MODES, 0.0f),  // 22
    choice("filter_slope", "Filter Slope", FILTER_SLOPES, 1.0f),  // 23
    skewed("hpf_cutoff", "HPF Cutoff", "Hz", 20.0f, 18000.0f, 20.0f, 1000.0f),  // 24
    linear("filter_key_track", "Key Track", "", 0.0f, 1.0f, 0.0f),  // 25
    toggle("cutoff_tuned", "Tuned", 0.0f),  // 26
    skewed("env1_attack", "Env 1 Attack", "s", 0.001f, 10.0f, 0.005f, 1.0f),  // 27
    skewed("env1_decay", "Env 1 Decay", "s", 0.001f, 10.0f, 0.3f, 1.0f),  // 28
    linear("env1_sustain", "Env 1 Sustain", "", 0.0f, 1.0f, 0.0f),  // 29
    skewed("env1_release", "Env 1 Release", "s", 0.001f, 10.0f, 0.3f, 1.0f),  // 30
    choice("env1_shape", "Env 1 Shape", ENV_SHAPES, 0.0f),  // 31
    skewed("env2_attack", "Env 2 Attack", "s", 0.001f, 10.0f, 0.005f, 1.0f),  // 32
    skewed("env2_decay", "Env 2 Decay", "s", 0.001f, 10.0f, 0.2f, 1.0f),  // 33
    linear("env2_sustain", "Env 2 Sustain", "", 0.0f, 1.0f, 0.8f),  // 34
    skewed("env2_release", "Env 2 Release", "s", 0.001f, 10.0f, 0.3f, 1.0f),  // 35
    choice("env2_shape", "Env 2 Shape", ENV_SHAPES, 1.0f),  // 36
    toggle("amp_env_bypass", "Amp Gate", 0.0f),  // 37
    linear("layer_level", "Layer Level", "", 0.0f, 1.0f, 1.0f),  // 38
    toggle("layer_mute", "Layer Mute", 0.0f),  // 39
    linear("layer_pan", "Layer Pan", "", -1.0f, 1.0f, 0.0f),  // 40
    skewed_bipolar("layer_detune", "Layer Detune", "ct", -50.0f, 50.0f, 0.0f, 20.0f),  // 41
    choice("lfo1_shape", "LFO 1 Shape", LFO_SHAPES, 0.0f),  // 42
    skewed("lfo1_rate", "LFO 1 Rate", "Hz", 0.01f, 40.0f, 5.0f, 5.0f),  // 43
    toggle("lfo1_sync", "LFO 1 Sync", 0.0f),  // 44
    linear("lfo1_delay_time", "LFO 1 Delay", "s", 0.0f, 4.0f, 0.0f),  // 45
    linear("lfo1_fade", "LFO 1 Fade", "s", 0.0f, 4.0f, 0.0f),  // 46
    toggle("lfo1_free_run", "LFO 1 Free", 0.0f),  // 47
    choice("lfo2_shape", "LFO 2 Shape", LFO_SHAPES, 0.0f),  // 48
    skewed("lfo2_rate", "LFO 2 Rate", "Hz", 0.01f, 40.0f, 5.0f, 5.0f),  // 49
    toggle("lfo2_sync", "LFO 2 Sync", 0.0f),  // 50
    linear("pitch_bend_range", "Bend Range", "st", 0.0f, 12.0f, 2.0f),  // 51
    choice("stack_width", "Width", STACK_WIDTHS, 0.0f),  // 52
    choice("voice_mode", "Voice", VOICE_MODES, 0.0f),  // 53
    toggle("legato", "Legato", 0.0f),  // 54
    linear("unison_detune", "Detune", "ct", 0.0f, 50.0f, 12.0f),  // 55
    skewed("portamento_time", "Glide Time", "s", 0.0f, 0.5f, 0.0f, 0.1f),  // 56
    linear("spread", "Spread", "", 0.0f, 1.0f, 0.0f),  // 57
    linear("stack_phase", "Phase", "", 0.0f, 1.0f, 1.0f),  // 58
    choice("stack_distrib", "Distrib", DISTRIBUTIONS, 0.0f),  // 59
    linear("master_tune", "Master Tune", "st", -12.0f, 12.0f, 0.0f),  // 60
    linear("master_volume", "Volume", "", 0.0f, 1.0f, 0.7f),  // 61
    linear("master_drift", "Drift", "", 0.0f, 1.0f, 0.0f),  // 62
    toggle("limiter_on", "Limiter", 0.0f),  // 63
    choice("quality", "Quality", QUALITIES, 0.0f),  // 64
    toggle("chorus_on", "Chorus", 0.0f),  // 65
    linear("chorus_rate", "Chorus Rate", "Hz", 0.05f, 8.0f, 0.6f),  // 66
    linear("chorus_depth", "Chorus Depth", "", 0.0f, 1.0f, 0.5f),  // 67
    linear("chorus_mix", "Chorus Mix", "", 0.0f, 1.0f, 0.4f),  // 68
    toggle("phaser_on", "Phaser", 0.0f),  // 69
    skewed("phaser_rate", "Phaser Rate", "Hz", 0.05f, 10.0f, 0.5f, 1.0f),  // 70
    linear("phaser_depth", "Phaser Depth", "", 0.0f, 1.0f, 0.7f),  // 71
    linear("phaser_fb", "Phaser FB", "", -0.9f, 0.9f, 0.0f),  // 72
    linear("phaser_mix", "Phaser Mix", "", 0.0f, 1.0f, 0.5f),  // 73
    linear("phaser_stereo", "Phaser Stereo", "°", 0.0f, 180.0f, 180.0f),  // 74
    toggle("delay_on", "Delay", 0.0f),  // 75
    linear("delay_time", "Delay Time", "s", 0.01f, 2.0f, 0.35f),  // 76
    linear("delay_feedback", "Delay FB", "", 0.0f, 0.95f, 0.4f),  // 77
    linear("delay_mix", "Delay Mix", "", 0.0f, 1.0f, 0.25f),  // 78
    toggle("delay_sync", "Delay Sync", 0.0f),  // 79
    toggle("delay_pingpong", "Ping-Pong", 1.0f),  // 80
    toggle("reverb_on", "Reverb", 0.0f),  // 81
    linear("reverb_size", "Reverb Size", "", 0.0f, 1.0f, 0.5f),  // 82
    skewed("reverb_decay", "Reverb Decay", "s", 0.2f, 10.0f, 2.5f, 2.0f),  // 83
    linear("reverb_damp", "Reverb Damp", "", 0.0f, 1.0f, 0.4f),  // 84
    linear("reverb_mix", "Reverb Mix", "", 0.0f, 1.0f, 0.3f),  // 85
    toggle("dynamics_on", "Dynamics", 0.0f),  // 86
    linear("dynamics_threshold", "Dyn Threshold", "dB", -60.0f, 0.0f, -12.0f),  // 87
    linear("dynamics_ratio", "Dyn Ratio", "", 1.0f, 20.0f, 4.0f),  // 88
    skewed("dynamics_attack", "Dyn Attack", "ms", 0.1f, 200.0f, 10.0f, 10.0f),  // 89
    skewed("dynamics_release", "Dyn Release", "ms", 5.0f, 1000.0f, 100.0f, 100.0f),  // 90
    linear("dynamics_makeup", "Dyn Makeup", "dB", 0.0f, 24.0f, 0.0f),  // 91
    linear("dynamics_drive", "Dyn Drive", "dB", 0.0f, 36.0f, 0.0f),  // 92
    linear("dynamics_mix", "Dyn Mix", "", 0.0f, 1.0f, 1.0f),  // 93
    linear("matrix_slot0_depth", "Slot 1 Depth", "", -1.0f, 1.0f, 0.0f),  // 94
    linear("matrix_slot1_depth", "Slot 2 Depth", "", -1.0f, 1.0f, 0.0f),  // 95
    linear("matrix_slot2_depth", "Slot 3 Depth", "", -1.0f, 1.0f, 0.0f),  // 96
    linear("matrix_slot3_depth", "Slot 4 Depth", "", -1.0f, 1.0f, 0.0f),  // 97
    linear("matrix_slot4_depth", "Slot 5 Depth", "", -1.0f, 1.0f, 0.0f),  // 98
    linear("matrix_slot5_depth", "Slot 6 Depth", "", -1.0f, 1.0f, 0.0f),  // 99
    linear("matrix_slot6_depth", "Slot 7 Depth", "", -1.0f, 1.0f, 0.0f),  // 100
    linear("matrix_slot7_depth", "Slot 8 Depth", "", -1.0f, 1.0f, 0.0f),  // 101
    linear("matrix_slot8_depth", "Slot 9 Depth", "", -1.0f, 1.0f, 0.0f),  // 102
    linear("matrix_slot9_depth", "Slot 10 Depth", "", -1.0f, 1.0f, 0.0f),  // 103
    linear("matrix_slot10_depth", "Slot 11 Depth", "", -1.0f, 1.0f, 0.0f),  // 104
    linear("matrix_slot11_depth", "Slot 12 Depth", "", -1.0f, 1.0f, 0.0f),  // 105
    linear("matrix_slot12_depth", "Slot 13 Depth", "", -1.0f, 1.0f, 0.0f),  // 106
    linear("matrix_slot13_depth", "Slot 14 Depth", "", -1.0f, 1.0f, 0.0f),  // 107
    linear("matrix_slot14_depth", "Slot 15 Depth", "", -1.0f, 1.0f, 0.0f),  // 108
    linear("matrix_slot15_depth", "Slot 16 Depth", "", -1.0f, 1.0f, 0.0f),  // 109
}};

constexpr bool rows_are_sane() {
  for (const ParamDesc& d : ROWS) {
    // Written as a negated "in range" test so that a NaN bound or default fails as well;
    // comparisons with NaN are false.
    if (!(d.min <= d.default_value && d.default_value <= d.max)) return false;
    // Labels and the choice kind must come together: this fails both for a choice with no labels
    // and for labels on any other kind.
    if ((d.kind == ParamKind::choice) != !d.labels.empty()) return false;
  }
  // Compares each pair once, since j starts after i. The quadratic cost falls on the compiler and
  // not on startup.
  for (std::size_t i = 0; i < ROWS.size(); ++i)
    for (std::size_t j = i + 1; j < ROWS.size(); ++j)
      if (ROWS[i].key == ROWS[j].key) return false;
  return true;
}
// A mismatch between kind and labels stops the build here too.
static_assert(rows_are_sane(), "a row's default lies outside its range, or a key repeats");

// Each id is in exactly one of the two groups.
constexpr bool groups_partition() {
  // Counts how often each id is listed. An id left out ends at 0 and one listed twice, in one
  // group or across both, ends at 2, so either fails the test for 1.
  std::array<int, PARAM_COUNT> seen{};
  for (ParamId p : PATCH_PARAMS) ++seen[p.index()];
  for (ParamId p : GLOBAL_PARAMS) ++seen[p.index()];
  for (int n : seen)
    if (n != 1) return false;
  return true;
}
// clap_id_of depends on this: an id that is not global must be found in PATCH_PARAMS.
static_assert(groups_partition(), "every ParamId is either patch or global");

// Positions count up from 0, so this marker stays distinct as long as GLOBAL_PARAMS has no more
// than 255 entries.
constexpr std::uint8_t NOT_GLOBAL = 0xFF;

// Position in GLOBAL_PARAMS by ParamId, NOT_GLOBAL for per-layer ids.
constexpr std::array<std::uint8_t, PARAM_COUNT> GLOBAL_POSITION = [] {
  std::array<std::uint8_t, PARAM_COUNT> out{};
  // Zero-initialised entries would not do as "absent", because 0 is the position of the first
  // global parameter.
  out.fill(NOT_GLOBAL);
  for (std::size_t i = 0; i < GLOBAL_PARAMS.size(); ++i)
    out[GLOBAL_PARAMS[i].index()] = static_cast<std::uint8_t>(i);
  return out;
}();

}  // namespace

// The table the rest of the program reads. ROWS is a constant expression, so this copy is
// initialised before any dynamic initialiser runs and can be used from one.
const std::array<ParamDesc, PARAM_COUNT> PARAMS = ROWS;

// Returns the row for a parameter in a layer. For a global id the layer is ignored and not even
// checked, as both layers share that row.
std::uint64_t clap_id_of(std::uint64_t layer, ParamId p) {
  const std::uint8_t global = GLOBAL_POSITION[p.index()];
  if (global != NOT_GLOBAL) return GLOBAL_FIRST_ROW + global;
  // Must precede the arithmetic below: layer 2 would give rows from 2 * LAYER_ROWS on, which
  // param_id_of reads as globals or as out of range.
  quillframe_bridge::check::holds(layer < 2, "a layer is 0 or 1");
  // A linear search, as only the globals have a position table. The same parameter in layer 1 lies
  // exactly LAYER_ROWS above its row in layer 0.
  for (std::size_t i = 0; i < PATCH_PARAMS.size(); ++i)
    if (PATCH_PARAMS[i] == p) return LAYER_ROWS * layer + i;
  // The groups partition the ids (checked at compile time above).
  quillframe_bridge::check::holds(false, "every ParamId is either patch or global");
  // One past the last valid row, which param_id_of answers with nullopt.
  return ENGINE_ROWS;
}

// Inverse of clap_id_of except that the layer is dropped: rows 3 and LAYER_ROWS + 3 give the same
// id. A caller that needs the layer has to derive it from the row.
std::optional<ParamId> param_id_of(std::uint64_t row) {
  if (row < LAYER_ROWS) return PATCH_PARAMS[row];
  if (row < 2 * LAYER_ROWS) return PATCH_PARAMS[row - LAYER_ROWS];
  // The tests run in ascending order, so the row is at least 2 * LAYER_ROWS here. The unsigned
  // subtraction relies on GLOBAL_FIRST_ROW being that same number; a larger one would wrap for the
  // first rows.
  if (row < ENGINE_ROWS) return GLOBAL_PARAMS[row - GLOBAL_FIRST_ROW];
  return std::nullopt;
}

}  // namespace qel7t_engine::params
