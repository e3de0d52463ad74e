#pragma once
// A render bank: eight voice lanes of one layer (lane i of bank b plays voice 8b + i).
//
// The bank keeps everything a lane carries between control blocks: both oscillators,
// both envelopes, LFO 1, noise state, glide, filter coefficients and state, and the
// smoothers of its modulated parameters. Every per-lane quantity is an array of eight
// floats, worked as two groups of four.
//
// This file holds the record and its preparation: construction, `reset` (back to
// silence), `trigger_lane` (a new note on a lane) and `set_envelopes` (the lanes'
// envelope coefficients from the settings, spread per lane by Drift).
//
// Threads: built, seeded and reset on the main thread inside activate, before the audio
// thread uses it; every other call on the audio thread. Nothing here allocates or locks;
// `set_envelopes` takes four exp per lane, so the layer calls it only when a setting or
// Drift changes.

#include "qel7t-engine/bank_control.h"
#include "qel7t-engine/qel_dsp/adsr.h"
#include "qel7t-engine/qel_dsp/ladder.h"
#include "qel7t-engine/qel_dsp/noise.h"
#include "qel7t-engine/qel_dsp/poly.h"

#include <tarsen-dsp/fx/adaa.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace qel7t_engine::synth {
struct BlockParams;
struct BankVoices;
struct RestParams;
}  // namespace qel7t_engine::synth

namespace qel7t_engine::bank {

using Lanes = qel_dsp::poly::Lanes;

// LFO 1 start phase by shape (Sine, Tri, Saw+, Saw-, Square, S&H): each shape starts at
// 0, except Square (at +1) and S&H (at its held value).
inline constexpr std::array<float, 6> START_PHASE{0.0f, 0.25f, 0.5f, 0.5f, 0.0f, 0.0f};

struct Lfo1Lane {
  std::uint64_t rng;   // xorshift state of the sample-and-hold shape
  float control_rate;  // fs / 32
  float phase;         // cycles, [0, 1)
  float inc;           // phase increment of the last block
  float sample_hold;   // [-1, 1)
};

// Attack, decay and release in seconds, sustain 0..1.
struct EnvelopeSettings {
  float attack = 0.0f;
  float decay = 0.0f;
  float sustain = 0.0f;
  float release = 0.0f;
};

// How a lane starts: the layer's "LFO 1 Free", "Osc 1 Free" and "Osc 2 Free" switches and
// its "LFO 1 Shape" (0..5).
struct LaneStart {
  bool lfo1_free = false;
  bool osc1_free = false;
  bool osc2_free = false;
  std::uint8_t lfo1_shape = 0;
};

// What a render bank's live blocks keep to take again while it holds, each with what it
// was worked out from, bit for bit (a held note's blocks mostly hold).
struct BlockMemos {
  // The block set-up's fades (mix and gain of oscillator 1, oscillator 2 and the sub): a
  // block with the same increments, rate and switches takes them as they are.
  struct Fades {
    alignas(32) Lanes inc1{};
    alignas(32) Lanes inc2{};
    float rate = 0.0f;
    std::uint64_t switches = 0;  // lanes alive, then which fades are on, then sync
    std::array<Lanes, 2> fade1{}, fade2{}, fade_sub{};
    bool valid = false;
  };
  // The control-rate stage's lane values (`control::lane_values`): a block of two frames
  // or more with the same settings and lanes takes the increments, widths and depth kept
  // here, and the ladder's targets and steps it left.
  struct Values {
    control::Block block{};
    std::array<Lanes, 15> in{};  // the lanes read, then the ladder's g, k and drive in use
    std::array<Lanes, 5> out{};  // increments 1 and 2, widths 1 and 2, depth
    bool valid = false;
  };
  // The value rows 0 .. rows - 1 of a block buffer hold: a block that would write them
  // again leaves them.
  struct Rows {
    alignas(32) Lanes value{};
    std::size_t rows = 0;
  };
  Fades fades;
  Values values;
  Rows amp_rows, pan_l_rows, pan_r_rows;
};

struct RenderBank {
  qel_dsp::noise::NoiseRate noise_rate;      // for the factor last used
  std::array<std::uint64_t, 8> noise_rng;    // per lane
  alignas(32) std::array<float, 56> noise_state;  // low-pass state (first 32), then pink
  std::array<std::uint8_t, 8> glide_primed;  // 1 once the lane has had a first note
  std::array<bool, 8> triggered;             // since the last control block
  EnvelopeSettings env1_settings;
  EnvelopeSettings env2_settings;
  float drift;
  qel_dsp::adsr::Shape env1_shape;
  qel_dsp::adsr::Shape env2_shape;
  qel_dsp::adsr::AdsrLanes env1;
  qel_dsp::adsr::AdsrLanes env2;
  alignas(32) Lanes sub_phase;
  std::array<Lfo1Lane, 8> lfo1;
  alignas(32) Lanes since_trigger;  // seconds, held once past LFO 1 Delay + Fade
  alignas(32) Lanes glide_note;
  alignas(32) Lanes end_fade;       // release fade gain, 1 while not fading
  std::uint64_t seed;
  // Fixed per lane in [-1, 1): [0] envelope times, [1] sustain levels, [2] cutoff,
  // [3] resonance.
  std::array<Lanes, 4> lane_rand;
  alignas(32) Lanes env1_time_scale;
  alignas(32) Lanes env2_time_scale;
  alignas(32) Lanes env1_sustain_mod;
  alignas(32) Lanes env2_sustain_mod;
  alignas(32) Lanes lfo1_rate_mod;  // octaves, from the previous control block
  std::array<tarsen_dsp::fx::adaa::AdaaTanh, 8> ring_adaa;
  std::uint8_t ring_adaa_ready;
  alignas(32) Lanes ladder_g;
  alignas(32) Lanes ladder_k;
  alignas(32) Lanes ladder_drive;
  alignas(32) Lanes ladder_g_step;
  alignas(32) Lanes ladder_k_step;
  alignas(32) Lanes ladder_drive_step;
  alignas(32) Lanes ladder_g_target;
  alignas(32) Lanes ladder_k_target;
  alignas(32) Lanes ladder_drive_target;
  std::array<Lanes, 4> ladder_s;    // integrator of each stage
  std::array<Lanes, 4> ladder_lin;  // linearisation factor of each stage
  std::uint8_t filter_mode;         // 0 LP, 1 HP, 2 BP, 3 Notch
  std::uint8_t filter_slope;        // 0 = 12 dB, 1 = 24 dB
  qel_dsp::poly::PolyOscillator osc1;
  qel_dsp::poly::PolyOscillator osc2;
  // Two-pole smoothers of "Pitch" and "Cross Mod Sweep": first pole, then output.
  alignas(32) Lanes pitch_mod_smooth;
  alignas(32) Lanes sweep_smooth;
  alignas(32) Lanes pitch_mod_smooth2;
  alignas(32) Lanes sweep_smooth2;
  float coef_slow;
  // One-pole smoothers of the PWM, "Cross Mod Amt" and "Pan" modulation.
  alignas(32) Lanes pwm1_smooth;
  alignas(32) Lanes pwm2_smooth;
  alignas(32) Lanes xmod_amt_smooth;
  alignas(32) Lanes pan_smooth;
  // Each lane's pan gains with the smoothed pan and stack gain they were taken from, so a
  // block that moves neither takes no cos or sin. All zero is a consistent start.
  alignas(32) Lanes pan_gain_l{};
  alignas(32) Lanes pan_gain_r{};
  alignas(32) Lanes pan_gain_pan{};
  alignas(32) Lanes pan_gain_stack{};
  float coef_mid;
  alignas(32) Lanes amp_smooth;
  float coef_fast;
  // A lane struck again, or moved by a legato note, while it sounds glides from the Env 1
  // and Env 2 weights on its amplitude it had to its new ones, over the layer gains' 10 ms
  // (a lane's first note takes its weights at once). Each glide is kept as the distance
  // from the new weight, falling to exactly 0 frame by frame.
  alignas(32) Lanes amp_glide1{};
  alignas(32) Lanes amp_glide2{};
  bool amp_gliding = false;  // a glide ran in the last block that looked (it may have landed since)
  float coef_glide;
  // What the next block needs to see a lane struck again or moved: the last live block's
  // weights and the lanes alive at its end (one byte a lane), and each lane's velocity and
  // key (likewise) as the last block after a note call found them.
  alignas(32) Lanes amp_weight1{};
  alignas(32) Lanes amp_weight2{};
  alignas(32) Lanes amp_velocity{};
  std::uint64_t amp_keys = 0;
  std::uint64_t amp_sounding = 0;
  // Set by the layer after each note call of its voices (only those start, move and
  // release lanes); the next live block looks for lanes struck again or moved.
  bool voices_moved = false;

  // Working values of the block being rendered, kept here so nothing sits on the audio
  // thread's stack: each sub-sample's filter input (then output), eight lanes apiece,
  // and each frame's amplitudes and pan gains.
  static constexpr std::size_t MAX_FRAMES = 32;
  static constexpr std::size_t MAX_FACTOR = 8;
  alignas(32) std::array<float, MAX_FRAMES * MAX_FACTOR * 8> block_x;
  std::array<Lanes, MAX_FRAMES> block_amp;
  std::array<Lanes, MAX_FRAMES> block_pan_l;
  std::array<Lanes, MAX_FRAMES> block_pan_r;
  std::size_t block_frames = 0;
  std::size_t block_factor = 2;
  // What a held note's blocks take again rather than work out.
  BlockMemos memos;
  // Tests only: every block takes the reference path (`Path::Reference`), and an idle
  // bank its clocks at once, for comparing the held, block-constant, remembered and idle
  // shortcuts (the layer's rest step among them) against it.
  bool force_per_frame = false;
  // A live block's two paths, chosen once per block: the fast one with its shortcuts and
  // memos, and the plain reference that works everything out every block.
  enum class Path : std::uint8_t { Fast, Reference };

  // fs: the host sample rate. Each bank of a layer gets its own seed.
  RenderBank(std::uint64_t seed, float fs);

  // Silences every lane. Keeps the noise set-up and generators, the LFO generators and
  // held values, the lane spreads, the seed, the settings and the ladder coefficients.
  void reset();

  // A new note on lane 0..7 (a larger lane is a programming error: debug builds stop,
  // else nothing happens). phase: the oscillators' start phase chosen by the layer, if
  // any. The envelopes restart in the sample loop.
  void trigger_lane(std::size_t lane, const LaneStart& start, std::optional<float> phase);

  void set_envelopes(const EnvelopeSettings& env1_settings, qel_dsp::adsr::Shape env1_shape,
                     const EnvelopeSettings& env2_settings, qel_dsp::adsr::Shape env2_shape, float drift);

  // One lane's envelope coefficients from the stored settings, Drift spread, time scales
  // and sustain offsets; level and stage stay, so a running envelope takes the new slopes.
  void derive_lane_envelopes(std::size_t lane);

  // One control block (at most 32 frames: the buffers' length / factor, longer blocks
  // render their first 32 frames) added into the layer's oversampled buffers. Runs the
  // three steps below in order; a layer that renders several banks runs each step over
  // all of them instead, so the ladders of its banks advance together.
  void render(const synth::BlockParams& block, const synth::BankVoices& voices, std::span<float> left,
              std::span<float> right);

  // Control-rate values, then envelopes, amplitudes and sources of every frame, with the
  // end-of-frame clocks and voice ends. False when the bank had nothing to render (idle,
  // or a buffer shorter than one frame); the other two steps are then skipped.
  bool render_sources(const synth::BlockParams& block, const synth::BankVoices& voices, std::size_t buffer_len);
  // No lane alive and none triggered since the last block: the voices say which lanes
  // are alive, this says whether a trigger waits.
  bool idle() const;
  // A control block of a bank whose lanes are all idle, as `render_sources` runs it:
  // LFO 1, the drift walks and the LFO 1 delay clocks move on, nothing is rendered.
  // Idle blocks with the same settings are kept and applied as one run (at most
  // MAX_CLOCK_RUN blocks) when the settings change or another call needs the clocks.
  void rest(const synth::RestParams& params, std::size_t buffer_len);
  // Applies the idle blocks not yet applied. Every call but `rest` and the idle steps of
  // `render_sources` does it first; read the clock fields (`lfo1`, `since_trigger`, the
  // oscillators' drift) from outside only after it.
  void catch_up();
  static constexpr std::uint32_t MAX_CLOCK_RUN = 64;
  // Filter input and state of the block rendered by `render_sources`, for the ladder.
  qel_dsp::ladder::LadderBlock ladder_block();
  // Adds the filtered lanes, times amplitude and pan, into the buffers.
  void mix_out(std::span<float> left, std::span<float> right) const;

 private:
  // One idle block's clock settings: LFO 1 rate in Hz, Drift, frames, the LFO 1 delay
  // clocks' cap in seconds, the oversampled rate and the factor.
  struct ClockBlock {
    float lfo1_rate, drift, nf, cap, rate_os, factor;
    // The LFO 1 delay clocks' step in seconds.
    float dt() const { return nf / (rate_os / factor); }
  };

  void seed_oscillators();
  // The control block's frames at the buffer's length, kept in `block_frames` and
  // `block_factor`; false where the factor is not 2, 4 or 8.
  bool start_block(std::uint64_t factor, std::size_t buffer_len);
  // An idle block's clocks at `block_frames` and `block_factor` with the layer's settings.
  void idle_block(float lfo1_rate, float drift, float cap, float rate_os);
  // `render_sources` past its checks for a bank with a lane alive or triggered: n frames
  // at the factor.
  template <Path P>
  bool render_live(const synth::BlockParams& block, const synth::BankVoices& voices, std::size_t n,
                   std::size_t factor);
  // LFO 1's phases and held values and the drift walks, one block of nf frames on.
  void advance_clocks(float lfo1_rate, float drift_amount, float nf);
  // The LFO 1 delay clocks of idle lanes, dt seconds on, held at `cap`.
  void hold_delay_clocks(float cap, float dt);
  // An idle block's clocks: kept for a run, or at once under `force_per_frame`.
  void idle_clocks(const ClockBlock& block);
  void idle_clocks_now(const ClockBlock& block);
  // `blocks` more blocks of LFO 1 after a block that set each lane's increment.
  void lfo1_run(float nf, std::uint32_t blocks);
  void hold_delay_clocks_run(float cap, float dt, std::uint32_t blocks);

  ClockBlock clock_run{};              // the settings of the blocks kept
  std::uint32_t clock_run_blocks = 0;  // idle blocks kept, not yet applied
};

}  // namespace qel7t_engine::bank
