/*
 * Fills the faceplate's record with one binding per control. A compile-time check first holds the
 * faceplate's list of names against its tables. Then controls_for assigns the header, the two
 * layer pages and the mixer and effects page in turn, with small helpers choosing the binding type
 * and dim adding a condition where another row makes a control idle. Layer pages share one macro,
 * so a control added there appears on both. Several controls may stand over the same row, and they
 * then show and edit one value.
 */
#include "qel7t/controls/table.h"

#include <array>
#include <string_view>
#include <utility>
#include <vector>

#include "qel7t-engine/params.h"
#include "qel7t/controls/dimming.h"
#include "qel7t/faceplate/table.h"
#include "qel7t/matrix.h"
#include "qel7t/params.h"

namespace qel7t::controls {

namespace {

namespace id = qel7t_engine::params::id;
using quillframe_model::binding::Described;
using quillframe_model::binding::PanelButton;
using quillframe_model::binding::ParamFader;
using quillframe_model::binding::ParamKnob;
using quillframe_model::binding::ParamRadio;
using quillframe_model::binding::ParamToggle;
using quillframe_model::binding::PresetButton;
using quillframe_model::binding::PresetCommand;
using quillframe_model::binding::PresetCommandKind;
using quillframe_model::binding::TabButton;
using quillframe_model::binding::Unbound;

// The record's field names are the faceplate's control names, in the same order.
constexpr bool names_match_the_faceplate() {
  // Shared by all the calls below, so each table carries on in the name list where the one before
  // it stopped.
  std::size_t i = 0;
  const auto same = [&i](const auto& rows) {
    for (const auto& row : rows) {
      // Order counts as well as spelling: two swapped rows fail here even though both names exist.
      if (faceplate::CONTROL_NAMES[i++] != row.name) return false;
    }
    return true;
  };
  namespace t = faceplate::table;
  // The calls run left to right and stop at the first mismatch, so their order must be that of the
  // name list. LFO2_LINK is a single row, wrapped in an array so that the loop can take it, and it
  // sits between the top of layer 2 and the rest. The last test catches names left over after the
  // final table.
  return same(t::HEADER) && same(t::LAYER1_TOP) && same(t::LAYER1) && same(t::LAYER2_TOP) &&
         same(std::array{t::LFO2_LINK}) && same(t::LAYER2) && same(t::FX) &&
         i == faceplate::CONTROL_COUNT;
}
// A mismatch stops the build, before any control could be bound under the wrong name.
static_assert(names_match_the_faceplate());

// Setup rows are found without a layer, unlike those from row_of, so these three exist once for
// the whole instrument.
constexpr std::uint32_t SPLIT = setup_row(LayerSetup::Split);
constexpr std::uint32_t SPLIT_POINT = setup_row(LayerSetup::SplitPoint);
constexpr std::uint32_t LFO2_LINK = setup_row(LayerSetup::Lfo2Link);

// The row is given twice: once for the binding to edit and once for shown.
Owned toggle(std::uint32_t row) { return shown(ParamToggle(row), row); }
Owned rocker(std::uint32_t row) { return shown(Rocker(row), row); }
// One member of a radio group; attach takes its position from the layout.
Owned radio(std::uint32_t row) { return shown(ParamRadio(row), row); }
// For places on the panel that edit no row. They still fill a slot in the record, and can be
// dimmed like any other binding.
Owned unbound() { return std::make_unique<Unbound>(); }
Owned command(PresetCommandKind kind) { return std::make_unique<PresetCommand>(kind); }

// Here the button's test and its tooltip both depend on the model, where the header's panel
// buttons have a constant test and a fixed text. The layer is captured by value, as both lambdas
// run long after this call returns.
Owned matrix_button(std::uint32_t layer) {
  // The rows that bear on this layer's matrix, copied into the button's own list below. The layer
  // indexes the table directly, so it must be 0 or 1.
  const auto& watched = matrix::WATCHED[layer];
  auto button = std::make_unique<PanelButton>(
      std::vector<std::uint32_t>(watched.begin(), watched.end()),
      [layer](const Model& model) { return matrix::lit(model, layer); });
  // Described on each call, so the tooltip follows the matrix as it is then, not as it was when
  // the panel was built.
  return std::make_unique<Described>(std::move(button), [layer](const Model& model) {
    return std::optional<std::string>(matrix::describe(model, layer));
  });
}

}  // namespace

// A layer page, written once for both layers: S is the name suffix, L the layer.
#define QEL7T_BIND_LAYER(c, S, L)                                                       \
  c.osc1_wave##S = knob(row_of(L, id::OSC1_WAVE));                                      \
  c.osc1_octave##S = fader(row_of(L, id::OSC1_OCTAVE));                                 \
  c.osc1_coarse##S = fader(row_of(L, id::OSC1_COARSE));                                 \
  c.osc1_fine##S = fader(row_of(L, id::OSC1_FINE));                                     \
  c.osc1_pw##S = fader(row_of(L, id::OSC1_PW));                                         \
  c.osc1_free_run##S = dim(toggle(row_of(L, id::OSC1_FREE_RUN)), sync_slave(L));        \
  c.osc2_wave##S = knob(row_of(L, id::OSC2_WAVE));                                      \
  c.osc2_octave##S = fader(row_of(L, id::OSC2_OCTAVE));                                 \
  c.osc2_coarse##S = fader(row_of(L, id::OSC2_COARSE));                                 \
  c.osc2_fine##S = fader(row_of(L, id::OSC2_FINE));                                     \
  c.osc2_pw##S = fader(row_of(L, id::OSC2_PW));                                         \
  c.osc2_free_run##S = toggle(row_of(L, id::OSC2_FREE_RUN));                            \
  c.osc1_level##S = fader(row_of(L, id::OSC1_LEVEL));                                   \
  c.osc2_level##S = fader(row_of(L, id::OSC2_LEVEL));                                   \
  c.sub_level##S = fader(row_of(L, id::SUB_LEVEL));                                     \
  c.noise_level##S = fader(row_of(L, id::NOISE_LEVEL));                                 \
  c.noise_color##S = rocker(row_of(L, id::NOISE_COLOR));                                \
  c.filter_mode##S##_0 = radio(row_of(L, id::FILTER_MODE));                             \
  c.filter_mode##S##_1 = radio(row_of(L, id::FILTER_MODE));                             \
  c.filter_mode##S##_2 = radio(row_of(L, id::FILTER_MODE));                             \
  c.filter_mode##S##_3 = radio(row_of(L, id::FILTER_MODE));                             \
  c.filter_slope##S = dim(rocker(row_of(L, id::FILTER_SLOPE)), filter_notch(L));        \
  c.hpf_cutoff##S = fader(row_of(L, id::HPF_CUTOFF));                                   \
  c.cutoff##S = cutoff_fader(L);                                                        \
  c.cutoff_tuned##S = toggle(row_of(L, id::CUTOFF_TUNED));                              \
  c.filter_key_track##S = fader(row_of(L, id::FILTER_KEY_TRACK));                       \
  c.resonance##S = fader(row_of(L, id::RESONANCE));                                     \
  c.drive##S = fader(row_of(L, id::DRIVE));                                             \
  c.lfo1_shape##S = knob(row_of(L, id::LFO1_SHAPE));                                    \
  c.lfo1_rate##S = fader(row_of(L, id::LFO1_RATE));                                     \
  c.lfo1_sync##S = toggle(row_of(L, id::LFO1_SYNC));                                    \
  c.lfo1_delay_time##S = dim(fader(row_of(L, id::LFO1_DELAY_TIME)), free_run(L));       \
  c.lfo1_fade##S = dim(fader(row_of(L, id::LFO1_FADE)), free_run(L));                   \
  c.lfo1_free_run##S = toggle(row_of(L, id::LFO1_FREE_RUN));                            \
  c.lfo2_shape##S = knob(row_of(L, id::LFO2_SHAPE));                                    \
  c.lfo2_rate##S = fader(row_of(L, id::LFO2_RATE));                                     \
  c.lfo2_sync##S = toggle(row_of(L, id::LFO2_SYNC));                                    \
  c.env1_attack##S = fader(row_of(L, id::ENV1_ATTACK));                                 \
  c.env1_decay##S = fader(row_of(L, id::ENV1_DECAY));                                   \
  c.env1_sustain##S = fader(row_of(L, id::ENV1_SUSTAIN));                               \
  c.env1_release##S = fader(row_of(L, id::ENV1_RELEASE));                               \
  c.env1_shape##S = rocker(row_of(L, id::ENV1_SHAPE));                                  \
  c.env2_attack##S = fader(row_of(L, id::ENV2_ATTACK));                                 \
  c.env2_decay##S = fader(row_of(L, id::ENV2_DECAY));                                   \
  c.env2_sustain##S = fader(row_of(L, id::ENV2_SUSTAIN));                               \
  c.env2_release##S = fader(row_of(L, id::ENV2_RELEASE));                               \
  c.env2_shape##S = rocker(row_of(L, id::ENV2_SHAPE));                                  \
  c.stack_width##S##_0 = radio(row_of(L, id::STACK_WIDTH));                             \
  c.stack_width##S##_1 = radio(row_of(L, id::STACK_WIDTH));                             \
  c.stack_width##S##_2 = radio(row_of(L, id::STACK_WIDTH));                             \
  c.stack_width##S##_3 = radio(row_of(L, id::STACK_WIDTH));                             \
  c.stack_width##S##_4 = radio(row_of(L, id::STACK_WIDTH));                             \
  c.stack_width##S##_5 = radio(row_of(L, id::STACK_WIDTH));                             \
  c.voice_mode##S = rocker(row_of(L, id::VOICE_MODE));                                  \
  c.legato##S = dim(toggle(row_of(L, id::LEGATO)), legato_poly(L));                     \
  c.unison_detune##S = fader(row_of(L, id::UNISON_DETUNE));                             \
  c.portamento_time##S = fader(row_of(L, id::PORTAMENTO_TIME));                         \
  c.spread##S = fader(row_of(L, id::SPREAD));                                           \
  c.stack_phase##S = dim(fader(row_of(L, id::STACK_PHASE)), stack_phase(L));            \
  c.stack_distrib##S##_0 = radio(row_of(L, id::STACK_DISTRIB));                         \
  c.stack_distrib##S##_1 = radio(row_of(L, id::STACK_DISTRIB));                         \
  c.stack_distrib##S##_2 = radio(row_of(L, id::STACK_DISTRIB));                         \
  c.cross_mod_type##S##_0 = radio(row_of(L, id::CROSS_MOD_TYPE));                       \
  c.cross_mod_type##S##_1 = radio(row_of(L, id::CROSS_MOD_TYPE));                       \
  c.cross_mod_type##S##_2 = radio(row_of(L, id::CROSS_MOD_TYPE));                       \
  c.cross_mod_type##S##_3 = radio(row_of(L, id::CROSS_MOD_TYPE));                       \
  c.cross_mod_type##S##_4 = radio(row_of(L, id::CROSS_MOD_TYPE));                       \
  c.cross_mod_amount##S = dim(fader(row_of(L, id::CROSS_MOD_AMOUNT)), unless_fm(L));    \
  c.layer_level##S = fader(row_of(L, id::LAYER_LEVEL));                                 \
  c.layer_pan##S = knob(row_of(L, id::LAYER_PAN));                                      \
  c.layer_detune##S = knob(row_of(L, id::LAYER_DETUNE));                                \
  c.arp_on##S = toggle(arp_row(L, ArpField::On));                                       \
  c.arp_mode##S##_0 = radio(arp_row(L, ArpField::Mode));                                \
  c.arp_mode##S##_1 = radio(arp_row(L, ArpField::Mode));                                \
  c.arp_mode##S##_2 = radio(arp_row(L, ArpField::Mode));                                \
  c.arp_mode##S##_3 = radio(arp_row(L, ArpField::Mode));                                \
  c.arp_mode##S##_4 = radio(arp_row(L, ArpField::Mode));                                \
  c.arp_octaves##S##_0 = radio(arp_row(L, ArpField::Octaves));                          \
  c.arp_octaves##S##_1 = radio(arp_row(L, ArpField::Octaves));                          \
  c.arp_octaves##S##_2 = radio(arp_row(L, ArpField::Octaves));                          \
  c.arp_octaves##S##_3 = radio(arp_row(L, ArpField::Octaves));                          \
  c.arp_hold##S = toggle(arp_row(L, ArpField::Hold));                                   \
  c.arp_rate##S = std::make_unique<ParamKnob>(arp_row(L, ArpField::Rate), KNOB_TRAVEL, FINE, WHEEL_STEP); \
  c.arp_gate##S = std::make_unique<ParamKnob>(arp_row(L, ArpField::Gate), KNOB_TRAVEL, FINE, WHEEL_STEP); \
  c.arp_swing##S = std::make_unique<ParamKnob>(arp_row(L, ArpField::Swing), KNOB_TRAVEL, FINE, WHEEL_STEP)

// Builds a fresh set of bindings on every call and hands it to the caller. The assignments stand
// in panel order for the reader's sake only; each fills its own named field, so moving one changes
// nothing. A field added to the record needs a line here or in the layer macro.
faceplate::Controls<Owned> controls_for(const layers::EditLayer& edit_layer) {
  faceplate::Controls<Owned> c;

  // The header, always shown.
  c.program = std::make_unique<PresetButton>();
  // These commands act on presets and name no parameter row, so none of them can be dimmed or
  // shown by a row's value here.
  c.browse = command(PresetCommandKind::browse);
  c.save = command(PresetCommandKind::save);
  c.save_as = command(PresetCommandKind::save_as);
  // Both get their tooltip from the bindings file and carry no layer number.
  c.copy_layer = copy_button();
  c.reset_layer = reset_button();
  // The first two tabs go through edit_layer with the layer they stand for, 0 or 1, counted from 0
  // although the control names of the pages count from 1.
  c.main_0 = edit_layer.tab(TabButton(), 0);
  c.main_1 = edit_layer.tab(TabButton(), 1);
  // The third tab belongs to no single layer, so it stays a plain button and edit_layer hears
  // nothing of it from here.
  c.main_2 = std::make_unique<TabButton>();
  // The same row feeds layer2_off and split_off, so this switch also decides what is dimmed on the
  // mixer page.
  c.layer2_on = layer2_switch();

  // The layer pages: layer 2's controls are layer 1's, 90 ids on, over its own rows.
  c.scope_l1 = unbound();
  c.layer_l1 = unbound();
  // Layer numbers passed to bindings start at 0: the _l1 fields take 0 and the _l2 fields take 1.
  c.matrix_l1 = matrix_button(0);
  // The command and its note must name the same layer, or the tooltip would speak of one layer and
  // edit_layer of the other.
  c.random_l1 = edit_layer.noting(random_command(0), 0);
  // The suffix is pasted into each field name: osc1_wave becomes c.osc1_wave_l1 over row_of(0,
  // id::OSC1_WAVE), and a radio member becomes c.filter_mode_l1_0. The conditions get the same
  // layer, so Sync on layer 1 dims only layer 1's osc1_free_run. The macro expands to many
  // statements and leaves off the last semicolon, so it cannot stand as the body of an if without
  // braces.
  QEL7T_BIND_LAYER(c, _l1, 0);

  c.scope_l2 = unbound();
  c.layer_l2 = unbound();
  c.matrix_l2 = matrix_button(1);
  // As on layer 1, with both numbers now 1.
  c.random_l2 = edit_layer.noting(random_command(1), 1);
  // Bound outside the macro because there is one such row, not one per layer; inside it, the field
  // name would gain a suffix the record does not have.
  c.lfo2_link = toggle(LFO2_LINK);
  // Same statements with layer 1, so a change to the macro reaches both pages. A control meant for
  // one layer only has to be assigned outside it, as lfo2_link is.
  QEL7T_BIND_LAYER(c, _l2, 1);

  // The mixer and effects page.
  c.mixer_l1 = unbound();
  // Dimmed though it edits nothing, so that the whole layer 2 strip fades together. The layer 1
  // strip has no such condition.
  c.mixer_l2 = dim(unbound(), layer2_off());
  c.dyn_in = unbound();
  c.dyn_gr = unbound();
  c.dyn_out = unbound();
  c.master = unbound();
  // Needs both switches. With layer 2 on and split off, this fader is dimmed while the split
  // toggle stays live; with layer 2 off, both are dimmed.
  c.split_point = dim(std::make_unique<ParamFader>(SPLIT_POINT, FINE, WHEEL_STEP), split_off());
  c.split = dim(toggle(SPLIT), layer2_off());
  // The same rows as layer_level, layer_pan and layer_detune on the layer 1 page, so moving either
  // control moves the other.
  c.mixer_level_l1 = fader(row_of(0, id::LAYER_LEVEL));
  c.mixer_pan_l1 = knob(row_of(0, id::LAYER_PAN));
  c.mixer_detune_l1 = knob(row_of(0, id::LAYER_DETUNE));
  // Mute has no twin on the layer pages; this is its only control.
  c.layer_mute_l1 = toggle(row_of(0, id::LAYER_MUTE));
  // Dimmed here, while the twin on the layer 2 page, over the same row, is not.
  c.mixer_level_l2 = dim(fader(row_of(1, id::LAYER_LEVEL)), layer2_off());
  c.mixer_pan_l2 = dim(knob(row_of(1, id::LAYER_PAN)), layer2_off());
  c.mixer_detune_l2 = dim(knob(row_of(1, id::LAYER_DETUNE)), layer2_off());
  c.layer_mute_l2 = dim(toggle(row_of(1, id::LAYER_MUTE)), layer2_off());
  // From here on the rows serve the whole instrument. They are still looked up through row_of,
  // with 0 as the layer, so a 1 here would ask for a different id.
  c.dynamics_on = toggle(row_of(0, id::DYNAMICS_ON));
  c.dynamics_threshold = knob(row_of(0, id::DYNAMICS_THRESHOLD));
  c.dynamics_ratio = knob(row_of(0, id::DYNAMICS_RATIO));
  c.dynamics_attack = knob(row_of(0, id::DYNAMICS_ATTACK));
  c.dynamics_release = knob(row_of(0, id::DYNAMICS_RELEASE));
  c.dynamics_makeup = knob(row_of(0, id::DYNAMICS_MAKEUP));
  c.dynamics_drive = knob(row_of(0, id::DYNAMICS_DRIVE));
  // A fader where the other dynamics amounts are knobs. The type must suit the control drawn on
  // the faceplate, so change the two together.
  c.dynamics_mix = fader(row_of(0, id::DYNAMICS_MIX));
  c.master_tune = fader(row_of(0, id::MASTER_TUNE));
  c.master_volume = fader(row_of(0, id::MASTER_VOLUME));
  c.master_drift = fader(row_of(0, id::MASTER_DRIFT));
  // Two members of one group over one row. Each must be bound to the same row, since choosing one
  // is what releases the other.
  c.quality_0 = radio(row_of(0, id::QUALITY));
  c.quality_1 = radio(row_of(0, id::QUALITY));
  c.limiter_on = toggle(row_of(0, id::LIMITER_ON));
  // The on switches dim nothing: an effect's other controls keep their normal look while it is
  // off, and so can be set beforehand.
  c.phaser_on = toggle(row_of(0, id::PHASER_ON));
  c.phaser_rate = fader(row_of(0, id::PHASER_RATE));
  c.phaser_depth = fader(row_of(0, id::PHASER_DEPTH));
  c.phaser_fb = fader(row_of(0, id::PHASER_FB));
  c.phaser_stereo = fader(row_of(0, id::PHASER_STEREO));
  c.phaser_mix = fader(row_of(0, id::PHASER_MIX));
  c.chorus_on = toggle(row_of(0, id::CHORUS_ON));
  c.chorus_rate = fader(row_of(0, id::CHORUS_RATE));
  c.chorus_depth = fader(row_of(0, id::CHORUS_DEPTH));
  c.chorus_mix = fader(row_of(0, id::CHORUS_MIX));
  c.delay_on = toggle(row_of(0, id::DELAY_ON));
  c.delay_time = fader(row_of(0, id::DELAY_TIME));
  // Does not dim delay_time, which is used with sync on or off.
  c.delay_sync = toggle(row_of(0, id::DELAY_SYNC));
  c.delay_feedback = fader(row_of(0, id::DELAY_FEEDBACK));
  c.delay_mix = fader(row_of(0, id::DELAY_MIX));
  c.delay_pingpong = toggle(row_of(0, id::DELAY_PINGPONG));
  c.reverb_on = toggle(row_of(0, id::REVERB_ON));
  c.reverb_size = fader(row_of(0, id::REVERB_SIZE));
  c.reverb_decay = fader(row_of(0, id::REVERB_DECAY));
  c.reverb_damp = fader(row_of(0, id::REVERB_DAMP));
  c.reverb_mix = fader(row_of(0, id::REVERB_MIX));
  // The record owns its bindings and is moved or built in place for the caller, never copied.
  return c;
}

#undef QEL7T_BIND_LAYER

}  // namespace qel7t::controls
