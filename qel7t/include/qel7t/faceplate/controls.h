#pragma once
// One value per faceplate control, each field named like its control, in ControlId
// order: the record the product fills with its bindings. `into_array` lists the fields
// in that order, so element n belongs to the control with id n.
//
// The names are written once, in QEL7T_CONTROLS, with each layer page's written once
// for both layers; a static assertion beside the binding table holds them to the
// faceplate's control table.

#include <array>
#include <string_view>
#include <utility>
#include <vector>

#include "qel7t/faceplate.h"

// X(name) for every control, in ControlId order.
#define QEL7T_HEADER_CONTROLS(X) \
  X(program) X(browse) X(save) X(save_as) X(copy_layer) X(reset_layer) X(main_0) X(main_1) \
  X(main_2) X(layer2_on)

#define QEL7T_LAYER_TOP_CONTROLS(X, S) X(scope##S) X(layer##S) X(matrix##S) X(random##S)

#define QEL7T_LAYER_CONTROLS(X, S)                                                          \
  X(osc1_wave##S) X(osc1_octave##S) X(osc1_coarse##S) X(osc1_fine##S) X(osc1_pw##S)           \
  X(osc1_free_run##S) X(osc2_wave##S) X(osc2_octave##S) X(osc2_coarse##S) X(osc2_fine##S)     \
  X(osc2_pw##S) X(osc2_free_run##S) X(osc1_level##S) X(osc2_level##S) X(sub_level##S)         \
  X(noise_level##S) X(noise_color##S) X(filter_mode##S##_0) X(filter_mode##S##_1)             \
  X(filter_mode##S##_2) X(filter_mode##S##_3) X(filter_slope##S) X(hpf_cutoff##S)             \
  X(cutoff##S) X(cutoff_tuned##S) X(filter_key_track##S) X(resonance##S) X(drive##S)          \
  X(lfo1_shape##S) X(lfo1_rate##S) X(lfo1_sync##S) X(lfo1_delay_time##S) X(lfo1_fade##S)      \
  X(lfo1_free_run##S) X(lfo2_shape##S) X(lfo2_rate##S) X(lfo2_sync##S) X(env1_attack##S)      \
  X(env1_decay##S) X(env1_sustain##S) X(env1_release##S) X(env1_shape##S) X(env2_attack##S)   \
  X(env2_decay##S) X(env2_sustain##S) X(env2_release##S) X(env2_shape##S)                     \
  X(stack_width##S##_0) X(stack_width##S##_1) X(stack_width##S##_2) X(stack_width##S##_3)     \
  X(stack_width##S##_4) X(stack_width##S##_5) X(voice_mode##S) X(legato##S)                   \
  X(unison_detune##S) X(portamento_time##S) X(spread##S) X(stack_phase##S)                    \
  X(stack_distrib##S##_0) X(stack_distrib##S##_1) X(stack_distrib##S##_2)                     \
  X(cross_mod_type##S##_0) X(cross_mod_type##S##_1) X(cross_mod_type##S##_2)                  \
  X(cross_mod_type##S##_3) X(cross_mod_type##S##_4) X(cross_mod_amount##S) X(layer_level##S)  \
  X(layer_pan##S) X(layer_detune##S) X(arp_on##S) X(arp_mode##S##_0) X(arp_mode##S##_1)       \
  X(arp_mode##S##_2) X(arp_mode##S##_3) X(arp_mode##S##_4) X(arp_octaves##S##_0)              \
  X(arp_octaves##S##_1) X(arp_octaves##S##_2) X(arp_octaves##S##_3) X(arp_hold##S)            \
  X(arp_rate##S) X(arp_gate##S) X(arp_swing##S)

#define QEL7T_FX_CONTROLS(X)                                                                  \
  X(mixer_l1) X(mixer_l2) X(dyn_in) X(dyn_gr) X(dyn_out) X(master) X(split_point) X(split)    \
  X(mixer_level_l1) X(mixer_pan_l1) X(mixer_detune_l1) X(layer_mute_l1) X(mixer_level_l2)     \
  X(mixer_pan_l2) X(mixer_detune_l2) X(layer_mute_l2) X(dynamics_on) X(dynamics_threshold)   \
  X(dynamics_ratio) X(dynamics_attack) X(dynamics_release) X(dynamics_makeup)                 \
  X(dynamics_drive) X(dynamics_mix) X(master_tune) X(master_volume) X(master_drift)           \
  X(quality_0) X(quality_1) X(limiter_on) X(phaser_on) X(phaser_rate) X(phaser_depth)         \
  X(phaser_fb) X(phaser_stereo) X(phaser_mix) X(chorus_on) X(chorus_rate) X(chorus_depth)     \
  X(chorus_mix) X(delay_on) X(delay_time) X(delay_sync) X(delay_feedback) X(delay_mix)        \
  X(delay_pingpong) X(reverb_on) X(reverb_size) X(reverb_decay) X(reverb_damp) X(reverb_mix)

#define QEL7T_CONTROLS(X)                                                                     \
  QEL7T_HEADER_CONTROLS(X)                                                                   \
  QEL7T_LAYER_TOP_CONTROLS(X, _l1) QEL7T_LAYER_CONTROLS(X, _l1)                              \
  QEL7T_LAYER_TOP_CONTROLS(X, _l2) X(lfo2_link) QEL7T_LAYER_CONTROLS(X, _l2)                 \
  QEL7T_FX_CONTROLS(X)

namespace qel7t::faceplate {

template <class B>
struct Controls {
#define QEL7T_FIELD(name) B name;
  QEL7T_CONTROLS(QEL7T_FIELD)
#undef QEL7T_FIELD

  // The fields moved out in ControlId order.
  std::vector<B> into_array() && {
    std::vector<B> out;
    out.reserve(CONTROL_COUNT);
#define QEL7T_MOVE(name) out.push_back(std::move(name));
    QEL7T_CONTROLS(QEL7T_MOVE)
#undef QEL7T_MOVE
    return out;
  }
};

// The field names in ControlId order.
inline constexpr auto CONTROL_NAMES = std::to_array<std::string_view>({
#define QEL7T_NAME(name) #name,
    QEL7T_CONTROLS(QEL7T_NAME)
#undef QEL7T_NAME
});
static_assert(CONTROL_NAMES.size() == CONTROL_COUNT);

}  // namespace qel7t::faceplate

#undef QEL7T_CONTROLS
#undef QEL7T_FX_CONTROLS
#undef QEL7T_LAYER_CONTROLS
#undef QEL7T_LAYER_TOP_CONTROLS
#undef QEL7T_HEADER_CONTROLS
