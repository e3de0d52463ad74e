// The layer high-pass, one filter or two at a time, against the one-channel rule, bit
// for bit, including its silent-block skip.
#include "qel7t-engine/engine.h"

#include "dsp_test/signal.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace {

using qel7t_engine::engine::HighPass;

// One channel as the rule states it.
void plain(float* x, float& s, float g, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    const float v = (x[i] - s) * g;
    const float lp = s + v;
    s = lp + v;
    x[i] = x[i] - lp;
  }
}

struct Plain {
  float g, left = 0.0f, right = 0.0f;
  void process(float* l, float* r, std::size_t n) {
    bool silent = std::fabs(left) < 1e-7f && std::fabs(right) < 1e-7f;
    for (std::size_t i = 0; silent && i < n; ++i) silent = l[i] == 0.0f && r[i] == 0.0f;
    if (silent) {
      left = right = 0.0f;
      return;
    }
    plain(l, left, g, n);
    plain(r, right, g, n);
  }
};

std::uint32_t bits(float v) { return std::bit_cast<std::uint32_t>(v); }

TEST(HighPassPair, EachFilterAsItsOwnRule) {
  // Layer 1 plays then stops; layer 2 starts late: blocks of sound, decaying tails,
  // exact zeros of both signs, and blocks of every length up to 32.
  const auto noise1 = dsp_test::white_noise(4000, 0.5, 21), noise2 = dsp_test::white_noise(4000, 0.5, 22);
  HighPass a, b, c;  // c: a's channels through the one-filter form
  a.sample_rate = b.sample_rate = c.sample_rate = 48000.0f;
  a.set_cutoff(200.0f);
  b.set_cutoff(3000.0f);
  c.set_cutoff(200.0f);
  Plain pa{a.g}, pb{b.g};
  std::size_t at = 0, turn = 0;
  while (at + 32 < noise1.size()) {
    const std::size_t n = 1 + (turn++ * 7) % 32;
    std::vector<float> x(4 * n);
    for (std::size_t i = 0; i < n; ++i) {
      const bool first_on = at < 1500, second_on = at > 800 && at < 3000;
      x[i] = first_on ? noise1[at + i] : ((at + i) % 2 ? -0.0f : 0.0f);
      x[n + i] = first_on ? noise2[at + i] : 0.0f;
      x[2 * n + i] = second_on ? noise2[at + i] : 0.0f;
      x[3 * n + i] = second_on ? -noise1[at + i] : -0.0f;
    }
    std::vector<float> want(x), one(x.begin(), x.begin() + 2 * n);
    pa.process(want.data(), want.data() + n, n);
    pb.process(want.data() + 2 * n, want.data() + 3 * n, n);
    HighPass::process_pair(a, x.data(), x.data() + n, b, x.data() + 2 * n, x.data() + 3 * n, n);
    c.process(one.data(), one.data() + n, n);
    for (std::size_t i = 0; i < 4 * n; ++i) ASSERT_EQ(bits(x[i]), bits(want[i])) << "frame " << at << " sample " << i;
    for (std::size_t i = 0; i < 2 * n; ++i) ASSERT_EQ(bits(one[i]), bits(want[i])) << "one filter, frame " << at << " sample " << i;
    ASSERT_EQ(bits(c.state_left), bits(pa.left));
    ASSERT_EQ(bits(c.state_right), bits(pa.right));
    ASSERT_EQ(bits(a.state_left), bits(pa.left));
    ASSERT_EQ(bits(a.state_right), bits(pa.right));
    ASSERT_EQ(bits(b.state_left), bits(pb.left));
    ASSERT_EQ(bits(b.state_right), bits(pb.right));
    at += n;
  }
  // The tails decayed below the skip threshold and were set to exact zeros.
  EXPECT_EQ(bits(a.state_left), 0u);
  EXPECT_EQ(bits(b.state_right), 0u);
}

// The coefficient is worked out again only when the cutoff or the rate changes, and
// each time from scratch.
TEST(HighPassPair, CoefficientFollowsCutoffAndRate) {
  HighPass hp;
  hp.sample_rate = 48000.0f;
  hp.set_cutoff(500.0f);
  const float g500 = hp.g;
  hp.set_cutoff(500.0f);
  EXPECT_EQ(hp.g, g500);
  hp.sample_rate = 96000.0f;
  hp.set_cutoff(500.0f);
  const float t = std::tan(std::numbers::pi_v<float> * 500.0f / 96000.0f);
  EXPECT_EQ(hp.g, t / (1.0f + t));
  hp.set_cutoff(-0.0f);
  const float t20 = std::tan(std::numbers::pi_v<float> * 20.0f / 96000.0f);
  EXPECT_EQ(hp.g, t20 / (1.0f + t20));
}

}  // namespace
