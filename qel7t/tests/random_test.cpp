// Random sounds: worked seeds, the rules every sound keeps over 10000 seeds on both
// layers, the recipes' own promises, the shared operations and recorded sounds.
#include "qel7t/random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "qel7t-engine/qel_core_utils/sync.h"
#include "qel7t-engine/sync.h"
#include "qel7t/params.h"
#include "random_sound.h"

namespace {

using namespace qel7t::random;
using qel7t::ArpField;
using qel7t::SlotField;
using quillframe::random::Seed;
namespace params = qel7t_engine::params;

// One default per table row in table order, so the row helpers index this list directly.
std::vector<float> defaults() {
  std::vector<float> out;
  for (const auto& row : qel7t::PARAMS) out.push_back(row.default_value);
  return out;
}

// Starts a new generator from the seed on each call, so equal arguments give the same draws and
// the same sound. The rows outside the chosen layer come from the current values.
RandomSound sound_of(std::uint32_t seed, std::size_t layer, const std::vector<float>& current,
                     const std::vector<float>& defaults) {
  Rng rng = Seed{seed}.rng();
  return random_sound(layer, rng, current, defaults);
}

// Position of the sound's category in CATEGORIES. A missing or unknown category gives the size of
// the list, which callers must rule out before using the result as an index.
std::size_t category_index(const RandomSound& s) {
  for (std::size_t i = 0; i < CATEGORIES.size(); ++i)
    if (s.category && *s.category == CATEGORIES[i]) return i;
  return CATEGORIES.size();
}

// One layer's rows of a value list, by name.
struct LayerView {
  // A view that owns nothing: the value list must outlive it. The tests build it on a sound held
  // in a local variable.
  std::span<const float> v;
  std::size_t layer;

  float operator()(ParamId p) const { return v[row_of(layer, p)]; }
  // Slots count from 1 here, as in the parameter names, and the row helper counts from 0, hence
  // the subtraction. Valid slots are 1 to 16; 0 would wrap round.
  float slot(std::uint32_t s, SlotField f) const { return v[qel7t::matrix_row(std::uint32_t(layer), s - 1, f)]; }
  // Depths sit among the layer's own rows and not in the matrix block, so they need a different
  // lookup from the other slot fields.
  float depth(std::uint32_t s) const { return (*this)(*ParamId::slot_depth(s - 1)); }
  float arp(ArpField f) const { return v[qel7t::arp_row(std::uint32_t(layer), f)]; }
  bool on(std::uint32_t s) const { return slot(s, SlotField::On) == 1.0f; }
  // Slots 4 to 16 that are on.
  int routes() const {
    int n = 0;
    for (std::uint32_t s = 4; s <= 16; ++s) n += on(s);
    return n;
  }
  // Looks for a route in the slots counted above. The slot must be on, since one that is off can
  // still hold a source and destination. Curve, scaling and depth play no part.
  bool has_route(ModSource source, ModDest dest) const {
    for (std::uint32_t s = 4; s <= 16; ++s)
      if (on(s) && slot(s, SlotField::Source) == row_value(source) && slot(s, SlotField::Dest) == row_value(dest))
        return true;
    return false;
  }
};

// Checks the category twice per seed: from the seed alone and from the finished sound. The two
// must agree, or a category shown ahead of the build would be wrong. The twelve seeds reach all
// eleven categories.
TEST(RandomSound, CategoryOfKnownSeeds) {
  const struct {
    std::uint32_t seed;
    const char* category;
  } cases[] = {{0, "Arp"},    {1, "Bell"},   {2, "Pluck"}, {3, "Lead"},  {5, "Pad"},
               {6, "String"}, {8, "Poly"},  {15, "Bass"}, {20, "Keys"}, {22, "FX"},
               {26, "Brass"}, {0x1FFFFFF, "Pad"}};
  const auto d = defaults();
  for (const auto& c : cases) {
    EXPECT_EQ(CATEGORIES[category_of_seed(Seed{c.seed})], c.category) << c.seed;
    EXPECT_EQ(sound_of(c.seed, 0, d, d).category, c.category) << c.seed;
  }
}

TEST(RandomSound, WorkedSeeds) {
  const auto d = defaults();
  const struct {
    std::uint32_t seed;
    const char* category;
    float cross_mod;
    // Empty means that this case makes no claim about the value, not that the sound has none.
    std::optional<float> osc1_wave;
    std::optional<float> cutoff;  // within 1e-6 relative
  } cases[] = {
      {0, "Arp", label::SYNC, label::TRIANGLE, std::nullopt},
      {1, "Bell", label::FM, label::SINE, 9640.7344f},
      {2, "Pluck", label::RING_1, std::nullopt, 279.37753f},
      {10, "Arp", label::RING_2, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const RandomSound s = sound_of(c.seed, 0, d, d);
    const LayerView l{s.values, 0};
    EXPECT_EQ(s.category, c.category) << c.seed;
    EXPECT_EQ(s.comment, std::string("Random ") + c.category) << c.seed;
    EXPECT_EQ(l(id::CROSS_MOD_TYPE), c.cross_mod) << c.seed;
    if (c.osc1_wave) {
      EXPECT_EQ(l(id::OSC1_WAVE), *c.osc1_wave) << c.seed;
    }
    if (c.cutoff) {
      EXPECT_NEAR(l(id::CUTOFF), *c.cutoff, *c.cutoff * 1e-6f) << c.seed;
    }
  }
}

// `want` to its last decimal: |got - want| at most half a unit of it.
::testing::AssertionResult to_digits(float got, std::string_view want) {
  // Parses the text as a double, so that the wanted value is not itself rounded to a float before
  // the comparison.
  double w = 0.0;
  std::from_chars(want.data(), want.data() + want.size(), w);
  const std::size_t point = want.find('.');
  // The text must contain a decimal point, since the digits after it set the tolerance.
  // "-22.442787" has six, so the unit is 1e-6 and the allowed error 5e-7. Floats near 22 are about
  // 1.9e-6 apart, so at most one of them passes.
  const double unit = std::pow(10.0, -static_cast<double>(want.size() - point - 1));
  if (std::fabs(got - w) <= unit / 2) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << got << " is not " << want;
}

// Follows one seed through the whole Bell recipe. Stepped rows hold label indices: octave 4 stands
// for "0 oct" and coarse 9 for "2 st", as the lists start at -4 and -7.
TEST(RandomSound, SeedOneInFull) {
  const auto d = defaults();
  Rng rng = Seed{1}.rng();
  // Copy of the generator before the build. It is stepped by hand at the end to count the draws
  // the build used.
  Rng start = rng;
  const RandomSound s = random_sound(0, rng, d, d);
  const LayerView l{s.values, 0};
  // Exact where no pow or exp is involved, else 1e-6 relative.
  auto near = [](float got, float want) { EXPECT_NEAR(got, want, std::fabs(want) * 1e-6f); };
  EXPECT_EQ(l(id::OSC1_WAVE), label::SINE);
  EXPECT_EQ(l(id::OSC2_OCTAVE), 4.0f);
  EXPECT_EQ(l(id::OSC2_COARSE), 9.0f);
  EXPECT_TRUE(to_digits(l(id::OSC2_FINE), "-22.442787"));
  EXPECT_EQ(l(id::OSC2_LEVEL), 0.0f);
  EXPECT_TRUE(to_digits(l(id::CROSS_MOD_AMOUNT), "0.1407682"));
  EXPECT_EQ(l(id::LAYER_LEVEL), 0.62f);
  EXPECT_EQ(l(id::RESONANCE), 0.0f);
  near(l(id::CUTOFF), 9640.7344f);
  EXPECT_TRUE(to_digits(l(id::ENV1_DECAY), "0.6837324"));
  EXPECT_EQ(l(id::ENV1_RELEASE), l(id::ENV1_DECAY));
  EXPECT_TRUE(to_digits(l(id::ENV2_DECAY), "1.7348747"));
  EXPECT_TRUE(to_digits(l(id::ENV2_RELEASE), "1.4063988"));
  EXPECT_EQ(l.slot(4, SlotField::Source), row_value(ModSource::Env1));
  EXPECT_EQ(l.slot(4, SlotField::Dest), row_value(ModDest::CrossModAmt));
  EXPECT_TRUE(to_digits(l.depth(4), "0.0588767"));
  EXPECT_EQ(l.slot(5, SlotField::Source), row_value(ModSource::Velocity));
  EXPECT_EQ(l.slot(5, SlotField::Dest), row_value(ModDest::CrossModAmt));
  EXPECT_TRUE(to_digits(l.depth(5), "0.0492047"));
  // The first free slot after the two routes above; together they show that exactly two were added
  // at the front.
  EXPECT_FALSE(l.on(6));
  EXPECT_EQ(l(id::STACK_WIDTH), 0.0f);
  // 21 draws with the category and the name.
  for (int i = 0; i < 21; ++i) start.next();
  // Equal states mean that exactly 21 numbers were consumed. An added or dropped draw fails here
  // even if each value above still matches, and it would shift whatever is drawn later from the
  // same generator.
  EXPECT_EQ(rng.state(), start.state());
}

// The recipes' own promises, each checked on every sound of its category.
struct Edge {
  // Index into CATEGORIES, so reordering that list would apply these checks to the wrong recipes.
  std::size_t category;
  const char* what;
  // Returns true when the promise is kept for the given layer. It sees values only, so a condition
  // on the category belongs in the index above.
  std::function<bool(const LayerView&)> holds;
};

const std::vector<Edge>& edges() {
  // Built on the first call and kept, which matters because the seed loop asks for it many times
  // per sound.
  static const std::vector<Edge> table{
      {0, "Bass: Solo, Env 1 Exp, level 1, cutoff 140 to 900 Hz",
       [](const LayerView& l) {
         // The small factor on each bound allows for float rounding at the ends of the cutoff
         // range; the other values are set directly and compared exactly.
         return l(id::VOICE_MODE) == label::SOLO && l(id::ENV1_SHAPE) == label::EXP_SHAPE &&
                l(id::LAYER_LEVEL) == 1.0f && l(id::CUTOFF) >= 140.0f * (1 - 1e-6f) &&
                l(id::CUTOFF) <= 900.0f * (1 + 1e-6f);
       }},
      {0, "Bass: octave -1 unless sync raised it",
       [](const LayerView& l) { return l(id::CROSS_MOD_TYPE) == label::SYNC || l(id::OSC1_OCTAVE) == 3.0f; }},
      {1, "Pluck: Env 1 release = decay, Env 2 release = 0.6 decay, no sustain",
       [](const LayerView& l) {
         // Exact equality works for the 0.6 product only while the recipe multiplies the same
         // floats the same way. Computing it in double could differ in the last bit.
         return l(id::ENV1_RELEASE) == l(id::ENV1_DECAY) && l(id::ENV2_RELEASE) == l(id::ENV2_DECAY) * 0.6f &&
                l(id::ENV1_SUSTAIN) == 0.0f && l(id::ENV2_SUSTAIN) == 0.0f;
       }},
      {2, "Brass: saw (unless FM picked its own), no pulse width drawn, level 0.5",
       [](const LayerView& l) {
         // A pulse width of 0.5 on both oscillators shows that the recipe left them alone.
         const bool saw = l(id::OSC1_WAVE) == label::SAW || l(id::CROSS_MOD_TYPE) == label::FM;
         return saw && l(id::OSC1_PW) == 0.5f && l(id::OSC2_PW) == 0.5f && l(id::LAYER_LEVEL) == 0.5f;
       }},
      {3, "Lead: vibrato by the wheel or after a delay, never both",
       [](const LayerView& l) {
         // Unequal truth values mean that exactly one of the two holds: the wheel scales slot 2,
         // or the vibrato fades in after a delay.
         return (l.slot(2, SlotField::ScaleBy) == row_value(ModSource::ModWheel)) != (l(id::LFO1_DELAY_TIME) > 0.0f);
       }},
      {3, "Lead: without cross modulation osc 2 sits at osc 1's octave or one off",
       [](const LayerView& l) {
         // Octaves are label indices here, so 4 and 5 are the base octave and the one above. With
         // cross modulation on, the rule makes no claim.
         const float o1 = l(id::OSC1_OCTAVE), o2 = l(id::OSC2_OCTAVE);
         return l(id::CROSS_MOD_TYPE) != label::OFF || ((o1 == 4 || o1 == 5) && std::fabs(o2 - o1) <= 1);
       }},
      {4, "Pad: wheel vibrato 0.3, motion never repeats a route",
       [](const LayerView& l) {
         // A route counts as repeated when source, destination and curve all match. The same
         // source and destination with another curve is allowed, and a difference in depth alone
         // does not make a route new.
         std::set<std::array<float, 3>> seen;
         for (std::uint32_t s = 4; s <= 16; ++s)
           if (l.on(s) && !seen.insert({l.slot(s, SlotField::Source), l.slot(s, SlotField::Dest),
                                        l.slot(s, SlotField::Curve)}).second)
             return false;
         return l.slot(2, SlotField::ScaleBy) == row_value(ModSource::ModWheel) && l.depth(2) == 0.3f &&
                l(id::LFO1_DELAY_TIME) == 0.0f;
       }},
      {5, "Keys: Poly, wheel vibrato 0.3",
       [](const LayerView& l) {
         return l(id::VOICE_MODE) == label::POLY && l.slot(2, SlotField::ScaleBy) == row_value(ModSource::ModWheel) &&
                l.depth(2) == 0.3f && l(id::LFO1_SHAPE) == label::LFO_SINE;
       }},
      {6, "Bell: FM exactly when it has both Cross Mod Amt routes",
       [](const LayerView& l) {
         // FM must come with both routes and both routes with FM. Otherwise it must be one of the
         // ring types, so off and sync fail. The last clause also refuses a ring sound that has
         // the Env 1 route without the velocity one, which the first comparison would let through.
         const bool fm = l(id::CROSS_MOD_TYPE) == label::FM;
         const bool routes = l.has_route(ModSource::Env1, ModDest::CrossModAmt) &&
                             l.has_route(ModSource::Velocity, ModDest::CrossModAmt);
         const bool ring = l(id::CROSS_MOD_TYPE) == label::RING_1 || l(id::CROSS_MOD_TYPE) == label::RING_2;
         return fm == routes && (fm || ring) && !(ring && l.has_route(ModSource::Env1, ModDest::CrossModAmt));
       }},
      {6, "Bell: no resonance, osc 2 silent, slot 2 off, LFO 2 rate only with its pitch route",
       [](const LayerView& l) {
         const bool route = l.has_route(ModSource::Lfo2, ModDest::Pitch);
         const float rate = l(id::LFO2_RATE);
         return l(id::RESONANCE) == 0.0f && l(id::OSC2_LEVEL) == 0.0f && !l.on(2) &&
                (route ? rate >= 3.0f && rate <= 6.0f : rate == 5.0f);
       }},
      {7, "Poly: wheel vibrato 0.3",
       [](const LayerView& l) { return l.slot(2, SlotField::ScaleBy) == row_value(ModSource::ModWheel) && l.depth(2) == 0.3f; }},
      {8, "FX: one to six routes (one more for a sync sweep), never Amp",
       [](const LayerView& l) {
         // A sync sweep takes a slot of its own, so it raises the limit from six to seven.
         const int most = l(id::CROSS_MOD_TYPE) == label::SYNC ? 7 : 6;
         for (std::uint32_t s = 4; s <= 16; ++s)
           if (l.on(s) && l.slot(s, SlotField::Dest) == row_value(ModDest::Amp)) return false;
         return l.routes() >= 1 && l.routes() <= most && !l.on(2);
       }},
      {8, "FX: HP or BP has a saw or pulse osc 1 and its own cutoff range",
       [](const LayerView& l) {
         const float mode = l(id::FILTER_MODE), w = l(id::OSC1_WAVE), c = l(id::CUTOFF);
         const bool edgy = w == label::SAW || w == label::PULSE;
         // High pass and band pass each have their own cutoff range and need a bright wave. Any
         // other mode falls through to 400 to 8000, with no demand on the wave.
         if (mode == label::HP) return edgy && c >= 100.0f * (1 - 1e-6f) && c <= 800.0f * (1 + 1e-6f);
         if (mode == label::BP) return edgy && c >= 300.0f * (1 - 1e-6f) && c <= 2000.0f * (1 + 1e-6f);
         return c >= 400.0f * (1 - 1e-6f) && c <= 8000.0f * (1 + 1e-6f);
       }},
      {9, "String: equal waves unless FM picked its own; PWM routes only on pulse",
       [](const LayerView& l) {
         const float w1 = l(id::OSC1_WAVE), w2 = l(id::OSC2_WAVE);
         // Both routes must be present to count, one for each oscillator, so a pulse sound with
         // only one of them fails.
         const bool pwm = l.has_route(ModSource::Lfo1, ModDest::Osc1Pwm) && l.has_route(ModSource::Lfo2, ModDest::Osc2Pwm);
         if (l(id::CROSS_MOD_TYPE) == label::FM) return true;
         return w1 == w2 && (w1 == label::PULSE) == pwm && (w1 == label::PULSE || w1 == label::SAW);
       }},
      {10, "Arp: on, gate 25 to 80, swing 0 or 5 to 30",
       [](const LayerView& l) {
         const float gate = l.arp(ArpField::Gate), swing = l.arp(ArpField::Swing);
         // Swing is either absent or clearly audible: values between 0 and 5 fail.
         return l.arp(ArpField::On) == 1.0f && gate >= 25.0f && gate <= 80.0f &&
                (swing == 0.0f || (swing >= 5.0f && swing <= 30.0f));
       }},
      {10, "Arp: a synced LFO 2 runs at 1/1, 1/2 or 1/1.",
       [](const LayerView& l) {
         const float r = l(id::LFO2_RATE);
         // The expected rates come from the same function as the recipe's, so they can be compared
         // exactly. With sync off any rate passes.
         return l(id::LFO2_SYNC) == 0.0f || r == synced(id::LFO2_RATE, "1/1") ||
                r == synced(id::LFO2_RATE, "1/2") || r == synced(id::LFO2_RATE, "1/1.");
       }},
  };
  return table;
}

// What `safe` promises and what a build may touch; the first broken rule, or empty.
std::string broken_rule(const RandomSound& s, std::size_t layer, const std::vector<float>& current) {
  const LayerView l{s.values, layer};
  if (l(id::LAYER_MUTE) != 0.0f) return "layer muted";
  // Written as a negated comparison so that a NaN, for which each comparison is false, counts as a
  // broken rule. The limits below use the same form.
  if (l(id::FILTER_MODE) == label::LP && !(l(id::CUTOFF) >= 120.0f)) return "LP cutoff below 120";
  if (!(l(id::HPF_CUTOFF) <= 600.0f)) return "HPF above 600";
  if (!(l(id::RESONANCE) <= 0.75f)) return "resonance above 0.75";
  // Starts at slot 2 because slot 1 must be the one on Amp, which the next rule requires.
  for (std::uint32_t slot = 2; slot <= 16; ++slot)
    if (l.on(slot) && l.slot(slot, SlotField::Dest) == row_value(ModDest::Amp)) return "another slot on Amp";
  if (!l.on(1) || l.slot(1, SlotField::Source) != row_value(ModSource::Env2) || l.slot(1, SlotField::Dest) != row_value(ModDest::Amp) ||
      l.depth(1) != 1.0f)
    return "slot 1 is not Env 2 -> Amp at 1";
  if (l.arp(ArpField::Hold) != 0.0f) return "arp hold";
  // Works both ways: an Arp sound must switch the arp on, and a sound of another category must
  // leave it off.
  if ((l.arp(ArpField::On) != 0.0f) != (category_index(s) == ARP_CATEGORY)) return "arp switch";

  struct Range {
    float min, max;
    bool discrete;
  };
  // Filled from the table on the first call and kept for later ones.
  static const std::vector<Range> ranges = [] {
    std::vector<Range> r;
    for (const auto& spec : qel7t::PARAMS) r.push_back({spec.min, spec.max, spec.discrete()});
    return r;
  }();
  for (std::size_t row = 0; row < qel7t::PARAM_COUNT; ++row) {
    const float v = s.values[row];
    if (!(v >= ranges[row].min && v <= ranges[row].max)) return qel7t::PARAMS[row].name + " out of range";
    // The cast drops the fraction, so 2.5 becomes 2 and differs. The range check comes first and
    // keeps the cast within what an int can hold.
    if (ranges[row].discrete && v != static_cast<float>(static_cast<int>(v)))
      return qel7t::PARAMS[row].name + " between steps";
  }
  // Rows of the other layer, the global rows and the layer setup stay bit for bit.
  const std::size_t other = 1 - layer;
  // Compares bytes instead of values, so that a zero that changed sign counts as a change and an
  // untouched NaN does not.
  auto kept = [&](std::size_t from, std::size_t count) {
    for (std::size_t row = from; row < from + count; ++row)
      if (std::memcmp(&s.values[row], &current[row], sizeof(float)) != 0) return false;
    return true;
  };
  const std::uint32_t layer2 = qel7t::setup_row(qel7t::LayerSetup::Layer2);
  // The last span starts one past the Layer 2 switch and covers the remaining three setup rows.
  // The switch has its own rule, because building the second layer may change it.
  if (!kept(qel7t::LAYER_ROWS * other, qel7t::LAYER_ROWS) ||
      !kept(qel7t::matrix_row(std::uint32_t(other), 0, SlotField::On), qel7t::MATRIX_LAYER_ROWS) ||
      !kept(qel7t::arp_row(std::uint32_t(other), ArpField::On), qel7t::ARP_ROWS) ||
      !kept(qel7t::GLOBAL_FIRST, qel7t::GLOBAL_ROWS) || !kept(layer2 + 1, qel7t::LAYER_SETUP_ROWS - 1))
    return "a row outside the layer changed";
  // A sound on the second layer must turn that layer on, or it would not be heard. A sound on the
  // first must leave the switch as it was.
  if (layer == 1 ? s.values[layer2] != 1.0f : !kept(layer2, 1)) return "Layer 2 switch";
  return {};
}

// Every seed from 0 to 9999 on both layers, over a current set that is not the defaults.
TEST(RandomSound, TenThousandSeedsOnBothLayers) {
  const auto d = defaults();
  Rng noise = Seed{0xC0DE}.rng();
  // Random values as the starting point: had the build reset another row to its default, a start
  // from the defaults would hide it.
  const std::vector<float> current = quillframe::random::generic_values(qel7t::PARAMS, noise);

  // Counts how often each promise was really tested, so that one whose category stopped turning up
  // cannot pass unnoticed.
  std::vector<int> checked(edges().size(), 0);
  std::array<int, 11> per_category{};
  int failures = 0;
  // Gives up after about 20 failures to keep the output readable. The limit is tested between
  // seeds, so the last seed may go past it.
  for (std::uint32_t seed = 0; seed < 10000 && failures < 20; ++seed) {
    for (std::size_t layer = 0; layer < 2; ++layer) {
      const RandomSound s = sound_of(seed, layer, current, d);
      const std::size_t category = category_index(s);
      // Must hold before the category is used as an index below.
      ASSERT_LT(category, CATEGORIES.size());
      if (category != category_of_seed(Seed{seed})) {
        ADD_FAILURE() << "seed " << seed << ": hook and sound disagree";
        ++failures;
      }
      if (const std::string rule = broken_rule(s, layer, current); !rule.empty()) {
        ADD_FAILURE() << "seed " << seed << " layer " << layer << ": " << rule;
        ++failures;
      }
      if (s.comment != "Random " + *s.category || s.name.empty()) {
        ADD_FAILURE() << "seed " << seed << ": comment or name";
        ++failures;
      }
      // Counts each seed once, on the first layer only, as both layers give the same category.
      per_category[category] += layer == 0;
      const LayerView l{s.values, layer};
      for (std::size_t e = 0; e < edges().size(); ++e) {
        if (edges()[e].category != category) continue;
        ++checked[e];
        if (!edges()[e].holds(l)) {
          ADD_FAILURE() << "seed " << seed << " layer " << layer << ": " << edges()[e].what;
          ++failures;
        }
      }
    }
  }
  // Eleven categories over 10000 seeds average about 909, so 700 catches a lopsided draw. Each
  // promise is tested on both layers, at least 1400 times by this count, which is why 1000 is
  // enough below.
  for (std::size_t c = 0; c < per_category.size(); ++c) EXPECT_GT(per_category[c], 700) << CATEGORIES[c];
  for (std::size_t e = 0; e < edges().size(); ++e) EXPECT_GT(checked[e], 1000) << edges()[e].what;
}

TEST(RandomSound, LayerTwoOfDefaultsTouchesOnlyItsRows) {
  const auto d = defaults();
  for (std::uint32_t seed = 0; seed < 50; ++seed) {
    const RandomSound s = sound_of(seed, 1, d, d);
    EXPECT_EQ(broken_rule(s, 1, d), "") << seed;
    EXPECT_EQ(s.values[qel7t::setup_row(qel7t::LayerSetup::Layer2)], 1.0f);
  }
}

// Puts a bad cutoff, a mute and a held arp on the second layer, then expects one call to repair
// them. The 120 floor applies in low pass alone: 50 is raised there but kept in high pass.
TEST(Safe, RaisesLowPassCutoffOnlyInLowPass) {
  const auto d = defaults();
  const struct {
    float mode, cutoff, expected;
  } cases[] = {{label::LP, 50.0f, 120.0f}, {label::LP, 800.0f, 800.0f}, {label::HP, 50.0f, 50.0f},
               {label::BP, 60.0f, 60.0f},  {label::NOTCH, 40.0f, 40.0f}};
  for (const auto& c : cases) {
    std::vector<float> v = d;
    v[row_of(1, params::id::FILTER_MODE)] = c.mode;
    v[row_of(1, params::id::CUTOFF)] = c.cutoff;
    v[row_of(1, params::id::LAYER_MUTE)] = 1.0f;
    v[qel7t::arp_row(1, ArpField::On)] = 1.0f;
    v[qel7t::arp_row(1, ArpField::Hold)] = 1.0f;
    // The last argument says whether the arp may stay on. Hold is cleared either way, since a held
    // arp would go on sounding after the keys are released.
    safe(1, v, true);
    EXPECT_EQ(v[row_of(1, params::id::CUTOFF)], c.expected) << c.mode;
    EXPECT_EQ(v[row_of(1, params::id::LAYER_MUTE)], 0.0f);
    EXPECT_EQ(v[qel7t::arp_row(1, ArpField::On)], 1.0f);  // kept
    EXPECT_EQ(v[qel7t::arp_row(1, ArpField::Hold)], 0.0f);  // hold always off
    EXPECT_EQ(v[qel7t::setup_row(qel7t::LayerSetup::Layer2)], 1.0f);
    // Runs again on the list already repaired, so only the arp switch has anything left to change.
    safe(1, v, false);
    EXPECT_EQ(v[qel7t::arp_row(1, ArpField::On)], 0.0f);
  }
}

TEST(Synced, SubdivisionsOnTheRateCurve) {
  EXPECT_EQ(synced(id::LFO2_RATE, "1/1"), 0.01f);
  EXPECT_NEAR(synced(id::LFO2_RATE, "1/8"), 5.6505789f, 5.6505789f * 1e-6f);
  EXPECT_NEAR(synced(id::LFO1_RATE, "1/32T"), 40.0f, 40.0f * 1e-6f);
  // The engine reads each value back as its own subdivision.
  using qel7t_engine::qel_core_utils::sync::SUBDIVISIONS;
  for (const ParamId rate : {id::LFO1_RATE, id::LFO2_RATE}) {
    for (std::size_t i = 0; i < SUBDIVISIONS.size(); ++i) {
      const float v = synced(rate, SUBDIVISIONS[i].label);
      // Full circle: label to rate, rate to position on the curve, position to index. Rounding
      // that pushed a rate over to a neighbouring subdivision would make the engine play another
      // note length than the one asked for.
      EXPECT_EQ(qel7t_engine::sync::subdivision_index(qel7t_engine::sync::curve_position(params::desc(rate), v)), i)
          << SUBDIVISIONS[i].label;
    }
  }
  // Caught by hand so that the message can be checked as well as the type. Without the failure
  // inside the block, a call that returned normally would pass.
  try {
    synced(id::LFO2_RATE, "1/3");
    ADD_FAILURE() << "no throw";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "no subdivision \"1/3\"");
  }
}

// The shared operations, on a layer of defaults.
class Operations : public ::testing::Test {
 protected:
  // The sound draws from the caller's generator, which must outlive it; the tests read that
  // generator's state afterwards to count draws.
  Sound sound(Rng& rng) { return Sound(0, defaults(), rng); }
  static void fill_matrix(Sound& s) {
    // Thirteen routes fill slots 4 to 16, the ones that added routes may use.
    for (int i = 0; i < 13; ++i) s.slot(ModSource::Key, ModDest::Pan, curve::LIN, ModSource::None, 0.5f);
  }
};

TEST_F(Operations, SlotClampsDepthAndIgnoresAFullMatrix) {
  Rng rng(1);
  Sound s = sound(rng);
  // A depth of 3 is beyond the range of -1 to 1, so it is stored as 1. The route takes slot 4, the
  // first free one.
  s.slot(ModSource::Lfo1, ModDest::Cutoff, curve::EXP, ModSource::Velocity, 3.0f);
  EXPECT_EQ(s.slot_row(4, SlotField::On), 1.0f);
  EXPECT_EQ(s.slot_row(4, SlotField::Source), row_value(ModSource::Lfo1));
  EXPECT_EQ(s.slot_row(4, SlotField::Curve), curve::EXP);
  EXPECT_EQ(s.slot_row(4, SlotField::ScaleBy), row_value(ModSource::Velocity));
  EXPECT_EQ(s.slot_depth(4), 1.0f);
  // Twelve more routes fill slots 5 to 16, leaving no room for the call tested below.
  for (int i = 0; i < 12; ++i) s.slot(ModSource::Key, ModDest::Pan, curve::LIN, ModSource::None, -2.0f);
  EXPECT_EQ(s.slot_depth(16), -1.0f);
  const std::vector<float> full(s.values().begin(), s.values().end());
  s.slot(ModSource::Env1, ModDest::Pitch, curve::LIN, ModSource::None, 0.1f);
  EXPECT_TRUE(std::equal(full.begin(), full.end(), s.values().begin(), s.values().end()));
  EXPECT_EQ(rng.state(), Rng(1).state());  // slot draws nothing
}

TEST_F(Operations, MotionDrawCounts) {
  // The three destinations differ, so comparing destinations is enough to tell whether the same
  // candidate was picked twice.
  const std::initializer_list<Route> candidates{{0.1f, 0.3f, curve::LIN, ModDest::Cutoff, ModSource::Velocity, 0},
                                                {0.2f, 0.5f, curve::LIN, ModDest::Pan, ModSource::Lfo2, 1},
                                                {0.1f, 0.2f, curve::LIN, ModDest::Pitch, ModSource::Env1, 0}};
  for (std::uint32_t seed = 0; seed < 200; ++seed) {
    // Amount 0 adds no route and draws once.
    Rng rng = Seed{seed}.rng();
    Rng twin = rng;
    Sound s = sound(rng);
    s.motion(candidates, 0.0f, 3.0f);
    // The draw happens even when no route results, so the twin has to step once to stay level.
    twin.next();
    EXPECT_EQ(rng.state(), twin.state());
    EXPECT_EQ(s.slot_row(4, SlotField::On), 0.0f);

    // Amount 1, count 2: two different routes; over a full matrix the same draws, no change.
    Rng a = Seed{seed}.rng(), b = a;
    Sound open = sound(a);
    open.motion(candidates, 1.0f, 2.0f);
    EXPECT_EQ(open.slot_row(5, SlotField::On), 1.0f);
    EXPECT_EQ(open.slot_row(6, SlotField::On), 0.0f);
    EXPECT_NE(open.slot_row(4, SlotField::Dest), open.slot_row(5, SlotField::Dest));
    Sound full = sound(b);
    fill_matrix(full);
    const std::vector<float> before(full.values().begin(), full.values().end());
    full.motion(candidates, 1.0f, 2.0f);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), full.values().begin(), full.values().end()));
    // A full matrix drops the routes but still uses up their draws. What a recipe draws next thus
    // does not depend on how many slots were free.
    EXPECT_EQ(a.state(), b.state());
  }
}

TEST_F(Operations, VoicingAndGlideDraws) {
  for (std::uint32_t seed = 0; seed < 200; ++seed) {
    // A width pick of 0 draws once and leaves detune and spread.
    Rng rng = Seed{seed}.rng();
    Rng twin = rng;
    Sound s = sound(rng);
    s.voicing(label::POLY, {{0, 1}}, 0.5f);
    twin.next();
    EXPECT_EQ(rng.state(), twin.state());
    EXPECT_EQ(s.at(id::UNISON_DETUNE), 12.0f);

    // Glide on Poly draws once or twice and never touches Legato.
    Rng g = Seed{seed}.rng();
    Rng g_twin = g;
    Sound poly = sound(g);
    // Set to 1 first, so that a write of 0 by glide would show.
    poly.at(id::LEGATO) = 1.0f;
    poly.glide(0.5f, 0.02f, 0.12f, 0.6f);
    // The twin repeats the decision: its first fraction is compared with the chance of 0.5, and
    // only a glide takes a second draw, for the time. Without a glide the time stays at 0.
    const bool glided = 0.5f > g_twin.fraction();
    if (glided) g_twin.next();
    EXPECT_EQ(g.state(), g_twin.state());
    EXPECT_EQ(poly.at(id::LEGATO), 1.0f);
    const float t = poly.at(id::PORTAMENTO_TIME);
    EXPECT_TRUE(glided ? t >= 0.02f && t <= 0.12f * (1 + 1e-6f) : t == 0.0f) << t;
  }
}

// Three sounds of each category recorded once the checks above held: every value and
// the name. Any change to a draw, its order or its arithmetic shows here. Set
// QEL7T_RECORD_RANDOM=1 to write the file anew after a deliberate change.
TEST(RandomSound, RecordedSounds) {
  const std::string path = std::string(QEL7T_TEST_DATA) + "/random_sounds.txt";
  const auto d = defaults();
  std::vector<std::uint32_t> seeds;
  std::array<int, 11> found{};
  // Eleven categories with three seeds each make 33. The loop ends because each category keeps
  // turning up, as the test over 10000 seeds shows.
  for (std::uint32_t seed = 0; seeds.size() < 33; ++seed) {
    const std::size_t c = category_of_seed(Seed{seed});
    if (found[c] < 3) {
      ++found[c];
      seeds.push_back(seed);
    }
  }
  std::ostringstream now;
  for (const std::uint32_t seed : seeds) {
    const RandomSound s = sound_of(seed, 0, d, d);
    now << seed << '\t' << *s.category << '\t' << s.name;
    for (const float v : s.values) {
      char text[32];
      // Writes the shortest text that reads back as the same float, so equal text means equal
      // values and a change in the last bit is seen.
      const auto end = std::to_chars(text, text + sizeof text, v).ptr;
      now << '\t' << std::string_view(text, static_cast<std::size_t>(end - text));
    }
    now << '\n';
  }
  // Recording replaces the file and skips the test, so such a run is not reported as a pass. The
  // variable only has to be set; its value is not looked at.
  if (std::getenv("QEL7T_RECORD_RANDOM")) {
    std::ofstream(path) << now.str();
    GTEST_SKIP() << "recorded " << path;
  }
  std::ifstream in(path);
  ASSERT_TRUE(in) << path;
  std::stringstream recorded;
  recorded << in.rdbuf();
  std::istringstream got(now.str()), want(recorded.str());
  std::string g, w;
  // Walks the recorded lines and stops if the new text runs out early. The check after the loop
  // catches the opposite case, new lines with no recorded partner.
  for (int line = 1; std::getline(want, w); ++line) {
    ASSERT_TRUE(std::getline(got, g));
    EXPECT_EQ(g, w) << "line " << line;
  }
  EXPECT_FALSE(std::getline(got, g));
}

}  // namespace
