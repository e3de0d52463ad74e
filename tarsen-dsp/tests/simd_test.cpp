/*
 * Checks the four-lane float wrapper lane by lane against literal values or the scalar functions
 * of the standard library, with NaN, infinities, signed zeros and rounding ties among the inputs.
 * Most checks go through one shared helper that reads the lanes back in order. The last test
 * instead compares the active instruction set with what the CPU reports.
 */
#include "tarsen-dsp/simd.h"
#include "tarsen-dsp/simd_isa.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using tarsen_dsp::simd::F32x4;
namespace simd = tarsen_dsp::simd;

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float INF = std::numeric_limits<float>::infinity();

// A wanted NaN accepts any NaN, since NaN never equals itself. Other lanes compare with ==, so 0
// and -0.0f pass for each other.
void expect_lanes(F32x4 v, float l0, float l1, float l2, float l3) {
  const float want[4] = {l0, l1, l2, l3};
  for (int i = 0; i < 4; ++i) {
    if (std::isnan(want[i])) EXPECT_TRUE(std::isnan(v.lane(i))) << "lane " << i;
    else EXPECT_EQ(v.lane(i), want[i]) << "lane " << i;
  }
}

TEST(Simd, LanesKeepTheirOrderThroughLoadsAndStores) {
  alignas(16) float in[4] = {1, 2, 3, 4};
  alignas(16) float out[4];
  F32x4::load(in).store(out);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i], in[i]);
  expect_lanes(F32x4::of(1, 2, 3, 4), 1, 2, 3, 4);
  EXPECT_EQ(simd::hsum(F32x4::of(1, 2, 3, 4)), 10.0f);
}

TEST(Simd, NanRulesMatchTheScalarFunctions) {
  // The four lanes pair NaN with a number, a number with NaN, NaN with NaN, and two numbers.
  const F32x4 a = F32x4::of(NaN, 1, NaN, -2);
  const F32x4 b = F32x4::of(3, NaN, NaN, 5);
  for (int i = 0; i < 4; ++i) {
    const float fmn = std::fmin(a.lane(i), b.lane(i)), fmx = std::fmax(a.lane(i), b.lane(i));
    const float got_min = simd::fmin(a, b).lane(i), got_max = simd::fmax(a, b).lane(i);
    if (std::isnan(fmn)) EXPECT_TRUE(std::isnan(got_min)); else EXPECT_EQ(got_min, fmn);
    if (std::isnan(fmx)) EXPECT_TRUE(std::isnan(got_max)); else EXPECT_EQ(got_max, fmx);
  }
  // A NaN lane comes out as the lower bound, -1.
  expect_lanes(simd::clamp(F32x4::of(NaN, -5, 0.5f, INF), F32x4(-1), F32x4(1)), -1, -1, 0.5f, 1);
  // The AND turns each lane's mask into 1.0f or 0; 3.4e38f lies just under the largest finite
  // float.
  expect_lanes(simd::is_finite(F32x4::of(NaN, INF, -INF, 3.4e38f)) & F32x4(1.0f), 0, 0, 0, 1);
}

TEST(Simd, SelectAndRoundingFollowTheirScalarTwins) {
  const F32x4 mask = F32x4::of(1, 2, 3, 4) > F32x4(2.5f);
  expect_lanes(simd::select(mask, F32x4(10), F32x4(20)), 20, 20, 10, 10);
  // Lane 0 is the lowest bit: 3 and 4 exceed 2.5, so bits 2 and 3 are set.
  EXPECT_EQ(simd::movemask(mask), 0b1100);
  const F32x4 x = F32x4::of(-1.5f, -0.5f, 0.5f, 2.5f);
  expect_lanes(simd::floor(x), -2, -1, 0, 2);
  expect_lanes(simd::trunc(x), -1, -0.0f, 0, 2);
  // Ties go to the even neighbour: -1.5 to -2, 0.5 to 0, 2.5 to 2.
  expect_lanes(simd::round_even(x), -2, -0.0f, 0, 2);
  expect_lanes(simd::copysign(F32x4(2), x), -2, -2, 2, 2);
  expect_lanes(-F32x4::of(0, -0.0f, 1, -1), -0.0f, 0, -1, 1);
  // The sign bit is read directly because == cannot tell -0.0f from 0.
  EXPECT_TRUE(std::signbit((-F32x4(0.0f)).lane(0)));
  const auto bits = simd::bits_as_int(F32x4(1.0f));
  EXPECT_EQ(bits.lane(2), 0x3F800000);
  expect_lanes(simd::to_float(simd::to_int_trunc(x)), -1, 0, 0, 2);
}

// Until a test forces a path, every kernel with an AVX2 body runs it wherever the CPU
// has AVX2 (the tests that force a path put back what they found).
TEST(SimdIsa, Avx2IsChosenWhereTheCpuHasIt) {
  EXPECT_EQ(simd::active_isa(), simd::cpu_has_avx2() ? simd::Isa::Avx2 : simd::Isa::Sse);
}

}  // namespace
