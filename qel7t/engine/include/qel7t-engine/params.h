#pragma once
// The engine's parameter table and the map between its ids and the product's rows.
//
// Each layer holds one float per `ParamId` (PARAM_COUNT values); the per-layer (patch)
// parameters appear twice among the product rows (qel7t/rows.h), the global ones once:
//
//   layer 1's rows   PATCH_PARAMS[row]
//   layer 2's rows   PATCH_PARAMS[row - LAYER_ROWS]
//   global rows      GLOBAL_PARAMS[row - GLOBAL_FIRST_ROW]
//   from ENGINE_ROWS no engine parameter (matrix fields, layer setup, arpeggiators)
//
// Everything here is constant or pure: safe on any thread, nothing allocates.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "qel7t-engine/qel_core_app/param_desc.h"
#include "qel7t/rows.h"

namespace qel7t_engine::params {

inline constexpr std::size_t PARAM_COUNT = 110;
inline constexpr std::size_t PATCH_COUNT = qel7t::LAYER_ROWS;
inline constexpr std::size_t GLOBAL_COUNT = qel7t::GLOBAL_ROWS;
inline constexpr std::size_t MATRIX_SLOTS = qel7t::MATRIX_SLOTS;

// Product row groups that carry engine parameters.
inline constexpr std::uint64_t LAYER_ROWS = qel7t::LAYER_ROWS;
inline constexpr std::uint64_t GLOBAL_FIRST_ROW = qel7t::GLOBAL_FIRST;
inline constexpr std::uint64_t ENGINE_ROWS = qel7t::MATRIX_FIRST;

// An index into PARAMS. Only valid ids exist: the constants below and `from_index` are
// the only ways to make one, so an optional id is std::optional<ParamId>.
class ParamId {
 public:
  // For constants: an index beyond the table does not compile.
  consteval explicit ParamId(unsigned index) : index_(checked(index)) {}

  static constexpr std::optional<ParamId> from_index(std::uint64_t index) {
    if (index >= PARAM_COUNT) return std::nullopt;
    return ParamId(Raw{}, static_cast<std::uint8_t>(index));
  }
  // The depth of modulation slot `slot` (0..15).
  static constexpr std::optional<ParamId> slot_depth(std::uint64_t slot) {
    if (slot >= MATRIX_SLOTS) return std::nullopt;
    return ParamId(Raw{}, static_cast<std::uint8_t>(94 + slot));
  }

  constexpr std::size_t index() const { return index_; }
  friend constexpr bool operator==(ParamId, ParamId) = default;

 private:
  struct Raw {};
  constexpr ParamId(Raw, std::uint8_t index) : index_(index) {}
  static consteval std::uint8_t checked(unsigned index) {
    if (index >= PARAM_COUNT) throw "ParamId beyond the table";
    return static_cast<std::uint8_t>(index);
  }

  std::uint8_t index_;
};

// Every id by its key.
namespace id {
inline constexpr ParamId OSC1_WAVE{0};
inline constexpr ParamId OSC1_COARSE{1};
inline constexpr ParamId OSC1_FINE{2};
inline constexpr ParamId OSC1_OCTAVE{3};
inline constexpr ParamId OSC1_LEVEL{4};
inline constexpr ParamId OSC1_PW{5};
inline constexpr ParamId OSC1_FREE_RUN{6};
inline constexpr ParamId OSC2_WAVE{7};
inline constexpr ParamId OSC2_COARSE{8};
inline constexpr ParamId OSC2_FINE{9};
inline constexpr ParamId OSC2_OCTAVE{10};
inline constexpr ParamId OSC2_LEVEL{11};
inline constexpr ParamId OSC2_PW{12};
inline constexpr ParamId OSC2_FREE_RUN{13};
inline constexpr ParamId SUB_LEVEL{14};
inline constexpr ParamId CROSS_MOD_TYPE{15};
inline constexpr ParamId CROSS_MOD_AMOUNT{16};
inline constexpr ParamId NOISE_LEVEL{17};
inline constexpr ParamId NOISE_COLOR{18};
inline constexpr ParamId CUTOFF{19};
inline constexpr ParamId RESONANCE{20};
inline constexpr ParamId DRIVE{21};
inline constexpr ParamId FILTER_MODE{22};
inline constexpr ParamId FILTER_SLOPE{23};
inline constexpr ParamId HPF_CUTOFF{24};
inline constexpr ParamId FILTER_KEY_TRACK{25};
inline constexpr ParamId CUTOFF_TUNED{26};
inline constexpr ParamId ENV1_ATTACK{27};
inline constexpr ParamId ENV1_DECAY{28};
inline constexpr ParamId ENV1_SUSTAIN{29};
inline constexpr ParamId ENV1_RELEASE{30};
inline constexpr ParamId ENV1_SHAPE{31};
inline constexpr ParamId ENV2_ATTACK{32};
inline constexpr ParamId ENV2_DECAY{33};
inline constexpr ParamId ENV2_SUSTAIN{34};
inline constexpr ParamId ENV2_RELEASE{35};
inline constexpr ParamId ENV2_SHAPE{36};
inline constexpr ParamId AMP_ENV_BYPASS{37};
inline constexpr ParamId LAYER_LEVEL{38};
inline constexpr ParamId LAYER_MUTE{39};
inline constexpr ParamId LAYER_PAN{40};
inline constexpr ParamId LAYER_DETUNE{41};
inline constexpr ParamId LFO1_SHAPE{42};
inline constexpr ParamId LFO1_RATE{43};
inline constexpr ParamId LFO1_SYNC{44};
inline constexpr ParamId LFO1_DELAY_TIME{45};
inline constexpr ParamId LFO1_FADE{46};
inline constexpr ParamId LFO1_FREE_RUN{47};
inline constexpr ParamId LFO2_SHAPE{48};
inline constexpr ParamId LFO2_RATE{49};
inline constexpr ParamId LFO2_SYNC{50};
inline constexpr ParamId PITCH_BEND_RANGE{51};
inline constexpr ParamId STACK_WIDTH{52};
inline constexpr ParamId VOICE_MODE{53};
inline constexpr ParamId LEGATO{54};
inline constexpr ParamId UNISON_DETUNE{55};
inline constexpr ParamId PORTAMENTO_TIME{56};
inline constexpr ParamId SPREAD{57};
inline constexpr ParamId STACK_PHASE{58};
inline constexpr ParamId STACK_DISTRIB{59};
inline constexpr ParamId MASTER_TUNE{60};
inline constexpr ParamId MASTER_VOLUME{61};
inline constexpr ParamId MASTER_DRIFT{62};
inline constexpr ParamId LIMITER_ON{63};
inline constexpr ParamId QUALITY{64};
inline constexpr ParamId CHORUS_ON{65};
inline constexpr ParamId CHORUS_RATE{66};
inline constexpr ParamId CHORUS_DEPTH{67};
inline constexpr ParamId CHORUS_MIX{68};
inline constexpr ParamId PHASER_ON{69};
inline constexpr ParamId PHASER_RATE{70};
inline constexpr ParamId PHASER_DEPTH{71};
inline constexpr ParamId PHASER_FB{72};
inline constexpr ParamId PHASER_MIX{73};
inline constexpr ParamId PHASER_STEREO{74};
inline constexpr ParamId DELAY_ON{75};
inline constexpr ParamId DELAY_TIME{76};
inline constexpr ParamId DELAY_FEEDBACK{77};
inline constexpr ParamId DELAY_MIX{78};
inline constexpr ParamId DELAY_SYNC{79};
inline constexpr ParamId DELAY_PINGPONG{80};
inline constexpr ParamId REVERB_ON{81};
inline constexpr ParamId REVERB_SIZE{82};
inline constexpr ParamId REVERB_DECAY{83};
inline constexpr ParamId REVERB_DAMP{84};
inline constexpr ParamId REVERB_MIX{85};
inline constexpr ParamId DYNAMICS_ON{86};
inline constexpr ParamId DYNAMICS_THRESHOLD{87};
inline constexpr ParamId DYNAMICS_RATIO{88};
inline constexpr ParamId DYNAMICS_ATTACK{89};
inline constexpr ParamId DYNAMICS_RELEASE{90};
inline constexpr ParamId DYNAMICS_MAKEUP{91};
inline constexpr ParamId DYNAMICS_DRIVE{92};
inline constexpr ParamId DYNAMICS_MIX{93};
inline constexpr ParamId MATRIX_SLOT0_DEPTH{94};
inline constexpr ParamId MATRIX_SLOT1_DEPTH{95};
inline constexpr ParamId MATRIX_SLOT2_DEPTH{96};
inline constexpr ParamId MATRIX_SLOT3_DEPTH{97};
inline constexpr ParamId MATRIX_SLOT4_DEPTH{98};
inline constexpr ParamId MATRIX_SLOT5_DEPTH{99};
inline constexpr ParamId MATRIX_SLOT6_DEPTH{100};
inline constexpr ParamId MATRIX_SLOT7_DEPTH{101};
inline constexpr ParamId MATRIX_SLOT8_DEPTH{102};
inline constexpr ParamId MATRIX_SLOT9_DEPTH{103};
inline constexpr ParamId MATRIX_SLOT10_DEPTH{104};
inline constexpr ParamId MATRIX_SLOT11_DEPTH{105};
inline constexpr ParamId MATRIX_SLOT12_DEPTH{106};
inline constexpr ParamId MATRIX_SLOT13_DEPTH{107};
inline constexpr ParamId MATRIX_SLOT14_DEPTH{108};
inline constexpr ParamId MATRIX_SLOT15_DEPTH{109};
}  // namespace id

// The rows, indexed by ParamId::index().
extern const std::array<qel_core_app::ParamDesc, PARAM_COUNT> PARAMS;

inline const qel_core_app::ParamDesc& desc(ParamId p) { return PARAMS[p.index()]; }

// The per-layer ids in product row order: 0..50, 52..59, 94..109.
inline constexpr std::array<ParamId, PATCH_COUNT> PATCH_PARAMS{
    ParamId{0}, ParamId{1}, ParamId{2}, ParamId{3}, ParamId{4}, ParamId{5}, ParamId{6},
    ParamId{7}, ParamId{8}, ParamId{9}, ParamId{10}, ParamId{11}, ParamId{12}, ParamId{13},
    ParamId{14}, ParamId{15}, ParamId{16}, ParamId{17}, ParamId{18}, ParamId{19}, ParamId{20},
    ParamId{21}, ParamId{22}, ParamId{23}, ParamId{24}, ParamId{25}, ParamId{26}, ParamId{27},
    ParamId{28}, ParamId{29}, ParamId{30}, ParamId{31}, ParamId{32}, ParamId{33}, ParamId{34},
    ParamId{35}, ParamId{36}, ParamId{37}, ParamId{38}, ParamId{39}, ParamId{40}, ParamId{41},
    ParamId{42}, ParamId{43}, ParamId{44}, ParamId{45}, ParamId{46}, ParamId{47}, ParamId{48},
    ParamId{49}, ParamId{50}, ParamId{52}, ParamId{53}, ParamId{54}, ParamId{55}, ParamId{56},
    ParamId{57}, ParamId{58}, ParamId{59}, ParamId{94}, ParamId{95}, ParamId{96}, ParamId{97},
    ParamId{98}, ParamId{99}, ParamId{100}, ParamId{101}, ParamId{102}, ParamId{103}, ParamId{104},
    ParamId{105}, ParamId{106}, ParamId{107}, ParamId{108}, ParamId{109},
};

// The global ids in product row order: 51, 60..93.
inline constexpr std::array<ParamId, GLOBAL_COUNT> GLOBAL_PARAMS{
    ParamId{51}, ParamId{60}, ParamId{61}, ParamId{62}, ParamId{63}, ParamId{64}, ParamId{65},
    ParamId{66}, ParamId{67}, ParamId{68}, ParamId{69}, ParamId{70}, ParamId{71}, ParamId{72},
    ParamId{73}, ParamId{74}, ParamId{75}, ParamId{76}, ParamId{77}, ParamId{78}, ParamId{79},
    ParamId{80}, ParamId{81}, ParamId{82}, ParamId{83}, ParamId{84}, ParamId{85}, ParamId{86},
    ParamId{87}, ParamId{88}, ParamId{89}, ParamId{90}, ParamId{91}, ParamId{92}, ParamId{93},
};

// The product row of `p` for layer 0 or 1; a global id has one row whatever the layer.
std::uint64_t clap_id_of(std::uint64_t layer, ParamId p);

// The engine parameter of a product row; none from ENGINE_ROWS on.
std::optional<ParamId> param_id_of(std::uint64_t row);

}  // namespace qel7t_engine::params
