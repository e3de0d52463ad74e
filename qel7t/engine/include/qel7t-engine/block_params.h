#pragma once
// What a layer's four render banks learn about the layer for one control block: the
// parameter values they need, already converted (rounded, limited, in hertz or
// semitones), the compiled routes with the raw slots, the performance controls, and
// each bank's eight voice slices. Banks never read the layer's parameter values.
//
// Threads: filled by the layer on the audio thread, on the stack, once per control
// block, then read (never changed) by its four banks for that block. Nothing here
// allocates.

#include <quillframe-bridge/check.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "qel7t-engine/params.h"
#include "qel7t-engine/qel_core_matrix/eval.h"
#include "qel7t-engine/qel_core_matrix/slot.h"
#include "qel7t-engine/voice.h"

namespace qel7t_engine::synth {

using qel_core_matrix::slot::MatrixSlot;
using qel_core_matrix::slot::RouteList;
using Slots = std::array<MatrixSlot, qel_core_matrix::slot::SLOTS>;

// The layer's performance controls and rates for the block.
struct LayerControls {
  float lfo2 = 0.0f;        // LFO 2's output for this block, −1..1
  float pitch_bend = 0.0f;  // −1..1
  float mod_wheel = 0.0f;   // 0..1
  float tempo_bpm = 120.0f;
  std::uint64_t factor = 2;  // the layer's oversampling factor: 2, 4 or 8
  float sample_rate = 48000.0f;
};

// Each frame's source levels of one control block while one of them glides toward its
// parameter, and which of them sound somewhere in the block. Filled by the layer.
struct LevelFrames {
  static constexpr std::size_t FRAMES = 32;
  std::array<float, FRAMES> osc1;
  std::array<float, FRAMES> osc2;
  std::array<float, FRAMES> sub;
  std::array<float, FRAMES> noise;
  bool osc1_heard;
  bool osc2_heard;
  bool sub_heard;
  bool noise_heard;
};

// The little of a control block that a layer with no voice sounding still runs: LFO 1,
// the drift walks and the LFO 1 delay clocks of its banks.
struct RestParams {
  std::uint64_t factor;
  float rate_os;  // sample rate × factor
  float lfo1_rate;
  float lfo1_delay;
  float lfo1_fade;
  float drift;

  // The same fields as `BlockParams::from_layer` gives them.
  static RestParams from_layer(std::span<const float, params::PARAM_COUNT> values, const LayerControls& controls);
};

struct BlockParams {
  std::uint64_t xmod_mode;  // 0 Off, 1 Sync, 2 FM, 3 Ring 1, 4 Ring 2
  RouteList routes;
  std::span<const MatrixSlot, qel_core_matrix::slot::SLOTS> slots;
  qel_core_matrix::eval::AmpRoutes amp_routes;  // the slots' Amp entries, for the banks' pre-scan
  std::uint64_t factor;
  float rate_os;  // sample rate × factor
  float osc1_level;
  float osc2_level;
  float sub_level;
  float noise_level;
  float osc1_pw;
  float osc2_pw;
  float osc1_offset;  // semitones: coarse + 12 × octave + fine / 100
  float osc2_offset;
  float fm_depth;  // "Cross Mod Amt" in FM mode, else 0
  float cutoff;    // Hz
  float key_track;
  float resonance;
  float drive;
  float layer_offset;  // semitones: layer detune + bend range × bend + master tune
  float lfo1_rate;     // Hz, tempo-synced while "LFO 1 Sync" is on
  float lfo1_delay;    // seconds
  float lfo1_fade;     // seconds
  float lfo2;
  float glide_time;  // seconds; shortened for stacks wider than one voice
  float drift;
  float spread;
  float stack_gain;
  float mod_wheel;
  float pitch_bend;
  bool noise_pink;
  bool sync;
  bool slope_24;
  bool amp_gate;
  std::uint8_t ring_mode;  // 0 none, 1 Ring 1, 2 Ring 2
  std::uint8_t osc1_wave;  // 0 Sine, 1 Triangle, 2 Saw, 3 Pulse
  std::uint8_t osc2_wave;
  std::uint8_t filter_mode;  // 0 LP, 1 HP, 2 BP, 3 Notch
  std::uint8_t lfo1_shape;   // 0 Sine, 1 Tri, 2 Saw+, 3 Saw−, 4 Square, 5 S&H
  // Set by the layer while a level glides: the four levels above are then its targets,
  // and the banks take each frame's levels from here. Null while every level holds.
  const LevelFrames* level_frames = nullptr;

  // The record of one control block from a layer's 110 engine values, its slots (which
  // must outlive the record), its voices (for the stack gain) and its controls.
  static BlockParams from_layer(std::span<const float, params::PARAM_COUNT> values, const Slots& slots,
                                const voice::Voices& voices, const LayerControls& controls);

  // The layer's share of every lane's modulation source snapshot.
  qel_core_matrix::eval::LayerInputs matrix_inputs() const {
    return {lfo1_delay, lfo1_fade, lfo2, mod_wheel, pitch_bend, spread};
  }
};

// The voice fields bank b reads, voices 8b to 8b + 7 in lane order. The bank clears
// `alive` when a voice has died away; the rest it only reads.
struct BankVoices {
  std::span<const std::uint8_t, voice::BANK_LANES> key;
  std::span<const bool, voice::BANK_LANES> gate;
  std::span<const float, voice::BANK_LANES> velocity;
  std::span<const float, voice::BANK_LANES> pressure;
  std::span<const float, voice::BANK_LANES> note_random;
  std::span<const float, voice::BANK_LANES> detune;
  std::span<const float, voice::BANK_LANES> stack_pos;
  std::span<bool, voice::BANK_LANES> alive;
};

// Bank 0..3 of a layer's voices. Inline: the layer takes all four every control block.
inline BankVoices bank_voices(voice::Voices& voices, std::size_t bank) {
  quillframe_bridge::check::holds(bank < voice::VOICES / voice::BANK_LANES, "bank index below 4");
  bank = std::min<std::size_t>(bank, voice::VOICES / voice::BANK_LANES - 1);
  const voice::Voices& v = voices;
  return BankVoices{
      .key = voice::bank_slice(v.key, bank),
      .gate = voice::bank_slice(v.gate, bank),
      .velocity = voice::bank_slice(v.velocity, bank),
      .pressure = voice::bank_slice(v.pressure, bank),
      .note_random = voice::bank_slice(v.note_random, bank),
      .detune = voice::bank_slice(v.detune, bank),
      .stack_pos = voice::bank_slice(v.stack_pos, bank),
      .alive = voice::bank_slice(voices.alive, bank),
  };
}

}  // namespace qel7t_engine::synth
