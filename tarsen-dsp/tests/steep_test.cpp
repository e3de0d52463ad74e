#include "tarsen-dsp/steep.h"

#include "dsp_test/signal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

namespace {

using tarsen_dsp::steep::SteepDecimatorF32;
using tarsen_dsp::steep::SteepInterpolatorF32;

// The decimator's taps as it applies them: an impulse as the newer sample of the first
// pair reads out the even taps, as the older sample the odd ones.
std::vector<double> decimator_taps() {
  std::vector<double> h(90, 0.0);
  for (int phase = 0; phase < 2; ++phase) {
    SteepDecimatorF32 d;
    for (int j = 0; j < 45; ++j) {
      const float x0 = (j == 0 && phase == 1) ? 1.0f : 0.0f;
      const float x1 = (j == 0 && phase == 0) ? 1.0f : 0.0f;
      h[2 * j + phase] = d.process(x0, x1);
    }
  }
  return h;
}

double response_db(const std::vector<double>& h, double f) {
  std::complex<double> sum = 0.0;
  for (std::size_t k = 0; k < h.size(); ++k) sum += h[k] * std::polar(1.0, -2.0 * std::numbers::pi * f * double(k));
  return 20.0 * std::log10(std::abs(sum));
}

TEST(SteepDecimator, ResponseOfThePrototype) {
  const auto h = decimator_taps();
  for (double f = 0.0; f <= 0.19; f += 0.001) EXPECT_NEAR(response_db(h, f), 0.0, 0.01) << f;
  EXPECT_NEAR(response_db(h, 0.20), -0.32, 0.01);
  EXPECT_NEAR(response_db(h, 0.22), -6.8, 0.05);
  EXPECT_NEAR(response_db(h, 0.24), -34.3, 0.1);
  for (double f = 0.25; f <= 0.5; f += 0.0005) EXPECT_LE(response_db(h, f), -81.9) << f;
}

TEST(SteepDecimator, GroupDelayAtLowFrequencies) {
  const auto h = decimator_taps();
  double sum = 0.0, moment = 0.0;
  for (std::size_t k = 0; k < h.size(); ++k) {
    sum += h[k];
    moment += double(k) * h[k];
  }
  EXPECT_NEAR(sum, 1.0, 1e-6);
  EXPECT_NEAR(moment / sum, 3.99, 0.01);
}

// Zero-stuffing then the prototype: the interpolator's two phases are the prototype's even
// and odd taps times 2.
TEST(SteepInterpolator, ImpulseGivesThePrototypeTwice) {
  SteepInterpolatorF32 up;
  for (int j = 0; j < 44; ++j) {
    const auto [y0, y1] = up.process(j == 0 ? 1.0f : 0.0f);
    EXPECT_EQ(y0, 2 * j < 85 ? 2.0f * tarsen_dsp::steep::STEEP_H[2 * j] : 0.0f) << j;
    EXPECT_EQ(y1, 2 * j + 1 < 85 ? 2.0f * tarsen_dsp::steep::STEEP_H[2 * j + 1] : 0.0f) << j;
  }
}

// The doubled-rate path of the effects: a low tone comes back at unit gain, 7.98 doubled
// samples behind the newest doubled sample, which is 3.49 base frames behind its input.
TEST(SteepPair, LowSinePassesAtUnitGainAndFixedDelay) {
  const double rate = 48000.0, hz = 1000.0;
  const auto x = dsp_test::sine(4800, hz, rate);
  SteepInterpolatorF32 up;
  SteepDecimatorF32 down;
  std::vector<float> y(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) {
    const auto [a, b] = up.process(x[i]);
    y[i] = down.process(a, b);
  }
  // Fit y = A sin(w n - phi) over the settled part.
  double s = 0.0, c = 0.0;
  const std::size_t from = 480, to = 4800;
  for (std::size_t i = from; i < to; ++i) {
    const double w = 2.0 * std::numbers::pi * hz * double(i) / rate;
    s += y[i] * std::sin(w);
    c += y[i] * std::cos(w);
  }
  const double amp = 2.0 * std::hypot(s, c) / double(to - from);
  const double delay_frames = -std::atan2(c, s) * rate / (2.0 * std::numbers::pi * hz);
  EXPECT_NEAR(dsp_test::db(amp), 0.0, 0.01);
  EXPECT_NEAR(delay_frames, 3.49, 0.01);
}

TEST(SteepDecimator, DoubleStoredHistoryWrapsWithoutAJump) {
  // Across many wraps of the history index, a constant stays exactly constant.
  SteepDecimatorF32 d;
  float first = 0.0f;
  for (int i = 0; i < 1000; ++i) {
    const float y = d.process(0.25f, 0.25f);
    if (i == 100) first = y;
    if (i > 100) {
      ASSERT_EQ(y, first) << i;
    }
  }
  EXPECT_NEAR(first, 0.25f, 1e-6f);
}

}  // namespace
