#pragma once
// One layer: 32 voices rendered by four render banks (voice v is lane v mod 8 of bank
// v / 8), the layer's 16 modulation slots and 110 engine values, a layer-wide LFO 2 and
// the performance controls.
//
// Per control block (at most 32 host frames) `render_control_block` advances LFO 2,
// builds the block parameters and lets the four banks add their voices into the layer's
// oversampled buffers; the banks' ladders advance together.
//
// Threads: built on the main thread inside activate (the banks are large: keep the layer
// on the heap). Everything else on the audio thread; nothing allocates. The engine
// writes `values`, `slots`, the controls and `lfo2_phase` directly.

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

#include "qel7t-engine/bank.h"
#include "qel7t-engine/block_params.h"
#include "qel7t-engine/params.h"
#include "qel7t-engine/qel_dsp/ladder.h"
#include "qel7t-engine/qel_dsp/mix_tail.h"
#include "qel7t-engine/voice.h"

namespace qel7t_engine::synth {

inline constexpr std::size_t BANKS = 4;

using Values = std::array<float, params::PARAM_COUNT>;

// The layer gains, decimators and host-rate outputs of a block, offered at factor 2:
// where one bank renders, its ladder mixes the lanes, applies the gains and decimates as
// it goes (`mix_tail::MixOut`: the caller gives these, the layer the rest) and `mixed` is
// set.
struct GainedMix {
  qel_dsp::mix_tail::MixOut out;
  bool mixed = false;
};

class Synth {
 public:
  // seeds: one per bank, then LFO 2's.
  Synth(const Slots& slots, const Values& values, const std::array<std::uint64_t, 5>& seeds, float sample_rate);

  // Starts a note with the layer's stack settings.
  void note_on(std::uint8_t channel, std::uint8_t key, float velocity);
  // The stack settings of the layer's current values, for note-on and note-off.
  voice::StackParams stack_params() const;
  // Starts the listed voices' lanes; called after every note call of the voices, with
  // the list it returned (empty or not), so the banks see lanes moved by a legato note.
  void fire(const voice::FireList& list);
  // One control block into left and right (zeroed by the caller, frames × factor long).
  // linked_phase: the other layer's LFO 2 phase when "LFO 2 Link" ties them. False when
  // no bank rendered, so the buffers are as they came. With `gained`, the buffers may
  // come out times the gains already, and decimated into its outputs.
  bool render_control_block(std::span<float> left, std::span<float> right, std::optional<float> linked_phase,
                            std::uint64_t factor, GainedMix* gained = nullptr);
  // Envelope settings and Drift to every bank; call when one of them changes.
  void apply_envelopes();
  // No voice alive: the flags eight at a time (a bool is one byte, 0 or 1).
  bool is_silent() const {
    static_assert(sizeof(bool) == 1 && voice::VOICES == 32);
    std::array<std::uint64_t, 4> words;
    std::memcpy(words.data(), voices.alive.data(), sizeof(words));
    return (words[0] | words[1] | words[2] | words[3]) == 0;
  }
  // LFO 2's output at its current phase.
  float lfo2_output() const;

  voice::Voices voices;
  std::array<bank::RenderBank, BANKS> banks;
  Slots slots;
  Values values;
  std::uint64_t lfo2_rng;
  float control_rate;
  float lfo2_phase = 0.0f;
  float lfo2_inc;
  float lfo2_held = 0.0f;
  float sample_rate;
  float pitch_bend = 0.0f;
  float mod_wheel = 0.0f;
  float tempo = 120.0f;
  // The block parameters (and LFO 2's increment) are kept from block to block while what
  // they are made of holds bit for bit; off builds them every block (the same bits).
  bool keep_block_params = true;

  // Between these two calls the owner writes neither `values` nor `slots` (the engine:
  // within one host block), so the block parameters compare them once, not every block,
  // and LFO 2 reads its shape once.
  void hold_values() {
    values_held_ = true;
    held_compared_ = false;
    held_lfo2_shape_ = -1;  // read at the first block that sounds
    held_lfo2_inc_ = false;
  }
  void release_values() { values_held_ = false; }

 private:
  void draw_lfo2();
  // 0 to 5 from "LFO 2 Shape".
  std::int64_t lfo2_shape() const;
  // Steps the source levels toward the block's values over its frames; null when they
  // hold their values.
  // silent: no voice is alive.
  const LevelFrames* glide_levels(const BlockParams& block, std::size_t frames, bool silent);

  // "Osc 1 Level", "Osc 2 Level", "Sub Level" and "Noise Level" as applied: they glide
  // toward the parameters while the layer sounds and take them at once while it is
  // silent (and in its first block).
  std::array<float, 4> levels_{};
  bool levels_known_ = false;
  float level_coef_;
  LevelFrames level_frames_{};

  // The block's parameters for `controls`, from the kept record where its inputs hold.
  BlockParams& block_params(const LayerControls& controls);
  // The same where the held values are yet to be compared, or the controls moved.
  [[gnu::noinline]] BlockParams& compare_block_params(const LayerControls& controls,
                                                      const std::array<std::uint32_t, 5>& scalars);
  // The kept record and what it was made of (LFO 2 aside).
  BlockParams block_;
  Values block_values_{};
  Slots block_slots_{};
  std::array<std::uint32_t, 5> block_scalars_{};
  std::uint64_t block_factor_ = 0;
  bool block_known_ = false;
  bool values_held_ = false;
  std::int64_t held_lfo2_shape_ = -1;  // LFO 2's shape while held, once read
  // While held: `lfo2_inc` is worked out from the held values and this tempo.
  bool held_lfo2_inc_ = false;
  float lfo2_inc_tempo_ = 0.0f;
  // While held: `values` and `slots` have been compared with the kept record's.
  bool held_compared_ = false;
  // What a lone bank's ladder keeps between its steps while it mixes (see `GainedMix`).
  qel_dsp::mix_tail::MixWork mix_work_;
};

}  // namespace qel7t_engine::synth
