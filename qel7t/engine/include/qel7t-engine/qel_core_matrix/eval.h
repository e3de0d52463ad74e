#pragma once
// Evaluating the matrix for a bank's eight lanes, once per control block: each lane's
// source snapshot, the routes summed per destination, and the Amp destination apart
// (so envelope-driven amplitude can follow the envelope at every frame).
//
// Per route and lane:
//   scale = 1, or the scale source by the route's scale mode, clamped to 0..1, then
//           squared (Exp) or square-rooted (Log);
//   y     = the source by its curve group (x, 2x − 1, |x|, (x + 1) / 2; unclamped),
//           then x·|x| (Exp) or sign(x)·√|x| (Log);
//   sums[dest][lane] += depth × scale × y.
//
// Audio thread; nothing here allocates, locks or throws. Everything is rebuilt every
// control block and holds no state between blocks.

#include <array>
#include <cstdint>
#include <span>

#include "qel7t-engine/qel_core_matrix/slot.h"

namespace qel7t_engine::qel_core_matrix::eval {

using slot::DESTS;
using slot::SOURCES;
inline constexpr std::size_t LANES = 8;

// One lane's 12 source values, by 0-based source.
using SourceSnapshot = std::array<float, SOURCES>;

// What a lane contributes to its snapshot.
struct LaneInputs {
  float env1 = 0.0f;           // Env 1 level before this block's envelope steps
  float env2 = 0.0f;           // Env 2 level, likewise
  float lfo1 = 0.0f;           // this block's LFO 1 output, before delay and fade
  float since_trigger = 0.0f;  // seconds since the lane was triggered
  float velocity = 0.0f;
  std::uint8_t key = 60;
  float pressure = 0.0f;
  float note_random = 0.0f;
  float stack_pos = 0.0f;
};

// What the layer contributes, the same for every lane of the block.
struct LayerInputs {
  float lfo1_delay = 0.0f;  // seconds
  float lfo1_fade = 0.0f;   // seconds
  float lfo2 = 0.0f;
  float mod_wheel = 0.0f;
  float pitch_bend = 0.0f;
  float spread = 0.0f;
};

// LFO 1's fade-in factor at t seconds after the trigger: 0 during the delay, then a
// linear rise over the fade time (at once without one).
float lfo1_fade_factor(float since_trigger, float delay, float fade);

SourceSnapshot mod_sources(const LaneInputs& lane, const LayerInputs& layer);

// The snapshots of a bank's eight lanes, source-major so that a route reads its source
// for four lanes in one load.
struct BankSnapshots {
  alignas(16) float value[SOURCES][LANES];

  BankSnapshots() : value{} {}
  // Rows the caller writes, every one of them, before anything reads them.
  struct Unset {};
  explicit BankSnapshots(Unset) {}


  void set_lane(std::size_t lane, const SourceSnapshot& s) {
    for (std::size_t i = 0; i < SOURCES; ++i) value[i][lane] = s[i];
  }
  SourceSnapshot lane(std::size_t lane) const {
    SourceSnapshot s;
    for (std::size_t i = 0; i < SOURCES; ++i) s[i] = value[i][lane];
    return s;
  }
};

// A bank's eight lanes as the bank and its voices hold them (eight entries each).
struct BankInputs {
  const float* env1;
  const float* env2;
  const float* lfo1;
  const float* since_trigger;
  const float* velocity;
  const std::uint8_t* key;
  const float* pressure;
  const float* note_random;
  const float* stack_pos;
};

// The eight lanes' snapshots row by row: each lane's column is what `mod_sources` gives.
BankSnapshots bank_sources(const BankInputs& lanes, const LayerInputs& layer);

// Per 0-based destination and lane.
struct DestSums {
  alignas(16) float value[DESTS][LANES];

  DestSums() : value{} {}
  struct Unset {};
  explicit DestSums(Unset) {}
};

// The routes over eight lanes as two four-lane groups. Routes to Amp are left out (its
// row stays 0): `evaluate_amp` takes them.
DestSums evaluate_routes(const slot::RouteList& routes, const BankSnapshots& snapshots);
// The same, one lane at a time: the reference the four-lane version equals bit for bit.
DestSums evaluate_routes_scalar(const slot::RouteList& routes, const BankSnapshots& snapshots);

// An Amp slot as it stands (raw depth, 1-based sources).
struct AmpEntry {
  float depth;
  slot::ModSource source;
  slot::ModSource scale_by;
  slot::CurveGroup curve_group;
  slot::CurveGroup scale_group;
  slot::CurveShape curve_shape;
  slot::CurveShape scale_shape;
};

struct AmpRoutes {
  std::array<AmpEntry, slot::SLOTS> entries{};
  std::uint64_t count = 0;
  bool env1_to_amp = false;  // some entry's source is Env 1 (the voice may end with it)
  bool env2_to_amp = false;

  std::span<const AmpEntry> view() const {
    return {entries.data(), static_cast<std::size_t>(count)};
  }
};

// The slots that are on and send a source with a non-zero depth to Amp, in slot order
// (at most 16 are kept).
AmpRoutes amp_routes(std::span<const slot::MatrixSlot> slots);

// A lane's amplitude is max(amp_static + env1_weight · Env 1 + env2_weight · Env 2, 0),
// the envelope levels taken per frame: plain "Lin" Env 1 and Env 2 entries become
// weights, every other entry adds its value at the block start to amp_static.
struct AmpLevels {
  float amp_static = 0.0f;
  float env1_weight = 0.0f;
  float env2_weight = 0.0f;
};

AmpLevels evaluate_amp(const AmpRoutes& routes, const SourceSnapshot& lane);

// `evaluate_amp` for a bank's eight lanes, four at a time: every lane's levels equal the
// single lane's.
struct BankAmpLevels {
  alignas(16) float amp_static[LANES];
  alignas(16) float env1_weight[LANES];
  alignas(16) float env2_weight[LANES];

  BankAmpLevels() : amp_static{}, env1_weight{}, env2_weight{} {}
  struct Unset {};
  explicit BankAmpLevels(Unset) {}
};
BankAmpLevels evaluate_amp(const AmpRoutes& routes, const BankSnapshots& snapshots);

// The curve of a source value (group, then shape); shared with the curve glyphs.
float apply_curve(slot::CurveGroup group, slot::CurveShape shape, float x);

}  // namespace qel7t_engine::qel_core_matrix::eval
