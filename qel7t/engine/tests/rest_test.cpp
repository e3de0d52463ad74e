// Effects at rest: each kernel runs as before until its input has been silent for its
// whole tail and its memory has fallen below the rest level, then outputs exact zeros
// without running, and sounds again on new input exactly as from cleared memory.

#include "qel7t-engine/bridge.h"
#include "qel7t-engine/fx.h"

#include "dsp_test/ftz.h"
#include "dsp_test/signal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace {

using qel7t_engine::fx::FxChain;
using qel7t_engine::fx::FxParams;
using qel7t_engine::qel_core_dsp::delay::StereoDelay;
using qel7t_engine::qel_core_dsp::phaser::StereoPhaser;
using qel7t_engine::qel_core_dsp::reverb::FdnReverb;
using tarsen_dsp::fx::rest::REST_LEVEL;

constexpr float FS = 48000.0f;
constexpr std::size_t BLOCK = 32;

bool same_bits(std::span<const float> a, std::span<const float> b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](float x, float y) { return std::bit_cast<std::uint32_t>(x) == std::bit_cast<std::uint32_t>(y); });
}

bool all_plus_zero(std::span<const float> a) {
  return std::all_of(a.begin(), a.end(), [](float v) { return std::bit_cast<std::uint32_t>(v) == 0u; });
}

// One stereo block through a kernel: by `process_block`, or frame by frame as it ran
// before it could rest.
struct Block {
  std::vector<float> l, r;

  template <class K>
  void blockwise(K& k) {
    k.process_block(l.data(), r.data(), l.size());
  }
  template <class K>
  void framewise(K& k) {
    for (std::size_t i = 0; i < l.size(); ++i) {
      const auto y = k.process(l[i], r[i]);
      l[i] = y.left;
      r[i] = y.right;
    }
  }
};

Block noise_block(std::uint64_t seed) {
  return {dsp_test::white_noise(BLOCK, 0.5, seed), dsp_test::white_noise(BLOCK, 0.5, seed + 7)};
}

Block zero_block() { return {std::vector<float>(BLOCK, 0.0f), std::vector<float>(BLOCK, 0.0f)}; }

// `burst` blocks of noise, then silence until the kernel rests (within `limit` frames),
// one more second of silence, then noise again.
template <class K>
void burst_then_silence(const K& start, std::size_t burst, std::size_t limit, const char* name) {
  dsp_test::FlushToZero ftz;
  K k = start;
  K before = start;  // frame by frame all the way: the kernel as it ran before
  for (std::size_t b = 0; b < burst; ++b) {
    Block x = noise_block(b + 1), y = x;
    x.blockwise(k);
    y.framewise(before);
    ASSERT_TRUE(same_bits(x.l, y.l) && same_bits(x.r, y.r)) << name << " burst block " << b;
  }
  std::size_t waited = 0;
  for (; waited < limit; waited += BLOCK) {
    Block x = zero_block(), y = x;
    x.blockwise(k);
    y.framewise(before);
    if (k.at_rest()) {
      // What rest dropped lay below the rest level.
      EXPECT_TRUE(all_plus_zero(x.l) && all_plus_zero(x.r)) << name;
      EXPECT_LT(dsp_test::peak(y.l), REST_LEVEL) << name;
      EXPECT_LT(dsp_test::peak(y.r), REST_LEVEL) << name;
      break;
    }
    ASSERT_TRUE(same_bits(x.l, y.l) && same_bits(x.r, y.r)) << name << " silent block at " << waited;
  }
  ASSERT_TRUE(k.at_rest()) << name << " still running after " << limit << " silent frames";
  if (burst == 0) {
    EXPECT_EQ(waited, 0u) << name << ": silent from the start, resting at once";
  }

  // From here the resting kernel is the cleared one: running it frame by frame gives the
  // zeros that resting skips.
  K cleared = k;
  for (std::size_t f = 0; f < std::size_t(FS); f += BLOCK) {
    Block x = zero_block(), y = x, z = x;
    x.blockwise(k);
    y.framewise(cleared);
    z.framewise(before);
    ASSERT_TRUE(k.at_rest()) << name;
    ASSERT_TRUE(all_plus_zero(x.l) && all_plus_zero(x.r)) << name;
    ASSERT_TRUE(all_plus_zero(y.l) && all_plus_zero(y.r)) << name << " cleared memory must be silent";
  }
  // Longer than the delay time and the reverb's longest line, so the echoes come back.
  for (std::size_t b = 0; b < 150; ++b) {
    Block x = noise_block(100 + b), y = x, z = x;
    x.blockwise(k);
    y.framewise(cleared);
    z.framewise(before);
    ASSERT_FALSE(k.at_rest()) << name;
    ASSERT_TRUE(same_bits(x.l, y.l) && same_bits(x.r, y.r)) << name << " new input block " << b;
    // Never played: nothing was dropped, so it is also the kernel that ran every zero.
    if (burst == 0) {
      ASSERT_TRUE(same_bits(x.l, z.l) && same_bits(x.r, z.r)) << name << " new input block " << b;
    }
  }
}

StereoDelay delay_kernel() {
  StereoDelay d(FS);
  d.reset();
  d.set_params({50.0f, 0.5f, 0.3f, 0.5f, true, true});
  return d;
}

FdnReverb reverb_kernel() {
  FdnReverb r(FS);
  r.reset();
  r.set_params({0.5f, 0.4f, 0.4f, 0.5f, true});
  return r;
}

// The delay's tail is its whole ring (about 5.5 s at 48 kHz), the reverb's its memory.
TEST(Rest, DelayAndReverbAfterABurstAndNeverPlayed) {
  struct Case {
    const char* name;
    std::size_t burst;
  };
  for (const Case c : {Case{"after a burst", 150}, Case{"never played", 0}}) {
    burst_then_silence(delay_kernel(), c.burst, 8 * std::size_t(FS), c.name);
    burst_then_silence(reverb_kernel(), c.burst, 3 * std::size_t(FS), c.name);
  }
}

// Runs `l`, `r` through the chain in blocks of 32 with `set_params(p)` before each.
void run(FxChain& c, const FxParams& p, std::vector<float>& l, std::vector<float>& r) {
  for (std::size_t i = 0; i < l.size(); i += BLOCK) {
    const std::size_t n = std::min(BLOCK, l.size() - i);
    c.set_params(p);
    c.process_block(std::span(l).subspan(i, n), std::span(r).subspan(i, n));
  }
}

std::unique_ptr<FxChain> chain(const FxParams& p) {
  auto c = std::make_unique<FxChain>(FS);
  c->reset();
  c->set_params(p);
  return c;
}

// The phaser skips silence once its memory is nearly silent; memory already below the
// rest level is dropped then, so new input sounds as from silent filters.
TEST(Rest, PhaserSkipDropsMemoryBelowTheRestLevel) {
  dsp_test::FlushToZero ftz;
  FxParams p;
  p.phaser_on = true;
  p.phaser_rate = 2.0f;
  p.phaser_depth = 0.7f;
  p.phaser_fb = 0.3f;
  p.phaser_mix = 0.5f;
  p.phaser_stereo = 0.5f;
  auto c = chain(p);
  StereoPhaser before = c->phaser.k1;
  // Quiet enough that the memory is below the rest level by the time the skip starts.
  std::vector<float> l = dsp_test::white_noise(4800, 1e-6, 5), r = dsp_test::white_noise(4800, 1e-6, 6);
  const auto input_l = l, input_r = r;
  run(*c, p, l, r);
  Block y{input_l, input_r};
  y.framewise(before);
  ASSERT_TRUE(same_bits(l, y.l) && same_bits(r, y.r));

  std::size_t blocks = 0;
  for (; blocks < 200 && !c->phaser.can_skip(); ++blocks) {
    Block x = zero_block(), z = x;
    run(*c, p, x.l, x.r);
    z.framewise(before);
    ASSERT_TRUE(same_bits(x.l, z.l) && same_bits(x.r, z.r)) << blocks;
  }
  ASSERT_TRUE(c->phaser.can_skip());
  Block x = zero_block();
  run(*c, p, x.l, x.r);
  EXPECT_TRUE(all_plus_zero(x.l) && all_plus_zero(x.r));
  const StereoPhaser& k = c->phaser.k1;
  for (const auto* ch : {&k.left, &k.right}) {
    EXPECT_EQ(ch->fb, 0.0f);
    for (const auto& s : ch->stages) {
      EXPECT_EQ(s.x1, 0.0f);
      EXPECT_EQ(s.y1, 0.0f);
    }
  }
  // Silent filters with the running LFO, as a phaser that takes over from it starts.
  StereoPhaser cleared(FS);
  cleared.follow(k);
  for (std::size_t b = 0; b < 8; ++b) {
    Block in = noise_block(30 + b), out = in;
    run(*c, p, in.l, in.r);
    out.framewise(cleared);
    ASSERT_TRUE(same_bits(in.l, out.l) && same_bits(in.r, out.r)) << b;
  }
}

// The skipped dynamics lets its envelope decay as if fed zeros; below the rest level it
// is dropped to 0, and a new burst is compressed as from a zero envelope.
TEST(Rest, DynamicsEnvelopeBelowTheRestLevelIsDropped) {
  dsp_test::FlushToZero ftz;
  FxParams p;
  p.dynamics_on = true;
  p.dynamics_threshold = -24.0f;
  p.dynamics_ratio = 4.0f;
  p.dynamics_attack = 1.0f;
  p.dynamics_release = 5.0f;
  p.dynamics_mix = 1.0f;
  auto c = chain(p);
  auto before = c->dynamics.k1;
  std::vector<float> l = dsp_test::sine(4800, 440.0, FS, 0.8), r = l;
  Block y{l, r};
  run(*c, p, l, r);
  y.framewise(before);
  ASSERT_TRUE(same_bits(l, y.l) && same_bits(r, y.r));

  // Half a second: a 5 ms release falls far below the rest level.
  for (std::size_t f = 0; f < 24000; f += BLOCK) {
    Block x = zero_block(), z = x;
    run(*c, p, x.l, x.r);
    z.framewise(before);
    ASSERT_TRUE(all_plus_zero(x.l) && all_plus_zero(x.r)) << f;
  }
  ASSERT_TRUE(c->dynamics.can_skip());
  EXPECT_EQ(c->dynamics.k1.env, 0.0f);
  EXPECT_GT(before.env, 0.0f);
  EXPECT_LT(before.env, REST_LEVEL);
  auto cleared = before;
  cleared.env = 0.0f;
  Block in{dsp_test::sine(960, 660.0, FS, 0.8), dsp_test::sine(960, 660.0, FS, 0.8)}, out = in;
  run(*c, p, in.l, in.r);
  out.framewise(cleared);
  EXPECT_TRUE(same_bits(in.l, out.l) && same_bits(in.r, out.r));
}

FxParams every_effect() {
  FxParams p;
  p.chorus_on = p.phaser_on = p.delay_on = p.reverb_on = p.dynamics_on = true;
  p.chorus_rate = 0.8f;
  p.chorus_depth = 0.5f;
  p.chorus_mix = 0.5f;
  p.phaser_rate = 0.5f;
  p.phaser_depth = 0.7f;
  p.phaser_mix = 0.5f;
  p.delay_time = 0.05f;
  p.delay_feedback = 0.3f;
  p.delay_mix = 0.3f;
  p.reverb_size = 0.5f;
  p.reverb_decay = 0.3f;
  p.reverb_mix = 0.3f;
  p.dynamics_threshold = -18.0f;
  p.dynamics_ratio = 4.0f;
  p.dynamics_attack = 10.0f;
  p.dynamics_release = 100.0f;
  p.dynamics_mix = 1.0f;
  return p;
}

// The chorus hisses while it is on, so the stages after it keep running; off, they rest.
TEST(Rest, ChorusKeepsItsHissAndTheStagesAfterIt) {
  dsp_test::FlushToZero ftz;
  for (const bool chorus : {true, false}) {
    FxParams p = every_effect();
    p.chorus_on = chorus;
    auto c = chain(p);
    std::vector<float> l(8 * std::size_t(FS), 0.0f), r = l;
    run(*c, p, l, r);
    const std::span<const float> last_l(l.end() - 4800, l.end()), last_r(r.end() - 4800, r.end());
    ASSERT_TRUE(dsp_test::all_finite(last_l) && dsp_test::all_finite(last_r));
    if (chorus) {
      EXPECT_GT(dsp_test::rms(last_l), 1e-5) << "the hiss";
      EXPECT_GT(dsp_test::rms(last_r), 1e-5) << "the hiss";
      EXPECT_FALSE(c->delay.at_rest());
      EXPECT_FALSE(c->reverb.at_rest());
    } else {
      EXPECT_TRUE(all_plus_zero(last_l) && all_plus_zero(last_r));
      EXPECT_TRUE(c->delay.at_rest());
      EXPECT_TRUE(c->reverb.at_rest());
    }
  }
}

// Whatever rests, a note struck on the first frame after a long rest sounds from the
// same frame as in an engine that never rested. Sounding is counted from the rest level
// up: the phaser and the output stages keep residues below it through their skips.
TEST(Rest, NoteAfterALongRestSoundsAtOnce) {
  dsp_test::FlushToZero ftz;
  using qel7t_engine::bridge::Qel7tEngine;
  using quillframe_bridge::note::NoteEvent;
  namespace id = qel7t_engine::params::id;
  auto row = [](std::uint64_t layer, qel7t_engine::params::ParamId p) {
    return static_cast<std::uint32_t>(qel7t_engine::params::clap_id_of(layer, p));
  };
  auto make = [&] {
    auto e = std::make_unique<Qel7tEngine>(FS);
    e->reset();
    e->set_param(qel7t::setup_row(qel7t::LayerSetup::Layer2), 1.0f);
    for (auto p : {id::LIMITER_ON, id::PHASER_ON, id::DELAY_ON, id::REVERB_ON, id::DYNAMICS_ON})
      e->set_param(row(0, p), 1.0f);
    e->set_param(row(0, id::DELAY_FEEDBACK), 0.0f);
    e->set_param(row(0, id::REVERB_DECAY), 0.5f);
    e->set_param(row(0, id::ENV2_RELEASE), 0.01f);
    return e;
  };
  std::vector<float> l(256), r(256);
  auto block = [&](Qel7tEngine& e) {
    std::span<float> ch[2] = {l, r};
    e.process(ch);
  };
  auto first_sound = [&] {
    for (std::size_t i = 0; i < l.size(); ++i)
      if (std::fabs(l[i]) >= REST_LEVEL || std::fabs(r[i]) >= REST_LEVEL) return i;
    return l.size();
  };

  auto fresh = make();
  fresh->note(NoteEvent::note_on(0, 60, 0.9f));
  block(*fresh);
  const std::size_t onset = first_sound();
  ASSERT_LT(onset, l.size());

  auto rested = make();
  rested->note(NoteEvent::note_on(0, 60, 0.9f));
  for (int i = 0; i < 40; ++i) block(*rested);
  rested->note(NoteEvent::note_off(0, 60, 0.0f));
  // Past the release and every effect's tail: the delay's ring is the longest.
  for (std::size_t f = 0; f < 8 * std::size_t(FS); f += l.size()) block(*rested);
  ASSERT_TRUE(rested->engine.synth(0).is_silent() && rested->engine.synth(1).is_silent());
  block(*rested);
  ASSERT_TRUE(all_plus_zero(l) && all_plus_zero(r));
  using qel7t_engine::telemetry::EngineMeters;
  auto& meters = *rested->engine.meters;
  for (std::size_t w = 0; w < EngineMeters::WORDS; ++w) (void)meters.take(w);
  rested->note(NoteEvent::note_on(0, 60, 0.9f));
  block(*rested);
  EXPECT_EQ(first_sound(), onset);
  EXPECT_GT(dsp_test::peak(l), 1e-3);
  // The effects took the note as sound, not as the silence before it.
  EXPECT_GT(meters.take_pair(EngineMeters::DYNAMICS_IN).first, 1e-3f);
}

}  // namespace
