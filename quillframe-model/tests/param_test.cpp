/*
 * Checks how a ParamSpec row limits, rounds, normalises, formats and parses values. Each test
 * builds its own rows through the factories, sometimes changes their labels, maximum or display
 * functions, and then queries them, so no state passes between tests. A value on its way to text
 * is limited before it is converted, while typed text is converted first and the result is limited
 * afterwards.
 */
#include "quillframe-model/param.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using quillframe_model::param::Display;
using quillframe_model::param::ParamSpec;
using quillframe_model::param::Taper;

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float INF = std::numeric_limits<float>::infinity();

TEST(ParamSpec, ClampRoundsDiscreteRowsHalfAwayFromZero) {
  const ParamSpec steps = ParamSpec::stepped("s", {"a", "b", "c", "d", "e"}, 0);
  // A tie shows the rounding rule: half away from zero gives 3, where half to even would give 2.
  EXPECT_EQ(steps.clamp(2.5f), 3.0f);
  EXPECT_EQ(steps.clamp(0.5f), 1.0f);
  EXPECT_EQ(steps.clamp(1.49f), 1.0f);
  EXPECT_EQ(steps.clamp(-2.5f), 0.0f);  // limited first, then rounded
  EXPECT_EQ(steps.clamp(9), 4.0f);
  // NaN passes through clamp unchanged. It never equals itself, so the check needs isnan.
  EXPECT_TRUE(std::isnan(steps.clamp(NaN)));
  const ParamSpec wide = ParamSpec::continuous("w", -5, 5, 0, Taper::linear(), "", 2);
  EXPECT_EQ(wide.clamp(-2.5f), -2.5f);
  EXPECT_EQ(wide.clamp(INF), 5.0f);
  EXPECT_EQ(wide.clamp(-INF), -5.0f);
}

TEST(ParamSpec, EmptyRangeNormalisesToZero) {
  const ParamSpec fixed = ParamSpec::continuous("f", 3, 3, 3, Taper::log(1), "", 1);
  // With min equal to max the span is 0, and dividing by it would give infinity or NaN. The
  // expected answer is 0 for NaN too.
  for (float v : {-1.0f, 3.0f, 10.0f, NaN}) EXPECT_EQ(fixed.normalize(v), 0.0f);
  EXPECT_EQ(fixed.denormalize(0.7f), 3.0f);
}

TEST(ParamSpec, NormalisedInputIsLimited) {
  const ParamSpec p = ParamSpec::continuous("p", 10, 20, 10, Taper::linear(), "", 1);
  EXPECT_EQ(p.denormalize(-1), 10.0f);
  EXPECT_EQ(p.denormalize(2), 20.0f);
  // A NaN position falls back to the minimum, so the result stays inside the range.
  EXPECT_EQ(p.denormalize(NaN), 10.0f);
  EXPECT_EQ(p.normalize(25), 1.0f);
  EXPECT_EQ(p.normalize(-25), 0.0f);
}

// A skew row whose mid is not below half the maximum behaves linearly.
TEST(ParamSpec, SkewOutsideItsConditionIsLinear) {
  // Half the maximum is 5 and the mid is 6, so the straight line applies: (5 + 10) / 20 = 0.75,
  // and back, -10 + 0.25 * 20 = -5.
  const ParamSpec p = ParamSpec::continuous("k", -10, 10, 0, Taper::skew(6), "", 1);
  EXPECT_FLOAT_EQ(p.normalize(5), 0.75f);
  EXPECT_FLOAT_EQ(p.denormalize(0.25f), -5.0f);
}

TEST(ParamSpec, SkewIsSymmetricAboutZero) {
  // Here the mid of 20 is below half the maximum, 25, so the skew curve is in effect.
  const ParamSpec p = ParamSpec::continuous("k", -50, 50, 0, Taper::skew(20), "", 1);
  for (float v : {1.0f, 7.5f, 20.0f, 49.0f}) {
    EXPECT_NEAR(p.normalize(-v), 1.0f - p.normalize(v), 1e-6) << v;
    EXPECT_NEAR(p.denormalize(p.normalize(-v)), -v, 1e-4) << v;
  }
  EXPECT_EQ(p.denormalize(0), -50.0f);
  EXPECT_EQ(p.denormalize(1), 50.0f);
}

TEST(ParamSpec, ToggleLabelsDefaultToOffOn) {
  const ParamSpec plain = ParamSpec::toggle("t", 0);
  EXPECT_EQ(plain.format(0), "Off");
  EXPECT_EQ(plain.format(1), "On");
  ParamSpec own = ParamSpec::toggle("t", 0);
  // Own labels replace the default pair for reading as well as writing, so "on" no longer parses.
  // Matching ignores case.
  own.labels = {"Mono", "Stereo"};
  EXPECT_EQ(own.format(1), "Stereo");
  EXPECT_EQ(own.parse("stereo"), 1.0f);
  EXPECT_EQ(own.parse("on"), std::nullopt);
}

// A discrete value without a label is written as a number.
TEST(ParamSpec, DiscreteValueBeyondItsLabels) {
  ParamSpec p = ParamSpec::stepped("s", {"a", "b"}, 0);
  // Raising max without adding labels leaves positions 2 and 3 unnamed.
  p.max = 3;
  EXPECT_EQ(p.format(3), "3");
  EXPECT_EQ(p.format(1), "b");
}

float to_percent(float v) { return v * 100.0f; }
float from_percent(float v) { return v / 100.0f; }
float to_inverse(float v) { return 1.0f / v; }

TEST(ParamSpec, DisplayFunctions) {
  ParamSpec p = ParamSpec::continuous("d", 0, 1, 0.5f, Taper::linear(), "%", 1);
  p.display = Display{to_percent, from_percent};
  EXPECT_EQ(p.format(0.25f), "25.0 %");
  EXPECT_EQ(p.format(3), "100.0 %");  // clamped before conversion
  EXPECT_FLOAT_EQ(*p.parse("40 %"), 0.4f);
  // 400 converts to 4, which is then limited to the maximum of 1.
  EXPECT_FLOAT_EQ(*p.parse("400"), 1.0f);
  // Infinity is offered to from_display; a result that is still infinite is refused.
  EXPECT_EQ(p.parse("inf"), std::nullopt);
  EXPECT_EQ(p.parse("-INF"), std::nullopt);
  EXPECT_EQ(p.parse("x inf"), std::nullopt);
  EXPECT_EQ(p.parse("1inf"), 1.0f / 100.0f);  // a number reads before anything else

  ParamSpec inverse = ParamSpec::continuous("i", 0.1f, 10, 1, Taper::linear(), "", 2);
  inverse.display = Display{to_inverse, to_inverse};
  EXPECT_EQ(inverse.parse("0"), std::nullopt);  // from_display gives infinity
  // 1 / infinity is 0, a finite result, so it is accepted and raised to the minimum of 0.1.
  EXPECT_FLOAT_EQ(*inverse.parse("+inf"), 0.1f);
  EXPECT_FLOAT_EQ(*inverse.parse("  Infinity"), 0.1f);
  EXPECT_EQ(inverse.parse("2inf"), 0.5f);
}

}  // namespace
