#pragma once
// The engine core: two layers (synth, voices, arpeggiator), their output stages,
// high-pass and pan, the master effects chain, master volume and the limiter. It takes
// notes, the pedal, parameter values and the transport from the adapter and renders
// host blocks cut into control blocks of at most 32 frames that also end on
// arpeggiator events.
//
// Threads: construction, and the activate-time `set_param` and `reset`, on the main
// thread (construction allocates: keep the engine on the heap). Everything else on the
// audio thread, allocating nothing.

#include <array>
#include <bit>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "qel7t-engine/arp.h"
#include "qel7t-engine/fx.h"
#include "qel7t-engine/output.h"
#include "qel7t-engine/output_path.h"
#include "qel7t-engine/synth.h"
#include "qel7t-engine/telemetry.h"
#include "tarsen-dsp/fx/bypassable.h"
#include "tarsen-dsp/fx/limiter.h"

namespace qel7t_engine::engine {

inline constexpr std::size_t CONTROL_FRAMES = 32;
inline constexpr std::size_t MAX_FACTOR = 8;
inline constexpr std::size_t SCRATCH = CONTROL_FRAMES * MAX_FACTOR;

// The default matrix of both layers: Env 2 to Amp, LFO 1 to Pitch, Spread to Pan.
synth::Slots default_slots();
// The engine parameter defaults, with the default matrix's depths.
synth::Values default_values();

// A layer's level and pan gains, glided per host frame (gain_glide.h).
struct LayerGain {
  float left = 1.0f;
  float right = 1.0f;
  float target_left = 1.0f;
  float target_right = 1.0f;
  float coef = 0.0f;
};

// One-pole high-pass per channel.
struct HighPass {
  float g = 0.0f;
  float state_left = 0.0f;
  float state_right = 0.0f;
  float sample_rate = 48000.0f;

  // G for `cutoff` hertz, limited to 20 Hz .. 0.45 × rate.
  void set_cutoff(float cutoff) {
    if (!known_ || std::bit_cast<std::uint32_t>(cutoff) != std::bit_cast<std::uint32_t>(cutoff_for_) ||
        std::bit_cast<std::uint32_t>(sample_rate) != std::bit_cast<std::uint32_t>(rate_for_))
      work_out(cutoff);
  }
  // n frames in place; a silent block with settled states is skipped (its states are
  // set to 0).
  void process(float* left, float* right, std::size_t n);
  // Both states below 1e-7: a silent block would leave them at 0 and pass it unchanged.
  bool settled() const;
  // Two filters over their own channels at once, each exactly as `process`: the filter
  // is a chain from sample to sample, so the four channels share its latency.
  static void process_pair(HighPass& a, float* a_left, float* a_right, HighPass& b, float* b_left,
                           float* b_right, std::size_t n);

 private:
  void work_out(float cutoff);

  // The cutoff and rate G was last worked out for (the tangent is dear per block).
  float cutoff_for_ = 0.0f;
  float rate_for_ = 0.0f;
  bool known_ = false;
};

// The oversampling factor of a layer's values: 8 at High quality, else 4 for FM, else 2.
std::uint64_t layer_factor(const synth::Values& values);

// A layer's gains for each frame of the block being rendered, and the peaks of a block its
// ladder mixed. While the gains hold, the rows keep them from block to block.
struct GainRows {
  alignas(16) std::array<float, CONTROL_FRAMES + 1> left{};
  alignas(16) std::array<float, CONTROL_FRAMES + 1> right{};
  alignas(16) std::array<float, 4> peaks{};
  // The first `held` entries of both rows are `held_left` and `held_right`.
  std::size_t held = 0;
  float held_left = 0.0f;
  float held_right = 0.0f;
};

class Engine {
 public:
  explicit Engine(float sample_rate);
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  void reset();
  void note_on(std::uint8_t channel, std::uint8_t key, float velocity);
  void note_off(std::uint8_t channel, std::uint8_t key, float velocity);
  void set_sustain(bool down);
  // Rows 0 to 184, stepped values already carried from zero-based; other rows ignored.
  void set_param(std::uint32_t row, float value);
  // A non-finite beat keeps the engine's own clock.
  void set_transport(bool playing, double beat);
  // left.size() frames into both; right must be at least as long.
  void process_block(std::span<float> left, std::span<float> right);

  synth::Synth& synth(std::size_t layer) { return layer == 0 ? *synth1_ : *synth2_; }
  const synth::Synth& synth(std::size_t layer) const { return layer == 0 ? *synth1_ : *synth2_; }
  arp::Arp& arp(std::size_t layer) { return layer == 0 ? arp1_ : arp2_; }
  // The layer's arpeggiator note callback.
  arp::NoteCallback note_callback(std::size_t layer) { return layer == 0 ? callback1_ : callback2_; }

  // Stored by the adapter (it checks the value first).
  void set_tempo(float bpm);
  float tempo() const { return tempo_; }
  double beat() const { return beat_; }
  bool playing() const { return playing_; }
  bool sustain_down() const { return pedal_; }

  std::shared_ptr<telemetry::EngineMeters> meters;
  telemetry::ScopeRing scope;

  // Layer setup, written by the adapter.
  bool layer2_on = false;
  bool split_on = false;
  bool lfo2_link = false;
  std::uint8_t split_key = 60;
  // The fastest way a block may take to the host rate (output_path.h); a part left out
  // runs the plain way, with the same bits.
  output::OutputPath fastest_path = output::OutputPath::fastest();

  // Read by tests: control blocks of a layer mixed between its ladder's ticks.
  std::uint64_t interleaved_blocks() const { return interleaved_blocks_; }
  // Read by tests: control blocks whose high-pass and volume ran in one pass.
  std::uint64_t fused_blocks() const { return fused_blocks_; }
  // Read by tests: control blocks whose high-pass ran inside the ladder's ticks.
  std::uint64_t high_pass_tail_blocks() const { return high_pass_tail_blocks_; }
  // Read by tests: layer 2 switched off and still fading out.
  bool layer2_fading() const { return layer2_fading_; }
  // Read by tests: the layer gains and high-pass states.
  const LayerGain& gain(std::size_t layer) const { return gains_[layer]; }
  const HighPass& high_pass(std::size_t layer) const { return hp_[layer]; }
  const output::OutputStage& output_stage(std::size_t layer) const { return stages_[layer]; }
  // Frame lengths of the control blocks of the last `process_block` (at most 64 kept).
  std::span<const std::uint32_t> control_blocks() const { return {cuts_.data(), cut_count_}; }

 private:
  struct LayerCallback {
    Engine* engine;
    std::size_t layer;
    void operator()(std::uint64_t event) const { engine->play(layer, event); }
  };

  void play(std::size_t layer, std::uint64_t event);
  void release_in(std::size_t layer, std::uint8_t channel, std::uint8_t key);
  void release_key(std::uint8_t channel, std::uint8_t key);
  // The layers' level and pan gain targets from their values (where those moved).
  void work_out_gain_targets();
  void render_control_block(float* left, float* right, std::size_t n, std::uint64_t f1, std::uint64_t f2);
  // The layers' high-passes, their sum, the effects and the master volume over a block;
  // l2 and r2 hold layer 2's frames when it is on.
  // filtered: layer 1's high-pass has run already.
  void render_output(float* left, float* right, float* l2, float* r2, std::size_t n, bool both_zero, float volume,
                     bool filtered);
  // The layer's oversampled block, times its gains. Where `path` mixes in the ticks, its
  // frames may go through the output stage's decimators into out_left and out_right as
  // they are mixed (layer 1's high-pass too, and the master volume's pass, where `path`
  // takes them): true when they did.
  bool render_layer(std::size_t layer, std::span<float> left, std::span<float> right, std::size_t n,
                    std::uint64_t factor, std::optional<float> linked_phase, float* out_left, float* out_right,
                    output::OutputPath path);
  // Frame starts of a layer's oversampled block to the scope, when it shows that layer.
  void write_scope(std::size_t layer, const float* left, const float* right, std::size_t n, std::uint64_t factor) {
    if (scope.mode() == layer + 1) write_scope_frames(left, right, n, factor);
  }
  [[gnu::noinline]] void write_scope_frames(const float* left, const float* right, std::size_t n,
                                          std::uint64_t factor);

  float sample_rate_;
  std::unique_ptr<synth::Synth> synth1_;
  std::unique_ptr<synth::Synth> synth2_;
  arp::Arp arp1_;
  arp::Arp arp2_;
  LayerCallback call1_{this, 0};
  LayerCallback call2_{this, 1};
  arp::NoteCallback callback1_{call1_};
  arp::NoteCallback callback2_{call2_};
  std::array<output::OutputStage, 2> stages_;
  tarsen_dsp::fx::kernel::Bypassable<tarsen_dsp::fx::limiter::StereoLimiter> limiter_;
  fx::FxChain fx_;
  std::array<LayerGain, 2> gains_{};
  // Per layer: the level, mute and pan values the gain targets were last worked out from.
  std::array<std::array<float, 3>, 2> gain_inputs_{};
  bool gain_inputs_known_[2] = {false, false};
  // Per layer: whether its last control block rendered any sound.
  std::array<bool, 2> sounded_{};
  std::uint64_t interleaved_blocks_ = 0;
  std::uint64_t fused_blocks_ = 0;
  std::uint64_t high_pass_tail_blocks_ = 0;
  // The master volume's pass as layer 1's loop runs it, where the block's path takes it
  // there: the volume in, the meters' peaks out.
  qel_dsp::mix_tail::FrameVolume tail_volume_{};
  // Per layer: each frame's gains of the block being rendered, here rather than on the
  // stack, where the ladder's loop would read them (see `mix_tail::MixWork`), and the peaks
  // of a block it mixed.
  std::array<GainRows, 2> gain_rows_{};
  std::array<HighPass, 2> hp_{};
  // "Volume" as applied, gliding toward the parameter; unknown until the first block.
  float volume_ = 0.0f;
  float volume_coef_ = 0.0f;
  bool volume_known_ = false;
  alignas(32) std::array<float, SCRATCH> scratch_[4]{};
  // Per layer: how many leading samples of its two scratch buffers are known to be +0,
  // left so by a block in which the layer rendered nothing.
  std::array<std::size_t, 2> scratch_zero_{};
  std::array<std::array<std::uint8_t, 16>, 16> sustained_{};  // 128 bits per channel
  double beat_ = 0.0;
  float tempo_ = 120.0f;
  bool layer2_was_on_ = false;
  // Layer 2 switched off while it sounded: it renders on, its gains gliding to 0, until
  // they and its high-pass have settled there.
  bool layer2_fading_ = false;
  // Layer 2 faded out with voices still sounding (a held note): switched on again, it
  // glides in from silence instead of starting at full level.
  bool layer2_glides_in_ = false;
  // Whether layer 2 renders this call: on, or fading out.
  bool layer2_renders() const { return layer2_on || layer2_fading_; }
  bool pedal_ = false;
  bool playing_ = false;
  std::array<std::uint32_t, 64> cuts_{};
  std::size_t cut_count_ = 0;
};

}  // namespace qel7t_engine::engine
