/*
 * Pushes numbered items through a ring on a single thread and checks that they leave in order and
 * that a full ring refuses more.
 */
#include "quillframe-bridge/ring.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using quillframe_bridge::ring::SpscRing;

TEST(SpscRing, HoldsExactlyItsCapacityInOrderAcrossWraps) {
  // Capacity 3 is no power of two, so a ring that rounded its size up would fail here.
  for (std::size_t capacity : {std::size_t{1}, std::size_t{3}, std::size_t{8}, std::size_t{1024}}) {
    SCOPED_TRACE(capacity);
    SpscRing<std::uint32_t> ring(capacity);
    std::uint32_t next_in = 0;
    std::uint32_t next_out = 0;
    // Several fill-and-empty rounds, so the positions wrap the storage more than once.
    for (int round = 0; round < 5; ++round) {
      for (std::size_t i = 0; i < capacity; ++i) ASSERT_TRUE(ring.push(next_in++));
      // A refused item must leave no trace, or it would break the count on the way out.
      EXPECT_FALSE(ring.push(999999));
      // Half out, then refill what left, so reading and writing interleave.
      for (std::size_t i = 0; i < (capacity + 1) / 2; ++i) {
        std::uint32_t out = 0;
        ASSERT_TRUE(ring.pop(out));
        EXPECT_EQ(out, next_out++);
      }
      // The half is rounded up, so capacity 1 still moves one item and capacity 3 moves two.
      for (std::size_t i = 0; i < (capacity + 1) / 2; ++i) ASSERT_TRUE(ring.push(next_in++));
      EXPECT_FALSE(ring.push(999999));
      std::uint32_t out = 0;
      while (ring.pop(out)) EXPECT_EQ(out, next_out++);
    }
    EXPECT_EQ(next_in, next_out);
  }
}

TEST(SpscRing, ZeroCapacityRefusesEverything) {
  SpscRing<int> ring(0);
  EXPECT_FALSE(ring.push(1));
  int out = 0;
  EXPECT_FALSE(ring.pop(out));
}

}  // namespace
