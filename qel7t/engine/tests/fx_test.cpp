#include "qel7t-engine/fx.h"

#include "qel7t-engine/engine.h"

#include "dsp_test/ftz.h"
#include "dsp_test/signal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using qel7t_engine::fx::FxChain;
using qel7t_engine::fx::FxParams;
using qel7t_engine::qel_core_dsp::dynamics::DynamicsBlock;
using qel7t_engine::qel_core_dsp::dynamics::DynamicsParams;
using qel7t_engine::qel_core_dsp::phaser::StereoPhaser;
using qel7t_engine::telemetry::EngineMeters;
namespace id = qel7t_engine::params::id;

constexpr float FS = 48000.0f;

// Built and reset as the engine does.
std::unique_ptr<FxChain> make_chain(const FxParams& p) {
  auto c = std::make_unique<FxChain>(FS);
  c->reset();
  c->set_params(p);
  return c;
}

FxParams phaser_on(bool high) {
  FxParams p;
  p.phaser_on = true;
  p.phaser_rate = 2.0f;
  p.phaser_depth = 0.7f;
  p.phaser_fb = 0.3f;
  p.phaser_mix = 0.5f;
  p.phaser_stereo = 0.5f;
  p.quality_high = high;
  return p;
}

FxParams dynamics_on(float drive_db) {
  FxParams p;
  p.dynamics_on = true;
  p.dynamics_threshold = -12.0f;
  p.dynamics_ratio = 4.0f;
  p.dynamics_attack = 10.0f;
  p.dynamics_release = 100.0f;
  p.dynamics_makeup = 0.0f;
  p.dynamics_drive = drive_db;
  p.dynamics_mix = 1.0f;
  return p;
}

// Runs `l`, `r` through in blocks of `block`, with `set_params(p)` before each.
void run(FxChain& c, const FxParams& p, std::vector<float>& l, std::vector<float>& r, std::size_t block = 32) {
  for (std::size_t i = 0; i < l.size(); i += block) {
    const std::size_t n = std::min(block, l.size() - i);
    c.set_params(p);
    c.process_block(std::span(l).subspan(i, n), std::span(r).subspan(i, n));
  }
}

TEST(FxChain, EveryStageOffPassesNoiseBitForBit) {
  dsp_test::FlushToZero ftz;
  auto c = make_chain(FxParams{});
  const auto in_l = dsp_test::white_noise(480000, 1.0, 3);
  const auto in_r = dsp_test::white_noise(480000, 1.0, 4);
  auto l = in_l, r = in_r;
  run(*c, FxParams{}, l, r);
  EXPECT_EQ(l, in_l);
  EXPECT_EQ(r, in_r);
}

TEST(FxChain, OnlyTheShorterSliceIsProcessed) {
  FxParams p = dynamics_on(0.0f);
  p.dynamics_makeup = 6.0f;
  auto c = make_chain(p);
  const auto in_l = dsp_test::white_noise(32, 0.1, 5);
  const auto in_r = dsp_test::white_noise(20, 0.1, 6);
  auto l = in_l, r = in_r;
  c->process_block(l, r);
  for (std::size_t i = 0; i < 20; ++i) {
    EXPECT_NE(l[i], in_l[i]) << i;
    EXPECT_NE(r[i], in_r[i]) << i;
  }
  for (std::size_t i = 20; i < 32; ++i) EXPECT_EQ(l[i], in_l[i]) << i;
}

// Phaser switched Standard -> High at frame 0 and back: the plain path holds for 43
// frames, the fade takes 10 ms each way, and the LFO never jumps.
TEST(FxChain, PhaserQualitySwitchWarmsUpFadesAndFadesBack) {
  dsp_test::FlushToZero ftz;
  auto stay = make_chain(phaser_on(false));
  auto moved = make_chain(phaser_on(false));
  const std::size_t n = 4800;
  const auto sine = dsp_test::sine(4 * n, 220.0, FS, 0.5);
  std::vector<float> sl(sine.begin(), sine.begin() + n), sr = sl;
  std::vector<float> ml = sl, mr = sl;
  run(*stay, phaser_on(false), sl, sr);
  run(*moved, phaser_on(false), ml, mr);
  ASSERT_EQ(sl, ml);

  // Frame by frame from here, so the path state can be read after every frame.
  std::vector<float> a(2 * n), b(2 * n);
  std::size_t full_at = 0;
  double phase_gap = 1.0;
  for (std::size_t i = 0; i < 2 * n; ++i) {
    float al = sine[n + i], ar = al, bl = al, br = al;
    stay->set_params(phaser_on(false));
    stay->process_block(std::span(&al, 1), std::span(&ar, 1));
    moved->set_params(phaser_on(true));
    moved->process_block(std::span(&bl, 1), std::span(&br, 1));
    a[i] = al;
    b[i] = bl;
    if (full_at == 0 && moved->phaser.pos == 1.0f) {
      full_at = i;
      phase_gap = std::fabs(double(moved->phaser.k2.phase) - double(stay->phaser.k1.phase));
    }
  }
  for (std::size_t i = 0; i <= 42; ++i) ASSERT_EQ(a[i], b[i]) << i;
  EXPECT_NE(a[43], b[43]);
  EXPECT_NEAR(double(full_at), 522.0, 2.0);
  EXPECT_TRUE(moved->phaser.engaged);
  // The doubled path took the LFO over where the plain one was.
  EXPECT_LT(phase_gap, 1e-5);
  const double steady = dsp_test::max_step(std::span(b).subspan(n, n));

  // Back to Standard.
  std::vector<float> back(n);
  std::size_t plain_at = 0;
  for (std::size_t i = 0; i < n; ++i) {
    float l = sine[3 * n + i], r = l;
    moved->set_params(phaser_on(false));
    moved->process_block(std::span(&l, 1), std::span(&r, 1));
    back[i] = l;
    if (plain_at == 0 && !moved->phaser.engaged) plain_at = i;
  }
  EXPECT_NEAR(double(plain_at), 480.0, 2.0);
  EXPECT_EQ(moved->phaser.pos, 0.0f);
  const double tail = dsp_test::max_step(std::span(back).subspan(n / 2));
  EXPECT_LE(dsp_test::max_step(std::span(back).subspan(0, plain_at + 32)), 1.02 * std::max(steady, tail));
}

TEST(FxChain, DynamicsDoublesOnlyWithDriveAtHighQuality) {
  struct Case {
    float drive_db;
    bool high;
    bool doubled;
  };
  for (const Case k : {Case{0.0f, true, false}, Case{6.0f, true, true}, Case{6.0f, false, false}}) {
    FxParams p = dynamics_on(k.drive_db);
    p.quality_high = k.high;
    auto c = make_chain(p);
    auto l = dsp_test::sine(4800, 440.0, FS, 0.5), r = l;
    run(*c, p, l, r);
    EXPECT_EQ(c->dynamics.engaged, k.doubled) << k.drive_db << " " << k.high;
    EXPECT_EQ(c->dynamics.pos, k.doubled ? 1.0f : 0.0f) << k.drive_db << " " << k.high;
    EXPECT_TRUE(dsp_test::all_finite(l));
  }
}

// DC at 0 dBFS through -12 dB at 4:1 settles 9 dB down; silence then comes out exactly
// 0, whole blocks are skipped, and the envelope decays as if it had run.
TEST(FxChain, DynamicsMetersSilenceSkipAndEnvelope) {
  dsp_test::FlushToZero ftz;
  const FxParams p = dynamics_on(0.0f);
  auto c = make_chain(p);
  c->meters = std::make_shared<EngineMeters>();
  DynamicsBlock bare(FS);
  bare.reset();
  bare.set_from({-12.0f, 4.0f, 10.0f, 100.0f, 0.0f, 0.0f, 1.0f, true});

  auto l = dsp_test::constant(48000 - 32, 1.0f), r = l;
  run(*c, p, l, r);
  for (std::size_t i = 0; i < l.size(); ++i) bare.process(1.0f, 1.0f);
  for (std::size_t w = 0; w < EngineMeters::WORDS; ++w) c->meters->take(w);
  l.assign(32, 1.0f);
  r = l;
  run(*c, p, l, r);
  for (std::size_t i = 0; i < 32; ++i) bare.process(1.0f, 1.0f);
  EXPECT_NEAR(l.back(), 0.35481, 0.35481 * 0.005);
  EXPECT_NEAR(r.back(), 0.35481, 0.35481 * 0.005);
  EXPECT_NEAR(c->meters->take_gain_reduction(), -9.0, 0.01);
  const auto [in_l, in_r] = c->meters->take_pair(EngineMeters::DYNAMICS_IN);
  EXPECT_EQ(in_l, 1.0f);
  EXPECT_EQ(in_r, 1.0f);
  const auto [out_l, out_r] = c->meters->take_pair(EngineMeters::DYNAMICS_OUT);
  EXPECT_NEAR(out_l, 0.355, 0.002);
  EXPECT_NEAR(out_r, 0.355, 0.002);

  // Half a second of zeros: exact zeros out, and skipping from the 128th silent frame on.
  bool skipping = false;
  for (std::size_t b = 0; b < 750; ++b) {
    if (b >= 4) skipping = skipping || c->dynamics.can_skip();
    l.assign(32, 0.0f);
    r = l;
    run(*c, p, l, r);
    for (std::size_t i = 0; i < 32; ++i) bare.process(0.0f, 0.0f);
    ASSERT_TRUE(std::all_of(l.begin(), l.end(), [](float v) { return v == 0.0f; })) << b;
    ASSERT_TRUE(std::all_of(r.begin(), r.end(), [](float v) { return v == 0.0f; })) << b;
  }
  EXPECT_TRUE(skipping);
  EXPECT_TRUE(c->dynamics.can_skip());
  EXPECT_EQ(c->dynamics.k1.env, bare.env);

  // A burst afterwards sounds as from the instance that was fed every zero.
  const auto burst = dsp_test::sine(960, 1000.0, FS, 0.8);
  l = burst;
  r = burst;
  run(*c, p, l, r);
  for (std::size_t i = 0; i < burst.size(); ++i) {
    const auto y = bare.process(burst[i], burst[i]);
    ASSERT_NEAR(l[i], y.left, 1e-7) << i;
    ASSERT_NEAR(r[i], y.right, 1e-7) << i;
  }
}

// Zero blocks the caller vouches for give the bits and meters of zero blocks the chain scans
// itself: a burst, then zeros in odd block sizes while the tails ring out and come to rest,
// with and without the chorus's hiss, at either quality.
TEST(FxChain, ZeroBlocksTheCallerVouchesForGiveTheScannedBits) {
  dsp_test::FlushToZero ftz;
  struct Case {
    const char* name;
    bool chorus;
    bool high;
    float drive_db;
  };
  for (const Case c : {Case{"every stage", true, true, 6.0f}, Case{"all but the chorus", false, false, 0.0f},
                       Case{"all but the chorus, high quality", false, true, 6.0f}}) {
    FxParams p = phaser_on(c.high);
    const FxParams d = dynamics_on(c.drive_db);
    p.dynamics_on = true;
    p.dynamics_threshold = d.dynamics_threshold;
    p.dynamics_ratio = d.dynamics_ratio;
    p.dynamics_attack = d.dynamics_attack;
    p.dynamics_release = d.dynamics_release;
    p.dynamics_drive = d.dynamics_drive;
    p.dynamics_mix = d.dynamics_mix;
    p.chorus_on = c.chorus;
    p.chorus_rate = 0.8f;
    p.chorus_depth = 0.5f;
    p.chorus_mix = 0.5f;
    p.delay_on = true;
    p.delay_time = 0.01f;
    p.delay_feedback = 0.3f;
    p.delay_mix = 0.4f;
    p.reverb_on = true;
    p.reverb_size = 0.0f;
    p.reverb_decay = 0.1f;
    p.reverb_damp = 0.5f;
    p.reverb_mix = 0.5f;
    auto told = make_chain(p), scanned = make_chain(p);
    told->meters = std::make_shared<EngineMeters>();
    scanned->meters = std::make_shared<EngineMeters>();
    auto bl = dsp_test::white_noise(4800, 0.5, 41), br = dsp_test::white_noise(4800, 0.5, 42);
    auto sl = bl, sr = br;
    run(*told, p, bl, br);
    run(*scanned, p, sl, sr);
    const std::size_t sizes[] = {1, 32, 7, 31, 64};
    bool rested = false;
    for (std::size_t b = 0; b < 1000; ++b) {
      const std::size_t n = sizes[b % std::size(sizes)];
      std::vector<float> tl(n, 0.0f), tr(n, 0.0f), ul(n, 0.0f), ur(n, 0.0f);
      told->set_params(p);
      told->process_block(tl, tr, true);
      scanned->set_params(p);
      scanned->process_block(ul, ur);
      ASSERT_EQ(tl, ul) << c.name << ", block " << b;
      ASSERT_EQ(tr, ur) << c.name << ", block " << b;
      for (const std::size_t pair : {EngineMeters::DYNAMICS_IN, EngineMeters::DYNAMICS_OUT})
        ASSERT_EQ(told->meters->take_pair(pair), scanned->meters->take_pair(pair)) << c.name << ", block " << b;
      ASSERT_EQ(std::bit_cast<std::uint32_t>(told->meters->take_gain_reduction()),
                std::bit_cast<std::uint32_t>(scanned->meters->take_gain_reduction()))
          << c.name << ", block " << b;
      rested = rested || told->dynamics.can_skip();
    }
    EXPECT_TRUE(rested) << c.name;
  }
}

// A phaser skipped through silence keeps its LFO where a phaser that ran would be.
TEST(FxChain, SkippedPhaserKeepsItsLfoPhase) {
  dsp_test::FlushToZero ftz;
  for (const bool high : {false, true}) {
    const FxParams p = phaser_on(high);
    auto c = make_chain(p);
    auto l = dsp_test::sine(9600, 330.0, FS, 0.5), r = l;
    run(*c, p, l, r);
    ASSERT_EQ(c->phaser.pos, high ? 1.0f : 0.0f);
    // Silence until the skip engages.
    std::size_t blocks = 0;
    while (!c->phaser.can_skip() && blocks < 3000) {
      l.assign(32, 0.0f);
      r = l;
      run(*c, p, l, r);
      ++blocks;
    }
    ASSERT_TRUE(c->phaser.can_skip()) << high;
    StereoPhaser ran = c->phaser.active();
    const std::uint32_t per_frame = high ? 2 : 1;
    for (std::size_t b = 0; b < 10; ++b) {
      l.assign(32, 0.0f);
      r = l;
      run(*c, p, l, r);
      for (std::size_t i = 0; i < 32 * per_frame; ++i) ran.process(0.0f, 0.0f);
      ASSERT_TRUE(c->phaser.can_skip()) << high;
    }
    EXPECT_NEAR(c->phaser.active().phase, ran.phase, 1e-6) << high;
  }
}

TEST(FxParams, FromParams) {
  std::array<float, qel7t_engine::params::PARAM_COUNT> v{};
  v[id::PHASER_STEREO.index()] = 90.0f;
  v[id::CHORUS_ON.index()] = 0.5f;
  v[id::PHASER_ON.index()] = 0.49f;
  v[id::QUALITY.index()] = 0.5f;
  v[id::DELAY_TIME.index()] = 0.3f;
  v[id::DYNAMICS_DRIVE.index()] = 12.0f;
  FxParams f = FxParams::from_params(v, 120.0f);
  EXPECT_FLOAT_EQ(f.phaser_stereo, 0.5f);
  EXPECT_TRUE(f.chorus_on);
  EXPECT_FALSE(f.phaser_on);
  EXPECT_TRUE(f.quality_high);
  EXPECT_EQ(f.delay_time, 0.3f);
  EXPECT_EQ(f.dynamics_drive, 12.0f);
  v[id::QUALITY.index()] = 0.49f;
  EXPECT_FALSE(FxParams::from_params(v, 120.0f).quality_high);

  struct Case {
    float knob, bpm;
    double seconds;
  };
  v[id::DELAY_SYNC.index()] = 1.0f;
  for (const Case k : {Case{0.01f, 120.0f, 2.0}, Case{0.01f, 30.0f, 4.0}, Case{2.0f, 120.0f, 1.0 / 24.0}}) {
    v[id::DELAY_TIME.index()] = k.knob;
    EXPECT_NEAR(FxParams::from_params(v, k.bpm).delay_time, k.seconds, 1e-6) << k.knob << " " << k.bpm;
  }
}

// The chain's settings taken from the engine values must be those of a chain given them
// worked out afresh at every call: after each value in turn moves, the tempo moves, a zero changes sign, a
// value is not a number, a reset, and settings given directly.
TEST(FxChain, SettingsFromValuesFollowEveryChange) {
  using qel7t_engine::params::PARAM_COUNT;
  using Values = std::array<float, PARAM_COUNT>;
  const auto same = [](const FxParams& a, const FxParams& b) {
    const float FxParams::*floats[] = {
        &FxParams::chorus_rate,        &FxParams::chorus_depth,    &FxParams::chorus_mix,      &FxParams::phaser_rate,
        &FxParams::phaser_depth,       &FxParams::phaser_fb,       &FxParams::phaser_mix,      &FxParams::phaser_stereo,
        &FxParams::delay_time,         &FxParams::delay_feedback,  &FxParams::delay_mix,       &FxParams::reverb_size,
        &FxParams::reverb_decay,       &FxParams::reverb_damp,     &FxParams::reverb_mix,      &FxParams::dynamics_threshold,
        &FxParams::dynamics_ratio,     &FxParams::dynamics_attack, &FxParams::dynamics_release, &FxParams::dynamics_makeup,
        &FxParams::dynamics_drive,     &FxParams::dynamics_mix};
    const bool FxParams::*flags[] = {&FxParams::quality_high, &FxParams::chorus_on,      &FxParams::phaser_on,
                                     &FxParams::delay_on,     &FxParams::delay_pingpong, &FxParams::reverb_on,
                                     &FxParams::dynamics_on};
    for (auto f : floats)
      if (std::bit_cast<std::uint32_t>(a.*f) != std::bit_cast<std::uint32_t>(b.*f)) return false;
    for (auto f : flags)
      if (a.*f != b.*f) return false;
    return true;
  };
  struct Step {
    std::string what;
    std::function<void(Values&, float&, FxChain&)> change;
  };
  std::vector<Step> steps = {{"first call", [](Values&, float&, FxChain&) {}},
                             {"nothing moves", [](Values&, float&, FxChain&) {}}};
  for (std::size_t i = 0; i < PARAM_COUNT; ++i) {
    // Each value to one end of its range, or the other when it stands there.
    steps.push_back({"value " + std::to_string(i), [i](Values& v, float&, FxChain&) {
                       const auto& d = qel7t_engine::params::desc(*qel7t_engine::params::ParamId::from_index(i));
                       v[i] = v[i] == d.max ? d.min : d.max;
                     }});
  }
  const std::size_t sync = id::DELAY_SYNC.index(), time = id::DELAY_TIME.index(), mix = id::DYNAMICS_MIX.index();
  const std::vector<Step> more = {
      {"synced delay", [&](Values& v, float&, FxChain&) { v[sync] = 1.0f; v[time] = 0.5f; }},
      {"tempo", [](Values&, float& bpm, FxChain&) { bpm = 97.0f; }},
      {"zero", [&](Values& v, float&, FxChain&) { v[mix] = 0.0f; }},
      {"zero of the other sign", [&](Values& v, float&, FxChain&) { v[mix] = -0.0f; }},
      {"not a number", [&](Values& v, float&, FxChain&) { v[mix] = std::numeric_limits<float>::quiet_NaN(); }},
      {"not a number again", [](Values&, float&, FxChain&) {}},
      {"a number", [&](Values& v, float&, FxChain&) { v[mix] = 0.25f; }},
      {"reset", [](Values&, float&, FxChain& c) { c.reset(); }},
      {"settings given directly", [](Values&, float&, FxChain& c) { c.set_params(phaser_on(true)); }},
  };
  steps.insert(steps.end(), more.begin(), more.end());

  Values v = qel7t_engine::engine::default_values();
  float bpm = 120.0f;
  auto kept = std::make_unique<FxChain>(FS);
  auto built = std::make_unique<FxChain>(FS);
  kept->reset();
  built->reset();
  for (const Step& s : steps) {
    float unused = bpm;
    Values w = v;
    s.change(v, bpm, *kept);
    s.change(w, unused, *built);
    kept->set_params_from(v, bpm);
    built->set_params(FxParams::from_params(v, bpm));
    ASSERT_NE(kept->applied(), nullptr) << s.what;
    EXPECT_TRUE(same(*kept->applied(), *built->applied())) << s.what;
  }
}

}  // namespace
