#include "qel7t-engine/output.h"
#include "qel7t-engine/qel_core_utils/halfband.h"

#include "dsp_test/signal.h"
#include "dsp_test/spectrum.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <span>
#include <vector>

namespace {

using qel7t_engine::output::OutputStage;
using qel7t_engine::qel_core_utils::halfband::HalfbandFir;
using qel7t_engine::qel_core_utils::halfband::Oversampler;

constexpr float FS = 48000.0f;

struct Stereo {
  std::vector<float> l, r;
};

// Renders an oversampled mono signal through a stage in host blocks of `block` frames.
Stereo render(OutputStage& stage, const std::vector<float>& in, std::uint64_t factor, std::size_t block = 32,
              bool silent = false) {
  const std::size_t frames = in.size() / factor;
  Stereo out{std::vector<float>(frames), std::vector<float>(frames)};
  for (std::size_t at = 0; at < frames; at += block) {
    const std::size_t n = std::min(block, frames - at);
    const std::span<const float> x(in.data() + at * factor, n * factor);
    stage.set_factor(factor);
    stage.decimate_block(x, x, std::span(out.l).subspan(at, n), std::span(out.r).subspan(at, n), factor, silent);
  }
  return out;
}

double response_db(const std::vector<double>& h, double f) {
  std::complex<double> sum = 0.0;
  for (std::size_t k = 0; k < h.size(); ++k) sum += h[k] * std::polar(1.0, -2.0 * std::numbers::pi * f * double(k));
  return 20.0 * std::log10(std::abs(sum));
}

TEST(HalfbandFir, ResponseAndLag) {
  // The taps as applied: an impulse as the newer or the older sample of the first pair.
  std::vector<double> h(40, 0.0);
  for (int phase = 0; phase < 2; ++phase) {
    HalfbandFir f;
    for (int j = 0; j < 20; ++j)
      h[2 * j + phase] = f.process(j == 0 && phase == 1 ? 1.0f : 0.0f, j == 0 && phase == 0 ? 1.0f : 0.0f);
  }
  double sum = 0.0, moment = 0.0;
  for (std::size_t k = 0; k < h.size(); ++k) {
    sum += h[k];
    moment += double(k) * h[k];
  }
  EXPECT_NEAR(sum, 1.0, 1e-6);
  EXPECT_NEAR(moment / sum, 17.0, 1e-4);  // symmetric: the lag behind the newest input
  for (double f = 0.0; f <= 0.2; f += 0.001) EXPECT_NEAR(response_db(h, f), 0.0, 0.03) << f;
  EXPECT_NEAR(response_db(h, 0.25), -6.0, 0.05);
  for (double f = 0.32; f <= 0.5; f += 0.0005) EXPECT_LE(response_db(h, f), -56.0) << f;
}

TEST(OutputStage, DcSettlesToOneAtEveryFactor) {
  for (std::uint64_t factor : {2u, 4u, 8u}) {
    OutputStage stage(FS);
    const auto out = render(stage, dsp_test::constant(4096 * factor, 1.0f), factor);
    for (std::size_t i = 2048; i < out.l.size(); ++i) {
      ASSERT_NEAR(out.l[i], 1.0f, 1e-6f) << "factor " << factor << " frame " << i;
      ASSERT_NEAR(out.r[i], 1.0f, 1e-6f) << "factor " << factor << " frame " << i;
    }
  }
}

// Latency at low frequencies: the centroid of the stage's response to one oversampled
// impulse at each position within a host frame, counted from the newest input sample.
TEST(OutputStage, LatencyInHostFrames) {
  struct Case {
    std::uint64_t factor;
    double frames;
  };
  for (const Case c : {Case{2, 5.99}, Case{4, 6.24}, Case{8, 8.37}}) {
    double sum = 0.0, moment = 0.0;
    for (std::uint64_t q = 0; q < c.factor; ++q) {
      OutputStage stage(FS);
      std::vector<float> in(256 * c.factor, 0.0f);
      in[q] = 1.0f;
      const auto out = render(stage, in, c.factor);
      for (std::size_t j = 0; j < out.l.size(); ++j) {
        const double lag = double(c.factor * j + c.factor - 1 - q);
        sum += out.l[j];
        moment += lag * out.l[j];
      }
    }
    EXPECT_NEAR(sum, 1.0, 1e-5) << c.factor;
    EXPECT_NEAR(moment / sum / double(c.factor), c.frames, 0.01) << c.factor;
  }
}

TEST(OutputStage, FactorTwoIsTheDecimatorFourFramesLater) {
  // Block lengths taken in turn: below, at and around four and eight, odd, and whole
  // control blocks, so the pending frames cross every kind of block edge.
  const std::vector<std::vector<std::size_t>> cases = {
      {37}, {32}, {1}, {3}, {4}, {5}, {7}, {8}, {9}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 31, 32}, {13, 2, 32, 6, 11}};
  const auto in = dsp_test::white_noise(2 * 512, 0.5);
  Oversampler os;
  std::vector<float> plain(512);
  os.decimate(in, plain, 2);
  for (const auto& lengths : cases) {
    OutputStage stage(FS);
    std::vector<float> out_l(512), out_r(512);
    std::size_t at = 0;
    for (std::size_t k = 0; at < plain.size(); ++k) {
      const std::size_t n = std::min(lengths[k % lengths.size()], plain.size() - at);
      const std::span<const float> x(in.data() + 2 * at, 2 * n);
      stage.set_factor(2);
      stage.decimate_block(x, x, std::span(out_l).subspan(at, n), std::span(out_r).subspan(at, n), 2, false);
      at += n;
    }
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(std::bit_cast<std::uint32_t>(out_l[i]), 0u);
    for (std::size_t i = 4; i < plain.size(); ++i) {
      ASSERT_EQ(std::bit_cast<std::uint32_t>(out_l[i]), std::bit_cast<std::uint32_t>(plain[i - 4]))
          << lengths[0] << " " << i;
      ASSERT_EQ(std::bit_cast<std::uint32_t>(out_r[i]), std::bit_cast<std::uint32_t>(plain[i - 4]))
          << lengths[0] << " " << i;
    }
  }
}

// Stop band and pass band as heard at 48 kHz: a tone above the host's Nyquist frequency
// must not fold back, one below it passes at its level.
TEST(OutputStage, AliasRejectionAndPassBand) {
  struct Case {
    std::uint64_t factor;
    double hz;
    double max_db, min_db;
  };
  const Case cases[] = {
      {2, 28800.0, -300.0, -81.9},  // folds to 19.2 kHz
      {2, 17000.98, -0.01, 0.01},  // on a bin of the 16384-point spectrum
      {4, 76800.0, -300.0, -56.0},  // folds to 19.2 kHz after the first half-band
      {4, 17000.98, -0.03, 0.03},
      {8, 17000.98, -0.05, 0.05},
  };
  for (const Case& c : cases) {
    const std::size_t frames = 16384 + 1024;
    const auto in = dsp_test::sine(frames * c.factor, c.hz, double(FS) * double(c.factor));
    OutputStage stage(FS);
    const auto out = render(stage, in, c.factor);
    const std::vector<float> settled(out.l.begin() + 1024, out.l.end());
    const dsp_test::Spectrum spec(settled, FS);
    if (c.hz < FS / 2) {
      EXPECT_NEAR(spec.db_near(c.hz), 0.0, c.min_db) << c.factor << " " << c.hz;
    } else {
      const double folded = double(FS) * double(c.factor) - c.hz;
      const double alias = std::fmod(folded, double(FS));
      const double image = alias > FS / 2 ? double(FS) - alias : alias;
      EXPECT_LE(spec.db_near(image), c.min_db) << c.factor << " " << c.hz;
      EXPECT_LE(dsp_test::db(dsp_test::peak(settled)), c.min_db + 1.0) << c.factor << " " << c.hz;
    }
  }
}

TEST(OutputStage, SilenceGateOutputsExactZerosAfter128Frames) {
  // The engine's silence flag decides, not the signal: a steady input flagged silent is
  // still filtered for 128 frames, then replaced by exact zeros.
  OutputStage stage(FS);
  const auto steady = dsp_test::constant(8 * 32, 0.5f);
  render(stage, dsp_test::constant(8 * 256, 0.5f), 8);
  std::vector<float> l(32), r(32);
  for (int block = 0; block < 8; ++block) {
    stage.set_factor(8);
    stage.decimate_block(steady, steady, l, r, 8, true);
    if (block < 4) {
      EXPECT_NEAR(l[31], 0.5f, 1e-6f) << block;
    } else {
      EXPECT_EQ(dsp_test::peak(l), 0.0) << block;
      EXPECT_EQ(dsp_test::peak(r), 0.0) << block;
    }
  }
  // Sound again: the filters resume from their memories, which still hold the input.
  stage.set_factor(8);
  stage.decimate_block(steady, steady, l, r, 8, false);
  EXPECT_NEAR(l[0], 0.5f, 1e-6f);
}

// The stage tells when a block came out as +0 throughout, which lets the engine skip the
// work after it: only once gated, and not while a fade from a sounding frame runs on.
TEST(OutputStage, ReportsBlocksOfPlusZero) {
  struct Case {
    const char* name;
    std::uint64_t factor_before;  // a change to 8 starts a 240-frame fade from 0.5
    int first_zero_block;         // of 32 frames, flagged silent from block 0
  };
  for (const Case c : {Case{"gate", 8, 4}, Case{"gate during a fade", 2, 8}}) {
    OutputStage stage(FS);
    render(stage, dsp_test::constant(c.factor_before * 256, 0.5f), c.factor_before);
    const auto steady = dsp_test::constant(8 * 32, 0.5f);
    std::vector<float> l(32), r(32);
    for (int block = 0; block < 10; ++block) {
      stage.set_factor(8);
      const bool zero = stage.decimate_block(steady, steady, l, r, 8, true);
      EXPECT_EQ(zero, block >= c.first_zero_block) << c.name << ", block " << block;
      if (zero) {
        for (std::size_t i = 0; i < l.size(); ++i) {
          EXPECT_EQ(std::bit_cast<std::uint32_t>(l[i]), 0u) << c.name << ", block " << block;
          EXPECT_EQ(std::bit_cast<std::uint32_t>(r[i]), 0u) << c.name << ", block " << block;
        }
      }
    }
  }
}

// 2 -> 8 mid-stream: the new clean path fades in from the last frame along a raised cosine
// over 5 ms (240 frames at 48 kHz).
TEST(OutputStage, FactorChangeFadesFromTheLastFrame) {
  OutputStage stage(FS);
  render(stage, dsp_test::constant(2 * 2048, 0.3f), 2);
  const auto tone = dsp_test::sine(8 * 512, 440.0, 8.0 * FS, 0.9);
  const auto out = render(stage, tone, 8);
  OutputStage fresh(FS);
  fresh.restart(8);
  const auto clean = render(fresh, tone, 8);
  ASSERT_EQ(stage.fade_len(), 240u);
  EXPECT_NEAR(out.l[0], 0.3f, 1e-6f);
  for (std::size_t i = 0; i < 240; ++i) {
    const double w = 0.5 - 0.5 * std::cos(std::numbers::pi * double(i) / 239.0);
    ASSERT_NEAR(out.l[i], clean.l[i] * w + 0.3 * (1.0 - w), 2e-6) << i;
  }
  for (std::size_t i = 240; i < out.l.size(); ++i) ASSERT_EQ(out.l[i], clean.l[i]) << i;
}

TEST(OutputStage, ResetForgetsTheFactorAndRestartKeepsIt) {
  OutputStage stage(FS);
  render(stage, dsp_test::constant(2 * 256, 0.7f), 2);
  stage.reset();
  // After a reset the next factor is taken without a fade, from clean filters.
  const auto in = dsp_test::white_noise(4 * 256, 0.5);
  const auto after_reset = render(stage, in, 4);
  OutputStage fresh(FS);
  const auto reference = render(fresh, in, 4);
  EXPECT_EQ(after_reset.l, reference.l);

  stage.restart(8);
  EXPECT_EQ(stage.factor(), 8u);
  const auto in8 = dsp_test::white_noise(8 * 256, 0.5, 7);
  const auto after_restart = render(stage, in8, 8);
  OutputStage fresh8(FS);
  EXPECT_EQ(after_restart.l, render(fresh8, in8, 8).l);
}

}  // namespace
