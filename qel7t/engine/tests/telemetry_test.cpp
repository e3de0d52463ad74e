/*
 * Checks that the meters hold an extreme until it is read and that the scope's ring is indexed by
 * a running sample count. A take returns the held value and puts the slot back to zero, so the
 * order of takes matters: one more take in a test changes what the next one sees. The ring test
 * runs on one object throughout, each step building on the samples and mode left by the step
 * before.
 */
#include "qel7t-engine/telemetry.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using qel7t_engine::telemetry::EngineMeters;
using qel7t_engine::telemetry::ScopeRing;

constexpr float INF = std::numeric_limits<float>::infinity();
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

TEST(EngineMeters, PeaksKeepTheirMaximumUntilTaken) {
  EngineMeters m;
  m.raise_pair(EngineMeters::LAYER1, 0.5f, -0.3f);
  m.raise_pair(EngineMeters::LAYER1, 0.25f, 0.2f);
  const auto first = m.take_pair(EngineMeters::LAYER1);
  EXPECT_EQ(first.first, 0.5f);
  EXPECT_EQ(first.second, 0.3f);  // magnitudes
  const auto second = m.take_pair(EngineMeters::LAYER1);
  EXPECT_EQ(second.first, 0.0f);
  EXPECT_EQ(second.second, 0.0f);
}

TEST(EngineMeters, ZeroInfinityAndNanAreNotWritten) {
  EngineMeters m;
  for (float bad : {0.0f, -0.0f, INF, -INF, NaN}) m.raise(6, bad);
  EXPECT_EQ(m.take(6), 0.0f);
  m.raise(6, 0.1f);
  // With 0.1 already held, an accepted infinity would win the maximum and a stored NaN would spoil
  // later comparisons.
  for (float bad : {INF, NaN}) m.raise(6, bad);
  EXPECT_EQ(m.take(6), 0.1f);
  // Pairs are apart.
  m.raise_pair(EngineMeters::DYNAMICS_IN, 0.7f, 0.0f);
  EXPECT_EQ(m.take_pair(EngineMeters::DYNAMICS_OUT).first, 0.0f);
  EXPECT_EQ(m.take_pair(EngineMeters::DYNAMICS_IN).first, 0.7f);
}

TEST(EngineMeters, GainReductionKeepsTheDeepest) {
  EngineMeters m;
  m.lower_gain_reduction(-3.0f);
  m.lower_gain_reduction(-6.0f);
  m.lower_gain_reduction(-4.0f);
  EXPECT_EQ(m.take_gain_reduction(), -6.0f);
  EXPECT_EQ(m.take_gain_reduction(), 0.0f);
  // -1e-40f is subnormal, below the smallest normal float of about 1.2e-38, and counts as no
  // reduction.
  for (float none : {0.0f, -0.0f, 2.0f, -1e-40f, -INF, NaN}) m.lower_gain_reduction(none);
  EXPECT_EQ(m.take_gain_reduction(), 0.0f);
}

TEST(ScopeRing, WritesWrapAndAChangedModeEmptiesTheRing) {
  ScopeRing s;
  EXPECT_EQ(s.mode(), ScopeRing::OFF);
  EXPECT_TRUE(s.set_mode(ScopeRing::LAYER1));
  for (int i = 0; i < 9000; ++i) s.write(static_cast<float>(i));
  EXPECT_EQ(s.count(), 9000u);
  EXPECT_EQ(s.at(8999), 8999.0f);
  // 8999 - 807 = 8192, the ring's length, so both counts name the same slot.
  EXPECT_EQ(s.at(807), 8999.0f);  // one slot
  EXPECT_EQ(s.at(808), 808.0f);   // the oldest sample still held

  EXPECT_FALSE(s.set_mode(ScopeRing::LAYER1));  // same mode: kept
  EXPECT_EQ(s.count(), 9000u);
  EXPECT_EQ(s.at(8999), 8999.0f);

  EXPECT_TRUE(s.set_mode(ScopeRing::LAYER2));
  EXPECT_EQ(s.mode(), ScopeRing::LAYER2);
  EXPECT_EQ(s.count(), 0u);
  // Reading works past count(), so this proves the samples were cleared too.
  for (std::uint64_t c = 0; c < ScopeRing::SIZE; ++c) ASSERT_EQ(s.at(c), 0.0f) << c;
}

}  // namespace
