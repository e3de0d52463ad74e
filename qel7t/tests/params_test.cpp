/*
 * Checks the synth's parameter table against expected values written out by hand. One array of
 * sampled rows is compared field by field, then loops over whole ranges of the table check counts,
 * naming, invariants and the match between the two layers. The later tests drive each row's
 * conversions, value to travel and back and value to text and back, first with worked numbers and
 * then over whole sets of rows. The tests only read the table, so they share no changing state and
 * can run in any order.
 */
#include "qel7t/params.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <set>

namespace {

using quillframe_model::param::ParamKind;
using quillframe_model::param::ParamSpec;
using quillframe_model::param::TaperKind;
using qel7t::PARAMS;

// One expected table row. The first member is the index into PARAMS and also the id that row must
// carry, so inserting a parameter in the middle of the table breaks each later sample.
struct Row {
  std::uint32_t row;
  const char* name;
  ParamKind kind;
  TaperKind taper;
  // Value at half travel on log rows, such as 800 for the cutoff. On the skew row it is the
  // distance from centre reached halfway out to an end. Linear and bipolar rows hold 0.
  float mid;
  float min, max, def;
  const char* unit;
  int precision;
  bool automatable;
  // Number of labels: 0 on continuous rows, 2 on toggles, and max + 1 on stepped rows, since a
  // stepped value is the index of its label.
  std::size_t labels;
  const char* default_text;
};

constexpr auto C = ParamKind::continuous;
constexpr auto S = ParamKind::stepped;
constexpr auto T = ParamKind::toggle;
constexpr auto LIN = TaperKind::linear;
constexpr auto BI = TaperKind::bipolar;
constexpr auto LOG = TaperKind::log;
constexpr auto SKEW = TaperKind::skew;

// A sample covering every group, kind and taper, and both layers.
const Row ROWS[] = {
    {0, "L1 Osc 1 Wave", S, LIN, 0, 0, 3, 2, "", 0, true, 4, "Saw"},
    {1, "L1 Osc 1 Coarse", S, LIN, 0, 0, 14, 7, "", 0, true, 15, "0 st"},
    {2, "L1 Osc 1 Fine", C, BI, 0, -50, 50, 0, "ct", 1, true, 0, "0.0 ct"},
    {10, "L1 Osc 2 Octave", S, LIN, 0, 0, 8, 3, "", 0, true, 9, "-1 oct"},
    {11, "L1 Osc 2 Level", C, LIN, 0, 0, 1, 0.6f, "", 2, true, 0, "0.60"},
    {13, "L1 Osc 2 Free", T, LIN, 0, 0, 1, 0, "", 0, true, 2, "Off"},
    {19, "L1 Cutoff", C, LOG, 800, 16.3516f, 16000, 1000, "Hz", 1, true, 0, "1000.0 Hz"},
    {21, "L1 Drive", C, LOG, 1, 0.1f, 4, 1, "", 2, true, 0, "1.00"},
    {23, "L1 Filter Slope", S, LIN, 0, 0, 1, 1, "", 0, true, 2, "24"},
    {27, "L1 Env 1 Attack", C, LOG, 1, 0.001f, 10, 0.005f, "s", 3, true, 0, "0.005 s"},
    {36, "L1 Env 2 Shape", S, LIN, 0, 0, 1, 1, "", 0, true, 2, "Exp"},
    {41, "L1 Layer Detune", C, SKEW, 20, -50, 50, 0, "ct", 1, true, 0, "0.0 ct"},
    {42, "L1 LFO 1 Shape", S, LIN, 0, 0, 5, 0, "", 0, true, 6, "Sine"},
    {55, "L1 Glide Time", C, LOG, 0.1f, 0, 0.5f, 0, "s", 3, true, 0, "0.000 s"},
    {60, "L1 Slot 2 Depth", C, BI, 0, -1, 1, 0.160918f, "", 2, true, 0, "0.16"},
    {74, "L1 Slot 16 Depth", C, BI, 0, -1, 1, 0, "", 2, true, 0, "0.00"},
    {75, "L2 Osc 1 Wave", S, LIN, 0, 0, 3, 2, "", 0, true, 4, "Saw"},
    {94, "L2 Cutoff", C, LOG, 800, 16.3516f, 16000, 1000, "Hz", 1, true, 0, "1000.0 Hz"},
    {149, "L2 Slot 16 Depth", C, BI, 0, -1, 1, 0, "", 2, true, 0, "0.00"},
    {150, "Bend Range", C, LIN, 0, 0, 12, 2, "st", 2, true, 0, "2.00 st"},
    {151, "Master Tune", C, BI, 0, -12, 12, 0, "st", 2, true, 0, "0.00 st"},
    {155, "Quality", S, LIN, 0, 0, 1, 0, "", 0, true, 2, "Standard"},
    {165, "Phaser Stereo", C, LIN, 0, 0, 180, 180, "\u00b0", 0, true, 0, "180 \u00b0"},
    {171, "Ping-Pong", T, LIN, 0, 0, 1, 1, "", 0, true, 2, "On"},
    {174, "Reverb Decay", C, LOG, 2, 0.2f, 10, 2.5f, "s", 3, true, 0, "2.500 s"},
    {178, "Dyn Threshold", C, LIN, 0, -60, 0, -12, "dB", 1, true, 0, "-12.0 dB"},
    {181, "Dyn Release", C, LOG, 100, 5, 1000, 100, "ms", 1, true, 0, "100.0 ms"},
    {185, "L1 Slot 1 On", T, LIN, 0, 0, 1, 1, "", 0, false, 2, "On"},
    {186, "L1 Slot 1 Source", S, LIN, 0, 0, 12, 2, "", 0, false, 13, "Env 2"},
    {187, "L1 Slot 1 Dest", S, LIN, 0, 0, 15, 6, "", 0, false, 16, "Amp"},
    {193, "L1 Slot 2 Dest", S, LIN, 0, 0, 15, 1, "", 0, false, 16, "Pitch"},
    {198, "L1 Slot 3 Source", S, LIN, 0, 0, 12, 11, "", 0, false, 13, "Spread"},
    {203, "L1 Slot 4 On", T, LIN, 0, 0, 1, 0, "", 0, false, 2, "Off"},
    {277, "L1 Slot 16 Dest", S, LIN, 0, 0, 15, 0, "", 0, false, 16, "\u2014"},
    {280, "L1 Slot 16 Scale Curve", S, LIN, 0, 0, 11, 0, "", 0, false, 12, "Lin"},
    {281, "L2 Slot 1 On", T, LIN, 0, 0, 1, 1, "", 0, false, 2, "On"},
    {376, "L2 Slot 16 Scale Curve", S, LIN, 0, 0, 11, 0, "", 0, false, 12, "Lin"},
    {377, "Layer 2", T, LIN, 0, 0, 1, 0, "", 0, false, 2, "Off"},
    {379, "Split Point", S, LIN, 0, 0, 127, 60, "", 0, false, 128, "C4"},
    {380, "LFO 2 Link", T, LIN, 0, 0, 1, 0, "", 0, false, 2, "Off"},
    {381, "L1 Arp", T, LIN, 0, 0, 1, 0, "", 0, true, 2, "Off"},
    {385, "L1 Arp Rate", S, LIN, 0, 0, 5, 3, "", 0, true, 6, "1/16"},
    {386, "L1 Arp Gate", C, LIN, 0, 5, 100, 50, "%", 0, true, 0, "50 %"},
    {394, "L2 Arp Swing", C, LIN, 0, 0, 50, 0, "%", 0, true, 0, "0 %"},
};

// Compares each sample with its table row, then sends the default through format and parse. The
// trace puts the row's name into a failure message, as the checks themselves would show only the
// two values.
TEST(ProductTable, SampledRowsAreExact) {
  for (const Row& r : ROWS) {
    SCOPED_TRACE(r.name);
    const ParamSpec& p = PARAMS.at(r.row);
    EXPECT_EQ(p.name, r.name);
    EXPECT_EQ(p.id, r.row);
    EXPECT_EQ(p.kind, r.kind);
    EXPECT_EQ(p.taper.kind, r.taper);
    EXPECT_FLOAT_EQ(p.taper.mid, r.mid);
    EXPECT_FLOAT_EQ(p.min, r.min);
    EXPECT_FLOAT_EQ(p.max, r.max);
    EXPECT_FLOAT_EQ(p.default_value, r.def);
    EXPECT_EQ(p.unit, r.unit);
    EXPECT_EQ(p.precision, r.precision);
    EXPECT_EQ(p.automatable, r.automatable);
    EXPECT_EQ(p.label_count(), r.labels);
    EXPECT_FALSE(p.display.has_value());
    EXPECT_EQ(p.format(p.default_value), r.default_text);
    // The default's own text reads back as the default, to the text's precision.
    const auto back = p.parse(r.default_text);
    // Stops before an empty optional is read. It ends the whole test, so samples after the failing
    // one are not checked in that run.
    ASSERT_TRUE(back.has_value());
    // The text may have lost digits. L1 Slot 2 Depth defaults to 0.160918, prints "0.16" and reads
    // back as 0.16; the gap of 0.000918 is inside the 0.005 allowed at precision 2. Discrete rows
    // have precision 0 and allow 0.5, so a neighbouring step still fails.
    EXPECT_NEAR(*back, p.default_value, 0.5 * std::pow(10.0, -r.precision));
  }
}

// Splits the 395 rows into blocks: two layers of 75, 35 global rows, two matrices of 96, 4 setup
// rows and two arps of 7. A row that changes kind, taper or automatable flag moves a count even
// when it is not among the samples.
TEST(ProductTable, GroupsHaveTheirCounts) {
  struct Counts {
    int stepped = 0, toggle = 0, continuous = 0, automatable = 0;
    std::map<TaperKind, int> tapers;
  };
  // Both ends are inclusive, so count(150, 184) covers 35 rows.
  auto count = [](std::uint32_t first, std::uint32_t last) {
    Counts c;
    for (std::uint32_t i = first; i <= last; ++i) {
      const ParamSpec& p = PARAMS[i];
      c.stepped += p.kind == S;
      c.toggle += p.kind == T;
      c.continuous += p.kind == C;
      c.automatable += p.automatable;
      // Discrete rows are left out because their taper is linear too and would swell the linear
      // count.
      if (p.kind == C) ++c.tapers[p.taper.kind];
    }
    return c;
  };
  for (std::uint32_t first : {0u, 75u}) {
    // Not const, because reading a map with [] inserts a missing key. That also makes a taper with
    // no rows read as 0 instead of failing.
    Counts layer = count(first, first + 74);
    EXPECT_EQ(layer.stepped, 17);
    EXPECT_EQ(layer.toggle, 9);
    EXPECT_EQ(layer.continuous, 49);
    EXPECT_EQ(layer.tapers[LIN], 17);
    EXPECT_EQ(layer.tapers[BI], 19);
    EXPECT_EQ(layer.tapers[LOG], 12);
    EXPECT_EQ(layer.tapers[SKEW], 1);
    EXPECT_EQ(layer.automatable, 75);
  }
  Counts global = count(150, 184);
  EXPECT_EQ(global.stepped, 1);
  EXPECT_EQ(global.toggle, 8);
  EXPECT_EQ(global.tapers[LIN], 20);
  EXPECT_EQ(global.tapers[BI], 2);
  EXPECT_EQ(global.tapers[LOG], 4);
  for (std::uint32_t first : {185u, 281u}) {
    // A matrix block is 16 slots of 6 rows, one toggle and five stepped each, which gives 16 and
    // 80.
    const Counts matrix = count(first, first + 95);
    EXPECT_EQ(matrix.stepped, 80);
    EXPECT_EQ(matrix.toggle, 16);
    EXPECT_EQ(matrix.automatable, 0);
  }
  const Counts setup = count(377, 380);
  EXPECT_EQ(setup.stepped, 1);
  EXPECT_EQ(setup.toggle, 3);
  EXPECT_EQ(setup.automatable, 0);
  for (std::uint32_t first : {381u, 388u}) {
    Counts arp = count(first, first + 6);
    EXPECT_EQ(arp.stepped, 3);
    EXPECT_EQ(arp.toggle, 2);
    EXPECT_EQ(arp.tapers[LIN], 2);
    EXPECT_EQ(arp.automatable, 7);
  }
  // Sum over the whole table: 75 for each layer, 7 for each arp and all 35 global rows make 199.
  // The matrix and setup rows add none.
  EXPECT_EQ(count(0, 394).automatable, 199);
}

// The named groups and fields land on the rows the table has there: the one place that
// spells the layout's numbers out.
TEST(ProductTable, NamedRowsAreWhereTheTableHasThem) {
  using qel7t::ArpField, qel7t::LayerSetup, qel7t::SlotField;
  // Each case pairs a computed index with a literal one and the name expected there. Slots count
  // from 0 in the helper but from 1 in names: index 2 on the second layer skips two slots of 6
  // rows and lands on the third field, 281 + 12 + 2 = 295, named "L2 Slot 3 Dest".
  const struct {
    std::uint32_t named, row;
    const char* name;
  } cases[] = {
      {qel7t::LAYER_ROWS, 75, "L2 Osc 1 Wave"},
      {qel7t::GLOBAL_FIRST, 150, "Bend Range"},
      {qel7t::MATRIX_FIRST, 185, "L1 Slot 1 On"},
      {qel7t::matrix_row(0, 15, SlotField::ScaleCurve), 280, "L1 Slot 16 Scale Curve"},
      {qel7t::matrix_row(1, 2, SlotField::Dest), 281 + 12 + 2, "L2 Slot 3 Dest"},
      {qel7t::matrix_row(1, 15, SlotField::ScaleCurve), 376, "L2 Slot 16 Scale Curve"},
      {qel7t::setup_row(LayerSetup::Layer2), 377, "Layer 2"},
      {qel7t::setup_row(LayerSetup::Split), 378, "Split"},
      {qel7t::setup_row(LayerSetup::SplitPoint), 379, "Split Point"},
      {qel7t::setup_row(LayerSetup::Lfo2Link), 380, "LFO 2 Link"},
      {qel7t::arp_row(0, ArpField::On), 381, "L1 Arp"},
      {qel7t::arp_row(0, ArpField::Swing), 387, "L1 Arp Swing"},
      {qel7t::arp_row(1, ArpField::On), 388, "L2 Arp"},
      {qel7t::arp_row(1, ArpField::Rate), 392, "L2 Arp Rate"},
  };
  for (const auto& c : cases) {
    // The first check covers the helper's arithmetic, the second the table itself. Without the
    // name check, a reordered table would pass as long as the helpers still gave the old numbers.
    EXPECT_EQ(c.named, c.row) << c.name;
    EXPECT_EQ(PARAMS.at(c.row).name, c.name);
  }
  EXPECT_EQ(qel7t::PARAM_COUNT, 395u);
}

TEST(ProductTable, EveryRowKeepsTheInvariants) {
  std::set<std::string> names;
  for (std::uint32_t i = 0; i < qel7t::PARAM_COUNT; ++i) {
    const ParamSpec& p = PARAMS[i];
    SCOPED_TRACE(p.name);
    // Id and index must agree, so that either one finds the row.
    EXPECT_EQ(p.id, i);
    EXPECT_TRUE(names.insert(p.name).second) << "duplicate name";
    EXPECT_LE(p.min, p.max);
    // Clamping changes only a value outside the range, so an unchanged default lies between min
    // and max.
    EXPECT_EQ(p.clamp(p.default_value), p.default_value) << "default outside the range";
    if (p.kind == S) {
      EXPECT_EQ(p.min, 0.0f);
      // Four labels give the range 0 to 3. Adding a label without raising max fails here.
      EXPECT_EQ(p.max, static_cast<float>(p.labels.size() - 1));
    }
    if (p.kind == T) {
      EXPECT_EQ(p.max, 1.0f);
    }
    if (p.discrete()) {
      EXPECT_EQ(p.precision, 0);
      EXPECT_TRUE(p.unit.empty());
      EXPECT_EQ(p.taper.kind, LIN);
    }
    if (p.taper.kind == LOG) {
      // A log row takes one of two forms. With min above 0, mid must lie strictly between the
      // ends, as in 16.3516 < 800 < 16000. With min 0, mid must be below half of max, as for Glide
      // Time, where 2 * 0.1 < 0.5.
      const bool halves = p.min > 0 && p.min < p.taper.mid && p.taper.mid < p.max;
      const bool curve = p.min == 0 && 2 * p.taper.mid < p.max;
      EXPECT_TRUE(halves || curve);
    }
  }
}

TEST(ProductTable, LayerTwoRepeatsLayerOne) {
  // Takes the name by value, so the replacement of its first two characters works on a copy and
  // leaves the table alone.
  auto renamed = [](std::string name) { return name.replace(0, 2, "L2"); };
  const std::tuple<std::uint32_t, std::uint32_t, std::uint32_t> groups[] = {
      {0, 75, 75}, {185, 96, 96}, {381, 7, 7}};  // first row, rows, layer 2 offset
  for (auto [first, count, offset] : groups) {
    for (std::uint32_t i = first; i < first + count; ++i) {
      const ParamSpec& a = PARAMS[i];
      const ParamSpec& b = PARAMS[i + offset];
      // Compares a row with its twin one offset further on, for example 381 "L1 Arp" with 388 "L2
      // Arp". An edit to one layer's row must be repeated in the other.
      EXPECT_EQ(renamed(a.name), b.name);
      EXPECT_EQ(a.labels, b.labels);
      EXPECT_EQ(a.default_value, b.default_value);
      EXPECT_EQ(a.min, b.min);
      EXPECT_EQ(a.max, b.max);
      EXPECT_EQ(a.taper.kind, b.taper.kind);
    }
  }
}

TEST(ProductTable, GeneratedLabels) {
  // Coarse has 15 labels from -7 to 7 semitones, so value 7, its default, is the middle label "0
  // st".
  const ParamSpec& coarse = PARAMS[1];
  EXPECT_EQ(coarse.labels.front(), "-7 st");
  EXPECT_EQ(coarse.labels.back(), "7 st");
  EXPECT_EQ(PARAMS[3].labels.front(), "-4 oct");
  EXPECT_EQ(PARAMS[3].labels.back(), "4 oct");
  // Note names follow the note number: the remainder by 12 gives the letter and the quotient less
  // 1 the octave. 127 is 10 * 12 + 7, hence G9.
  const ParamSpec& split = PARAMS[379];
  EXPECT_EQ(split.format(0), "C-1");
  EXPECT_EQ(split.format(1), "C#-1");
  EXPECT_EQ(split.format(12), "C0");
  EXPECT_EQ(split.format(127), "G9");
  EXPECT_EQ(PARAMS[186].labels.front(), "\u2014");
  EXPECT_EQ(PARAMS[186].labels.back(), "Stack Pos");
  EXPECT_EQ(PARAMS[188].labels.at(3), "Bipolar");
}

// Worked values on product rows.
TEST(ProductTable, TaperWorkedValues) {
  // Each side of mid is logarithmic by itself and takes half the travel. For the cutoff, 0.5 + 0.5
  // * ln(1000/800) / ln(16000/800) = 0.5372. The attack value lies below mid: 0.5 * ln(0.01/0.001)
  // / ln(1/0.001) = 0.1667.
  EXPECT_NEAR(PARAMS[19].normalize(1000), 0.5372f, 1e-4);  // L1 Cutoff
  EXPECT_NEAR(PARAMS[21].normalize(2), 0.75f, 1e-6);       // L1 Drive
  EXPECT_NEAR(PARAMS[27].normalize(0.01f), 0.1667f, 1e-4); // L1 Env 1 Attack
  // The skew row mirrors about its centre: travel 0.25 and 0.75 are each halfway out and give -20
  // and 20, the row's mid with either sign.
  EXPECT_NEAR(PARAMS[41].denormalize(0.25f), -20.0f, 1e-4);  // L1 Layer Detune
  EXPECT_NEAR(PARAMS[41].normalize(10), 0.6376f, 1e-4);
  EXPECT_NEAR(PARAMS[41].denormalize(0.5f), 0.0f, 1e-6);
  EXPECT_NEAR(PARAMS[41].denormalize(0.75f), 20.0f, 1e-4);
  // Glide Time has min 0: the single-curve form.
  EXPECT_EQ(PARAMS[55].normalize(0), 0.0f);
  EXPECT_NEAR(PARAMS[55].normalize(0.1f), 0.5f, 1e-6);
  EXPECT_NEAR(PARAMS[55].denormalize(1), 0.5f, 1e-6);
  // Log rows put mid at half travel.
  for (std::uint32_t row : {19u, 21u, 24u, 27u, 43u, 161u, 174u, 180u, 181u}) {
    // The tolerance scales with mid, because float error grows with the value: 0.008 for a mid of
    // 800.
    EXPECT_NEAR(PARAMS[row].denormalize(0.5f), PARAMS[row].taper.mid, PARAMS[row].taper.mid * 1e-5)
        << PARAMS[row].name;
  }
}

// Walks 65 evenly spaced values from min to max, both ends included, through normalize and
// denormalize.
TEST(ProductTable, EveryContinuousRowRoundTrips) {
  for (const ParamSpec& p : PARAMS) {
    if (p.discrete()) continue;
    for (int i = 0; i <= 64; ++i) {
      const float v = p.min + (p.max - p.min) * static_cast<float>(i) / 64.0f;
      const float back = p.denormalize(p.normalize(v));
      // The allowance is 1e-4 for values up to 1 in size and relative above that, so about 1.6 at
      // 16000.
      EXPECT_NEAR(back, v, 1e-4f * std::max(1.0f, std::fabs(v))) << p.name << " at " << v;
    }
  }
}

struct TextCase {
  std::uint32_t row;
  float value;
  const char* text;
};

// Discrete rows round and then clamp to a label: 1.5 becomes step 2, "Saw", and 99 the last label.
// Continuous rows print values beyond their range as they are, keep the sign of a negative zero,
// and print infinity with the unit.
TEST(ProductTable, FormatTexts) {
  const TextCase cases[] = {
      {19, 1000, "1000.0 Hz"},   {19, 20000, "20000.0 Hz"},  // not clamped
      {27, 0.005f, "0.005 s"},   {165, 180, "180 \u00b0"},
      {4, 0.8f, "0.80"},         {0, 1.5f, "Saw"},            // rounded first
      {0, -3, "Sine"},           {0, 99, "Pulse"},
      {2, -0.0f, "-0.0 ct"},     {2, -0.04f, "-0.0 ct"},
      {4, 0.125f, "0.12"},       {4, 0.375f, "0.38"},         // ties to even on the exact value
      {4, std::numeric_limits<float>::quiet_NaN(), "NaN"},
      {19, std::numeric_limits<float>::infinity(), "inf Hz"},
      {178, -std::numeric_limits<float>::infinity(), "-inf dB"},
      {13, 1, "On"},             {13, 0.4f, "Off"},
  };
  for (const TextCase& c : cases) {
    EXPECT_EQ(PARAMS[c.row].format(c.value), c.text) << PARAMS[c.row].name << " " << c.value;
  }
}

struct ParseCase {
  std::uint32_t row;
  const char* text;
  // Empty when the text must be refused. A number that is merely out of range is not refused but
  // clamped.
  std::optional<float> value;
};

// Labels match whatever the case or outer spaces; otherwise a leading number is read, rounded on
// discrete rows and clamped. On Coarse, "0 st" is a label and gives step 7, while "3" gives step
// 3. Text after the number is ignored, so "1.5 kHz" on the cutoff is 1.5, raised to the minimum of
// 16.3516, and "1e3" is 1.
TEST(ProductTable, ParseTexts) {
  const ParseCase cases[] = {
      {0, "  saw ", 2},     {0, "PULSE", 3},      {13, "on", 1},      {13, "ON", 1},
      {13, " Off", 0},      {13, "0.5", 1},       {1, "3", 3},        {1, "-7", 0},
      {1, "0 st", 7},       {22, "99", 3},        {0, "2.4", 2},      {0, "Sawtooth", std::nullopt},
      {19, "1.5 kHz", 16.3516f},                  {4, "1.5 kHz", 1},  {4, ".5", 0.5f},
      {4, "-.5", 0},        {4, "1.", 1},         {4, "+0.25", 0.25f},
      {4, "1e3", 1},        {4, "  0.3x", 0.3f},  {4, "", std::nullopt},
      {4, "abc", std::nullopt},                   {4, "-", std::nullopt},
      {4, ".", std::nullopt},                     {4, "1.2.3", std::nullopt},
      {4, "inf", std::nullopt},                   {4, "-inf", std::nullopt},
      {19, "100000", 16000},                      {379, "c#-1", 1},   {186, "\u2014", 0},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(std::string(PARAMS[c.row].name) + " <" + c.text + ">");
    const auto got = PARAMS[c.row].parse(c.text);
    // Both must be present or both absent. Once this holds, testing the expected value alone is
    // enough to read the result.
    ASSERT_EQ(got.has_value(), c.value.has_value());
    if (c.value) {
      EXPECT_FLOAT_EQ(*got, *c.value);
    }
  }
}

TEST(ProductTable, EveryRowParsesItsOwnTexts) {
  for (const ParamSpec& p : PARAMS) {
    for (float n : {0.0f, 0.3f, 0.5f, 1.0f}) {
      const float v = p.denormalize(n);
      const auto back = p.parse(p.format(v));
      ASSERT_TRUE(back.has_value()) << p.name << " " << p.format(v);
      // Texts carry `precision` decimals: equal within half a unit of the last one.
      EXPECT_NEAR(*back, v, 0.5 * std::pow(10.0, -p.precision) + 1e-6) << p.name;
    }
  }
}

}  // namespace
