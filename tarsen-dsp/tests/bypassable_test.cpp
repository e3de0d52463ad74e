#include "tarsen-dsp/fx/bypassable.h"
#include "tarsen-dsp/fx/limiter.h"

#include "dsp_test/signal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using tarsen_dsp::fx::kernel::Bypassable;
using tarsen_dsp::fx::limiter::StereoLimiter;

constexpr float FS = 48000.0f;

struct Blocks {
  std::vector<float> l, r;
};

// Loud enough that the limiter always works.
Blocks loud(std::size_t n) {
  auto l = dsp_test::sine(n, 220.0, FS, 1.5);
  return {l, dsp_test::sine(n, 330.0, FS, 1.5)};
}

void run(Bypassable<StereoLimiter>& b, Blocks& x, bool on) {
  for (std::size_t i = 0; i < x.l.size(); i += 32) {
    b.set(on);
    b.process_block(std::span(x.l).subspan(i, 32), std::span(x.r).subspan(i, 32));
  }
}

TEST(Bypassable, LimiterSwitchedOnClearsAndFadesInThenFadesBackOut) {
  Bypassable<StereoLimiter> b(FS);
  b.reset();
  // Off from the start: untouched, and the kernel is not run.
  const Blocks in = loud(4800);
  Blocks x = in;
  run(b, x, false);
  EXPECT_EQ(x.l, in.l);
  EXPECT_EQ(x.r, in.r);

  // Leave the kernel dirty behind the switch's back: switching on must clear it, so the
  // output equals that of a wrapper whose kernel was never used.
  for (std::size_t i = 0; i < 4800; ++i) b.kernel.process(in.l[i], in.r[i]);
  ASSERT_LT(b.kernel.gain(), 0.9f);
  Bypassable<StereoLimiter> fresh(FS);
  fresh.reset();
  fresh.set(false);
  Blocks y = in, z = in;
  run(b, y, true);
  run(fresh, z, true);
  EXPECT_EQ(y.l, z.l);
  EXPECT_EQ(y.r, z.r);

  // While its 2 ms look-ahead fills, the limiter runs unheard: the output is the dry
  // signal and the fade has not moved. Then about 10 ms to rise by 1 - 1/e.
  Bypassable<StereoLimiter> timed(FS);
  timed.reset();
  timed.set(false);
  const std::size_t look = timed.kernel.delay();
  ASSERT_EQ(look, 96u);
  Blocks t{std::vector<float>(look + 480, 0.1f), std::vector<float>(look + 480, 0.1f)};
  const Blocks t_in = t;
  run(timed, t, true);
  for (std::size_t i = 0; i < look; ++i) ASSERT_EQ(t.l[i], t_in.l[i]) << i;
  EXPECT_NEAR(timed.wet.current, 1.0 - std::exp(-1.0), 0.01);

  // Fully on: every frame is the limiter's, never above its ceiling.
  Blocks on = loud(9600);
  run(b, on, true);
  EXPECT_EQ(b.wet.current, 1.0f);
  EXPECT_LE(dsp_test::peak(std::span(on.l).subspan(4800)), 0.9311);

  // Switched off: fades back to the dry signal, then passes it untouched.
  Blocks off = loud(19200);
  const Blocks dry = off;
  run(b, off, false);
  EXPECT_NE(off.l[0], dry.l[0]);
  EXPECT_EQ(b.wet.current, 0.0f);
  EXPECT_FALSE(b.wet.active);
  for (std::size_t i = 9600; i < 19200; ++i) ASSERT_EQ(off.l[i], dry.l[i]) << i;
  const float gain = b.kernel.gain();
  Blocks idle = loud(960);
  const Blocks idle_in = idle;
  run(b, idle, false);
  EXPECT_EQ(idle.l, idle_in.l);
  EXPECT_EQ(b.kernel.gain(), gain);
}

}  // namespace
