#include "tarsen-dsp/fx/adaa.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "dsp_test/spectrum.h"

namespace {

using namespace tarsen_dsp::fx::adaa;
using tarsen_dsp::simd::F32x4;

// The exact mean of tanh between a and b: (log cosh b - log cosh a) / (b - a).
double mean_tanh(double a, double b) {
  auto log_cosh = [](double x) {
    return std::fabs(x) + std::log1p(std::exp(-2 * std::fabs(x))) - std::log(2.0);
  };
  return (log_cosh(b) - log_cosh(a)) / (b - a);
}

TEST(PadeTanh, ValuesAndClamps) {
  EXPECT_EQ(pade_tanh(0.0f), 0.0f);
  EXPECT_NEAR(pade_tanh(10.0f), 0.999281526f, 1e-6f);
  EXPECT_EQ(pade_tanh(10.0f), pade_tanh(PADE_LIMIT));
  EXPECT_EQ(pade_tanh(-10.0f), -pade_tanh(PADE_LIMIT));
  EXPECT_NEAR(pade_tanh(-4.0f), -0.99912f, 1e-5f);
  EXPECT_EQ(pade_tanh_hard(10.0f), 1.0f);
  EXPECT_EQ(pade_tanh_hard(PADE_LIMIT), 1.0f);
  EXPECT_EQ(pade_tanh_hard(-4.3730998f), -1.0f);
  // Inside the clamp the two forms are one curve, close to tanh.
  for (float v = -4.3f; v < 4.3f; v += 0.01f) {
    ASSERT_EQ(pade_tanh(v), pade_tanh_hard(v)) << v;
    ASSERT_NEAR(pade_tanh(v), std::tanh(v), 1e-3f) << v;
  }
  EXPECT_FALSE(std::isnan(pade_tanh(std::numeric_limits<float>::quiet_NaN())));
}

TEST(PadeTanh, FourLanesEqualTheScalarForm) {
  const float inputs[] = {-100.0f, -4.3730998f, -4.0f, -0.3f, 0.0f, 1e-20f, 0.7f, 2.5f,
                          4.3730998f, 7.0f, std::numeric_limits<float>::infinity(),
                          std::numeric_limits<float>::quiet_NaN()};
  for (std::size_t i = 0; i < std::size(inputs); i += 4) {
    const F32x4 out = pade_tanh(F32x4::of(inputs[i], inputs[i + 1], inputs[i + 2], inputs[i + 3]));
    for (int l = 0; l < 4; ++l) EXPECT_EQ(out.lane(l), pade_tanh(inputs[i + l])) << inputs[i + l];
  }
}

TEST(AdaaTanh, SeriesBranchNearZero) {
  // Both inputs just inside the series domain: the series' own error shows at its edge.
  AdaaTanh s;
  s.process(0.4999999f);
  EXPECT_NEAR(s.process(0.4999999f), 0.462121f, 1e-6f);
  EXPECT_TRUE(std::isnan(s.prev_f));
  // At 0.5 itself the series no longer applies: equal inputs give tanh of the midpoint.
  AdaaTanh edge{0.5f, 0.0f};
  EXPECT_EQ(edge.process(0.5f), std::tanh(0.5f));
  for (float a = -0.45f; a < 0.5f; a += 0.1f) {
    for (float b = -0.47f; b < 0.5f; b += 0.13f) {
      AdaaTanh t{a, 0.0f};
      EXPECT_NEAR(t.process(b), mean_tanh(a, b), 1e-5) << a << " -> " << b;
      EXPECT_TRUE(std::isnan(t.prev_f));
    }
  }
}

TEST(AdaaTanh, LargeStepFromTheStartState) {
  AdaaTanh s;
  EXPECT_EQ(s.prev_x, 0.0f);
  EXPECT_TRUE(std::isnan(s.prev_f));
  // xp = 0 is small but x is not: the cached-term branch, with the term of 0 computed.
  const float y = s.process(2.0f);
  EXPECT_NEAR(y, (std::log1p(std::exp(-4.0)) - std::log1p(1.0) + 2.0) / 2.0, 1e-6);
  EXPECT_NEAR(y, 0.6625f, 1e-4f);
  EXPECT_EQ(s.prev_f, std::log1p(std::exp(-4.0f)));
}

TEST(AdaaTanh, TinyStepGivesTheMidpointAndDropsTheCache) {
  AdaaTanh s;
  s.process(1.0f);  // caches the term of 1
  EXPECT_FALSE(std::isnan(s.prev_f));
  EXPECT_EQ(s.process(1.0005f), std::tanh((1.0005f + 1.0f) * 0.5f));
  EXPECT_TRUE(std::isnan(s.prev_f));
  // The next large step must use the term of 1.0005, not the stale one of 1.
  EXPECT_NEAR(s.process(2.0f), mean_tanh(1.0005f, 2.0), 2e-6);
  // And so must a large step after a series step.
  AdaaTanh t;
  t.process(0.3f);
  EXPECT_NEAR(t.process(-1.5f), mean_tanh(0.3f, -1.5f), 2e-6);
  EXPECT_NEAR(t.process(1.5f), mean_tanh(-1.5f, 1.5f), 2e-6);
}

TEST(AdaaTanh, DrivenSineAliasesLessThanPlainTanh) {
  // A 5 kHz sine at 48 kHz driven 8x: the harmonics above Nyquist fold back between
  // the harmonics. The antiderivative form must push those folds well down.
  const double rate = 48000.0;
  const double f0 = 48000.0 * 107.0 / 1024.0;  // on a bin, about 5 kHz
  const std::size_t n = 1 << 14;
  std::vector<float> plain(n), adaa(n);
  AdaaTanh s;
  for (std::size_t i = 0; i < n; ++i) {
    const double t = double(i) / rate;
    const float x = static_cast<float>(8.0 * std::sin(2.0 * std::numbers::pi * f0 * t));
    plain[i] = std::tanh(x);
    adaa[i] = s.process(x);
  }
  const double plain_db = dsp_test::Spectrum(plain, rate).worst_non_harmonic_db(f0, 20.0, 20000.0);
  const double adaa_db = dsp_test::Spectrum(adaa, rate).worst_non_harmonic_db(f0, 20.0, 20000.0);
  EXPECT_LT(adaa_db, plain_db - 8.0) << "plain " << plain_db << " dB, adaa " << adaa_db << " dB";
}

}  // namespace
