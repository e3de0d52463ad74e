// The measuring helpers every DSP test leans on: they must read known signals right.
#include "dsp_test/loudness.h"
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

// The K-weighting stages at 48 kHz are the standard's tabled coefficients, and the gates
// leave out silence and passages more than 10 LU under the rest.
TEST(Measure, LoudnessReadsTonesAndGatesAsBroadcastMetersDo) {
  const double rate = 48000.0;
  const auto shelf = dsp_test::k_shelf(rate), high_pass = dsp_test::k_high_pass(rate);
  EXPECT_NEAR(shelf.b0, 1.53512485958697, 1e-9);
  EXPECT_NEAR(shelf.b1, -2.69169618940638, 1e-9);
  EXPECT_NEAR(shelf.b2, 1.19839281085285, 1e-9);
  EXPECT_NEAR(shelf.a1, -1.69065929318241, 1e-9);
  EXPECT_NEAR(shelf.a2, 0.73248077421585, 1e-9);
  EXPECT_NEAR(high_pass.a1, -1.99004745483398, 1e-9);
  EXPECT_NEAR(high_pass.a2, 0.99007225036621, 1e-9);

  const auto tone = [&](double seconds, double amplitude) {
    return dsp_test::sine(static_cast<std::size_t>(seconds * rate), 997.0, rate, amplitude);
  };
  const auto join = [](std::vector<float> a, const std::vector<float>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const auto both = [&](const std::vector<float>& x) { return dsp_test::integrated_lufs(x, x, rate); };
  const auto loud = tone(5.0, 0.1);
  EXPECT_NEAR(both(loud), -20.0, 0.05);
  EXPECT_NEAR(dsp_test::integrated_lufs(loud, dsp_test::constant(loud.size(), 0.0f), rate), -23.01, 0.05);
  // Silence or a -40 passage after 5 s at -20 falls under the gates; only the three
  // blocks across the change count with the tone: 10 log10((47 + 0.75 + 0.5 + 0.25) / 50).
  EXPECT_NEAR(both(join(loud, dsp_test::constant(loud.size() * 3, 0.0f))), -20.13, 0.01);
  EXPECT_NEAR(both(join(loud, tone(5.0, 0.01))), -20.13, 0.01);
  // A -26 passage counts whole: 10 log10((47 + 0.8125 + 0.625 + 0.4375 + 47 / 4) / 97).
  EXPECT_NEAR(both(join(loud, tone(5.0, 0.05))), -22.04, 0.01);
  // Low bass weighs less: 40 Hz reads under a 997 Hz tone of the same amplitude.
  const auto bass = dsp_test::sine(loud.size(), 40.0, rate, 0.1);
  EXPECT_LT(both(bass), -20.5);
  EXPECT_TRUE(std::isinf(both(dsp_test::constant(loud.size(), 0.0f))));
}

// Peaks between samples count: a sine at a quarter of the rate sampled 45 degrees off
// its crests reads 3 dB under its amplitude sample by sample, and its amplitude as a
// true peak; a tone well inside the band reads its amplitude either way.
TEST(Measure, TruePeakFindsThePeaksBetweenSamples) {
  const double rate = 48000.0;
  auto between = dsp_test::sine(4800, rate / 4.0, rate, 0.5, std::numbers::pi / 4.0);
  // Faded in and out over 10 ms: a tone cut on abruptly rings over its amplitude.
  for (std::size_t i = 0; i < 480; ++i) {
    const auto fade = static_cast<float>(0.5 - 0.5 * std::cos(std::numbers::pi * double(i) / 480.0));
    between[i] *= fade;
    between[between.size() - 1 - i] *= fade;
  }
  EXPECT_NEAR(dsp_test::db(dsp_test::peak(between)), dsp_test::db(0.5) - 3.01, 0.01);
  EXPECT_NEAR(dsp_test::db(dsp_test::true_peak(between)), dsp_test::db(0.5), 0.05);
  const auto inside = dsp_test::sine(4800, 997.0, rate, 0.5);
  EXPECT_NEAR(dsp_test::db(dsp_test::true_peak(inside)), dsp_test::db(0.5), 0.01);
  EXPECT_EQ(dsp_test::true_peak(dsp_test::constant(100, 0.0f)), 0.0);
}

}  // namespace
