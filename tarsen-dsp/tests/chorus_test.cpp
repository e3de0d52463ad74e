#include "tarsen-dsp/fx/chorus.h"
#include "tarsen-dsp/simd_isa.h"
#include "tarsen-dsp/fx/delay_line.h"

#include "dsp_test/ftz.h"
#include "dsp_test/isa.h"
#include "dsp_test/signal.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace {

using tarsen_dsp::fx::chorus::ChorusParams;
using tarsen_dsp::fx::chorus::StereoChorus;
using tarsen_dsp::fx::delay_line::ModDelayLine;
using tarsen_dsp::fx::delay_line::PoleFilter;

constexpr float FS = 48000.0f;

// Level of a sine of `hz` through `f`, fitted over the settled second half.
template <class F>
double gain_db(F&& f, double hz) {
  const std::size_t n = 48000;
  double s = 0.0, c = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double w = 2.0 * std::numbers::pi * hz * double(i) / FS;
    const float y = f(float(std::sin(w)));
    if (i >= n / 2) {
      s += y * std::sin(w);
      c += y * std::cos(w);
    }
  }
  return dsp_test::db(2.0 * std::hypot(s, c) / double(n / 2));
}

TEST(PoleFilter, UnitAtDcAndGentleRollOff) {
  PoleFilter dc(FS);
  float y = 0.0f;
  for (int i = 0; i < 4800; ++i) y = dc.process(1.0f);
  EXPECT_NEAR(y, 1.0f, 1e-5f);
  PoleFilter f(FS);
  EXPECT_NEAR(gain_db([&](float x) { return f.process(x); }, 20000.0), -5.3, 0.05);
}

TEST(ModDelayLine, BufferHoldsTheLongestDelayPlusTwo) {
  ModDelayLine probe(0.008f, FS);
  EXPECT_EQ(probe.size(), 512u);
  // 510 samples is the longest usable delay: anything longer reads the same.
  auto render = [](float delay_s) {
    ModDelayLine line(0.008f, FS);
    line.tone_coef = 1.0f;  // tone filter open
    std::vector<float> out;
    for (int i = 0; i < 1200; ++i) out.push_back(line.process(i == 0 ? 1.0f : 0.0f, delay_s));
    return out;
  };
  const auto at510 = render(510.0f / FS), beyond = render(1.0f), at509 = render(509.0f / FS);
  EXPECT_EQ(at510, beyond);
  EXPECT_NE(at510, at509);
  // The impulse arrives around 510 samples late (smeared by the two low-passes).
  std::size_t peak_at = 0;
  for (std::size_t i = 0; i < at510.size(); ++i)
    if (std::fabs(at510[i]) > std::fabs(at510[peak_at])) peak_at = i;
  EXPECT_GE(peak_at, 510u);
  EXPECT_LT(peak_at, 516u);
}

TEST(ModDelayLine, AllpassReadOnAWholeSampleUsesTheSmallestFraction) {
  ModDelayLine a(0.008f, FS), b(0.008f, FS);
  a.allpass = b.allpass = true;
  const auto x = dsp_test::white_noise(2000, 0.5);
  for (float v : x) ASSERT_EQ(a.process(v, 100.0f / FS), b.process(v, 100.001f / FS));
}

TEST(ModDelayLine, FaultsInTheSignalComeOutAsZero) {
  ModDelayLine line(0.008f, FS);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (int i = 0; i < 1000; ++i) {
    const float y = line.process(i == 10 ? nan : 0.1f, 0.002f);
    ASSERT_TRUE(y == 0.0f || std::isnormal(y)) << i;
  }
}

ChorusParams chain_params(float mix, bool on) {
  ChorusParams p;
  p.rate_mode = 1;
  p.rate_hz = 0.8f;
  p.depth = 0.5f;
  p.mix = mix;
  p.noise = 0.0625f;
  p.drift = 0.3f;
  p.sweep = 0.0f;
  p.on = on;
  p.adaa = true;
  return p;
}

TEST(StereoChorus, MixZeroPassesTheDrySignal) {
  StereoChorus ch(FS);
  ch.set_params(chain_params(0.0f, true));
  const auto x = dsp_test::white_noise(4800, 0.7);
  for (float v : x) {
    const auto y = ch.process_frame(v, -v);
    ASSERT_EQ(y.left, v);
    ASSERT_EQ(y.right, -v);
  }
}

// At rest (no sweep, drift or hiss) a DC input comes out through the saturator (drive
// 1.2, gain 0.8333) and the wet lift: 1.15 x 0.8333 x tanh(0.12).
TEST(StereoChorus, WetDcLevel) {
  StereoChorus ch(FS);
  auto p = chain_params(1.0f, true);
  p.depth = 0.0f;
  p.drift = 0.0f;
  p.noise = 0.0f;
  ch.set_params(p);
  StereoChorus::Frame y{};
  for (int i = 0; i < 4800; ++i) y = ch.process_frame(0.1f, 0.1f);
  EXPECT_NEAR(y.left, 0.11445f, 2e-4f);
  EXPECT_NEAR(y.right, 0.11445f, 2e-4f);
}

TEST(StereoChorus, SwitchedOffTheMixFadesToExactlyZero) {
  StereoChorus ch(FS);
  ch.set_params(chain_params(0.4f, true));
  EXPECT_EQ(ch.mix(), 0.4f);  // the first update jumps
  for (int i = 0; i < 100; ++i) ch.process_frame(0.2f, 0.2f);
  ch.set_params(chain_params(0.4f, false));
  int frames = 0;
  while (ch.active() && frames < 100000) {
    ch.process_frame(0.2f, 0.2f);
    ++frames;
  }
  EXPECT_EQ(ch.mix(), 0.0f);
  EXPECT_NEAR(frames, 18575, 60);
}

// Blocks give the frame-by-frame bits: with the mix settled, gliding to a new value, and
// fading out after the switch-off, where the block stops at the frame that goes quiet as
// the chain stops calling frames, leaving the rest of the block as it was.
TEST(StereoChorus, BlocksGiveTheFrameByFrameBits) {
  dsp_test::FlushToZero ftz;
  StereoChorus blocks(FS), frames(FS);
  const std::size_t block = 29;
  auto l = dsp_test::white_noise(48000, 0.5, 3), r = dsp_test::white_noise(48000, 0.5, 4);
  auto bl = l, br = r;
  for (std::size_t at = 0; at < l.size(); at += block) {
    // Settled, then a new mix, then switched off for the last half.
    const ChorusParams p = chain_params(at < 9600 ? 0.4f : 0.9f, at < 24000);
    blocks.set_params(p);
    frames.set_params(p);
    const std::size_t n = std::min(block, l.size() - at);
    blocks.process_block(&bl[at], &br[at], n);
    for (std::size_t i = at; i < at + n && frames.active(); ++i) {
      const auto y = frames.process_frame(l[i], r[i]);
      l[i] = y.left;
      r[i] = y.right;
    }
  }
  EXPECT_FALSE(blocks.active());
  for (std::size_t i = 0; i < l.size(); ++i) {
    ASSERT_EQ(std::bit_cast<std::uint32_t>(bl[i]), std::bit_cast<std::uint32_t>(l[i])) << i;
    ASSERT_EQ(std::bit_cast<std::uint32_t>(br[i]), std::bit_cast<std::uint32_t>(r[i])) << i;
  }
}

// Each block code (both lines side by side in SSE; the staged AVX2 run where the CPU has
// it) against frames, bit for bit, across the saturator's branches, the mix's glide, odd
// block sizes, blocks of several chunks, and a rate so low that a line is read almost a
// whole buffer back, so that the staged run splits its chunks.
struct BlockCase {
  const char* name;
  float fs;
  std::vector<std::size_t> blocks;  // block lengths, repeated
  double left_amp, right_amp;       // input levels (0: silence, the hiss alone)
  bool adaa;
  float rate_hz, depth, noise, drift, sweep;
  // The mix and switch for the block starting at frame `at`.
  ChorusParams (*at)(std::size_t at, ChorusParams p);
  std::size_t fault_at;     // a NaN into the left input here (0: none)
  std::size_t silent_from;  // the input stops here (0: never)
};

ChorusParams steady(std::size_t, ChorusParams p) { return p; }
ChorusParams gliding(std::size_t at, ChorusParams p) {
  p.mix = (at / 1500) % 2 ? 0.85f : 0.2f;
  return p;
}
ChorusParams off_late(std::size_t at, ChorusParams p) {
  p.on = at < 6000;
  return p;
}

TEST(StereoChorus, BlockPathMatchesFramesBitForBit) {
  using tarsen_dsp::simd::Isa;
  const BlockCase cases[] = {
      {"rest with hiss and drift", FS, {32}, 0.0, 0.0, true, 0.8f, 0.5f, 0.0625f, 0.3f, 0.0f, steady, 0, 0},
      {"a burst, then the lines decay", FS, {32, 5}, 0.8, 0.8, true, 0.8f, 0.5f, 0.0f, 0.0f, 0.0f, steady, 0, 3000},
      {"one line past the series", FS, {29}, 1.5, 0.05, true, 0.8f, 0.5f, 0.0625f, 0.3f, 0.0f, steady, 0, 0},
      {"both lines driven hard", FS, {7, 64}, 3.0, 2.0, true, 12.0f, 1.0f, 1.0f, 1.0f, 1.0f, steady, 0, 0},
      {"rational saturator", FS, {13}, 3.0, 0.3, false, 3.0f, 1.0f, 0.5f, 0.5f, 0.5f, steady, 0, 0},
      {"mix gliding", FS, {1, 17, 256}, 0.5, 0.5, true, 0.8f, 0.5f, 0.0625f, 0.3f, 0.0f, gliding, 0, 0},
      {"fading out mid-block", FS, {33}, 0.5, 0.4, true, 0.8f, 0.5f, 0.0625f, 0.3f, 0.0f, off_late, 0, 0},
      {"a NaN in the input", FS, {31}, 0.5, 0.5, true, 0.8f, 0.5f, 0.0625f, 0.3f, 0.0f, steady, 700, 0},
      {"blocks of several chunks", FS, {100, 3, 257}, 0.3, 0.6, true, 5.0f, 1.0f, 0.0625f, 0.3f, 0.0f, steady, 0, 0},
      {"read almost a buffer back", 7700.0f, {45, 64}, 0.5, 0.5, true, 12.0f, 1.0f, 0.0625f, 1.0f, 1.0f, steady, 0, 0},
  };
  dsp_test::FlushToZero ftz;
  dsp_test::IsaGuard guard;
  for (const Isa isa : {Isa::Sse, Isa::Avx2}) {
    if (!guard.force(isa)) continue;  // not on this CPU
    for (const BlockCase& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << (isa == Isa::Avx2 ? ", AVX2" : ", SSE"));
      ChorusParams base = chain_params(0.6f, true);
      base.adaa = c.adaa;
      base.rate_hz = c.rate_hz;
      base.depth = c.depth;
      base.noise = c.noise;
      base.drift = c.drift;
      base.sweep = c.sweep;
      StereoChorus blocks(c.fs), frames(c.fs);
      const std::size_t len = 26000;
      auto l = dsp_test::white_noise(len, c.left_amp, 7), r = dsp_test::white_noise(len, c.right_amp, 8);
      if (c.fault_at) l[c.fault_at] = std::numeric_limits<float>::quiet_NaN();
      for (std::size_t i = c.silent_from; c.silent_from && i < len; ++i) l[i] = r[i] = 0.0f;
      auto bl = l, br = r;
      std::size_t k = 0;
      for (std::size_t at = 0; at < len; ++k) {
        const ChorusParams p = c.at(at, base);
        blocks.set_params(p);
        frames.set_params(p);
        const std::size_t n = std::min(c.blocks[k % c.blocks.size()], len - at);
        blocks.process_block(&bl[at], &br[at], n);
        for (std::size_t i = at; i < at + n && frames.active(); ++i) {
          const auto y = frames.process_frame(l[i], r[i]);
          l[i] = y.left;
          r[i] = y.right;
        }
        ASSERT_EQ(blocks.active(), frames.active()) << at;
        at += n;
      }
      for (std::size_t i = 0; i < len; ++i) {
        ASSERT_EQ(std::bit_cast<std::uint32_t>(bl[i]), std::bit_cast<std::uint32_t>(l[i])) << i;
        ASSERT_EQ(std::bit_cast<std::uint32_t>(br[i]), std::bit_cast<std::uint32_t>(r[i])) << i;
      }
    }
  }
}

TEST(StereoChorus, ResetForgetsTheLinesAndTheMix) {
  const auto x = dsp_test::white_noise(3000, 0.5);
  StereoChorus used(FS), fresh(FS);
  used.set_params(chain_params(0.7f, true));
  for (float v : x) used.process_frame(v, v);
  used.reset();
  EXPECT_FALSE(used.active());
  used.set_params(chain_params(0.3f, true));
  fresh.set_params(chain_params(0.3f, true));
  EXPECT_EQ(used.mix(), 0.3f);
  // Walk values and the hiss generator run on across a reset, so compare without them.
  auto quiet = chain_params(0.3f, true);
  quiet.noise = 0.0f;
  quiet.drift = 0.0f;
  used.set_params(quiet);
  fresh.set_params(quiet);
  for (float v : x) {
    const auto a = used.process_frame(v, v), b = fresh.process_frame(v, v);
    ASSERT_EQ(a.left, b.left);
    ASSERT_EQ(a.right, b.right);
  }
}

// `frames` frame by frame and `blocks` in blocks of 37, both given `opened`, over 4800
// frames of a held level: the same bits, no step between frames above `largest_step`, and
// the mix faded in.
void expect_fade_in(StereoChorus& frames, StereoChorus& blocks, const ChorusParams& opened, float level,
                    float largest_step, const std::string& what) {
  std::vector<float> l(4800, level), r(4800, -level);
  std::vector<float> bl = l, br = r;
  frames.set_params(opened);
  blocks.set_params(opened);
  for (std::size_t i = 0; i < l.size(); ++i) {
    const auto y = frames.process_frame(l[i], r[i]);
    l[i] = y.left;
    r[i] = y.right;
  }
  for (std::size_t at = 0; at < bl.size(); at += 37)
    blocks.process_block(&bl[at], &br[at], std::min<std::size_t>(37, bl.size() - at));
  float step = 0.0f;
  for (std::size_t i = 1; i < l.size(); ++i) step = std::max(step, std::fabs(l[i] - l[i - 1]));
  EXPECT_LE(step, largest_step) << what;
  EXPECT_EQ(l, bl) << what;
  EXPECT_EQ(r, br) << what;
  EXPECT_GT(frames.mix(), 0.9f * opened.mix) << what;
}

// Switched on again after it went idle, the chorus fades in from empty lines: a loud
// tail left in them from before never comes back, and under a held DC level the wet
// signal grows from nothing, where lines read before they hold the signal brought it
// in at once (a step of about 0.014 once the read reached it). Blocks give
// the frames' bits through it all.
TEST(StereoChorus, SwitchedOnFromIdleFadesInFromEmptyLines) {
  dsp_test::FlushToZero ftz;
  auto params = [](bool on) {
    auto p = chain_params(1.0f, on);
    p.noise = 0.0f;
    return p;
  };
  StereoChorus frames(FS), blocks(FS);
  for (auto* ch : {&frames, &blocks}) {
    ch->set_params(params(true));
    for (float v : dsp_test::white_noise(4800, 0.9)) ch->process_frame(v, -v);
    ch->set_params(params(false));
    while (ch->active()) ch->process_frame(0.9f, -0.9f);
  }
  struct Case {
    const char* what;
    float level;
    float largest_step;
  };
  for (const Case c : {Case{"silence", 0.0f, 0.0f}, Case{"held level", 0.1f, 2e-4f}}) {
    expect_fade_in(frames, blocks, params(true), c.level, c.largest_step, c.what);
    for (auto* ch : {&frames, &blocks}) {
      ch->set_params(params(false));
      while (ch->active()) ch->process_frame(c.level, -c.level);
    }
  }
}

// Its mix opened from exactly 0 while on under a held DC level, the chorus also fades in
// from empty lines: lines that held the level brought it in with the mix's first steep
// steps (about 3e-3). Blocks give the frames' bits.
TEST(StereoChorus, MixOpenedFromZeroFadesInFromEmptyLines) {
  dsp_test::FlushToZero ftz;
  auto params = [](float mix) {
    auto p = chain_params(mix, true);
    p.noise = 0.0f;
    return p;
  };
  StereoChorus frames(FS);
  frames.set_params(params(0.0f));
  for (int i = 0; i < 4800; ++i) frames.process_frame(0.1f, -0.1f);
  StereoChorus blocks = frames;
  expect_fade_in(frames, blocks, params(1.0f), 0.1f, 2e-4f, "mix opened from 0");
}

TEST(StereoChorus, MinuteOfFullScaleNoiseAtExtremeSettingsThenDecay) {
  dsp_test::FlushToZero ftz;
  StereoChorus ch(FS);
  ChorusParams p;
  p.rate_hz = 12.0f;
  p.depth = 1.0f;
  p.mix = 1.0f;
  p.noise = 0.0f;
  p.drift = 1.0f;
  p.sweep = 1.0f;
  p.on = true;
  ch.set_params(p);
  const auto noise = dsp_test::white_noise(60 * 48000, 1.0);
  double peak = 0.0;
  for (std::size_t i = 0; i < noise.size(); ++i) {
    const auto y = ch.process_frame(noise[i], -noise[i]);
    ASSERT_TRUE(std::isfinite(y.left) && std::isfinite(y.right)) << i;
    peak = std::max({peak, double(std::fabs(y.left)), double(std::fabs(y.right))});
  }
  EXPECT_LT(peak, 2.0);
  std::vector<float> tail;
  for (int i = 0; i < 48000; ++i) tail.push_back(ch.process_frame(0.0f, 0.0f).left);
  EXPECT_LT(dsp_test::peak(std::span(tail).last(4800)), 1e-30);
  // With hiss at its most, the tail settles at a low hiss.
  p.noise = 1.0f;
  ch.set_params(p);
  for (int i = 0; i < 48000; ++i) tail[i] = ch.process_frame(0.0f, 0.0f).left;
  EXPECT_LT(dsp_test::rms(tail), 0.03);
}

}  // namespace
