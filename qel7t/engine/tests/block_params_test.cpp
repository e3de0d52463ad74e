/*
 * Checks how a layer's raw float parameters, matrix slots, voices and live controls become the
 * `BlockParams` that `from_layer` builds, and how a bank of eight voices is viewed inside
 * `voice::Voices`. The tests set up a `Layer`, call `fill()` and compare fields of the result with
 * values worked out by hand. Values a test does not set stay at the parameter table's defaults, so
 * some expectations depend on those defaults too. The last test needs no `Layer`: it fills the
 * voices directly and reads them back, then writes, through `bank_voices`.
 */
#include "qel7t-engine/block_params.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace qel7t_engine;
using synth::BlockParams;
using synth::LayerControls;
namespace id = params::id;

std::array<float, params::PARAM_COUNT> defaults() {
  std::array<float, params::PARAM_COUNT> v{};
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = params::PARAMS[i].default_value;
  return v;
}

// Owns the four inputs of `from_layer`. The filled `BlockParams` refers to `slots` in place
// instead of copying them, so a `Layer` has to outlive the result of `fill()`.
struct Layer {
  std::array<float, params::PARAM_COUNT> values = defaults();
  synth::Slots slots{};
  voice::Voices voices;
  LayerControls controls;

  BlockParams fill() const { return BlockParams::from_layer(values, slots, voices, controls); }
  // Stores the value as given, with no clamping or rounding, so out-of-range and fractional values
  // reach the conversion under test. Returns the layer so that calls chain.
  Layer& set(params::ParamId p, float v) {
    values[p.index()] = v;
    return *this;
  }
};

TEST(BlockParams, ConvertsTheLayersValues) {
  struct Case {
    const char* what;
    std::function<void(Layer&)> edit;
    // Returns float for all fields; the bool and integer ones are cast so that they fit the same
    // table.
    std::function<float(const BlockParams&)> field;
    float want;
  };
  // Stored `STACK_WIDTH` is one below the Width in the case name: 0 is Width 1. Choices are
  // rounded and held to their range, so filter mode 7 gives 3 and -2 gives 0. Switches turn on at
  // 0.5: a slope of 0.4 stays off, a bypass of 0.5 is on.
  const std::vector<Case> cases = {
      {"glide, Width 1", [](Layer& l) { l.set(id::PORTAMENTO_TIME, 0.2f).set(id::STACK_WIDTH, 0); },
       [](const BlockParams& b) { return b.glide_time; }, 0.2f},
      {"glide, Width 2", [](Layer& l) { l.set(id::PORTAMENTO_TIME, 0.2f).set(id::STACK_WIDTH, 1); },
       [](const BlockParams& b) { return b.glide_time; }, 0.03f},
      {"glide, Width below 0 counts as 1",
       [](Layer& l) { l.set(id::PORTAMENTO_TIME, 0.2f).set(id::STACK_WIDTH, -3); },
       [](const BlockParams& b) { return b.glide_time; }, 0.2f},
      {"osc 2 offset",
       [](Layer& l) { l.set(id::OSC2_OCTAVE, -1).set(id::OSC2_COARSE, 7).set(id::OSC2_FINE, 50); },
       [](const BlockParams& b) { return b.osc2_offset; }, -4.5f},
      {"osc 1 offset rounds coarse and octave",
       [](Layer& l) {
         // Halves round away from zero: octave 1.5 becomes 2, or 24 semitones, and coarse -2.5
         // becomes -3. Fine is in cents and is not rounded to semitones, so -25 adds -0.25, 20.75
         // in all.
         l.set(id::OSC1_OCTAVE, 1.5f).set(id::OSC1_COARSE, -2.5f).set(id::OSC1_FINE, -25);
       },
       [](const BlockParams& b) { return b.osc1_offset; }, 24.0f - 3.0f - 0.25f},
      {"layer offset",
       [](Layer& l) {
         // Full bend down over a range of 2 gives -2 semitones, and 50 cents of detune bring it to
         // -1.5.
         l.set(id::PITCH_BEND_RANGE, 2).set(id::LAYER_DETUNE, 50).set(id::MASTER_TUNE, 0);
         l.controls.pitch_bend = -1;
       },
       [](const BlockParams& b) { return b.layer_offset; }, -1.5f},
      {"layer offset with master tune",
       [](Layer& l) {
         // Bend 0.5 * 12 = 6, detune -20 cents = -0.2 and master tune 3 semitones add up to 8.8.
         l.set(id::PITCH_BEND_RANGE, 12).set(id::LAYER_DETUNE, -20).set(id::MASTER_TUNE, 3);
         l.controls.pitch_bend = 0.5f;
       },
       [](const BlockParams& b) { return b.layer_offset; }, 8.8f},
      {"FM depth in FM mode",
       [](Layer& l) { l.set(id::CROSS_MOD_TYPE, 2).set(id::CROSS_MOD_AMOUNT, 3); },
       [](const BlockParams& b) { return b.fm_depth; }, 3.0f},
      {"no FM depth in Sync mode",
       [](Layer& l) { l.set(id::CROSS_MOD_TYPE, 1).set(id::CROSS_MOD_AMOUNT, 3); },
       [](const BlockParams& b) { return b.fm_depth; }, 0.0f},
      {"free LFO 1 rate", [](Layer& l) { l.set(id::LFO1_RATE, 0.8f).set(id::LFO1_SYNC, 0); },
       [](const BlockParams& b) { return b.lfo1_rate; }, 0.8f},
      {"synced LFO 1 rate",
       [](Layer& l) {
         // 120 beats a minute are 2 a second, so with the other settings at their defaults the LFO
         // runs one cycle a beat; the free rate of 0.8 has no effect.
         l.set(id::LFO1_RATE, 0.8f).set(id::LFO1_SYNC, 1);
         l.controls.tempo_bpm = 120;
       },
       [](const BlockParams& b) { return b.lfo1_rate; }, 2.0f},
      {"oversampled rate", [](Layer& l) { l.controls.factor = 4; l.controls.sample_rate = 44100; },
       [](const BlockParams& b) { return b.rate_os; }, 176400.0f},
      {"filter mode 7", [](Layer& l) { l.set(id::FILTER_MODE, 7); },
       [](const BlockParams& b) { return float(b.filter_mode); }, 3},
      {"filter mode -2", [](Layer& l) { l.set(id::FILTER_MODE, -2); },
       [](const BlockParams& b) { return float(b.filter_mode); }, 0},
      {"wave 2.5 rounds up", [](Layer& l) { l.set(id::OSC1_WAVE, 2.5f); },
       [](const BlockParams& b) { return float(b.osc1_wave); }, 3},
      {"wave 9", [](Layer& l) { l.set(id::OSC2_WAVE, 9); },
       [](const BlockParams& b) { return float(b.osc2_wave); }, 3},
      {"LFO 1 shape 8", [](Layer& l) { l.set(id::LFO1_SHAPE, 8); },
       [](const BlockParams& b) { return float(b.lfo1_shape); }, 5},
      {"pink noise", [](Layer& l) { l.set(id::NOISE_COLOR, 1); },
       [](const BlockParams& b) { return float(b.noise_pink); }, 1},
      {"12 dB slope", [](Layer& l) { l.set(id::FILTER_SLOPE, 0.4f); },
       [](const BlockParams& b) { return float(b.slope_24); }, 0},
      {"amp gate", [](Layer& l) { l.set(id::AMP_ENV_BYPASS, 0.5f); },
       [](const BlockParams& b) { return float(b.amp_gate); }, 1},
  };
  for (const Case& c : cases) {
    // A fresh layer for each case keeps one case's edits out of the next.
    Layer layer;
    c.edit(layer);
    // Compares within a few units in the last place, since sums such as 6 - 0.2 + 3 need not round
    // to exactly the literal.
    EXPECT_FLOAT_EQ(c.field(layer.fill()), c.want) << c.what;
  }
}

TEST(BlockParams, CrossModModeSetsSyncRingAndFm) {
  struct Case {
    float value;
    std::uint64_t mode;
    bool sync;
    std::uint8_t ring;
  };
  // Values past either end are clamped: 6 acts as mode 4 and -1 as mode 0. Sync is on in mode 1
  // alone, and `ring` is 1 and 2 for modes 3 and 4.
  const Case cases[] = {{0, 0, false, 0}, {1, 1, true, 0}, {2, 2, false, 0},
                        {3, 3, false, 1}, {4, 4, false, 2}, {6, 4, false, 2}, {-1, 0, false, 0}};
  for (const Case& c : cases) {
    Layer layer;
    layer.set(id::CROSS_MOD_TYPE, c.value).set(id::CROSS_MOD_AMOUNT, 2);
    const BlockParams b = layer.fill();
    EXPECT_EQ(b.xmod_mode, c.mode) << c.value;
    EXPECT_EQ(b.sync, c.sync) << c.value;
    EXPECT_EQ(b.ring_mode, c.ring) << c.value;
    // The amount of 2 is set in all cases but must come through as FM depth in mode 2 alone.
    EXPECT_EQ(b.fm_depth, c.mode == 2 ? 2.0f : 0.0f) << c.value;
  }
}

TEST(BlockParams, CarriesRoutesSlotsVoicesAndControls) {
  Layer layer;
  using namespace qel_core_matrix::slot;
  write_field(layer.slots[0], SlotField::On, 1);
  write_field(layer.slots[0], SlotField::Source, 2);  // Env 2
  write_field(layer.slots[0], SlotField::Dest, 6);    // Amp
  layer.slots[0].depth = 1;
  // Slot 1 is left unset between two used slots, so the route list has to close the gap: slot 2
  // becomes `routes[1]`.
  write_field(layer.slots[2], SlotField::On, 1);
  write_field(layer.slots[2], SlotField::Source, 11);  // Spread
  write_field(layer.slots[2], SlotField::Dest, 8);     // Pan
  layer.slots[2].depth = 1;
  voice::StackParams stack;
  stack.count = 4;
  layer.voices.note_on_stack(0, 60, stack, 1.0f);
  // Replaces the whole struct; designated initializers must follow the members' declaration order.
  layer.controls = {.lfo2 = -0.5f, .pitch_bend = 0.25f, .mod_wheel = 0.75f, .tempo_bpm = 90,
                    .factor = 8, .sample_rate = 48000};
  layer.set(id::SPREAD, 0.6f).set(id::LFO1_DELAY_TIME, 1.5f).set(id::LFO1_FADE, 2);

  const BlockParams b = layer.fill();
  ASSERT_EQ(b.routes.count, 2u);
  // The destination field was written as 8 and the route holds 7, one lower.
  EXPECT_EQ(b.routes.routes[1].dest, 7);
  // Same address, so the slots are a view of the layer's own array.
  EXPECT_EQ(b.slots.data(), layer.slots.data());
  // The Spread to Pan route is active too but does not count here.
  ASSERT_EQ(b.amp_routes.count, 1u);  // Env 2 to Amp
  EXPECT_TRUE(b.amp_routes.env2_to_amp);
  EXPECT_FALSE(b.amp_routes.env1_to_amp);
  EXPECT_EQ(b.factor, 8u);
  // Four stacked voices give 0.5, which equals 1 / sqrt(4).
  EXPECT_EQ(b.stack_gain, 0.5f);
  EXPECT_EQ(b.lfo2, -0.5f);
  EXPECT_EQ(b.pitch_bend, 0.25f);
  EXPECT_EQ(b.mod_wheel, 0.75f);
  EXPECT_EQ(b.cutoff, 1000.0f);  // defaults pass through
  EXPECT_EQ(b.resonance, 0.2f);
  EXPECT_EQ(b.osc2_offset, -12.0f);

  // The same layer values, regrouped as the matrix evaluator takes them.
  const qel_core_matrix::eval::LayerInputs in = b.matrix_inputs();
  EXPECT_EQ(in.lfo1_delay, 1.5f);
  EXPECT_EQ(in.lfo1_fade, 2.0f);
  EXPECT_EQ(in.lfo2, -0.5f);
  EXPECT_EQ(in.mod_wheel, 0.75f);
  EXPECT_EQ(in.pitch_bend, 0.25f);
  EXPECT_EQ(in.spread, 0.6f);
}

TEST(BankVoices, BankBSeesVoices8bTo8bPlus7InLaneOrder) {
  voice::Voices voices;
  // Each float field gets its own scale, so a swapped field would show. The gate's period of 3
  // does not divide 8, so neighbouring banks differ: lanes 0, 3 and 6 in bank 0, lanes 1, 4 and 7
  // in bank 1.
  for (std::size_t v = 0; v < voice::VOICES; ++v) {
    voices.key[v] = static_cast<std::uint8_t>(v);
    voices.gate[v] = v % 3 == 0;
    voices.velocity[v] = static_cast<float>(v) * 0.01f;
    voices.pressure[v] = static_cast<float>(v) * 0.02f;
    voices.note_random[v] = static_cast<float>(v) * 0.03f;
    voices.detune[v] = static_cast<float>(v) * 0.04f;
    voices.stack_pos[v] = static_cast<float>(v) * 0.05f;
    voices.alive[v] = true;
  }
  for (std::size_t b = 0; b < 4; ++b) {
    const synth::BankVoices s = synth::bank_voices(voices, b);
    for (std::size_t lane = 0; lane < 8; ++lane) {
      const std::size_t v = 8 * b + lane;
      EXPECT_EQ(s.key[lane], v);
      EXPECT_EQ(s.gate[lane], v % 3 == 0);
      EXPECT_EQ(s.velocity[lane], voices.velocity[v]);
      EXPECT_EQ(s.pressure[lane], voices.pressure[v]);
      EXPECT_EQ(s.note_random[lane], voices.note_random[v]);
      EXPECT_EQ(s.detune[lane], voices.detune[v]);
      EXPECT_EQ(s.stack_pos[lane], voices.stack_pos[v]);
    }
  }
  // Bank 2, lane 5 is voice 8 * 2 + 5 = 21. The write goes through a temporary, so it lasts only
  // because `alive` refers to the storage in `voices`; voice 20 checks that the neighbouring lane
  // is untouched.
  synth::bank_voices(voices, 2).alive[5] = false;  // the bank ends voice 21
  EXPECT_FALSE(voices.alive[21]);
  EXPECT_TRUE(voices.alive[20]);
}

}  // namespace
