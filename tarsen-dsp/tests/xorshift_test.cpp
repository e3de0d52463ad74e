/*
 * Checks the generators' exact output against fixed constants or against the same shifts written
 * out in place, so a changed shift, multiplier or increment shows. The readings of raw states as
 * fractions are then compared exactly at the ends of their ranges, and a long run checks that the
 * unit reading stays in [0, 1).
 */
#include "tarsen-dsp/xorshift.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using namespace tarsen_dsp::xorshift;

TEST(Xorshift, SixtyFourBitStepsAndTheirReadings) {
  Xorshift64 rng{0x1B5EED0199ull};
  EXPECT_EQ(rng.next(), 0xDA218B5648979DDAull);
  EXPECT_EQ(rng.next(), 0x431DB0753A988461ull);
  EXPECT_EQ(rng.next(), 0x96E9FD897C128D29ull);
  // One step from 1 by hand: 1 ^ 1<<13, then >>7 contributes nothing, then ^ <<17.
  Xorshift64 one{1};
  const std::uint64_t a = 1ull ^ (1ull << 13);
  // a is 0x2001 and a >> 7 is 0x40, so b is 0x2041.
  const std::uint64_t b = a ^ (a >> 7);
  EXPECT_EQ(one.next(), b ^ (b << 17));
}

TEST(Xorshift, ReadingsSpanTheirRanges) {
  // unit_value is (signed_value + 1) / 2 unless that reaches 1: 0.5 gives 0.75. In the last case
  // -2^-63 is too small to move the float sum, which stays 0.5.
  struct Case { std::uint64_t state; float signed_value; float unit_value; };
  const Case cases[] = {
      {0, 0.0f, 0.5f},
      {0x8000000000000000ull, -1.0f, 0.0f},
      {0x4000000000000000ull, 0.5f, 0.75f},
      // Rounds to 1 as a float: the fractional part folds the unit value to 0.
      {0x7FFFFFFFFFFFFFFFull, 1.0f, 0.0f},
      {0xFFFFFFFFFFFFFFFFull, -0x1p-63f, 0.5f},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(signed_unit(c.state), c.signed_value) << std::hex << c.state;
    EXPECT_EQ(unit(c.state), c.unit_value) << std::hex << c.state;
  }
  Xorshift64 rng{0x1B5EED0242ull};
  for (int i = 0; i < 100000; ++i) {
    const float u = rng.next_unit();
    ASSERT_GE(u, 0.0f);
    ASSERT_LT(u, 1.0f);
  }
}

TEST(Xorshift, ThirtyTwoBitAndCongruentialSteps) {
  Xorshift32 x{0x9E3779B9u};
  std::uint32_t s = 0x9E3779B9u;
  s ^= s << 13;
  s ^= s >> 17;
  s ^= s << 5;
  EXPECT_EQ(x.next(), s);

  Lcg32 lcg{465371137u};
  EXPECT_EQ(lcg.next(), static_cast<std::uint32_t>(465371137ull * 1664525ull + 1013904223ull));
  // The state is -1 modulo 2^32, so the product is -1664525 before the increment is added.
  Lcg32 wrap{0xFFFFFFFFu};
  EXPECT_EQ(wrap.next(), 1013904223u - 1664525u);
  EXPECT_EQ(signed_unit32(0x80000000u), -1.0f);
  EXPECT_EQ(signed_unit32(0x40000000u), 0.5f);
}

}  // namespace

namespace {

TEST(Xorshift, SixtyFourStarStepAndReading) {
  tarsen_dsp::xorshift::Xorshift64Star rng{1};
  std::uint64_t x = 1;
  x ^= x >> 12;
  x ^= x << 25;
  x ^= x >> 27;
  EXPECT_EQ(rng.next(), x * 0x2545F4914F6CDD1Dull);
  // The state keeps the shifted word, here 0x2000001; the multiplier goes into the output alone.
  EXPECT_EQ(rng.state, x);
  // The reading takes the top 53 bits: [-1, 1).
  tarsen_dsp::xorshift::Xorshift64Star again{1};
  EXPECT_EQ(again.next_signed(), 2.0 * (double((x * 0x2545F4914F6CDD1Dull) >> 11) * 0x1p-53) - 1.0);
  tarsen_dsp::xorshift::Xorshift64Star zero{0};
  // Zero is a fixed point of the shifts and the product, so the reading after it is -1 again.
  EXPECT_EQ(zero.next(), 0u);
  EXPECT_EQ(zero.next_signed(), -1.0);
}

}  // namespace
