/*
 * Tests the eight-lane render bank and the parts it is built from: start values, triggering,
 * reset, LFO 1, envelopes, noise rates and the inline min and max. Many tests compare a fast path
 * with a plain one that must give the same bits: idle blocks applied in runs against single
 * blocks, the four-lane envelope step against scalar ticks, AVX2 against SSE. Fixed seeds make
 * this possible, since two banks built alike start with equal generators. Idle blocks can stay
 * pending inside a bank, so the tests call `catch_up` before they read its clocks.
 */
#include <qel7t-engine/bank.h>
#include <qel7t-engine/block_params.h>
#include <qel7t-engine/qel_dsp/min_max.h>
#include <qel7t-engine/synth.h>
#include <tarsen-dsp/simd_isa.h>

#include <dsp_test/isa.h>
#include <gtest/gtest.h>

#include "block_match.h"

#include <bit>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

namespace {

namespace simd = tarsen_dsp::simd;
using namespace qel7t_engine;
using bank::EnvelopeSettings;
using bank::LaneStart;
using bank::RenderBank;
using qel_dsp::adsr::AdsrCore;
using qel_dsp::adsr::AdsrLanes;
using qel_dsp::adsr::Shape;
using qel_dsp::adsr::Stage;
using qel_dsp::noise::NoiseRate;

// Host rate for most tests; the expected step counts below follow from it, such as 480 steps for
// 10 ms.
constexpr float FS = 48000.0f;

// A fixed default seed lets the tests state exact generator values and build a second bank that
// starts out identical.
std::unique_ptr<RenderBank> make_bank(std::uint64_t seed = 0x5EED0001) {
  return std::make_unique<RenderBank>(seed, FS);
}

TEST(RenderBank, NewSetsRestValues) {
  const auto b = make_bank();
  // This is 1 - exp(-0.5), written out as a number; the next two checks compute theirs.
  EXPECT_NEAR(b->coef_slow, 0.39346934f, 1e-7f);
  EXPECT_NEAR(b->coef_fast, 1.0f - std::exp(-1.0f / 240.0f), 1e-7f);
  EXPECT_NEAR(b->coef_mid, 1.0f - std::exp(-1.0f / 15.0f), 1e-7f);
  for (std::size_t i = 0; i < 8; ++i) {
    // The largest float makes a lane that was never triggered count as started long ago.
    EXPECT_EQ(b->since_trigger[i], std::numeric_limits<float>::max());
    EXPECT_EQ(b->end_fade[i], 1.0f);
    EXPECT_EQ(b->ladder_g[i], 0.5f);
    EXPECT_EQ(b->ladder_drive_target[i], 1.0f);
    EXPECT_EQ(b->ladder_lin[3][i], 1.0f);
    EXPECT_EQ(b->env1.rate[i], FS);
    EXPECT_EQ(b->env2.stage[i], Stage::Idle);
    // The lowest bit is set, so no lane starts at 0, a state that a xorshift generator never
    // leaves.
    EXPECT_EQ(b->noise_rng[i] & 1u, 1u);
    // One control step per 32 frames: 48000 / 32 = 1500. The default increment of 1 / 1500 is
    // therefore one cycle per second.
    EXPECT_EQ(b->lfo1[i].control_rate, 1500.0f);
    EXPECT_EQ(b->lfo1[i].inc, 1.0f / 1500.0f);
    // The base is forced odd and the per-lane constant is even, so each lane's sum stays odd,
    // hence non-zero, even when it wraps at 64 bits.
    EXPECT_EQ(b->lfo1[i].rng, ((0x5EED0001ull * 0x9E3779B97F4A7C15ull) | 1u) + (i + 1) * 0x632BE5A6ull);
    // Needs `isnan`, as a NaN is not equal even to itself.
    EXPECT_TRUE(std::isnan(b->ring_adaa[i].prev_f));
    for (const auto& r : b->lane_rand) {
      EXPECT_GE(r[i], -1.0f);
      EXPECT_LT(r[i], 1.0f);
    }
  }
  EXPECT_EQ(b->noise_rng[0], (0x5EED0001ull * 0x2545F4914F6CDD1Dull + 0x9E3779B1ull) | 1u);
  EXPECT_EQ(b->filter_slope, 1);
  EXPECT_NE(b->lane_rand[0][0], b->lane_rand[1][0]);
  EXPECT_NE(b->lane_rand[0][0], b->lane_rand[0][1]);
  // The two oscillators are seeded apart.
  EXPECT_EQ(b->osc1.drift_rng[0].state, (0x5EED0001u + 0xA1F70501u) | 1u);
  EXPECT_EQ(b->osc2.drift_rng[0].state, (0x5EED0001u + 0xB2E80502u) | 1u);
  EXPECT_NE(b->osc1.profile[0].h3, b->osc2.profile[0].h3);
  // Another seed, other spreads.
  EXPECT_NE(make_bank(2)->lane_rand[0][0], b->lane_rand[0][0]);
}

TEST(RenderBank, TriggerStartsTheOscillatorsApart) {
  auto b = make_bank();
  // Fractional parts of (lane + 1) * 0.618034, the golden-ratio step: lane 1 has 1.236068 and
  // keeps 0.236068. Consecutive lanes land far apart, so notes started together do not line up.
  const float expected[8] = {0.618034f, 0.236068f, 0.854102f, 0.472136f, 0.090170f, 0.708204f, 0.326238f, 0.944272f};
  for (std::size_t i = 0; i < 8; ++i) {
    b->trigger_lane(i, LaneStart{}, std::nullopt);
    EXPECT_NEAR(b->osc1.phase[i], expected[i], 2e-6f) << i;
    EXPECT_EQ(b->osc2.phase[i], b->osc1.phase[i]);
    EXPECT_TRUE(b->triggered[i]);
    EXPECT_EQ(b->since_trigger[i], 0.0f);
  }
  // A start phase passed by the caller takes the place of the lane's own.
  b->trigger_lane(2, LaneStart{}, 0.25f);
  EXPECT_EQ(b->osc1.phase[2], 0.25f);

  // "Osc 1 Free": oscillator 1 keeps its phase, its sync state is still cleared.
  b->osc1.phase[4] = 0.42f;
  for (auto* osc : {&b->osc1, &b->osc2}) {
    // Non-zero values in every sync field, so that the check after the trigger can tell a cleared
    // field from one that was never touched.
    osc->held[4] = osc->blep_1[4] = osc->blep_2[4] = osc->blep_3[4] = 0.5f;
    osc->primed[4] = 1.0f;
  }
  b->trigger_lane(4, LaneStart{.osc1_free = true}, std::nullopt);
  EXPECT_EQ(b->osc1.phase[4], 0.42f);
  EXPECT_NEAR(b->osc2.phase[4], expected[4], 2e-6f);
  for (auto* osc : {&b->osc1, &b->osc2}) {
    EXPECT_EQ(osc->held[4] + osc->blep_1[4] + osc->blep_2[4] + osc->blep_3[4] + osc->primed[4], 0.0f);
  }
}

TEST(RenderBank, TriggerRestartsLfo1UnlessFree) {
  auto b = make_bank();
  b->lfo1[1].phase = 0.9f;
  b->trigger_lane(1, LaneStart{.lfo1_shape = 1}, std::nullopt);  // Tri starts at 0.25
  EXPECT_EQ(b->lfo1[1].phase, 0.25f);
  // Moved away again, as the trigger above has just set the phase to 0.25, the value a wrong
  // restart would give.
  b->lfo1[1].phase = 0.9f;
  b->trigger_lane(1, LaneStart{.lfo1_free = true, .lfo1_shape = 1}, std::nullopt);
  EXPECT_EQ(b->lfo1[1].phase, 0.9f);
  b->trigger_lane(1, LaneStart{.lfo1_shape = 2}, std::nullopt);
  EXPECT_EQ(b->lfo1[1].phase, 0.5f);
}

// An idle bank's LFO 1 step, lanes at different phases (some about to wrap) and rates,
// against the step written lane by lane: inc = rate / control rate, phase += inc ×
// frames / 32, a wrap draws the next held value. Unmodulated and modulated rates, whole
// and short blocks, a NaN rate.
TEST(RenderBank, IdleLfo1StepTakesTheLaneByLaneBits) {
  struct Case {
    float rate;
    float mod;  // octaves on lane 5, 0 on the others
    std::size_t frames;
  };
  for (const Case c : {Case{7.3f, 0.0f, 32}, Case{0.37f, 0.0f, 13}, Case{40.0f, 0.0f, 1}, Case{5.0f, 0.6f, 32},
                       Case{std::numeric_limits<float>::quiet_NaN(), 0.0f, 32}, Case{1000.0f, -0.0f, 7}}) {
    SCOPED_TRACE(testing::Message() << "rate " << c.rate << ", mod " << c.mod << ", " << c.frames << " frames");
    auto b = make_bank();
    // `want` is never rested. Its fields serve as storage for the reference computed by hand in
    // the loop below.
    auto want = make_bank();
    for (std::size_t i = 0; i < 8; ++i) {
      // Phases run from 0.12 to 0.995. At 7.3 Hz a whole block adds 7.3 / 1500, about 0.00487, so
      // lane 7 wraps on the second block.
      const float phase = 0.125f * static_cast<float>(i) + 0.12f;
      b->lfo1[i].phase = want->lfo1[i].phase = phase;
      b->lfo1_rate_mod[i] = want->lfo1_rate_mod[i] = i == 5 ? c.mod : 0.0f;
    }
    synth::RestParams rest{.factor = 2, .rate_os = 2.0f * FS, .lfo1_rate = c.rate, .lfo1_delay = 0.0f,
                           .lfo1_fade = 0.0f, .drift = 0.0f};
    for (int block = 0; block < 50; ++block) {
      // The length is in oversampled frames, hence twice the case's frames at factor 2.
      b->rest(rest, 2 * c.frames);
      for (std::size_t i = 0; i < 8; ++i) {
        bank::Lfo1Lane& l = want->lfo1[i];
        // The modulation is in octaves and held to two either way. In the modulated case, lane 5
        // runs at 5 * 2^0.6, about 7.58 Hz.
        const float m = qel_dsp::fclamp(want->lfo1_rate_mod[i], -2.0f, 2.0f);
        // The clamp turns a NaN rate into 0.001, because its inner maximum returns the number when
        // the other argument is NaN; 1000 Hz is held at 40. A modulation of 0 or -0 skips `exp2`
        // and multiplies by exactly 1.
        const float rate = qel_dsp::fclamp((m == 0.0f ? 1.0f : std::exp2(m)) * c.rate, 0.001f, 40.0f);
        l.inc = rate / l.control_rate;
        l.phase += l.inc * (static_cast<float>(c.frames) / 32.0f);
        // One subtraction is enough: at the 40 Hz limit a whole block adds only 40 / 1500, about
        // 0.027.
        if (l.phase >= 1.0f) {
          l.phase -= 1.0f;
          l.rng ^= l.rng << 13;
          l.rng ^= l.rng >> 7;
          l.rng ^= l.rng << 17;
          // Read as signed and scaled by 2^-63, the 64-bit state becomes a held value between -1
          // and 1.
          l.sample_hold = static_cast<float>(static_cast<std::int64_t>(l.rng)) * 0x1p-63f;
        }
      }
    }
    // Applies the idle blocks still pending; without it the fields could lag behind the 50 blocks.
    b->catch_up();
    for (std::size_t i = 0; i < 8; ++i) {
      EXPECT_EQ(std::bit_cast<std::uint32_t>(b->lfo1[i].phase), std::bit_cast<std::uint32_t>(want->lfo1[i].phase));
      EXPECT_EQ(b->lfo1[i].inc, want->lfo1[i].inc);
      EXPECT_EQ(b->lfo1[i].rng, want->lfo1[i].rng);
      EXPECT_EQ(b->lfo1[i].sample_hold, want->lfo1[i].sample_hold);
    }
  }
}

// Idle blocks applied as runs against the same blocks applied one by one
// (`force_per_frame`), every clock bit for bit: host rates, factors and block lengths;
// LFO rates from 0 to beyond the limit and not a number, with and without per-lane rate
// modulation; Drift off and on; delay clocks below, at and past their cap. Each case
// rests for lengths around the run's limit, changes each setting in turn (a new run),
// starts a lane, rests, resets and rests on.
TEST(RenderBank, IdleRunsLeaveTheClocksOfSingleBlocks) {
  struct Case {
    float fs;
    std::uint64_t factor;
    std::size_t frames;
    float rate;
    float mod;  // octaves on lanes 2 (negated, times 2) and 5; -0 on lane 6
    float drift;
    float delay, fade;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float far = std::numeric_limits<float>::max();
  const Case cases[] = {
      {48000.0f, 2, 32, 7.3f, 0.0f, 0.0f, 0.0f, 0.0f},     {44100.0f, 4, 7, 0.0f, 0.0f, 0.6f, 0.4f, 0.3f},
      {96000.0f, 8, 1, 40.0f, 0.0f, 1.0f, 0.05f, 0.0f},    {48000.0f, 2, 13, 1e6f, 0.7f, 0.2f, 0.0f, 2.0f},
      {22050.0f, 2, 32, 5.0f, 3.0f, 0.9f, 1.0f, 1.0f},     {48000.0f, 4, 32, 0.001f, -0.5f, 0.0f, 0.2f, 0.1f},
      {48000.0f, 2, 32, nan, 0.0f, 0.5f, 0.0f, 0.0f},      {12000.0f, 2, 32, 39.0f, 1.5f, 1.0f, 3.0f, 0.5f},
  };
  // Counts on both sides of MAX_CLOCK_RUN catch a run that is cut one block early or late, and the
  // last one spans several full runs.
  for (const Case& c : cases)
    for (const std::uint32_t blocks : {1u, 2u, 5u, RenderBank::MAX_CLOCK_RUN - 1, RenderBank::MAX_CLOCK_RUN,
                                       RenderBank::MAX_CLOCK_RUN + 1, 3 * RenderBank::MAX_CLOCK_RUN + 17}) {
      SCOPED_TRACE(testing::Message() << "fs " << c.fs << ", factor " << c.factor << ", " << c.frames << " frames, rate "
                                      << c.rate << ", mod " << c.mod << ", drift " << c.drift << ", " << blocks
                                      << " blocks");
      auto runs = std::make_unique<RenderBank>(0x5EED0002, c.fs);
      auto single = std::make_unique<RenderBank>(0x5EED0002, c.fs);
      // The reference bank takes each block on its own, so its clocks are never behind.
      single->force_per_frame = true;
      const float cap = c.delay + c.fade;
      // One clock per lane: zero, small, halfway, just under the cap, at it, the value of a lane
      // never triggered, NaN, and past the cap.
      const float clocks[8] = {0.0f, 0.01f, cap * 0.5f, cap - 1e-4f, cap, far, nan, cap + 1.0f};
      for (RenderBank* b : {runs.get(), single.get()}) {
        for (std::size_t i = 0; i < 8; ++i) {
          // Lane 7 starts just below 1, so it wraps and draws from its generator early in the
          // test.
          b->lfo1[i].phase = i == 7 ? 0.9999f : 0.125f * static_cast<float>(i) + 0.12f;
          b->since_trigger[i] = clocks[i];
        }
        b->lfo1_rate_mod[2] = -2.0f * c.mod;
        b->lfo1_rate_mod[5] = c.mod;
        b->lfo1_rate_mod[6] = -0.0f;
      }
      synth::RestParams rest{.factor = c.factor, .rate_os = c.fs * static_cast<float>(c.factor), .lfo1_rate = c.rate,
                             .lfo1_delay = c.delay, .lfo1_fade = c.fade, .drift = c.drift};
      std::size_t len = c.factor * c.frames;
      // Captures `rest` and `len` by reference, so each change below reaches both banks on the
      // next call.
      auto both = [&](std::uint32_t n) {
        for (std::uint32_t k = 0; k < n; ++k) {
          runs->rest(rest, len);
          single->rest(rest, len);
        }
      };
      // Each change of a setting starts a new run.
      both(blocks);
      // The added 0.5 makes sure that a rate of 0 changes too; a NaN rate stays NaN.
      rest.lfo1_rate = 2.0f * c.rate + 0.5f;
      both(blocks / 2 + 1);
      rest.drift = c.drift > 0.0f ? 0.0f : 0.4f;
      both(blocks / 3 + 1);
      len = c.factor * (c.frames / 2 + 1);
      both(blocks / 3 + 1);
      rest.lfo1_fade = c.fade + 0.25f;
      both(blocks / 3 + 1);
      rest.rate_os = 2.0f * rest.rate_os;
      both(blocks / 3 + 1);
      // Both banks start the same lane while `runs` may still hold pending blocks. These belong
      // before the trigger: applied after it, they would advance the new note's clock and phase.
      for (RenderBank* b : {runs.get(), single.get()}) b->trigger_lane(3, LaneStart{.lfo1_shape = 1}, std::nullopt);
      both(blocks);
      // A reset keeps the generators and held values the blocks before it left.
      for (RenderBank* b : {runs.get(), single.get()}) b->reset();
      both(blocks / 2 + 1);
      // Only `runs` needs this, as `single` has nothing pending.
      runs->catch_up();
      // Compares bits, since lane 6 carries a NaN clock that would fail a float comparison even
      // when both banks agree.
      const auto bits = [](float x) { return std::bit_cast<std::uint32_t>(x); };
      for (std::size_t i = 0; i < 8; ++i) {
        const bank::Lfo1Lane &x = runs->lfo1[i], &y = single->lfo1[i];
        EXPECT_EQ(bits(x.phase), bits(y.phase)) << "lane " << i;
        EXPECT_EQ(bits(x.inc), bits(y.inc)) << "lane " << i;
        EXPECT_EQ(x.rng, y.rng) << "lane " << i;
        EXPECT_EQ(bits(x.sample_hold), bits(y.sample_hold)) << "lane " << i;
        EXPECT_EQ(bits(runs->since_trigger[i]), bits(single->since_trigger[i])) << "lane " << i;
        // Pointers to members, so one set of checks serves both oscillators of both banks.
        for (const auto osc : {&RenderBank::osc1, &RenderBank::osc2}) {
          const auto &p = (*runs).*osc, &q = (*single).*osc;
          EXPECT_EQ(bits(p.drift[i]), bits(q.drift[i])) << "lane " << i;
          EXPECT_EQ(p.drift_rng[i].state, q.drift_rng[i].state) << "lane " << i;
          EXPECT_EQ(bits(p.drift_rng[i].walk), bits(q.drift_rng[i].walk)) << "lane " << i;
          EXPECT_EQ(p.drift_tick, q.drift_tick);
        }
      }
    }
}

TEST(RenderBank, ResetSilencesAndKeepsSetUp) {
  auto b = make_bank();
  // Gives envelope 1 a shape and times that differ from those of envelope 2, so the checks after
  // the reset can tell stored settings from defaults.
  b->set_envelopes({0.1f, 0.2f, 0.5f, 0.3f}, Shape::Exponential, {0.0f, 0.0f, 1.0f, 0.0f}, Shape::Linear, 0.5f);
  b->noise_rate = NoiseRate::at(4);
  b->noise_rng[3] = 99;
  b->osc1.phase[2] = 0.7f;
  // Ticked to move the drift and its generator away from their seeded state, which the reset has
  // to bring back.
  b->osc1.tick_drift(1.0f);
  b->osc1.tick_drift(1.0f);
  b->env1.level[5] = 0.6f;
  b->env1.stage[5] = Stage::Decay;
  b->env1_time_scale[5] = 2.0f;
  b->ladder_s[2][1] = 0.4f;
  b->ladder_g[1] = 0.3f;
  b->pan_smooth[0] = 0.2f;
  b->glide_primed[6] = 1;
  b->lfo1[0].phase = 0.5f;
  b->lfo1[0].sample_hold = 0.25f;
  const float lane_rand = b->lane_rand[2][3];
  const float env2_sustain = b->env2.sustain[0];

  b->reset();
  const auto fresh = make_bank();
  EXPECT_EQ(b->noise_rate.factor, 4u);  // not rebuilt on the next block
  // The noise generator runs on through a reset, whereas the drift generators, checked below,
  // return to their seeded state.
  EXPECT_EQ(b->noise_rng[3], 99u);
  EXPECT_EQ(b->osc1.phase[2], 0.0f);
  EXPECT_EQ(b->osc1.drift[0], 0.0f);
  EXPECT_EQ(b->osc1.drift_rng[0].state, fresh->osc1.drift_rng[0].state);
  EXPECT_EQ(b->env1.level[5], 0.0f);
  EXPECT_EQ(b->env1.stage[5], Stage::Idle);
  EXPECT_EQ(b->env1_time_scale[5], 1.0f);
  EXPECT_EQ(b->env1.shape[5], Shape::Exponential);  // derived again from the stored settings
  EXPECT_EQ(b->env2.sustain[0], env2_sustain);
  EXPECT_EQ(b->ladder_s[2][1], 0.0f);
  // The ladder's state is cleared, but its coefficient in use is kept.
  EXPECT_EQ(b->ladder_g[1], 0.3f);
  EXPECT_EQ(b->pan_smooth[0], 0.0f);
  EXPECT_EQ(b->glide_primed[6], 0);
  EXPECT_EQ(b->lfo1[0].phase, 0.0f);
  EXPECT_EQ(b->lfo1[0].sample_hold, 0.25f);
  EXPECT_EQ(b->lane_rand[2][3], lane_rand);
}

// Steps one envelope from the start of its attack until it changes to `until`.
int steps_until(AdsrCore e, Stage until, bool gate = true, int limit = 1000000) {
  e.stage = Stage::Attack;
  for (int k = 1; k <= limit; ++k) {
    e.tick(gate);
    if (e.stage == until) return k;
  }
  return -1;
}

// Uses the same settings for both envelopes and returns one lane of the first as a scalar core.
// Without drift all lanes are alike, so the default lane 0 stands for the rest.
AdsrCore core_of(const EnvelopeSettings& s, Shape shape, float drift = 0.0f, std::size_t lane = 0) {
  auto b = make_bank();
  b->set_envelopes(s, shape, s, shape, drift);
  return b->env1.get(lane);
}

TEST(Envelope, AttackTimes) {
  for (Shape shape : {Shape::Linear, Shape::Exponential}) {
    const AdsrCore ten_ms = core_of({0.01f, 0.5f, 0.5f, 0.5f}, shape);
    // 0.01 s * 48000 is 480 steps, give or take one for rounding.
    EXPECT_NEAR(steps_until(ten_ms, Stage::Decay), 480, 1) << int(shape);
    const AdsrCore instant = core_of({0.0f, 0.5f, 0.5f, 0.5f}, shape);  // floored at 0.1 ms
    // 0.1 ms is 4.8 steps, so the fifth one completes the attack.
    EXPECT_EQ(steps_until(instant, Stage::Decay), 5) << int(shape);
  }
  // The exponential attack lands on 1 after its steps.
  AdsrCore e = core_of({0.01f, 0.5f, 0.5f, 0.5f}, Shape::Exponential);
  e.stage = Stage::Attack;
  // One step short of the 480, so the level is still the attack's own and not yet set by the
  // change to Decay.
  for (int k = 0; k < 479; ++k) e.tick(true);
  EXPECT_NEAR(e.level, 1.0f, 2e-3f);
}

TEST(Envelope, DecayReachesSustain) {
  for (Shape shape : {Shape::Linear, Shape::Exponential}) {
    // Sustain 1: Decay is left on its first step.
    AdsrCore full = core_of({0.0f, 0.3f, 1.0f, 0.5f}, shape);
    // Level and sustain are already equal, so the decay has nothing to cover; a stage that waited
    // for movement would never end.
    full.level = 1.0f;
    full.stage = Stage::Decay;
    full.tick(true);
    EXPECT_EQ(full.stage, Stage::Sustain) << int(shape);
    EXPECT_EQ(full.level, 1.0f);
    // A long decay in float: the step stalls above the sustain, and still ends.
    AdsrCore slow = core_of({0.0f, 1.0f, 0.8f, 0.5f}, shape);
    slow.level = 1.0f;
    slow.stage = Stage::Decay;
    int k = 0;
    // The bound of ten seconds turns a decay that hangs into a failed check instead of an endless
    // loop.
    while (slow.stage == Stage::Decay && k < 10 * 48000) {
      slow.tick(true);
      ++k;
    }
    EXPECT_EQ(slow.stage, Stage::Sustain) << int(shape);
    // Must be exact: on leaving Decay the level is set to the sustain, whatever rounding had built
    // up.
    EXPECT_EQ(slow.level, 0.8f);
    if (shape == Shape::Linear) {
      // The decay time is that of the whole fall to the sustain: 1 s covers 0.2 in 48000 steps,
      // about 4.2e-6 each. The margin of 100 leaves room for rounding over that many additions.
      EXPECT_NEAR(k, 48000, 100);
    }
  }
}

TEST(Envelope, Release) {
  // Released during Attack: the release starts from the level reached.
  for (Shape shape : {Shape::Linear, Shape::Exponential}) {
    AdsrCore e = core_of({0.01f, 0.5f, 0.5f, 0.1f}, shape);
    e.stage = Stage::Attack;
    for (int k = 0; k < 100; ++k) e.tick(true);
    const float reached = e.level;
    // Confirms that the attack is still under way after 100 of its 480 steps; otherwise this would
    // test a release from the top.
    ASSERT_LT(reached, 0.9f);
    // This one tick both enters Release and takes its first step, so the level may already be
    // slightly below the one reached.
    e.tick(false);
    EXPECT_EQ(e.stage, Stage::Release);
    EXPECT_LE(e.level, reached);
    EXPECT_GT(e.level, reached * 0.99f);
    int k = 0;
    while (e.stage != Stage::Idle && k < 48000) {
      e.tick(true);  // the gate is not looked at in Release
      ++k;
    }
    EXPECT_EQ(e.level, 0.0f);
    // The linear release takes its full 0.1 s, 4800 steps, even from this low level, so its slope
    // comes from the level at release. The exponential one is only bounded to twice that time.
    EXPECT_NEAR(k, 0.1f * 48000, shape == Shape::Linear ? 2 : 4800) << int(shape);
  }
  // Exponential release from at most 1e-4: Idle at once.
  AdsrCore quiet = core_of({0.0f, 0.0f, 0.0001f, 1.0f}, Shape::Exponential);
  quiet.level = 0.0001f;
  quiet.stage = Stage::Sustain;
  quiet.tick(false);
  EXPECT_EQ(quiet.stage, Stage::Idle);
  EXPECT_EQ(quiet.level, 0.0f);
  // Idle does nothing.
  AdsrCore idle = core_of({0.0f, 0.0f, 0.5f, 1.0f}, Shape::Linear);
  idle.tick(true);
  EXPECT_EQ(idle.stage, Stage::Idle);
  EXPECT_EQ(idle.level, 0.0f);
}

TEST(Envelope, DriftSpreadsTimesAndSustains) {
  auto b = make_bank(0xABCDEF);
  const EnvelopeSettings s{0.5f, 0.5f, 0.5f, 0.5f};
  b->set_envelopes(s, Shape::Linear, s, Shape::Linear, 0.0f);
  // With drift 0 the lanes must match exactly, which shows that the spread checked next comes from
  // drift alone.
  for (std::size_t i = 1; i < 8; ++i) EXPECT_EQ(b->env1.attack_step[i], b->env1.attack_step[0]);
  b->set_envelopes(s, Shape::Linear, s, Shape::Linear, 1.0f);
  float lo = 2.0f, hi = 0.0f;
  for (std::size_t i = 0; i < 8; ++i) {
    // Turns the step back into seconds: a linear attack of 0.5 s has a step of 1 / 24000, and 1 /
    // (step * 48000) gives 0.5 again.
    const float time = 1.0f / (b->env1.attack_step[i] * FS);
    EXPECT_NEAR(time / 0.5f, 1.0f, 0.12f);
    EXPECT_NEAR(b->env1.release[i] / 0.5f, 1.0f, 0.12f);
    EXPECT_NEAR(b->env1.sustain[i] / 0.5f, 1.0f, 0.03f);
    // Equal settings give equal sustains in both envelopes, so a lane's sustain spread is shared
    // between them.
    EXPECT_EQ(b->env2.sustain[i], b->env1.sustain[i]);
    lo = std::min(lo, time / 0.5f);
    hi = std::max(hi, time / 0.5f);
  }
  EXPECT_GT(hi - lo, 0.04f);  // the lanes really differ
  // Time scale and sustain offset per lane.
  b->env1_time_scale[3] = 2.0f;
  b->env1_sustain_mod[3] = 0.9f;
  // Writing the scale or the offset alone changes nothing in the envelope until the lane is
  // derived again.
  b->derive_lane_envelopes(3);
  // About 0.5 + 0.9 is held at 1, which leaves the decay no distance and so a step of 0.
  EXPECT_EQ(b->env1.sustain[3], 1.0f);
  EXPECT_EQ(b->env1.decay_step[3], 0.0f);
}

// The four-lane step against the scalar ticks, a different envelope in every lane.
TEST(Envelope, FourLaneStepEqualsScalarTicks) {
  for (Shape shape : {Shape::Linear, Shape::Exponential}) {
    auto b = make_bank(7);
    // Times of 2, 3 and 4 ms are about 96, 144 and 192 frames, short enough for the random gates
    // to catch envelopes in every stage.
    b->set_envelopes({0.002f, 0.003f, 0.6f, 0.004f}, shape, {0.0f, 0.0f, 0.0f, 0.0f}, shape, 1.0f);
    AdsrLanes lanes = b->env1;
    std::array<AdsrCore, 8> cores;
    for (std::size_t i = 0; i < 8; ++i) cores[i] = lanes.get(i);
    std::uint32_t r = 3;
    std::array<std::uint8_t, 8> gate{};
    for (int frame = 0; frame < 20000; ++frame) {
      for (std::size_t i = 0; i < 8; ++i) {
        r = r * 1664525u + 1013904223u;
        // The top byte is below 2 in about 2 of 256 draws, so each lane's gate flips roughly every
        // 128 frames, some 150 times in the run.
        if ((r >> 24) < 2) {  // now and then a note on (restart at Attack) or off
          gate[i] = std::uint8_t(1 - gate[i]);
          if (gate[i] != 0) {
            // Ticks do not start an attack by themselves, so a note on sets the stage in both
            // forms.
            cores[i].stage = Stage::Attack;
            lanes.stage[i] = Stage::Attack;
          }
        }
        cores[i].tick(gate[i] != 0);
      }
      // Each call steps four lanes, so two of them cover the eight.
      lanes.tick_group(0, shape, gate);
      lanes.tick_group(1, shape, gate);
      for (std::size_t i = 0; i < 8; ++i) {
        const AdsrCore got = lanes.get(i);
        ASSERT_EQ(std::memcmp(&got.level, &cores[i].level, sizeof(float)), 0) << int(shape) << " frame " << frame;
        ASSERT_EQ(got.stage, cores[i].stage) << int(shape) << " frame " << frame << " lane " << i;
        // The release step and coefficient are derived while running, from the level at release; a
        // difference here would only reach the level later.
        ASSERT_EQ(got.release_step, cores[i].release_step);
        ASSERT_EQ(got.release_coef, cores[i].release_coef);
      }
    }
  }
}

// The inline forms must give the C library's bits on every pair, signed zeros too; two
// NaNs give a NaN.
TEST(MinMax, InlineFormsGiveTheLibrarysBits) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  // Zeros of both signs, subnormals, infinities and NaNs. C lets `fmin` return either zero for 0
  // and -0, so only a comparison with the library itself can settle which one is wanted.
  const float values[] = {0.0f, -0.0f, 1.0f, -1.0f, 0.5f, 1e-40f, -1e-40f, 3.4e38f, inf, -inf, nan, -nan};
  // Through pointers, so the compiler can neither fold nor expand the library's calls.
  float (*volatile lib_min)(float, float) = &::fminf;
  float (*volatile lib_max)(float, float) = &::fmaxf;
  // Any NaN matches any other, as payload and sign are not promised; all other values must match
  // bit for bit.
  const auto same = [](float got, float want) {
    if (std::isnan(got) || std::isnan(want)) return std::isnan(got) && std::isnan(want);
    return std::memcmp(&got, &want, sizeof(float)) == 0;
  };
  for (float x : values)
    for (float y : values) {
      EXPECT_TRUE(same(qel_dsp::fmin(x, y), lib_min(x, y))) << x << " " << y;
      EXPECT_TRUE(same(qel_dsp::fmax(x, y), lib_max(x, y))) << x << " " << y;
      // The upper limits include both zeros, where the outer minimum can meet a tie between 0 and
      // -0.
      for (float hi : {1.0f, 0.0f, -0.0f})
        EXPECT_TRUE(same(qel_dsp::fclamp(x, y, hi), lib_min(lib_max(x, y), hi))) << x << " " << y << " " << hi;
    }
}

// The sample loop's stages run on the code path of the CPU (AVX2 where it has it); each
// setting renders the same bits over SSE: notes through attack, decay, release and ends,
// with vibrato and pan moving, high notes fading, every mode, factor and envelope shape.
TEST(RenderBank, EveryCodePathRendersTheSameBits) {
  namespace id = params::id;
  // One setting: the oversampling factor and the parameters that differ from their defaults.
  struct Case {
    std::uint64_t factor;
    std::vector<std::pair<params::ParamId, float>> set;
  };
  const std::vector<Case> cases = {
      {2, {}},
      {2, {{id::SUB_LEVEL, 0.6f}, {id::NOISE_LEVEL, 0.3f}, {id::OSC1_OCTAVE, 3.0f}, {id::OSC2_OCTAVE, 4.0f}}},
      {4, {{id::CROSS_MOD_TYPE, 2.0f}, {id::CROSS_MOD_AMOUNT, 0.4f}, {id::OSC1_WAVE, 3.0f}, {id::NOISE_COLOR, 1.0f},
           {id::NOISE_LEVEL, 0.3f}}},
      {8, {{id::CROSS_MOD_TYPE, 1.0f}, {id::OSC1_WAVE, 1.0f}, {id::OSC2_OCTAVE, 3.0f}, {id::SUB_LEVEL, 0.5f},
           {id::ENV1_SHAPE, 1.0f}, {id::ENV2_SHAPE, 0.0f}}},
      {2, {{id::CROSS_MOD_TYPE, 3.0f}, {id::OSC2_WAVE, 3.0f}, {id::AMP_ENV_BYPASS, 1.0f}}},
      {2, {{id::CROSS_MOD_TYPE, 4.0f}, {id::OSC2_WAVE, 0.0f}, {id::FILTER_MODE, 3.0f}}},
      {4, {{id::CROSS_MOD_TYPE, 4.0f}, {id::OSC2_WAVE, 2.0f}, {id::ENV2_RELEASE, 0.01f}}},
  };
  synth::Slots slots{};
  slots[0] = {.depth = 1.0f, .dest = qel_core_matrix::slot::ModDest::Amp,
              .source = qel_core_matrix::slot::ModSource::Env2, .on = true};
  slots[1] = {.depth = 0.3f, .dest = qel_core_matrix::slot::ModDest::Pitch,
              .source = qel_core_matrix::slot::ModSource::Lfo1, .on = true};
  slots[2] = {.depth = 1.0f, .dest = qel_core_matrix::slot::ModDest::Pan,
              .source = qel_core_matrix::slot::ModSource::Lfo1, .on = true};
  // Holds the choice of code path for this test; where AVX2 cannot be had there is nothing to
  // compare, so the test is skipped.
  dsp_test::IsaGuard guard(simd::Isa::Avx2);
  if (!guard.ok()) GTEST_SKIP() << "no AVX2 here";
  const auto render = [&](const Case& c, simd::Isa isa) {
    guard.force(isa);
    synth::Values v;
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = params::PARAMS[i].default_value;
    for (const auto& [p, x] : c.set) v[p.index()] = x;
    // Every render builds a new synth from the same seeds, so the code path is the only difference
    // between the two outputs.
    auto s = std::make_unique<synth::Synth>(slots, v, std::array<std::uint64_t, 5>{1, 2, 3, 4, 5}, 48000.0f);
    std::vector<float> out, l, r;
    for (int block = 0; block < 400; ++block) {
      // Twelve keys from 40 to 117 in steps of 7, at velocities from 0.5 to 0.94, so no two lanes
      // play the same note.
      if (block == 0)
        for (int k = 0; k < 12; ++k) s->note_on(0, static_cast<std::uint8_t>(40 + 7 * k), 0.5f + 0.04f * float(k));
      // Releases every second key, so held and releasing voices share the same blocks from here
      // on.
      if (block == 150)
        for (int k = 0; k < 12; k += 2) s->voices.note_off_stack(0, static_cast<std::uint8_t>(40 + 7 * k), {});
      // Blocks of 32 frames and shorter ones, as events cut them.
      const std::size_t frames = block % 3 == 0 ? 13 : 32;
      l.assign(frames * c.factor, 0.0f);
      r.assign(frames * c.factor, 0.0f);
      s->render_control_block(l, r, std::nullopt, c.factor);
      // Interleaves left and right, so one comparison covers both channels.
      for (std::size_t i = 0; i < l.size(); ++i) out.insert(out.end(), {l[i], r[i]});
    }
    return out;
  };
  for (std::size_t k = 0; k < cases.size(); ++k) {
    const std::vector<float> sse = render(cases[k], simd::Isa::Sse);
    const std::vector<float> avx2 = render(cases[k], simd::Isa::Avx2);
    ASSERT_EQ(sse.size(), avx2.size());
    EXPECT_TRUE(block_match::same_frames(sse, avx2, 2)) << "case " << k;
    // Two silent renders would match as well, so each case must also produce some sound.
    double energy = 0.0;
    for (float x : sse) energy += double(x) * x;
    EXPECT_GT(energy, 0.0) << "case " << k;
  }
}

TEST(NoiseRate, SetUps) {
  // Factor 2 is the base case: the pink stages are taken from the table unchanged, with no lowpass
  // and a gain of 1. A new bank starts with this set-up.
  const NoiseRate two = NoiseRate::at(2);
  const auto b = make_bank();
  EXPECT_EQ(two.factor, 2u);
  EXPECT_FALSE(two.lowpass.has_value());
  EXPECT_EQ(two.gain, 1.0f);
  EXPECT_EQ(b->noise_rate.factor, two.factor);
  EXPECT_FALSE(b->noise_rate.lowpass.has_value());
  for (std::size_t s = 0; s < 3; ++s) {
    EXPECT_EQ(two.pink[s].pole, qel_dsp::noise::PINK[s].pole);
    EXPECT_EQ(b->noise_rate.pink[s].gain, qel_dsp::noise::PINK[s].gain);
  }

  const NoiseRate four = NoiseRate::at(4);
  EXPECT_EQ(four.factor, 4u);
  const float poles[3] = {0.99880f, 0.98096f, 0.74876f};
  const float gains[3] = {0.050522f, 0.152566f, 0.615077f};
  for (std::size_t s = 0; s < 3; ++s) {
    // Poles and gains change together. For the first stage 0.050522 / (1 - 0.99880) is about 42.1,
    // the DC gain that the check below compares with the table's.
    EXPECT_NEAR(four.pink[s].pole, poles[s], 5e-6f);
    EXPECT_NEAR(four.pink[s].gain, gains[s], 5e-7f);
    // DC gain kept: k / (1 - p).
    EXPECT_NEAR(four.pink[s].gain / (1.0f - four.pink[s].pole),
                qel_dsp::noise::PINK[s].gain / (1.0f - qel_dsp::noise::PINK[s].pole), 1e-3f);
  }
  // The gain grows with the square root of the factor over 2: 1.414 at factor 4, and 2 at factor 8
  // as checked at the end.
  EXPECT_EQ(four.gain, std::sqrt(2.0f));
  ASSERT_TRUE(four.lowpass.has_value());
  // At DC the z terms are all 1, so a section's gain is the sum of its b coefficients over 1 + a1
  // + a2. Equal outer b coefficients make the numerator symmetric.
  for (const auto& q : *four.lowpass) {
    EXPECT_NEAR((q.b0 + q.b1 + q.b2) / (1.0f + q.a1 + q.a2), 1.0f, 1e-4f);  // unity at DC
    EXPECT_EQ(q.b2, q.b0);
  }
  EXPECT_EQ(NoiseRate::at(8).gain, 2.0f);
}

}  // namespace
