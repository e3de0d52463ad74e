#include "qel7t-engine/fx.h"

#include "dsp_test/ftz.h"
#include "dsp_test/signal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

using qel7t_engine::local_os::Local2x;
using qel7t_engine::qel_core_dsp::dynamics::DynamicsBlock;
using qel7t_engine::qel_core_dsp::dynamics::DynamicsParams;
using qel7t_engine::qel_core_dsp::phaser::PhaserParams;
using qel7t_engine::qel_core_dsp::phaser::StereoPhaser;

constexpr float FS = 48000.0f;

Local2x<StereoPhaser> phaser(bool on) {
  Local2x<StereoPhaser> s(FS);
  const PhaserParams p{1.0f, 0.7f, 0.3f, 0.5f, 0.5f, on};
  s.k1.set_params(p);
  s.k2.set_params(p);
  return s;
}

enum class Path { Plain, WarmingUp, Fading, Doubled };

template <class K>
Path path_of(const Local2x<K>& s) {
  if (!s.engaged) return Path::Plain;
  if (s.warmup > 0) return Path::WarmingUp;
  return s.pos == 1.0f ? Path::Doubled : Path::Fading;
}

// The path through its states as the request comes and goes; the plain path alone is
// heard until the warm-up is over.
TEST(Local2x, PathStatesFollowTheRequest) {
  dsp_test::FlushToZero ftz;
  struct Segment {
    std::size_t frames;
    bool use_2x;
    Path after;
    float pos;
  };
  const Segment script[] = {
      {100, false, Path::Plain, 0.0f},
      {1, true, Path::WarmingUp, 0.0f},     // the engaging frame counts as the first of 43
      {41, true, Path::WarmingUp, 0.0f},    // one warm-up frame left
      {1, true, Path::Fading, 0.0f},        // warm-up over, the fade not yet moving
      {1, true, Path::Fading, 1.0f / 480},  // first step of the fade
      {479, true, Path::Doubled, 1.0f},
      {240, false, Path::Fading, 0.5f},
      {120, true, Path::Fading, 0.75f},  // request back mid-fade: no new warm-up
      {360, false, Path::Plain, 0.0f},  // disengaged on the frame the fade lands
      // Dropped during warm-up: the warm-up runs out, then the path goes plain.
      {10, true, Path::WarmingUp, 0.0f},
      {32, false, Path::WarmingUp, 0.0f},
      {1, false, Path::Plain, 0.0f},
  };
  auto s = phaser(true);
  // A copy of the stage, taken whenever it is plain, that never doubles.
  auto plain = s;
  bool in_step = true;  // no fade since the copy
  const auto x = dsp_test::sine(8000, 330.0, FS, 0.5);
  std::size_t at = 0;
  for (const Segment& seg : script) {
    if (path_of(s) == Path::Plain) {
      plain = s;
      in_step = true;
    }
    plain.use_2x = false;
    s.use_2x = seg.use_2x;
    for (std::size_t i = 0; i < seg.frames; ++i, ++at) {
      const auto y = s.process(x[at], -x[at]);
      const auto ref = plain.process(x[at], -x[at]);
      in_step = in_step && s.pos == 0.0f;
      if (in_step) {
        ASSERT_EQ(y.left, ref.left) << at;
        ASSERT_EQ(y.right, ref.right) << at;
      }
    }
    EXPECT_EQ(path_of(s), seg.after) << "after frame " << at;
    EXPECT_NEAR(s.pos, seg.pos, 2e-5) << "after frame " << at;
  }
}

TEST(Local2x, SilentCountSaturatesAndOnlyCountsWhileLive) {
  auto s = phaser(true);
  for (int i = 0; i < 300; ++i) s.process(0.0f, 0.0f);
  EXPECT_EQ(s.silent, 128u);
  s.process(0.0f, 1e-30f);
  EXPECT_EQ(s.silent, 0u);
  s.process(0.0f, 0.0f);
  EXPECT_EQ(s.silent, 1u);
  s.process(std::numeric_limits<float>::quiet_NaN(), 0.0f);
  EXPECT_EQ(s.silent, 0u);

  // Off and faded: the stage passes its input and counts nothing.
  auto off = phaser(false);
  for (int i = 0; i < 300; ++i) {
    const auto y = off.process(0.25f, -0.5f);
    ASSERT_EQ(y.left, 0.25f);
    ASSERT_EQ(y.right, -0.5f);
  }
  for (int i = 0; i < 300; ++i) off.process(0.0f, 0.0f);
  EXPECT_EQ(off.silent, 0u);
  EXPECT_FALSE(off.can_skip());
}

// The driven dynamics switched to the doubled path and back: each instance takes the
// other's envelope when it takes over, and the output has no step beyond the signal's.
// A phaser stage run block by block gives the frame-by-frame bits and silent count: on
// the plain path with the mix settled (the kernel takes the block), with the mix gliding,
// fading out after the switch-off (the stage goes idle inside a block), back on, through
// the doubled path and back, over noise with silent stretches.
TEST(Local2x, PhaserBlocksGiveTheFrameByFrameBits) {
  dsp_test::FlushToZero ftz;
  struct Segment {
    std::size_t frames;
    float mix;
    bool on;
    bool use_2x;
  };
  const Segment script[] = {{4000, 0.5f, true, false}, {3000, 0.9f, true, false}, {24000, 0.9f, false, false},
                            {2000, 0.3f, true, false}, {3000, 0.3f, true, true},  {3000, 0.3f, true, false}};
  Local2x<StereoPhaser> blocks(FS);
  Local2x<StereoPhaser> frames(FS);
  const std::size_t block = 27;
  std::size_t noise_seed = 1;
  for (const Segment& seg : script) {
    auto l = dsp_test::white_noise(seg.frames, 0.5, noise_seed++), r = dsp_test::white_noise(seg.frames, 0.5, noise_seed++);
    // Silence over the segment's last third: the silent count saturates.
    std::fill(l.end() - std::ptrdiff_t(seg.frames / 3), l.end(), 0.0f);
    std::fill(r.end() - std::ptrdiff_t(seg.frames / 3), r.end(), 0.0f);
    auto bl = l, br = r;
    for (std::size_t at = 0; at < seg.frames; at += block) {
      for (auto* s : {&blocks, &frames}) {
        const PhaserParams p{1.0f, 0.7f, 0.3f, 0.5f, seg.mix, seg.on};
        s->k1.set_params(p);
        s->k2.set_params(p);
        s->use_2x = seg.use_2x;
      }
      const std::size_t n = std::min(block, seg.frames - at);
      blocks.process_block(&bl[at], &br[at], n);
      for (std::size_t i = at; i < at + n && frames.live(); ++i) {
        const auto y = frames.process(l[i], r[i]);
        l[i] = y.left;
        r[i] = y.right;
      }
      ASSERT_EQ(blocks.silent, frames.silent) << at;
      ASSERT_EQ(blocks.pos, frames.pos) << at;
      ASSERT_EQ(blocks.live(), frames.live()) << at;
    }
    if (!seg.on) {
      EXPECT_FALSE(blocks.live()) << "faded out";
    }
    for (std::size_t i = 0; i < seg.frames; ++i) {
      ASSERT_EQ(std::bit_cast<std::uint32_t>(bl[i]), std::bit_cast<std::uint32_t>(l[i])) << i;
      ASSERT_EQ(std::bit_cast<std::uint32_t>(br[i]), std::bit_cast<std::uint32_t>(r[i])) << i;
    }
  }
}

TEST(Local2x, DynamicsHandsItsStateOverBothWays) {
  dsp_test::FlushToZero ftz;
  Local2x<DynamicsBlock> s(FS);
  const DynamicsParams p{-18.0f, 4.0f, 10.0f, 100.0f, 3.0f, 12.0f, 1.0f, true};
  s.k1.set_from(p);
  s.k2.set_from(p);
  const auto x = dsp_test::sine(24000, 220.0, FS, 0.8);
  std::vector<float> y(x.size());
  for (std::size_t i = 0; i < 4800; ++i) y[i] = s.process(x[i], x[i]).left;
  const double steady = dsp_test::max_step(std::span(y).subspan(2400, 2400));

  s.use_2x = true;
  const float env = s.k1.env;
  y[4800] = s.process(x[4800], x[4800]).left;
  ASSERT_TRUE(s.engaged);
  EXPECT_NEAR(s.k2.env, env, 0.01f * env);  // taken over, then two doubled-rate steps
  for (std::size_t i = 4801; i < 12000; ++i) y[i] = s.process(x[i], x[i]).left;
  ASSERT_EQ(s.pos, 1.0f);

  s.use_2x = false;
  const float env2 = s.k2.env;
  y[12000] = s.process(x[12000], x[12000]).left;
  EXPECT_NEAR(s.k1.env, env2, 0.01f * env2);
  for (std::size_t i = 12001; i < x.size(); ++i) y[i] = s.process(x[i], x[i]).left;
  EXPECT_FALSE(s.engaged);
  EXPECT_TRUE(dsp_test::all_finite(y));
  EXPECT_LE(dsp_test::max_step(std::span(y).subspan(4800)), 1.05 * steady);
}

}  // namespace
