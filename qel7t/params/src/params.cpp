/*
 * Builds the 395 parameter specs at load time, each with a name, default and either a range or a
 * set of choices. Small builders append rows to one vector, and build() runs them in the order
 * that rows.h lays out, then turns each row's position into its id. No row states its own number,
 * so inserting, removing or swapping a push renumbers rows and breaks saved states and preset text
 * that use the old ids. Both layers go through the same builders with a different name prefix,
 * which keeps them matched row for row.
 */
#include "qel7t/params.h"

#include <string>
#include <utility>
#include <vector>

namespace qel7t {

namespace {

using quillframe_model::param::ParamSpec;
using quillframe_model::param::Taper;
using Labels = std::vector<std::string>;

// "-7 st" ... "7 st", "-4 oct" ... "4 oct".
Labels signed_steps(int reach, const char* unit) {
  // The list has 2 × reach + 1 entries with zero at index reach: for a reach of 7, index 7 is "0
  // st"; for a reach of 4, index 3 is "-1 oct".
  Labels out;
  for (int i = -reach; i <= reach; ++i) out.push_back(std::to_string(i) + " " + unit);
  return out;
}

// MIDI keys 0..127 named with C4 at key 60: "C-1" ... "G9".
Labels note_names() {
  static const char* const NAMES[12] = {"C", "C#", "D", "D#", "E", "F",
                                        "F#", "G", "G#", "A", "A#", "B"};
  Labels out;
  // A label's index is the key number itself. Key 61 gives 61 % 12 = 1 and 61 / 12 - 1 = 4, so
  // "C#4".
  for (int key = 0; key < 128; ++key) out.push_back(NAMES[key % 12] + std::to_string(key / 12 - 1));
  return out;
}

// These lists are constructed at run time in order of definition, so they must stay above PARAMS,
// whose initialiser reads them. Defaults of stepped rows are indices from 0: a default of 2 in
// WAVES is "Saw".
const Labels WAVES{"Sine", "Triangle", "Saw", "Pulse"};
const Labels LFO_SHAPES{"Sine", "Tri", "Saw+", "Saw-", "Square", "S&H"};
const Labels ENV_SHAPES{"Lin", "Exp"};
// Source and Scale By both index this list, and index 0 stands for no source. add_matrix picks its
// default sources by position, so moving an entry changes the default routes.
const Labels MATRIX_SOURCES{"\u2014",      "Env 1",      "Env 2",      "LFO 1",    "LFO 2",
                            "Velocity",   "Key",        "Mod Wheel",  "Pitch Wheel",
                            "Aftertouch", "Note Rnd",   "Spread",     "Stack Pos"};
const Labels MATRIX_DESTS{"\u2014",      "Pitch",      "Cross Mod Sweep", "PWM (Both)",
                          "Cutoff",      "Resonance",  "Amp",             "Cross Mod Amt",
                          "Pan",         "Osc 1 PWM",  "Osc 2 PWM",       "Env 1 Scale",
                          "Env 2 Scale", "LFO 1 Rate", "Env 1 Sustain",   "Env 2 Sustain"};
// Curve and Scale Curve both index this list. Its twelve entries equal in number the engine's
// curve previews that the matrix panel draws.
const Labels MATRIX_CURVES{"Lin",      "Exp",          "Log",          "Bipolar",
                           "Bipolar Exp", "Bipolar Log", "Abs",        "Abs Exp",
                           "Abs Log",  "Unipolar",     "Unipolar Exp", "Unipolar Log"};

ParamSpec lin(std::string name, float min, float max, float def, const char* unit, int precision) {
  return ParamSpec::continuous(std::move(name), min, max, def, Taper::linear(), unit,
                               static_cast<std::uint8_t>(precision));
}
ParamSpec bipolar(std::string name, float min, float max, float def, const char* unit,
                  int precision) {
  return ParamSpec::continuous(std::move(name), min, max, def, Taper::bipolar(), unit,
                               static_cast<std::uint8_t>(precision));
}
// mid goes to the taper only and is separate from def, which stands just before it: Cutoff passes
// 1000, 800, so it starts at 1000 Hz on a taper made from 800. Both are floats, so the compiler
// accepts them swapped.
ParamSpec logarithmic(std::string name, float min, float max, float def, float mid, const char* unit,
              int precision) {
  return ParamSpec::continuous(std::move(name), min, max, def, Taper::log(mid), unit,
                               static_cast<std::uint8_t>(precision));
}

// Pushes seven rows: 0..6 and 7..13 within a layer. octave is an index into the labels, not a
// number of octaves: 4 is "0 oct" and 3 is "-1 oct", so oscillator 2 starts an octave below
// oscillator 1.
void add_oscillator(std::vector<ParamSpec>& rows, const std::string& l, int n, float octave,
                    float level) {
  const std::string osc = l + "Osc " + std::to_string(n) + " ";
  rows.push_back(ParamSpec::stepped(osc + "Wave", WAVES, 2));
  rows.push_back(ParamSpec::stepped(osc + "Coarse", signed_steps(7, "st"), 7));
  rows.push_back(bipolar(osc + "Fine", -50, 50, 0, "ct", 1));
  rows.push_back(ParamSpec::stepped(osc + "Octave", signed_steps(4, "oct"), octave));
  rows.push_back(lin(osc + "Level", 0, 1, level, "", 2));
  rows.push_back(lin(osc + "PW", 0.05f, 0.95f, 0.5f, "", 2));
  rows.push_back(ParamSpec::toggle(osc + "Free", 0));
}

// Pushes five rows, 27..31 and 32..36 within a layer. shape is an index into ENV_SHAPES, 0 for
// "Lin" and 1 for "Exp".
void add_envelope(std::vector<ParamSpec>& rows, const std::string& l, int n, float attack,
                  float decay, float sustain, float release, float shape) {
  const std::string env = l + "Env " + std::to_string(n) + " ";
  rows.push_back(logarithmic(env + "Attack", 0.001f, 10, attack, 1, "s", 3));
  rows.push_back(logarithmic(env + "Decay", 0.001f, 10, decay, 1, "s", 3));
  rows.push_back(lin(env + "Sustain", 0, 1, sustain, "", 2));
  rows.push_back(logarithmic(env + "Release", 0.001f, 10, release, 1, "s", 3));
  rows.push_back(ParamSpec::stepped(env + "Shape", ENV_SHAPES, shape));
}

// Rows 0-74 of one layer; `l` is "L1 " or "L2 ".
void add_layer(std::vector<ParamSpec>& rows, const std::string& l) {
  // The pushes here must add up to LAYER_ROWS: 14 for the oscillators, 13 up to Tuned, 10 for the
  // envelopes, 22 up to Distrib and 16 slot depths make 75. rows.h derives the start of every
  // later group from that constant.
  add_oscillator(rows, l, 1, 4, 0.8f);
  add_oscillator(rows, l, 2, 3, 0.6f);
  rows.push_back(lin(l + "Sub Level", 0, 1, 0, "", 2));
  rows.push_back(ParamSpec::stepped(l + "Cross Mod", {"Off", "Sync", "FM", "Ring 1", "Ring 2"}, 0));
  rows.push_back(lin(l + "Cross Mod Amt", 0, 4, 0, "", 2));
  rows.push_back(lin(l + "Noise Level", 0, 1, 0, "", 2));
  rows.push_back(ParamSpec::stepped(l + "Noise Colour", {"White", "Pink"}, 0));
  rows.push_back(logarithmic(l + "Cutoff", 16.3516f, 16000, 1000, 800, "Hz", 1));
  rows.push_back(lin(l + "Resonance", 0, 1, 0.2f, "", 2));
  rows.push_back(logarithmic(l + "Drive", 0.1f, 4, 1, 1, "", 2));
  rows.push_back(ParamSpec::stepped(l + "Filter Mode", {"LP", "HP", "BP", "Notch"}, 0));
  rows.push_back(ParamSpec::stepped(l + "Filter Slope", {"12", "24"}, 1));
  rows.push_back(logarithmic(l + "HPF Cutoff", 20, 18000, 20, 1000, "Hz", 1));
  rows.push_back(lin(l + "Key Track", 0, 1, 0, "", 2));
  rows.push_back(ParamSpec::toggle(l + "Tuned", 0));
  add_envelope(rows, l, 1, 0.005f, 0.3f, 0, 0.3f, 0);
  add_envelope(rows, l, 2, 0.005f, 0.2f, 0.8f, 0.3f, 1);
  rows.push_back(ParamSpec::toggle(l + "Amp Gate", 0));
  rows.push_back(lin(l + "Layer Level", 0, 1, 1, "", 2));
  rows.push_back(ParamSpec::toggle(l + "Layer Mute", 0));
  rows.push_back(bipolar(l + "Layer Pan", -1, 1, 0, "", 2));
  rows.push_back(ParamSpec::continuous(l + "Layer Detune", -50, 50, 0, Taper::skew(20), "ct", 1));
  rows.push_back(ParamSpec::stepped(l + "LFO 1 Shape", LFO_SHAPES, 0));
  rows.push_back(logarithmic(l + "LFO 1 Rate", 0.01f, 40, 5, 5, "Hz", 1));
  rows.push_back(ParamSpec::toggle(l + "LFO 1 Sync", 0));
  rows.push_back(lin(l + "LFO 1 Delay", 0, 4, 0, "s", 3));
  rows.push_back(lin(l + "LFO 1 Fade", 0, 4, 0, "s", 3));
  rows.push_back(ParamSpec::toggle(l + "LFO 1 Free", 0));
  rows.push_back(ParamSpec::stepped(l + "LFO 2 Shape", LFO_SHAPES, 0));
  rows.push_back(logarithmic(l + "LFO 2 Rate", 0.01f, 40, 5, 5, "Hz", 1));
  rows.push_back(ParamSpec::toggle(l + "LFO 2 Sync", 0));
  rows.push_back(ParamSpec::stepped(l + "Width", {"1", "2", "4", "8", "16", "32"}, 0));
  rows.push_back(ParamSpec::stepped(l + "Voice", {"Poly", "Solo"}, 0));
  rows.push_back(ParamSpec::toggle(l + "Legato", 0));
  rows.push_back(lin(l + "Detune", 0, 50, 12, "ct", 1));
  // The only logarithmic row whose range starts at 0, so its taper has to accept a lower bound of
  // zero.
  rows.push_back(logarithmic(l + "Glide Time", 0, 0.5f, 0, 0.1f, "s", 3));
  rows.push_back(lin(l + "Spread", 0, 1, 0, "", 2));
  rows.push_back(lin(l + "Phase", 0, 1, 1, "", 2));
  rows.push_back(ParamSpec::stepped(l + "Distrib", {"Lin", "Geo", "Rnd"}, 0));
  // A slot's depth sits here, at layer row 58 + slot, apart from its six matrix rows. Slot 3 of
  // layer 2 is row 75 + 58 + 3 = 136.
  for (int slot = 1; slot <= 16; ++slot) {
    // The three non-zero depths belong to the routes that add_matrix switches on, so change both
    // places together.
    const float depth = slot == 1 ? 1.0f : slot == 2 ? 0.160918f : slot == 3 ? 1.0f : 0.0f;
    rows.push_back(bipolar(l + "Slot " + std::to_string(slot) + " Depth", -1, 1, depth, "", 2));
  }
}

void add_global(std::vector<ParamSpec>& rows) {
  // These pushes must total GLOBAL_ROWS, 35. Chorus, phaser, delay, reverb and dynamics start
  // switched off although their mixes are not zero.
  rows.push_back(lin("Bend Range", 0, 12, 2, "st", 2));
  rows.push_back(bipolar("Master Tune", -12, 12, 0, "st", 2));
  rows.push_back(lin("Volume", 0, 1, 0.7f, "", 2));
  rows.push_back(lin("Drift", 0, 1, 0, "", 2));
  rows.push_back(ParamSpec::toggle("Limiter", 0));
  rows.push_back(ParamSpec::stepped("Quality", {"Standard", "High"}, 0));
  rows.push_back(ParamSpec::toggle("Chorus", 0));
  rows.push_back(lin("Chorus Rate", 0.05f, 8, 0.6f, "Hz", 1));
  rows.push_back(lin("Chorus Depth", 0, 1, 0.5f, "", 2));
  rows.push_back(lin("Chorus Mix", 0, 1, 0.4f, "", 2));
  rows.push_back(ParamSpec::toggle("Phaser", 0));
  rows.push_back(logarithmic("Phaser Rate", 0.05f, 10, 0.5f, 1, "Hz", 1));
  rows.push_back(lin("Phaser Depth", 0, 1, 0.7f, "", 2));
  rows.push_back(bipolar("Phaser FB", -0.9f, 0.9f, 0, "", 2));
  rows.push_back(lin("Phaser Mix", 0, 1, 0.5f, "", 2));
  rows.push_back(lin("Phaser Stereo", 0, 180, 180, "\u00b0", 0));
  rows.push_back(ParamSpec::toggle("Delay", 0));
  rows.push_back(lin("Delay Time", 0.01f, 2, 0.35f, "s", 3));
  rows.push_back(lin("Delay FB", 0, 0.95f, 0.4f, "", 2));
  rows.push_back(lin("Delay Mix", 0, 1, 0.25f, "", 2));
  rows.push_back(ParamSpec::toggle("Delay Sync", 0));
  rows.push_back(ParamSpec::toggle("Ping-Pong", 1));
  rows.push_back(ParamSpec::toggle("Reverb", 0));
  rows.push_back(lin("Reverb Size", 0, 1, 0.5f, "", 2));
  rows.push_back(logarithmic("Reverb Decay", 0.2f, 10, 2.5f, 2, "s", 3));
  rows.push_back(lin("Reverb Damp", 0, 1, 0.4f, "", 2));
  rows.push_back(lin("Reverb Mix", 0, 1, 0.3f, "", 2));
  rows.push_back(ParamSpec::toggle("Dynamics", 0));
  rows.push_back(lin("Dyn Threshold", -60, 0, -12, "dB", 1));
  rows.push_back(lin("Dyn Ratio", 1, 20, 4, "", 2));
  // The dynamics times are in milliseconds, while the envelope times are in seconds.
  rows.push_back(logarithmic("Dyn Attack", 0.1f, 200, 10, 10, "ms", 1));
  rows.push_back(logarithmic("Dyn Release", 5, 1000, 100, 100, "ms", 1));
  rows.push_back(lin("Dyn Makeup", 0, 24, 0, "dB", 1));
  rows.push_back(lin("Dyn Drive", 0, 36, 0, "dB", 1));
  rows.push_back(lin("Dyn Mix", 0, 1, 1, "", 2));
}

// Slots 1 to 3 start as Env 2 -> Amp, LFO 1 -> Pitch and Spread -> Pan.
void add_matrix(std::vector<ParamSpec>& rows, const std::string& l) {
  // Slots count from 1 in the names but from 0 in matrix_row: "L2 Slot 3 Dest" is slot 2 there,
  // row 185 + 96 + 12 + 2 = 295.
  for (int slot = 1; slot <= 16; ++slot) {
    const std::string s = l + "Slot " + std::to_string(slot) + " ";
    const float source = slot == 1 ? 2 : slot == 2 ? 3 : slot == 3 ? 11 : 0;
    const float dest = slot == 1 ? 6 : slot == 2 ? 1 : slot == 3 ? 8 : 0;
    // The six pushes follow SlotField. The matrix panel also reads On, Source and Dest as three
    // consecutive rows from the slot's base, so their order matters beyond the enum.
    rows.push_back(ParamSpec::toggle(s + "On", slot <= 3 ? 1 : 0).hidden());
    rows.push_back(ParamSpec::stepped(s + "Source", MATRIX_SOURCES, source).hidden());
    rows.push_back(ParamSpec::stepped(s + "Dest", MATRIX_DESTS, dest).hidden());
    rows.push_back(ParamSpec::stepped(s + "Curve", MATRIX_CURVES, 0).hidden());
    rows.push_back(ParamSpec::stepped(s + "Scale By", MATRIX_SOURCES, 0).hidden());
    rows.push_back(ParamSpec::stepped(s + "Scale Curve", MATRIX_CURVES, 0).hidden());
  }
}

void add_layer_setup(std::vector<ParamSpec>& rows) {
  // The order follows LayerSetup, from which setup_row computes the ids 377..380.
  rows.push_back(ParamSpec::toggle("Layer 2", 0).hidden());
  rows.push_back(ParamSpec::toggle("Split", 0).hidden());
  rows.push_back(ParamSpec::stepped("Split Point", note_names(), 60).hidden());
  rows.push_back(ParamSpec::toggle("LFO 2 Link", 0).hidden());
}

void add_arpeggiator(std::vector<ParamSpec>& rows, const std::string& l) {
  // The order follows ArpField; the two arpeggiators start at rows 381 and 388.
  rows.push_back(ParamSpec::toggle(l + "Arp", 0));
  rows.push_back(ParamSpec::toggle(l + "Arp Hold", 0));
  rows.push_back(ParamSpec::stepped(l + "Arp Mode", {"Up", "Down", "Up/Down", "Random", "Played"}, 0));
  rows.push_back(ParamSpec::stepped(l + "Arp Octaves", {"1", "2", "3", "4"}, 0));
  // Index 3 makes the default rate "1/16".
  rows.push_back(ParamSpec::stepped(l + "Arp Rate", {"1/4", "1/8", "1/8T", "1/16", "1/16T", "1/32"}, 3));
  // Gate and swing are held in percent, not as a 0 to 1 fraction like the levels and mixes.
  rows.push_back(lin(l + "Arp Gate", 5, 100, 50, "%", 0));
  rows.push_back(lin(l + "Arp Swing", 0, 50, 0, "%", 0));
}

std::array<ParamSpec, PARAM_COUNT> build() {
  std::vector<ParamSpec> rows;
  rows.reserve(PARAM_COUNT);
  add_layer(rows, "L1 ");
  add_layer(rows, "L2 ");
  add_global(rows);
  add_matrix(rows, "L1 ");
  add_matrix(rows, "L2 ");
  add_layer_setup(rows);
  add_arpeggiator(rows, "L1 ");
  add_arpeggiator(rows, "L2 ");

  std::array<ParamSpec, PARAM_COUNT> table;
  // With fewer than PARAM_COUNT rows, rows.at throws std::out_of_range, which during static
  // initialisation ends the program. Rows beyond the count are not copied, so adding one also
  // means raising its group's constant in rows.h.
  for (std::uint32_t i = 0; i < PARAM_COUNT; ++i) table.at(i) = std::move(rows.at(i)).with_id(i);
  return table;
}

}  // namespace

// Initialised at run time, so a static initialiser in another source file must not read it: the
// order between source files is not fixed.
const std::array<ParamSpec, PARAM_COUNT> PARAMS = build();

}  // namespace qel7t
