#include "tarsen-dsp/fx/kernel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace tarsen_dsp::fx::kernel;

TEST(SmoothingCoef, FollowsTheTimeConstantAndNeverExceedsOneStep) {
  EXPECT_NEAR(smoothing_coef(0.01f, 48000.0f), 1.0 - std::exp(-1.0 / 480.0), 1e-7);
  EXPECT_NEAR(smoothing_coef(0.5f / 48000.0f, 48000.0f), 0.6321206f, 1e-7f);
  EXPECT_NEAR(smoothing_coef(0.0f, 48000.0f), 0.6321206f, 1e-7f);
  EXPECT_NEAR(smoothing_coef(std::numeric_limits<float>::quiet_NaN(), 48000.0f), 0.6321206f, 1e-7f);
}

TEST(Smoothed, GlidesAndLandsExactly) {
  Smoothed s{0.0f, 1.0f, smoothing_coef(0.001f, 48000.0f)};
  float last = s.current;
  int steps = 0;
  while (s.current != s.target && steps < 100000) {
    s.step();
    ASSERT_GE(s.current, last);
    ASSERT_LE(s.current, 1.0f);
    last = s.current;
    ++steps;
  }
  EXPECT_EQ(s.current, 1.0f);
  EXPECT_GT(steps, 48);  // about 14 time constants of 48 steps to come within 1e-6
  EXPECT_LT(steps, 48 * 16);
}

TEST(WetMix, FirstUpdateJumpsLaterOnesGlide) {
  WetMix w(smoothing_coef(0.03f, 48000.0f));
  EXPECT_EQ(w.param, 1.0f);
  w.set(true, 0.3f);
  EXPECT_EQ(w.current, 0.3f);
  w.step();
  EXPECT_EQ(w.current, 0.3f);
  EXPECT_TRUE(w.active);

  w.set(true, 0.6f);
  EXPECT_EQ(w.current, 0.3f);
  int steps = 0;
  while (w.current != 0.6f && steps < 100000) {
    w.step();
    ASSERT_LE(w.current, 0.6f);
    ++steps;
  }
  EXPECT_EQ(w.current, 0.6f);
  EXPECT_GT(steps, 1000);  // glided, did not jump

  // Off: fades to 0 and stays active until it gets there.
  w.set(false, 0.6f);
  EXPECT_EQ(w.target, 0.0f);
  w.step();
  EXPECT_TRUE(w.active);
  while (w.current > 0.0f) w.step();
  EXPECT_FALSE(w.active);
}

TEST(WetMix, ParamIsLimitedAndResetJumpsAgain) {
  WetMix w(0.5f);
  w.set(true, 3.0f);
  EXPECT_EQ(w.current, 1.0f);
  w.set(true, std::numeric_limits<float>::quiet_NaN());
  EXPECT_EQ(w.target, 0.0f);
  w.reset();
  EXPECT_EQ(w.current, 0.0f);
  EXPECT_FALSE(w.on || w.initialised || w.active);
  w.set(true, 0.8f);
  EXPECT_EQ(w.current, 0.8f);
}

// The memory of an effect is forgotten, and its input faded in, only when the mix is
// about to rise from exactly 0: nothing it holds has been heard then. A mix that stays
// at 0 or already sounds keeps the memory and its full input.
TEST(InputFade, RestartsOnlyAsTheMixRisesFromExactlyZero) {
  struct Setting {
    bool on;
    float mix;
  };
  struct Case {
    const char* what;
    Setting before;
    int frames;  // glided between the two updates
    Setting after;
    bool restarts;
  };
  const Case cases[] = {
      {"switched on", {false, 0.5f}, 0, {true, 0.5f}, true},
      {"mix opened from 0 while on", {true, 0.0f}, 10, {true, 0.4f}, true},
      {"switched on with the mix at 0", {false, 0.5f}, 0, {true, 0.0f}, false},
      {"mix raised while sounding", {true, 0.2f}, 10, {true, 0.6f}, false},
      {"switched off", {true, 0.5f}, 10, {false, 0.5f}, false},
  };
  const float coef = smoothing_coef(0.03f, 48000.0f);
  for (const Case& c : cases) {
    WetMix mix(coef);
    InputFade input;
    mix.set(c.before.on, c.before.mix);
    for (int i = 0; i < c.frames; ++i) mix.step();
    mix.set(c.after.on, c.after.mix);
    EXPECT_EQ(input.restart(mix), c.restarts) << c.what;
    EXPECT_EQ(input.gain, c.restarts ? 0.0f : 1.0f) << c.what;
  }

  // Switched on again while still fading out, the mix rises from above 0.
  WetMix mix(coef);
  InputFade input;
  mix.set(true, 0.5f);
  mix.set(false, 0.5f);
  for (int i = 0; i < 100; ++i) mix.step();
  mix.set(true, 0.5f);
  EXPECT_FALSE(input.restart(mix));
}

TEST(InputFade, RisesAtTheMixsPaceAndLandsOnFullGain) {
  WetMix mix(smoothing_coef(0.03f, 48000.0f));
  InputFade input;
  mix.set(true, 0.0f);
  mix.set(true, 1.0f);
  ASSERT_TRUE(input.restart(mix));
  EXPECT_FALSE(input.settled());
  int frames = 0;
  while (!input.settled() && frames < 100000) {
    const float before = input.gain;
    mix.step();
    input.step(mix);
    ASSERT_GT(input.gain, before);
    // A mix gliding to 1 from 0 is the gain's own curve.
    ASSERT_EQ(input.gain, mix.current) << frames;
    ++frames;
  }
  EXPECT_EQ(input.gain, 1.0f);
  EXPECT_GT(frames, 1440);  // a 30 ms glide, not a jump
}

// The interface is checked at compile time.
struct Gain {
  struct Params { float gain; };
  explicit Gain(float) {}
  void clear() {}
  void set_params(const Params&) {}
  void reset() {}
};
struct NoReset {
  struct Params {};
  explicit NoReset(float) {}
  void clear() {}
  void set_params(const Params&) {}
};
static_assert(FxKernel<Gain>);
static_assert(!FxKernel<NoReset>);

}  // namespace
