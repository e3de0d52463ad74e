// The measuring helpers every DSP test leans on: they must read known signals right.
#include "dsp_test/signal.h"
#include "dsp_test/spectrum.h"

#include <gtest/gtest.h>

namespace {

TEST(Measure, BinCentredSineReadsItsAmplitudeAndFrequency) {
  const double rate = 48000.0;
  const std::size_t n = 1 << 14;
  const double hz = 100.0 * rate / double(n);  // bin 100
  const auto x = dsp_test::sine(n, hz, rate, 0.5);
  const dsp_test::Spectrum s(x, rate);
  EXPECT_NEAR(s.amplitude_near(hz), 0.5, 1e-6);
  EXPECT_NEAR(s.peak_hz(10, 20000), hz, 1e-6);
  EXPECT_LT(s.worst_non_harmonic_db(hz, 10, 20000), -90.0);
  EXPECT_NEAR(dsp_test::zero_crossing_hz(x, rate), hz, 1e-6);
  EXPECT_NEAR(dsp_test::rms(x), 0.5 / std::sqrt(2.0), 1e-4);
}

TEST(Measure, OffBinToneFindsItsPeakAndAnAliasStandsOut) {
  const double rate = 48000.0;
  const std::size_t n = 1 << 15;
  auto x = dsp_test::sine(n, 1000.3, rate);
  const auto alias = dsp_test::sine(n, 1733.0, rate, 0.001);
  for (std::size_t i = 0; i < n; ++i) x[i] += alias[i];
  const dsp_test::Spectrum s(x, rate);
  EXPECT_NEAR(s.peak_hz(100, 20000), 1000.3, 0.2);
  EXPECT_NEAR(s.worst_non_harmonic_db(1000.3, 20, 20000), -60.0, 1.0);
}

TEST(Measure, WhiteNoiseHasAFlatSlope) {
  const auto x = dsp_test::white_noise(1 << 16);
  const dsp_test::Spectrum s(x, 48000.0);
  EXPECT_NEAR(s.slope_db_per_octave(100, 12800), 0.0, 0.3);
  EXPECT_NEAR(dsp_test::rms(x), 1.0 / std::sqrt(3.0), 0.01);
}

}  // namespace
