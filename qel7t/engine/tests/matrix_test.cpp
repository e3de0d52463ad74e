/*
 * Tests the modulation matrix from stored slot fields to final values: parameter rows are mapped
 * and written into slots, slots are compiled into route lists and Amp entries, and these are
 * evaluated against source snapshots. route() and with() build the inputs, so the tables need to
 * state little more than a routing, a source value and the expected result. Hand-worked tables pin
 * the arithmetic, while seeded random rounds compare the four-lane code with the scalar code and
 * the bank code with one lane at a time. Amp has its own path: evaluate_routes leaves its sum at 0
 * and evaluate_amp gives its levels.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "qel7t-engine/qel_core_matrix/eval.h"
#include "qel7t-engine/qel_core_matrix/slot.h"

namespace {

using namespace qel7t_engine::qel_core_matrix::slot;
using namespace qel7t_engine::qel_core_matrix::eval;

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

// Curves are passed as the product's index, group × 3 + shape, and write_field splits them. The
// groups run plain, Bipolar, Abs, Unipolar and the shapes Lin, Exp, Log, so 7 is Abs Exp and 9 is
// Unipolar Lin.
MatrixSlot route(ModSource source, ModDest dest, float depth, std::uint8_t curve = 0,
                 ModSource scale_by = ModSource::None, std::uint8_t scale_curve = 0) {
  MatrixSlot s;
  write_field(s, SlotField::On, 1);
  write_field(s, SlotField::Source, static_cast<float>(source));
  write_field(s, SlotField::Dest, static_cast<float>(dest));
  write_field(s, SlotField::Curve, curve);
  write_field(s, SlotField::ScaleBy, static_cast<float>(scale_by));
  write_field(s, SlotField::ScaleCurve, scale_curve);
  // Set directly instead of through write_field, so a NaN or a depth beyond ±1 reaches the slot
  // unchanged.
  s.depth = depth;
  return s;
}

// One snapshot in all eight lanes.
BankSnapshots uniform(const SourceSnapshot& s) {
  BankSnapshots b;
  for (std::size_t lane = 0; lane < LANES; ++lane) b.set_lane(lane, s);
  return b;
}

// None has no cell in a snapshot, so a source sits at its enum value minus one: Lfo1 is 3 and
// lands in cell 2. Passing None would index out of bounds. The last argument lets calls nest to
// set several sources.
SourceSnapshot with(ModSource source, float v, SourceSnapshot s = {}) {
  s[static_cast<std::size_t>(source) - 1] = v;
  return s;
}

// Writes one field into a default slot for each case. Where the value is out of range or not a
// number, the slot must still equal a default one.
TEST(MatrixSlot, ProductRowsWriteTheirFields) {
  struct Case {
    std::uint32_t row;
    float value;
    MatrixSlot want;
  };
  auto slot = [](auto edit) {
    MatrixSlot s;
    edit(s);
    return s;
  };
  // There are 12 sources, 15 destinations and 12 curves, with 0 standing for None in the first
  // two. So 13, 16 and 12 are the first values past the end of their fields.
  const Case cases[] = {
      {185, 0.5f, slot([](MatrixSlot& s) { s.on = true; })},
      {185, 0.49f, MatrixSlot{}},
      {186, 12, slot([](MatrixSlot& s) { s.source = ModSource::StackPos; })},
      {186, 13, MatrixSlot{}},
      {187, 6, slot([](MatrixSlot& s) { s.dest = ModDest::Amp; })},
      {187, 5.5f, slot([](MatrixSlot& s) { s.dest = ModDest::Amp; })},  // half away from zero
      {187, 16, MatrixSlot{}},
      {187, -1, MatrixSlot{}},
      {187, NaN, MatrixSlot{}},
      {187, 1e30f, MatrixSlot{}},
      {188, 11, slot([](MatrixSlot& s) {
         // Index 11 is 3 × 3 + 2: the fourth group, Unipolar, with the third shape, Log.
         s.curve_group = CurveGroup::Unipolar;
         s.curve_shape = CurveShape::Log;
       })},
      {188, 12, MatrixSlot{}},
      {189, 3, slot([](MatrixSlot& s) { s.scale_by = ModSource::Lfo1; })},
      {190, 4, slot([](MatrixSlot& s) {
         // Index 4 is 1 × 3 + 1, so Bipolar with Exp. The scale curve uses the same numbering as
         // the curve but has its own pair of fields.
         s.scale_group = CurveGroup::Bipolar;
         s.scale_shape = CurveShape::Exp;
       })},
  };
  for (const Case& c : cases) {
    const auto where = slot_row(c.row);
    // Stops the test before the empty optional would be dereferenced below.
    ASSERT_TRUE(where.has_value());
    MatrixSlot s;
    write_field(s, where->field, c.value);
    // Compares the whole slot, so a write that also disturbs a neighbouring field fails too.
    EXPECT_EQ(s, c.want) << "row " << c.row << " value " << c.value;
  }
}

// Two layers of 16 slots with 6 fields take 192 consecutive rows, 185 to 376. The rows just
// outside, 184 and 377, must map to nothing.
TEST(MatrixSlot, RowsMapToLayerSlotAndField) {
  EXPECT_FALSE(slot_row(184).has_value());
  EXPECT_FALSE(slot_row(377).has_value());
  const auto first = slot_row(185).value();
  EXPECT_EQ(first.layer, 0);
  EXPECT_EQ(first.slot, 0);
  EXPECT_EQ(first.field, SlotField::On);
  const auto l1_last = slot_row(280).value();  // 185 + 6 × 15 + 5
  EXPECT_EQ(l1_last.layer, 0);
  EXPECT_EQ(l1_last.slot, 15);
  EXPECT_EQ(l1_last.field, SlotField::ScaleCurve);
  // Offset 110 from the first row: 96 of it skips the first layer, and the remaining 14 is two
  // whole slots plus field 2, Dest.
  const auto l2_dest = slot_row(185 + 96 + 6 * 2 + 2).value();
  EXPECT_EQ(l2_dest.layer, 1);
  EXPECT_EQ(l2_dest.slot, 2);
  EXPECT_EQ(l2_dest.field, SlotField::Dest);
  // Offset 191 leaves 95 after the first layer, which is 15 × 6 + 5: the last field of the last
  // slot.
  const auto last = slot_row(376).value();
  EXPECT_EQ(last.layer, 1);
  EXPECT_EQ(last.slot, 15);
  EXPECT_EQ(last.field, SlotField::ScaleCurve);
}

// Pitch cubes the depth before applying its range of 12, which gives finer control near zero and
// keeps the sign. Cutoff and Amp scale it linearly.
TEST(RouteList, KeepsOnlyLiveSlotsAndScalesTheirDepth) {
  MatrixSlot off = route(ModSource::Env1, ModDest::Cutoff, 1);
  off.on = false;
  const std::vector<MatrixSlot> slots = {
      route(ModSource::Env1, ModDest::Cutoff, 0),        // depth 0: dropped
      off,                                               // off: dropped
      route(ModSource::None, ModDest::Cutoff, 1),        // no source: dropped
      route(ModSource::Env1, ModDest::None, 1),          // no destination: dropped
      route(ModSource::Lfo1, ModDest::Pitch, 0.5f),      // 0.5³ × 12
      route(ModSource::Lfo1, ModDest::Pitch, -1),        // −12
      route(ModSource::Env1, ModDest::Cutoff, 0.5f),     // × 48
      route(ModSource::Env2, ModDest::Amp, 0.5f),        // × 1, not cubed
      route(ModSource::Velocity, ModDest::Lfo1Rate, NaN),  // NaN counts as non-zero
  };
  const RouteList list = RouteList::from_slots(slots);
  // Four of the nine slots are dropped. The other five close up and keep their slot order, which
  // the indices below rely on.
  ASSERT_EQ(list.count, 5u);
  EXPECT_EQ(list.routes[0].depth, 1.5f);
  // A compiled route holds zero-based indices, one less than the enum values: Lfo1 (3) becomes 2,
  // Pitch (1) becomes 0 and Cutoff (4) becomes 3.
  EXPECT_EQ(list.routes[0].source, 2);
  EXPECT_EQ(list.routes[0].dest, 0);
  EXPECT_EQ(list.routes[1].depth, -12.0f);
  EXPECT_EQ(list.routes[2].depth, 24.0f);
  EXPECT_EQ(list.routes[2].dest, 3);
  EXPECT_EQ(list.routes[3].depth, 0.5f);
  // Needs isnan because NaN never compares equal, not even to itself.
  EXPECT_TRUE(std::isnan(list.routes[4].depth));
  EXPECT_FALSE(list.routes[4].has_scale);
  // Without a scale source the index is 255, which is past the end of a snapshot, so has_scale
  // must be checked before it is used.
  EXPECT_EQ(list.routes[4].scale_source, 255);

  // Built from the slots themselves, not from the route list. An entry keeps its source as the
  // enum value, unlike a compiled route. The Amp slot also stays in the route list, as routes[3]
  // above.
  const AmpRoutes amp = amp_routes(slots);
  ASSERT_EQ(amp.count, 1u);
  EXPECT_EQ(amp.entries[0].depth, 0.5f);
  EXPECT_EQ(amp.entries[0].source, ModSource::Env2);
  EXPECT_FALSE(amp.env1_to_amp);
  EXPECT_TRUE(amp.env2_to_amp);
}

// With curves 0 to 2 the source decides: bipolar ones are mapped to 0..1, the others are clamped.
// Key belongs to the clamped ones although it goes negative below middle C. From curve 3 on, the
// curve's group alone decides the mode.
TEST(RouteList, ScaleModeFollowsTheScaleCurveAndTheSourcePolarity) {
  struct Case {
    ModSource scale_by;
    std::uint8_t scale_curve;
    ScaleMode want;
  };
  const Case cases[] = {
      {ModSource::Velocity, 0, ScaleMode::Clamp},       {ModSource::Key, 0, ScaleMode::Clamp},
      {ModSource::Lfo1, 0, ScaleMode::ToUnipolar},      {ModSource::Lfo2, 1, ScaleMode::ToUnipolar},
      {ModSource::PitchWheel, 2, ScaleMode::ToUnipolar}, {ModSource::Spread, 0, ScaleMode::ToUnipolar},
      {ModSource::StackPos, 0, ScaleMode::ToUnipolar},
      {ModSource::Velocity, 3, ScaleMode::BipolarStretch},
      {ModSource::Lfo1, 6, ScaleMode::Abs},             {ModSource::Env1, 9, ScaleMode::ToUnipolar},
      {ModSource::None, 0, ScaleMode::Clamp},           {ModSource::None, 3, ScaleMode::BipolarStretch},
      {ModSource::None, 6, ScaleMode::Abs},             {ModSource::None, 9, ScaleMode::ToUnipolar},
  };
  for (const Case& c : cases) {
    const MatrixSlot s = route(ModSource::Env1, ModDest::Pan, 1, 0, c.scale_by, c.scale_curve);
    const RouteList list = RouteList::from_slots({&s, 1});
    ASSERT_EQ(list.count, 1u);
    EXPECT_EQ(list.routes[0].scale_mode, c.want)
        << "scale by " << int(c.scale_by) << " curve " << int(c.scale_curve);
    // A mode is filled in even without a scale source, so this flag is what tells the two
    // situations apart.
    EXPECT_EQ(list.routes[0].has_scale, c.scale_by != ModSource::None);
  }
}

// Sixteen live slots fill the list exactly; one more must abort instead of writing past its end.
// EXPECT_DEATH runs the call in a child process, so the abort doesn't end the test run, and
// matches the message against its stderr.
TEST(RouteList, MoreThanSixteenLiveSlotsStop) {
  const std::vector<MatrixSlot> slots(17, route(ModSource::Env1, ModDest::Pan, 1));
  EXPECT_EQ(RouteList::from_slots({slots.data(), 16}).count, 16u);
  EXPECT_DEATH(RouteList::from_slots(slots), "17 slots compiled to more than the list's 16 routes");
}

// Sums and Amp levels of one slot set against one snapshot (the same in every lane).
TEST(Matrix, RoutesGiveTheirCurvesScalesAndSums) {
  struct Case {
    const char* what;
    std::vector<MatrixSlot> slots;
    SourceSnapshot lane;
    ModDest dest;
    float want;
  };
  using S = ModSource;
  using D = ModDest;
  const SourceSnapshot wheel = with(S::ModWheel, 1);
  // The wheel at 1 sent to Resonance (× 1), scaled by `by` through scale curve `curve`.
  auto scaled = [](S by, std::uint8_t curve = 0) {
    return std::vector<MatrixSlot>{route(S::ModWheel, D::Resonance, 1, 0, by, curve)};
  };
  // Bipolar maps v to 2v − 1 and Unipolar maps it to (v + 1) / 2. The shape comes after: Exp
  // squares and Log takes the root, both keeping the sign. Bipolar Log on 0.125 thus gives −0.75
  // and then −√0.75. A scale value is also held to 0..1, so the Bipolar scale on 0.25 gives −0.5
  // and ends at 0, while a route's own value isn't limited: Key at 3 gives 2.
  const std::vector<Case> cases = {
      {"Pitch 0.5 per unit", {route(S::ModWheel, D::Pitch, 0.5f)}, wheel, D::Pitch, 1.5f},
      {"Pitch -1", {route(S::ModWheel, D::Pitch, -1)}, wheel, D::Pitch, -12},
      {"Cutoff 0.5", {route(S::ModWheel, D::Cutoff, 0.5f)}, wheel, D::Cutoff, 24},
      {"Bipolar on Env 1 at 0", {route(S::Env1, D::Resonance, 1, 3)}, with(S::Env1, 0),
       D::Resonance, -1},
      {"Unipolar on LFO 1 at -1", {route(S::Lfo1, D::Resonance, 1, 9)}, with(S::Lfo1, -1),
       D::Resonance, 0},
      {"Abs Exp on -0.5", {route(S::Lfo1, D::Resonance, 1, 7)}, with(S::Lfo1, -0.5f),
       D::Resonance, 0.25f},
      {"Log on -0.25", {route(S::Lfo1, D::Resonance, 1, 2)}, with(S::Lfo1, -0.25f),
       D::Resonance, -0.5f},
      {"Exp keeps the sign", {route(S::PitchWheel, D::Resonance, 1, 1)},
       with(S::PitchWheel, -0.5f), D::Resonance, -0.25f},
      {"Bipolar Log on 0.125", {route(S::Env2, D::Resonance, 1, 5)}, with(S::Env2, 0.125f),
       D::Resonance, -std::sqrt(0.75f)},
      {"Unipolar is not clamped", {route(S::Key, D::Resonance, 1, 9)}, with(S::Key, 3),
       D::Resonance, 2},
      {"Scale By LFO 1 at -1", scaled(S::Lfo1), with(S::Lfo1, -1, wheel), D::Resonance, 0},
      {"Scale By LFO 1 at 1", scaled(S::Lfo1), with(S::Lfo1, 1, wheel), D::Resonance, 1},
      {"Scale By LFO 1 at 0", scaled(S::Lfo1), with(S::Lfo1, 0, wheel), D::Resonance, 0.5f},
      {"Scale By Velocity clamps", scaled(S::Velocity), with(S::Velocity, 1.5f, wheel),
       D::Resonance, 1},
      {"Scale By Velocity as is", scaled(S::Velocity), with(S::Velocity, 0.3f, wheel),
       D::Resonance, 0.3f},
      {"Bipolar scale on 0.25", scaled(S::Velocity, 3), with(S::Velocity, 0.25f, wheel),
       D::Resonance, 0},
      {"Bipolar scale on 0.75", scaled(S::Velocity, 3), with(S::Velocity, 0.75f, wheel),
       D::Resonance, 0.5f},
      {"Exp scale squares", scaled(S::Velocity, 1), with(S::Velocity, 0.5f, wheel),
       D::Resonance, 0.25f},
      {"Log scale roots", scaled(S::Velocity, 2), with(S::Velocity, 0.25f, wheel),
       D::Resonance, 0.5f},
      {"Abs scale", scaled(S::Lfo2, 6), with(S::Lfo2, -0.5f, wheel), D::Resonance, 0.5f},
      {"NaN scale source gives 0", scaled(S::Velocity), with(S::Velocity, NaN, wheel),
       D::Resonance, 0},
      {"two Pan routes add unlimited",
       {route(S::ModWheel, D::Pan, 0.8f), route(S::ModWheel, D::Pan, 0.8f)}, wheel, D::Pan, 1.6f},
      {"Spread snapshot", {route(S::Spread, D::Pan, 1)}, with(S::Spread, -0.25f), D::Pan, -0.25f},
      {"Amp is left to the Amp levels", {route(S::ModWheel, D::Amp, 1)}, wheel, D::Amp, 0},
  };
  for (const Case& c : cases) {
    const RouteList list = RouteList::from_slots(c.slots);
    const DestSums sums = evaluate_routes(list, uniform(c.lane));
    // Destinations are stored like sources, at the enum value minus one.
    const std::size_t d = static_cast<std::size_t>(c.dest) - 1;
    for (std::size_t lane = 0; lane < LANES; ++lane) {
      // Allows a few units in the last place, since sums such as 0.8 + 0.8 and the square roots
      // are rounded.
      EXPECT_FLOAT_EQ(sums.value[d][lane], c.want) << c.what << ", lane " << lane;
    }
    // Nothing leaks into other destinations.
    for (std::size_t other = 0; other < DESTS; ++other) {
      if (other == d) continue;
      // Lane 0 is enough here because the snapshot is the same in every lane. The message prints
      // the enum value, hence the + 1.
      EXPECT_EQ(sums.value[other][0], 0.0f) << c.what << ", dest " << other + 1;
    }
  }
}

// An envelope with the Lin curve gives a weight, meant to be multiplied by the envelope later, so
// its current level stays out of the result. Any other curve can't be expressed as a weight, so it
// is worked out from the snapshot and added to the static level.
TEST(Matrix, AmpSplitsEnvelopeWeightsFromTheStaticLevel) {
  struct Case {
    const char* what;
    std::vector<MatrixSlot> slots;
    SourceSnapshot lane;
    AmpLevels want;
  };
  using S = ModSource;
  using D = ModDest;
  // Both envelopes sit at 0.5 so that a level wrongly multiplied into a weight would show: Env 2
  // Lin at depth 1 must give 1, not 0.5.
  const SourceSnapshot envs = with(S::Env1, 0.5f, with(S::Env2, 0.5f));
  const SourceSnapshot wheel = with(S::ModWheel, 1);
  // Expected levels are listed as static, Env 1 weight, Env 2 weight. In "several add up" the Env
  // 2 weights give 1 + 0.5, and velocity 1 stays 1 under Unipolar, so depth −0.5 makes the static
  // level −0.5.
  const std::vector<Case> cases = {
      {"Env 2 Lin is a weight", {route(S::Env2, D::Amp, 1)}, envs, {0, 0, 1}},
      {"Env 2 Exp is the squared level", {route(S::Env2, D::Amp, 1, 1)}, envs, {0.25f, 0, 0}},
      {"Env 1 Lin scaled by velocity", {route(S::Env1, D::Amp, 0.5f, 0, S::Velocity)},
       with(S::Velocity, 0.5f, envs), {0, 0.25f, 0}},
      {"Amp 0.5 is not cubed", {route(S::ModWheel, D::Amp, 0.5f)}, wheel, {0.5f, 0, 0}},
      {"plain scale of a bipolar source", {route(S::ModWheel, D::Amp, 1, 0, S::Lfo1)},
       with(S::Lfo1, 0, wheel), {0.5f, 0, 0}},
      {"Bipolar scale curve", {route(S::ModWheel, D::Amp, 1, 0, S::Velocity, 3)},
       with(S::Velocity, 0.75f, wheel), {0.5f, 0, 0}},
      {"several add up",
       {route(S::Env2, D::Amp, 1), route(S::Env2, D::Amp, 0.5f), route(S::Velocity, D::Amp, -0.5f, 9)},
       with(S::Velocity, 1, envs), {-0.5f, 0, 1.5f}},
      {"depth 0 is no entry", {route(S::Env2, D::Amp, 0)}, envs, {0, 0, 0}},
      {"other destinations are no entry", {route(S::Env2, D::Pan, 1)}, envs, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    const AmpLevels got = evaluate_amp(amp_routes(c.slots), c.lane);
    EXPECT_FLOAT_EQ(got.amp_static, c.want.amp_static) << c.what;
    EXPECT_FLOAT_EQ(got.env1_weight, c.want.env1_weight) << c.what;
    EXPECT_FLOAT_EQ(got.env2_weight, c.want.env2_weight) << c.what;
  }
  const std::vector<MatrixSlot> both = {route(S::Env1, D::Amp, 1, 4), route(S::Env2, D::Amp, 1)};
  const AmpRoutes amp = amp_routes(both);
  // Curve 4 puts Env 1 into the static level and leaves its weight at 0, yet the flag is set. It
  // says that the envelope feeds Amp, not that it has a weight.
  EXPECT_TRUE(amp.env1_to_amp);  // whatever the curve
  EXPECT_TRUE(amp.env2_to_amp);
}

// Every curve, scale mode and shape, with a different snapshot in every lane, including
// values beyond the sources' ranges, signed zeros and NaN.
TEST(Matrix, FourLaneEvaluationEqualsTheScalarReference) {
  // The fixed seed repeats the same rounds on every run with a given standard library. The
  // distributions may draw different numbers under another one.
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> value(-1.5f, 1.5f);
  std::uniform_int_distribution<int> pick(0, 255);
  // 3.0e38 overflows to infinity once doubled, as the Bipolar curve does, and 1e-40 is a denormal.
  const float specials[] = {0.0f, -0.0f, 1.0f, -1.0f, 0.5f, NaN, 3.0e38f, 1e-40f};
  for (int round = 0; round < 200; ++round) {
    std::vector<MatrixSlot> slots;
    for (int i = 0; i < 16; ++i) {
      // The remainders cover the full enum ranges: 0 to 12 for the scale source, None included, 1
      // to 12 for the source and 1 to 15 for the destination, Amp included.
      const auto scale_by = static_cast<ModSource>(pick(rng) % 13);
      const auto source = static_cast<ModSource>(1 + pick(rng) % 12);
      const auto dest = static_cast<ModDest>(1 + pick(rng) % 15);
      const auto curve = static_cast<std::uint8_t>(pick(rng) % 12);
      const auto scale_curve = static_cast<std::uint8_t>(pick(rng) % 12);
      slots.push_back(route(source, dest, value(rng), curve, scale_by, scale_curve));
    }
    BankSnapshots snaps;
    for (auto& row : snaps.value) {
      // 24 chances in 256, so about 9 of the 96 cells in a round hold a special value.
      for (float& v : row) v = pick(rng) < 24 ? specials[pick(rng) % 8] : value(rng);
    }
    const RouteList list = RouteList::from_slots(slots);
    const DestSums fast = evaluate_routes(list, snaps);
    const DestSums reference = evaluate_routes_scalar(list, snaps);
    // Same bits, signed zeros included; a NaN only has to be a NaN (its sign and payload
    // depend on which instruction made it, which the library's scalar calls may not share).
    for (std::size_t d = 0; d < DESTS; ++d) {
      for (std::size_t lane = 0; lane < LANES; ++lane) {
        const float a = fast.value[d][lane], b = reference.value[d][lane];
        // Skips the cell if both are NaN. If just one is, the bit comparison below fails as it
        // should.
        if (std::isnan(a) && std::isnan(b)) continue;
        std::uint32_t bits_a, bits_b;
        // Copies the bits out because == would accept 0.0 for −0.0.
        std::memcpy(&bits_a, &a, sizeof a);
        std::memcpy(&bits_b, &b, sizeof b);
        ASSERT_EQ(bits_a, bits_b) << "round " << round << ", dest " << d << ", lane " << lane;
      }
    }
  }
}

// The bank's four-lane Amp evaluation against the single lane's, with every curve and
// scale, several entries, and a different snapshot in every lane (signed zeros, NaN,
// values past the sources' ranges).
TEST(Matrix, BankAmpLevelsEqualEachLanesOwn) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> value(-1.5f, 1.5f);
  std::uniform_int_distribution<int> pick(0, 255);
  const float specials[] = {0.0f, -0.0f, 1.0f, -1.0f, 0.5f, NaN, 3.0e38f, 1e-40f};
  // The same rule as in the test above: equal bits, or NaN on both sides.
  const auto same = [](float a, float b) {
    if (std::isnan(a) && std::isnan(b)) return true;
    std::uint32_t x, y;
    std::memcpy(&x, &a, sizeof a);
    std::memcpy(&y, &b, sizeof b);
    return x == y;
  };
  for (int round = 0; round < 200; ++round) {
    std::vector<MatrixSlot> slots;
    // One to six entries in turn. A slot whose depth is drawn as zero makes no entry, so a round
    // can end up with fewer.
    const int entries = 1 + round % 6;
    for (int i = 0; i < entries; ++i) {
      // Env 1 and Env 2 often, so the weights are exercised as much as the static level.
      const auto source = static_cast<ModSource>(pick(rng) % 3 != 0 ? 1 + pick(rng) % 2 : 1 + pick(rng) % 12);
      const auto scale_by = static_cast<ModSource>(pick(rng) % 13);
      // Lin is forced about a third of the time, because an envelope counts as a weight with that
      // curve alone. Drawn evenly from twelve curves, the weights would stay mostly at 0.
      const auto curve = static_cast<std::uint8_t>(pick(rng) % 3 == 0 ? 0 : pick(rng) % 12);
      const float depth = pick(rng) < 16 ? specials[pick(rng) % 8] : value(rng);
      slots.push_back(route(source, ModDest::Amp, depth, curve, scale_by, static_cast<std::uint8_t>(pick(rng) % 12)));
    }
    BankSnapshots snaps;
    for (auto& row : snaps.value)
      for (float& v : row) v = pick(rng) < 24 ? specials[pick(rng) % 8] : value(rng);
    const AmpRoutes routes = amp_routes(slots);
    // The argument type picks the overload: the whole bank gives arrays of levels by lane, the
    // single snapshot below gives one set.
    const BankAmpLevels bank = evaluate_amp(routes, snaps);
    for (std::size_t lane = 0; lane < LANES; ++lane) {
      const AmpLevels one = evaluate_amp(routes, snaps.lane(lane));
      ASSERT_TRUE(same(bank.amp_static[lane], one.amp_static)) << "round " << round << ", lane " << lane;
      ASSERT_TRUE(same(bank.env1_weight[lane], one.env1_weight)) << "round " << round << ", lane " << lane;
      ASSERT_TRUE(same(bank.env2_weight[lane], one.env2_weight)) << "round " << round << ", lane " << lane;
    }
  }
}

// Uses a different velocity in every lane, so a value read from a neighbouring lane shows up.
TEST(Matrix, ReferenceFollowsEachLanesOwnSnapshot) {
  const MatrixSlot s = route(ModSource::Velocity, ModDest::Cutoff, 0.5f);
  BankSnapshots snaps;
  // Row 4 is Velocity, whose enum value is 5.
  for (std::size_t lane = 0; lane < LANES; ++lane) snaps.value[4][lane] = static_cast<float>(lane) / 8.0f;
  const DestSums sums = evaluate_routes(RouteList::from_slots({&s, 1}), snaps);
  for (std::size_t lane = 0; lane < LANES; ++lane) {
    // Can be compared exactly, as eighths and their products with 24 have no rounding error: lane
    // 3 gives 24 × 3/8 = 9. The 24 is depth 0.5 times Cutoff's range of 48.
    EXPECT_EQ(sums.value[3][lane], 24.0f * static_cast<float>(lane) / 8.0f) << "lane " << lane;
  }
}

TEST(ModSources, LaneAndLayerValuesLandInSourceOrder) {
  LaneInputs lane;
  lane.env1 = 0.1f;
  lane.env2 = 0.2f;
  lane.lfo1 = -0.8f;
  // The delay and fade keep their defaults, and LFO 1 is expected at its full −0.8 this long after
  // the trigger.
  lane.since_trigger = 3.0f;
  lane.velocity = 0.4f;
  lane.key = 72;
  lane.pressure = 0.6f;
  lane.note_random = 0.7f;
  lane.stack_pos = -0.5f;
  LayerInputs layer;
  layer.lfo2 = 0.3f;
  layer.mod_wheel = 0.9f;
  layer.pitch_bend = -1.0f;
  layer.spread = 0.5f;
  const SourceSnapshot s = mod_sources(lane, layer);
  // Most inputs are passed through. Key is in octaves from note 60, so 72 gives (72 − 60) / 12 =
  // 1. Spread, second to last, is the layer's spread times the lane's stack position: 0.5 × −0.5 =
  // −0.25.
  const SourceSnapshot want = {0.1f, 0.2f, -0.8f, 0.3f, 0.4f, 1.0f, 0.9f, -1.0f, 0.6f, 0.7f, -0.25f, -0.5f};
  EXPECT_EQ(s, want);
  lane.key = 48;
  EXPECT_EQ(mod_sources(lane, layer)[5], -1.0f);  // "Key" goes negative below middle C
}

// The factor is 0 up to the end of the delay, then (t − delay) / fade, held at 1: t = 1 with delay
// 0.5 and fade 1 gives 0.5. A fade of 0 must give 1 and not divide by zero.
TEST(ModSources, Lfo1FadesInAfterItsDelay) {
  struct Case {
    float t, delay, fade, want;
  };
  const Case cases[] = {
      {0.25f, 0.5f, 1.0f, 0.0f},  // still in the delay
      {0.5f, 0.5f, 1.0f, 0.0f},   // delay just over, fade starts at 0
      {1.0f, 0.5f, 1.0f, 0.5f},
      {2.0f, 0.5f, 1.0f, 1.0f},
      {0.5f, 0.5f, 0.0f, 1.0f},   // no fade: full at once
      {0.0f, 0.0f, 0.0f, 1.0f},
      {3.4028235e38f, 4.0f, 4.0f, 1.0f},  // a lane that started long ago
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lfo1_fade_factor(c.t, c.delay, c.fade), c.want) << c.t << " " << c.delay << " " << c.fade;
    LaneInputs lane;
    // With LFO 1 at −1 the snapshot cell reads as the negated factor, which checks that
    // mod_sources applies the fade.
    lane.lfo1 = -1.0f;
    lane.since_trigger = c.t;
    LayerInputs layer;
    layer.lfo1_delay = c.delay;
    layer.lfo1_fade = c.fade;
    EXPECT_EQ(mod_sources(lane, layer)[2], -c.want);
  }
}

// The bank's rows against each lane's own snapshot: keys at both ends, the LFO 1 delay
// and fade at their edges, signed zeros and NaN.
TEST(ModSources, BankRowsHoldEachLanesSnapshot) {
  struct Case {
    LayerInputs layer;
    std::array<float, 8> since_trigger;
  };
  // The largest finite float. With a delay of −big, the time since the delay overflows to
  // infinity.
  const float big = 3.4028235e38f;
  // Fields left out keep their defaults. In the last case, 0.99999994 and 1.0000001 are the floats
  // just below and just above the delay of 1.
  const Case cases[] = {
      {{.lfo1_delay = 0.5f, .lfo1_fade = 1.0f, .lfo2 = 0.3f, .mod_wheel = 0.9f, .pitch_bend = -1.0f, .spread = 0.5f},
       {0.0f, 0.25f, 0.5f, 0.75f, 1.0f, 1.25f, big, NaN}},
      {{.lfo1_delay = 0.0f, .lfo1_fade = 0.0f, .lfo2 = -0.0f, .spread = -1.0f}, {0.0f, -0.0f, 1e-40f, 1.0f, big, NaN, 3.0f, 0.1f}},
      {{.lfo1_delay = NaN, .lfo1_fade = NaN, .lfo2 = NaN, .mod_wheel = NaN, .spread = NaN}, {0.0f, 1.0f, NaN, big, 0.5f, 2.0f, 3.0f, 4.0f}},
      {{.lfo1_delay = 1.0f, .lfo1_fade = -1.0f}, {0.0f, 0.5f, 1.0f, 2.0f, -0.0f, NaN, big, 1e-40f}},
      {{.lfo1_delay = -big, .lfo1_fade = 1e-30f}, {0.0f, -big, big, 1.0f, -1.0f, NaN, 1e-40f, -0.0f}},
      {{.lfo1_delay = 1.0f, .lfo1_fade = big}, {1.0f, 2.0f, big, 0.99999994f, 1.0000001f, NaN, 0.0f, 3.0f}},
  };
  // Position n in each of these arrays belongs to lane n. The NaNs and signed zeros are spread
  // over the lanes, so they meet different neighbours.
  const std::array<float, 8> env1 = {0.0f, 0.1f, 1.0f, -0.0f, NaN, 0.5f, 0.25f, 0.75f};
  const std::array<float, 8> env2 = {1.0f, 0.0f, 0.3f, 0.6f, 0.9f, NaN, -0.0f, 0.2f};
  const std::array<float, 8> lfo1 = {-1.0f, 1.0f, 0.7f, -0.6f, 0.5f, -0.5f, -0.0f, NaN};
  const std::array<float, 8> velocity = {0.0f, 1.0f, 0.5f, 0.25f, 0.75f, 0.1f, 0.9f, 0.33f};
  const std::array<std::uint8_t, 8> key = {0, 127, 60, 59, 61, 72, 48, 36};
  const std::array<float, 8> pressure = {0.0f, 0.2f, 0.4f, 0.6f, 0.8f, 1.0f, -0.0f, NaN};
  const std::array<float, 8> note_random = {-1.0f, -0.5f, 0.0f, 0.5f, 0.99f, -0.0f, 0.1f, 0.2f};
  const std::array<float, 8> stack_pos = {-1.0f, -0.75f, -0.5f, 0.0f, -0.0f, 0.5f, 1.0f, NaN};
  for (const Case& c : cases) {
    // The pointers are matched by position, and nearly all are to float, so two swapped ones would
    // still compile. The arrays must hold a value for every lane.
    const BankSnapshots bank = bank_sources({env1.data(), env2.data(), lfo1.data(), c.since_trigger.data(), velocity.data(),
                                             key.data(), pressure.data(), note_random.data(), stack_pos.data()},
                                            c.layer);
    for (std::size_t lane = 0; lane < LANES; ++lane) {
      const SourceSnapshot one = mod_sources({.env1 = env1[lane],
                                              .env2 = env2[lane],
                                              .lfo1 = lfo1[lane],
                                              .since_trigger = c.since_trigger[lane],
                                              .velocity = velocity[lane],
                                              .key = key[lane],
                                              .pressure = pressure[lane],
                                              .note_random = note_random[lane],
                                              .stack_pos = stack_pos[lane]},
                                             c.layer);
      const SourceSnapshot got = bank.lane(lane);
      // Stricter than the route tests: the bytes must match, so a NaN has to keep the same sign
      // and payload on both paths.
      for (std::size_t k = 0; k < SOURCES; ++k)
        EXPECT_EQ(std::memcmp(&got[k], &one[k], sizeof(float)), 0)
            << "lane " << lane << ", source " << k << ": " << got[k] << " against " << one[k];
    }
  }
}

}  // namespace
