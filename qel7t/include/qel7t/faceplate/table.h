/*
 * Describes the faceplate as constant lists: skins first, then control rows, then the sections and
 * loose captions that only the artwork needs. A control's id comes from its place, not from a
 * stored number: HEADER, LAYER1_TOP, LAYER1, LAYER2_TOP, LFO2_LINK, LAYER2 and FX joined in that
 * order give ids 0 to 239. Inserting or moving a row therefore renumbers its neighbours and must
 * be matched in the name lists of controls.h. Each row points to its skin by enumerator, and
 * `spec` and `frame_size` turn that into the sizes of the frames. The layer rows come from macros
 * expanded once per layer with a name suffix, so both layer pages keep the same geometry.
 */
#pragma once
// The faceplate in one table: every control's name, kind, skin and rect, with what the
// artwork letters beside it, the skins' sizes and roles, and the panel's sections.
//
// Two readers: the control table (faceplate.h) builds `CONTROLS` from it, and the art
// generator draws the page and skin pictures from it. The generator cannot link the
// images it makes, so this header holds plain constexpr data and needs only the layout
// vocabulary. Radio captions and knob and rocker marks are their parameter's labels
// (a test compares them with PARAMS).

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "quillframe-core/geom.h"
#include "quillframe-core/layout.h"

namespace qel7t::faceplate::table {

using quillframe_core::geom::Rect;
using quillframe_core::layout::Kind;

// ---------------------------------------------------------------------------------------
// Skins

enum class Role : std::uint8_t {
  // Four frames in this order; `frame_size` relies on the two caps coming last, at indexes 2 and
  // 3.
  fader,   // track, lit track, cap, dimmed cap
  // Rows of kind Button and Radio use this role. Kind::Toggle rows use the rocker role instead,
  // despite the shared word.
  toggle,  // off, on (round switches and buttons)
  // Orientation is not stored: 23.3 by 36 is a vertical rocker, 36 by 23.3 a horizontal one.
  rocker,  // off, on; vertical when taller than wide
  // The lettering is part of the skin, so each tab needs a skin of its own and its row has an
  // empty caption.
  tab,     // unselected, selected
  // Eight steps of 1.875 degrees cover 15 degrees, the `period` given for the knob skins; with the
  // pointer that makes 9 frames.
  knob,    // pointer, then eight body frames turned by 1.875 degrees each
};

// One skin's geometry and frame count. The texts are views of string literals, so they stay valid
// for the whole run and own nothing.
struct SkinSpec {
  std::string_view name;
  Role role;
  float w;      // the largest frame's logical size
  float h;
  // In SKINS this is 0.6 of the width: 18 gives 10.8, 20 gives 12 and 24 gives 14.4.
  float cap_h;  // fader caps; 0 elsewhere
  // Must agree with the frames listed for the role: 4 for a fader, 2 for a toggle, rocker or tab,
  // 9 for a knob.
  std::uint8_t frames;
  // In degrees, the turn covered by a knob's body frames; 0 for the other roles.
  float period;
  std::string_view text;  // a tab's lettering
};

// The order is shared: SKINS and the `ALL` list of faceplate.h both follow it, so a new skin goes
// in the same place in all three and raises SKIN_COUNT.
enum class Skin : std::uint8_t {
  // Value 0, for rows without skin frames: the preset field, actions, meters and scopes. It has no
  // entry in SKINS, which is why the index is one less than the value.
  none,
  fader_18x82,
  fader_18x110,
  fader_20x136,
  fader_24x130,
  fader_24x146,
  switch_16x16,
  switch_17x17,
  // The underscore between digits stands for the decimal point: 23.3 by 36.
  rocker_23_3x36,
  rocker_36x23_3,
  tab_fx,
  tab_l1,
  tab_l2,
  knob_36,
  knob_48,
  // The two wave skins are knobs of 40 by 40; their role is knob, so they carry the same nine
  // frames as knob_36 and knob_48.
  wave_lfo,
  wave_osc,
};

// Leaves out `none`: the last enumerator, wave_osc, has value 16 and lands on index 15.
inline constexpr std::size_t SKIN_COUNT = 16;

// Indexed by Skin minus one.
inline constexpr std::array<SkinSpec, SKIN_COUNT> SKINS = {{
    {"fader_18x82", Role::fader, 18, 82, 10.8f, 4, 0, ""},
    {"fader_18x110", Role::fader, 18, 110, 10.8f, 4, 0, ""},
    {"fader_20x136", Role::fader, 20, 136, 12, 4, 0, ""},
    {"fader_24x130", Role::fader, 24, 130, 14.4f, 4, 0, ""},
    {"fader_24x146", Role::fader, 24, 146, 14.4f, 4, 0, ""},
    {"switch_16x16", Role::toggle, 16, 16, 0, 2, 0, ""},
    {"switch_17x17", Role::toggle, 17, 17, 0, 2, 0, ""},
    {"rocker_23_3x36", Role::rocker, 23.3f, 36, 0, 2, 0, ""},
    {"rocker_36x23_3", Role::rocker, 36, 23.3f, 0, 2, 0, ""},
    {"tab_fx", Role::tab, 92, 18, 0, 2, 0, "FX"},
    {"tab_l1", Role::tab, 92, 18, 0, 2, 0, "Layer 1"},
    {"tab_l2", Role::tab, 92, 18, 0, 2, 0, "Layer 2"},
    {"knob_36", Role::knob, 36, 36, 0, 9, 15, ""},
    {"knob_48", Role::knob, 48, 48, 0, 9, 15, ""},
    {"wave_lfo", Role::knob, 40, 40, 0, 9, 15, ""},
    {"wave_osc", Role::knob, 40, 40, 0, 9, 15, ""},
}};

// `s` must not be Skin::none: 0 minus 1 wraps to the largest std::size_t, far outside the array.
// Example: fader_18x82 has value 1 and reads SKINS[0]. The result refers to static data, so it may
// be kept.
constexpr const SkinSpec& spec(Skin s) { return SKINS[static_cast<std::size_t>(s) - 1]; }

// A frame's logical size: fader caps are the cap height, every other frame the full size.
struct Size {
  float w;
  float h;
};
// `frame` counts from 0 in the order given at Role and should be below `s.frames`; the function
// does not test it.
constexpr Size frame_size(const SkinSpec& s, std::size_t frame) {
  // For fader_18x82, frames 0 and 1 (the tracks) are 18 by 82, while frames 2 and 3 (the caps) are
  // 18 by 10.8. Both caps share one size, so dimming does not change the cap's extent.
  if (s.role == Role::fader && frame >= 2) return {s.w, s.cap_h};
  return {s.w, s.h};
}

// ---------------------------------------------------------------------------------------
// Controls

// Where the artwork letters a control's caption.
enum class At : std::uint8_t { none, below, above, right, left, inside };

using Marks = std::array<std::string_view, 6>;

// One control. Its id is not among the fields because it follows from the row's position. Members
// left out at the end, or given as {}, are empty or zero.
struct Row {
  // Must equal the field name in controls.h, suffix included, such as "filter_mode_l1_0".
  std::string_view name;
  Kind kind;
  // For radio "arp_mode_l1_3" it is 3, and for tab "main_2" it is 2; other kinds hold 0.
  std::uint16_t payload;  // radio position or tab page
  Skin skin;
  // Position and size on the whole 1060 by 586 faceplate, not relative to the page. For a skinned
  // control, width and height repeat the skin's full size and have to be changed along with it.
  Rect rect;
  // Radios sharing this string form one choice. The layer suffix is part of it, so
  // "filter_mode_l1" and "filter_mode_l2" stay separate groups.
  std::string_view group;    // radio group or page group name
  // Empty where nothing is lettered for the control itself, as with tabs, whose skin has the text,
  // and voice_mode, whose heading is in CAPTIONS.
  std::string_view caption;  // a radio's caption is its position's label
  At at;
  // A shared line keeps captions level when controls differ in height or position: delay_time ends
  // at 528.5 and delay_feedback at 532, yet both are captioned at 537.
  float caption_y;  // top of a caption line shared by a row of controls; 0: beside the control
  // Unused places stay empty views: a rocker fills two of the six, a wave knob four, and the LFO
  // shapes all six. A seventh label would need a larger Marks.
  Marks marks;      // a stepped knob's or rocker's position labels, lowest first
};

// Header, always shown.
inline constexpr std::array<Row, 10> HEADER = {{
    {"program", Kind::Preset, 0, Skin::none, {19, 52, 204.6f, 18}, "", "", At::none, 0, {}},
    {"browse", Kind::Action, 0, Skin::none, {229.7f, 52, 66.2f, 18}, "", "Browse", At::inside, 0, {}},
    {"save", Kind::Action, 0, Skin::none, {301.9f, 52, 47.3f, 18}, "", "Save", At::inside, 0, {}},
    {"save_as", Kind::Action, 0, Skin::none, {355.3f, 52, 65.9f, 18}, "", "Save As", At::inside, 0, {}},
    {"copy_layer", Kind::Action, 0, Skin::none, {427.1f, 52, 94.2f, 18}, "", "Copy Layer", At::inside, 0, {}},
    {"reset_layer", Kind::Action, 0, Skin::none, {527.3f, 52, 80, 18}, "", "Reset Layer", At::inside, 0, {}},
    {"main_0", Kind::Tab, 0, Skin::tab_l1, {667, 52, 92, 18}, "main", "", At::none, 0, {}},
    {"main_1", Kind::Tab, 1, Skin::tab_l2, {765, 52, 92, 18}, "main", "", At::none, 0, {}},
    {"main_2", Kind::Tab, 2, Skin::tab_fx, {863, 52, 92, 18}, "main", "", At::none, 0, {}},
    {"layer2_on", Kind::Button, 0, Skin::switch_17x17, {966, 52.5f, 17, 17}, "", "Layer 2", At::right, 0, {}},
}};

// The layer pages' rows, written once for both layers with the name suffix S.
// Captions of the three fader rows share lines at y 215, 367 and 519.
#define QEL7T_FADER(name, S, x, y, caption, line) \
  {name S, Kind::Fader, 0, Skin::fader_18x82, {x, y, 18, 82}, "", caption, At::below, line, {}}
// `name` and `S` must be string literals, since they are joined by adjacency; a control without a
// layer passes "" for S. With caption_y at 0 the caption is placed from the switch's own rect and
// `at`.
#define QEL7T_SWITCH(name, S, kind, x, y, caption, at) \
  {name S, kind, 0, Skin::switch_17x17, {x, y, 17, 17}, "", caption, at, 0, {}}
// `pos` supplies both the payload and, through #pos, the end of the name, so the two cannot
// disagree. It must be written as a plain number: "quality", "" and 1 give the name "quality_1",
// the group "quality" and payload 1.
#define QEL7T_RADIO(group, S, pos, x, y, caption, at) \
  {group S "_" #pos, Kind::Radio, pos, Skin::switch_17x17, {x, y, 17, 17}, group S, caption, at, 0, {}}

// Rows that come first on each layer page, taking ids 10 to 13 for layer 1 and 99 to 102 for layer
// 2. The two buttons, at y 552 to 570, lie below the Voice and Cross Mod boxes, which end at 546.
#define QEL7T_LAYER_TOP(S)                                                                  \
  {"scope" S, Kind::Scope, 0, Skin::none, {584.7f, 417.9f, 320, 50}, "", "", At::none, 0, {}}, \
  {"layer" S, Kind::Meter, 0, Skin::none, {962.2f, 443.4f, 12, 104}, "", "", At::none, 0, {}}, \
  {"matrix" S, Kind::Action, 0, Skin::none, {439.5f, 552, 90.8f, 18}, "", "Matrix", At::inside, 0, {}}, \
  {"random" S, Kind::Action, 0, Skin::none, {16, 552, 62, 18}, "", "Random", At::inside, 0, {}}

#define QEL7T_LAYER(S)                                                                       \
  {"osc1_wave" S, Kind::Knob, 0, Skin::wave_osc, {44, 150, 40, 40}, "", "Wave", At::below, 215, \
   {"Sine", "Triangle", "Saw", "Pulse"}},                                                    \
  QEL7T_FADER("osc1_octave", S, 103.4f, 129, "Octave", 215),                                 \
  QEL7T_FADER("osc1_coarse", S, 135.4f, 129, "Coarse", 215),                                 \
  QEL7T_FADER("osc1_fine", S, 167.4f, 129, "Fine", 215),                                     \
  QEL7T_FADER("osc1_pw", S, 199.4f, 129, "PW", 215),                                         \
  QEL7T_SWITCH("osc1_free_run", S, Kind::Button, 227, 161.5f, "Free", At::below),            \
  {"osc2_wave" S, Kind::Knob, 0, Skin::wave_osc, {284, 150, 40, 40}, "", "Wave", At::below, 215, \
   {"Sine", "Triangle", "Saw", "Pulse"}},                                                    \
  QEL7T_FADER("osc2_octave", S, 343.4f, 129, "Octave", 215),                                 \
  QEL7T_FADER("osc2_coarse", S, 375.4f, 129, "Coarse", 215),                                 \
  QEL7T_FADER("osc2_fine", S, 407.4f, 129, "Fine", 215),                                     \
  QEL7T_FADER("osc2_pw", S, 439.4f, 129, "PW", 215),                                         \
  QEL7T_SWITCH("osc2_free_run", S, Kind::Button, 467, 161.5f, "Free", At::below),            \
  QEL7T_FADER("osc1_level", S, 515, 129, "Osc 1", 215),                                      \
  QEL7T_FADER("osc2_level", S, 551, 129, "Osc 2", 215),                                      \
  QEL7T_FADER("sub_level", S, 587, 129, "Sub", 215),                                         \
  QEL7T_FADER("noise_level", S, 623, 129, "Noise", 215),                                     \
  {"noise_color" S, Kind::Toggle, 0, Skin::rocker_23_3x36, {663, 152, 23.3f, 36}, "", "Colour", \
   At::below, 215, {"White", "Pink"}},                                                       \
  QEL7T_RADIO("filter_mode", S, 0, 997, 131, "LP", At::right),                              \
  QEL7T_RADIO("filter_mode", S, 1, 997, 151, "HP", At::right),                              \
  QEL7T_RADIO("filter_mode", S, 2, 997, 171, "BP", At::right),                              \
  QEL7T_RADIO("filter_mode", S, 3, 997, 191, "Notch", At::right),                           \
  {"filter_slope" S, Kind::Toggle, 0, Skin::rocker_23_3x36, {746, 152, 23.3f, 36}, "", "Slope", \
   At::below, 215, {"12", "24"}},                                                            \
  QEL7T_FADER("hpf_cutoff", S, 788, 129, "HPF", 215),                                        \
  QEL7T_FADER("cutoff", S, 824, 129, "Cutoff", 215),                                         \
  QEL7T_SWITCH("cutoff_tuned", S, Kind::Button, 858, 161.5f, "Tuned", At::below),            \
  QEL7T_FADER("filter_key_track", S, 893, 129, "Key", 215),                                  \
  QEL7T_FADER("resonance", S, 929, 129, "Res", 215),                                         \
  QEL7T_FADER("drive", S, 965, 129, "Drive", 215),                                           \
  {"lfo1_shape" S, Kind::Knob, 0, Skin::wave_lfo, {40, 302, 40, 40}, "", "Shape", At::below, 367, \
   {"Sine", "Tri", "Saw+", "Saw-", "Square", "S&H"}},                                        \
  QEL7T_FADER("lfo1_rate", S, 124, 281, "Rate", 367),                                        \
  QEL7T_SWITCH("lfo1_sync", S, Kind::Button, 226, 288, "Sync", At::below),                   \
  QEL7T_FADER("lfo1_delay_time", S, 160, 281, "Delay", 367),                                 \
  QEL7T_FADER("lfo1_fade", S, 196, 281, "Fade", 367),                                        \
  QEL7T_SWITCH("lfo1_free_run", S, Kind::Button, 226, 330, "Free", At::below),               \
  {"lfo2_shape" S, Kind::Knob, 0, Skin::wave_lfo, {274, 302, 40, 40}, "", "Shape", At::below, 367, \
   {"Sine", "Tri", "Saw+", "Saw-", "Square", "S&H"}},                                        \
  QEL7T_FADER("lfo2_rate", S, 392, 281, "Rate", 367),                                        \
  QEL7T_SWITCH("lfo2_sync", S, Kind::Button, 349.9f, 288, "Sync", At::below),                \
  QEL7T_FADER("env1_attack", S, 476, 281, "Attack", 367),                                    \
  QEL7T_FADER("env1_decay", S, 520, 281, "Decay", 367),                                      \
  QEL7T_FADER("env1_sustain", S, 564, 281, "Sustain", 367),                                  \
  QEL7T_FADER("env1_release", S, 608, 281, "Release", 367),                                  \
  {"env1_shape" S, Kind::Toggle, 0, Skin::rocker_23_3x36, {664, 304, 23.3f, 36}, "", "Shape", \
   At::below, 367, {"Lin", "Exp"}},                                                          \
  QEL7T_FADER("env2_attack", S, 786, 281, "Attack", 367),                                    \
  QEL7T_FADER("env2_decay", S, 830, 281, "Decay", 367),                                      \
  QEL7T_FADER("env2_sustain", S, 874, 281, "Sustain", 367),                                  \
  QEL7T_FADER("env2_release", S, 918, 281, "Release", 367),                                  \
  {"env2_shape" S, Kind::Toggle, 0, Skin::rocker_23_3x36, {974, 304, 23.3f, 36}, "", "Shape", \
   At::below, 367, {"Lin", "Exp"}},                                                          \
  QEL7T_RADIO("stack_width", S, 0, 24, 433, "1", At::right),                                 \
  QEL7T_RADIO("stack_width", S, 1, 24, 452, "2", At::right),                                 \
  QEL7T_RADIO("stack_width", S, 2, 24, 471, "4", At::right),                                 \
  QEL7T_RADIO("stack_width", S, 3, 24, 490, "8", At::right),                                 \
  QEL7T_RADIO("stack_width", S, 4, 24, 509, "16", At::right),                                \
  QEL7T_RADIO("stack_width", S, 5, 24, 528, "32", At::right),                                \
  {"voice_mode" S, Kind::Toggle, 0, Skin::rocker_36x23_3, {86, 436, 36, 23.3f}, "", "", At::none, 0, \
   {"Poly", "Solo"}},                                                                        \
  QEL7T_SWITCH("legato", S, Kind::Button, 95.5f, 480, "Legato", At::below),                  \
  QEL7T_FADER("unison_detune", S, 214, 433, "Detune", 519),                                  \
  QEL7T_FADER("portamento_time", S, 250, 433, "Glide", 519),                                 \
  QEL7T_FADER("spread", S, 286, 433, "Spread", 519),                                         \
  QEL7T_FADER("stack_phase", S, 322, 433, "Phase", 519),                                     \
  QEL7T_RADIO("stack_distrib", S, 0, 164, 433, "Lin", At::right),                           \
  QEL7T_RADIO("stack_distrib", S, 1, 164, 452, "Geo", At::right),                           \
  QEL7T_RADIO("stack_distrib", S, 2, 164, 471, "Rnd", At::right),                           \
  QEL7T_RADIO("cross_mod_type", S, 0, 410, 433, "Off", At::right),                          \
  QEL7T_RADIO("cross_mod_type", S, 1, 410, 452, "Sync", At::right),                         \
  QEL7T_RADIO("cross_mod_type", S, 2, 410, 471, "FM", At::right),                           \
  QEL7T_RADIO("cross_mod_type", S, 3, 410, 490, "Ring 1", At::right),                       \
  QEL7T_RADIO("cross_mod_type", S, 4, 410, 509, "Ring 2", At::right),                       \
  QEL7T_FADER("cross_mod_amount", S, 500, 433, "Amount", 519),                               \
  {"layer_level" S, Kind::Fader, 0, Skin::fader_18x110, {980.2f, 440.4f, 18, 110}, "", "Level", \
   At::below, 0, {}},                                                                        \
  {"layer_pan" S, Kind::Knob, 0, Skin::knob_36, {1004, 436, 36, 36}, "", "Pan", At::below, 0, {}}, \
  {"layer_detune" S, Kind::Knob, 0, Skin::knob_36, {1004, 496, 36, 36}, "", "Detune", At::below, 0, {}}, \
  {"arp_on" S, Kind::Button, 0, Skin::switch_16x16, {592, 498, 16, 16}, "", "Arp", At::below, 0, {}}, \
  QEL7T_RADIO("arp_mode", S, 0, 630, 498, "Up", At::below),                                 \
  QEL7T_RADIO("arp_mode", S, 1, 668, 498, "Down", At::below),                               \
  QEL7T_RADIO("arp_mode", S, 2, 708, 498, "Up/Down", At::below),                            \
  QEL7T_RADIO("arp_mode", S, 3, 750, 498, "Random", At::below),                             \
  QEL7T_RADIO("arp_mode", S, 4, 790, 498, "Played", At::below),                             \
  QEL7T_RADIO("arp_octaves", S, 0, 630, 540, "1", At::below),                               \
  QEL7T_RADIO("arp_octaves", S, 1, 658, 540, "2", At::below),                               \
  QEL7T_RADIO("arp_octaves", S, 2, 686, 540, "3", At::below),                               \
  QEL7T_RADIO("arp_octaves", S, 3, 714, 540, "4", At::below),                               \
  QEL7T_SWITCH("arp_hold", S, Kind::Button, 591.5f, 540, "Hold", At::below),                 \
  {"arp_rate" S, Kind::Knob, 0, Skin::knob_36, {826, 498, 36, 36}, "", "Rate", At::below, 0, {}}, \
  {"arp_gate" S, Kind::Knob, 0, Skin::knob_36, {868, 498, 36, 36}, "", "Gate", At::below, 0, {}}, \
  {"arp_swing" S, Kind::Knob, 0, Skin::knob_36, {910, 498, 36, 36}, "", "Swing", At::below, 0, {}}

// The sizes of these arrays must follow the macros: an extra row fails to compile, but a missing
// one compiles and leaves a blank row with an empty name at the end.
inline constexpr std::array<Row, 4> LAYER1_TOP = {{QEL7T_LAYER_TOP("_l1")}};
// LFO2_LINK comes straight after these four and takes id 103.
inline constexpr std::array<Row, 4> LAYER2_TOP = {{QEL7T_LAYER_TOP("_l2")}};
// Only the Layer 2 page has it: layer 2's second LFO may follow layer 1's.
inline constexpr Row LFO2_LINK = QEL7T_SWITCH("lfo2_link", "", Kind::Button, 349.9f, 364, "Link",
                                              At::below);
// Ids 14 to 98.
inline constexpr std::array<Row, 85> LAYER1 = {{QEL7T_LAYER("_l1")}};
// Ids 104 to 188. A control here is 90 above its layer 1 twin, while the four top rows are only 89
// above theirs, because LFO2_LINK stands between; one fixed offset does not map layer 1 to layer
// 2.
inline constexpr std::array<Row, 85> LAYER2 = {{QEL7T_LAYER("_l2")}};

#undef QEL7T_LAYER
#undef QEL7T_LAYER_TOP

// A fader of any skin. `skin` is a bare enumerator name, and w and h repeat its size, so
// fader_24x146 goes with 24 and 146. `line` is 297 for the upper half of the FX page and 537 for
// the effects.
#define QEL7T_BIG(name, skin, x, y, w, h, caption, line) \
  {name, Kind::Fader, 0, Skin::skin, {x, y, w, h}, "", caption, At::below, line, {}}
// Meters share top, size and caption line, so only x varies. They span y 151 to 287, the same as
// the split point fader. An empty caption letters nothing, whatever the line.
#define QEL7T_METER(name, x, caption) \
  {name, Kind::Meter, 0, Skin::none, {x, 151, 12, 136}, "", caption, At::below, 297, {}}
// These knobs stand in two rows, such as y 130 and 212 in Dynamics, so each caption sits under its
// own knob instead of on a shared line.
#define QEL7T_KNOB48(name, x, y, caption) \
  {name, Kind::Knob, 0, Skin::knob_48, {x, y, 48, 48}, "", caption, At::below, 0, {}}
// The on switch of an FX section, placed in its title band 12 units right of and 2 below the box's
// corner: Phaser's box starts at (14, 340), so its switch is at (26, 342). Its 16 units fit the
// 20-unit band. When a box in SECTIONS moves, move its switch too.
#define QEL7T_ON(name, x, y) \
  {name, Kind::Button, 0, Skin::switch_16x16, {x, y, 16, 16}, "", "", At::none, 0, {}}

// The FX page: mixer, dynamics and master above, the four effects below.
inline constexpr std::array<Row, 51> FX = {{
    QEL7T_METER("mixer_l1", 62, ""),
    QEL7T_METER("mixer_l2", 192, ""),
    QEL7T_METER("dyn_in", 618, "In"),
    QEL7T_METER("dyn_gr", 638, "GR"),
    QEL7T_METER("dyn_out", 658, "Out"),
    QEL7T_METER("master", 887, "Out"),
    QEL7T_BIG("split_point", fader_20x136, 300, 151, 20, 136, "Point", 297),
    QEL7T_SWITCH("split", "", Kind::Button, 301.5f, 124, "Split", At::right),
    QEL7T_BIG("mixer_level_l1", fader_24x146, 32, 146, 24, 146, "Level", 297),
    QEL7T_KNOB48("mixer_pan_l1", 82, 140, "Pan"),
    QEL7T_KNOB48("mixer_detune_l1", 82, 208, "Detune"),
    QEL7T_SWITCH("layer_mute_l1", "", Kind::Button, 97.5f, 277, "Mute", At::below),
    QEL7T_BIG("mixer_level_l2", fader_24x146, 162, 146, 24, 146, "Level", 297),
    QEL7T_KNOB48("mixer_pan_l2", 212, 140, "Pan"),
    QEL7T_KNOB48("mixer_detune_l2", 212, 208, "Detune"),
    QEL7T_SWITCH("layer_mute_l2", "", Kind::Button, 227.5f, 277, "Mute", At::below),
    QEL7T_ON("dynamics_on", 386, 94),
    QEL7T_KNOB48("dynamics_threshold", 392, 130, "Threshold"),
    QEL7T_KNOB48("dynamics_ratio", 452, 130, "Ratio"),
    QEL7T_KNOB48("dynamics_attack", 512, 130, "Attack"),
    QEL7T_KNOB48("dynamics_release", 392, 212, "Release"),
    QEL7T_KNOB48("dynamics_makeup", 452, 212, "Makeup"),
    QEL7T_KNOB48("dynamics_drive", 512, 212, "Drive"),
    QEL7T_BIG("dynamics_mix", fader_24x146, 578, 146, 24, 146, "Mix", 297),
    QEL7T_BIG("master_tune", fader_24x146, 751, 146, 24, 146, "Tune", 297),
    QEL7T_BIG("master_volume", fader_24x146, 799, 146, 24, 146, "Volume", 297),
    QEL7T_BIG("master_drift", fader_24x146, 847, 146, 24, 146, "Drift", 297),
    QEL7T_RADIO("quality", "", 0, 935, 162, "Standard", At::right),
    QEL7T_RADIO("quality", "", 1, 935, 184, "High", At::right),
    QEL7T_SWITCH("limiter_on", "", Kind::Button, 935, 236, "Limiter", At::right),
    QEL7T_ON("phaser_on", 26, 342),
    QEL7T_BIG("phaser_rate", fader_24x130, 40, 402, 24, 130, "Rate", 537),
    QEL7T_BIG("phaser_depth", fader_24x130, 92, 402, 24, 130, "Depth", 537),
    QEL7T_BIG("phaser_fb", fader_24x130, 144, 402, 24, 130, "Feedback", 537),
    QEL7T_BIG("phaser_stereo", fader_24x130, 196, 402, 24, 130, "Stereo", 537),
    QEL7T_BIG("phaser_mix", fader_24x130, 248, 402, 24, 130, "Mix", 537),
    QEL7T_ON("chorus_on", 318, 342),
    QEL7T_BIG("chorus_rate", fader_24x130, 332, 402, 24, 130, "Rate", 537),
    QEL7T_BIG("chorus_depth", fader_24x130, 384, 402, 24, 130, "Depth", 537),
    QEL7T_BIG("chorus_mix", fader_24x130, 436, 402, 24, 130, "Mix", 537),
    QEL7T_ON("delay_on", 498, 342),
    QEL7T_BIG("delay_time", fader_24x130, 514, 398.5f, 24, 130, "Time", 537),
    QEL7T_SWITCH("delay_sync", "", Kind::Button, 556.5f, 458, "Sync", At::below),
    QEL7T_BIG("delay_feedback", fader_24x130, 596, 402, 24, 130, "Feedback", 537),
    QEL7T_BIG("delay_mix", fader_24x130, 648, 398.5f, 24, 130, "Mix", 537),
    QEL7T_SWITCH("delay_pingpong", "", Kind::Button, 690, 458, "Ping-Pong", At::below),
    QEL7T_ON("reverb_on", 756, 342),
    QEL7T_BIG("reverb_size", fader_24x130, 790, 402, 24, 130, "Size", 537),
    QEL7T_BIG("reverb_decay", fader_24x130, 850, 402, 24, 130, "Decay", 537),
    QEL7T_BIG("reverb_damp", fader_24x130, 910, 402, 24, 130, "Damp", 537),
    QEL7T_BIG("reverb_mix", fader_24x130, 970, 402, 24, 130, "Mix", 537),
}};

#undef QEL7T_ON
#undef QEL7T_KNOB48
#undef QEL7T_METER
#undef QEL7T_BIG
#undef QEL7T_RADIO
#undef QEL7T_SWITCH
#undef QEL7T_FADER

// ---------------------------------------------------------------------------------------
// Artwork only: the panel's sections and the captions that belong to no one control.

enum class Pages : std::uint8_t { layers, layer2, fx };

// A titled box behind the controls. Nothing ties a control to its section except the coordinates:
// osc1_wave at (44, 150) belongs to Oscillator 1 because that box covers x 14 to 250 and y 92 to
// 238.
struct Section {
  // An entry for `layers` is written once and serves both layer pages, whose rows share their
  // coordinates.
  Pages pages;
  std::string_view title;
  Rect box;  // the title band is the top 20 units; kept 2 units inside the region
};

// Neighbouring boxes are 4 units apart, as where Oscillator 1 ends at x 250 and Oscillator 2
// starts at 254; only Scope and Arpeggiator are 3 apart. Widening one box means shifting the next,
// with the controls inside it.
inline constexpr std::array<Section, 20> SECTIONS = {{
    {Pages::layers, "Oscillator 1", {14, 92, 236, 146}},
    {Pages::layers, "Oscillator 2", {254, 92, 236, 146}},
    {Pages::layers, "Mixer", {494, 92, 226, 146}},
    {Pages::layers, "Filter", {724, 92, 322, 146}},
    {Pages::layers, "LFO 1", {14, 242, 236, 150}},
    {Pages::layers, "LFO 2", {254, 242, 176, 150}},
    {Pages::layers, "Envelope 1", {434, 242, 306, 150}},
    {Pages::layers, "Envelope 2", {744, 242, 302, 150}},
    {Pages::layers, "Voice", {14, 396, 346, 150}},
    {Pages::layers, "Cross Mod", {364, 396, 212, 150}},
    {Pages::layers, "Scope", {580, 396, 370, 75}},
    {Pages::layers, "Arpeggiator", {580, 474, 370, 100}},
    {Pages::layers, "Layer", {954, 396, 92, 178}},
    {Pages::fx, "Mixer", {14, 92, 356, 244}},
    {Pages::fx, "Dynamics", {374, 92, 320, 244}},
    {Pages::fx, "Master", {698, 92, 348, 244}},
    {Pages::fx, "Phaser", {14, 340, 288, 234}},
    {Pages::fx, "Chorus", {306, 340, 176, 234}},
    {Pages::fx, "Delay", {486, 340, 254, 234}},
    {Pages::fx, "Reverb", {744, 340, 302, 234}},
}};

// Says which point of the text Caption::x marks: its left edge, its middle or its right edge.
enum class Align : std::uint8_t { left, centre, right };

// A heading for several controls, or for one whose row has no caption. It holds a position of its
// own and does not follow the controls when they move.
struct Caption {
  Pages pages;
  std::string_view text;
  // A centred anchor is worked out from the control: voice_mode starts at x 86 and is 36 wide, so
  // "Voice" stands at 104. Likewise "Mode" is at 997 plus half of 17, which is 1005.5.
  float x;  // anchor per align, top of the text
  float y;
  Align align;
};

// Left-aligned headings mostly share the x of the radio column under them, as "Width" does at 24
// with the stack_width radios. "Octaves" instead stands to the right of its row, at 740, past the
// last radio, which ends at 731.
inline constexpr std::array<Caption, 9> CAPTIONS = {{
    {Pages::layers, "Mode", 1005.5f, 215, Align::centre},
    {Pages::layers, "Width", 24, 420, Align::left},
    {Pages::layers, "Voice", 104, 420, Align::centre},
    {Pages::layers, "Distrib", 164, 420, Align::left},
    {Pages::layers, "Type", 410, 420, Align::left},
    {Pages::layers, "Octaves", 740, 544, Align::left},
    {Pages::fx, "Layer 1", 78, 118, Align::centre},
    {Pages::fx, "Layer 2", 208, 118, Align::centre},
    {Pages::fx, "Quality", 935, 146, Align::left},
}};

}  // namespace qel7t::faceplate::table
