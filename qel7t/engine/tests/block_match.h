#pragma once
// Runs a kernel's `process_block` over a signal in blocks and a copy's `process` frame by
// frame beside it, and checks that both give the same bits. `params(at)` gives the
// settings for the block starting at frame `at`, taken by both before each block.
// `same_frames` compares two rendered runs bit for bit and names the first frame and
// channel that differ.

#include "dsp_test/ftz.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace block_match {

// Runs of frames of `channels` interleaved samples: equal bits (so signed zeros and NaN
// payloads count), or the first frame and channel where they part.
inline testing::AssertionResult same_frames(std::span<const float> want, std::span<const float> got,
                                            std::size_t channels = 1) {
  if (want.size() != got.size()) return testing::AssertionFailure() << got.size() << " samples, not " << want.size();
  for (std::size_t i = 0; i < want.size(); ++i)
    if (std::bit_cast<std::uint32_t>(want[i]) != std::bit_cast<std::uint32_t>(got[i]))
      return testing::AssertionFailure() << "first difference at frame " << i / channels << " of "
                                         << want.size() / channels << ", channel " << i % channels << ": " << want[i]
                                         << " against " << got[i];
  return testing::AssertionSuccess();
}

template <class K, class Params>
void expect_same_bits(K& blocks, std::vector<float> l, std::vector<float> r, std::size_t block, Params params,
                      const std::string& name) {
  dsp_test::FlushToZero ftz;
  K frames = blocks;
  auto bl = l, br = r;
  for (std::size_t at = 0; at < l.size(); at += block) {
    const auto p = params(at);
    blocks.set_params(p);
    frames.set_params(p);
    const std::size_t n = std::min(block, l.size() - at);
    blocks.process_block(&bl[at], &br[at], n);
    for (std::size_t i = at; i < at + n; ++i) {
      const auto y = frames.process(l[i], r[i]);
      l[i] = y.left;
      r[i] = y.right;
    }
    ASSERT_EQ(blocks.quiet_frames(), frames.quiet_frames()) << name << ", block at " << at;
  }
  for (std::size_t i = 0; i < l.size(); ++i) {
    ASSERT_EQ(std::bit_cast<std::uint32_t>(bl[i]), std::bit_cast<std::uint32_t>(l[i])) << name << ", frame " << i;
    ASSERT_EQ(std::bit_cast<std::uint32_t>(br[i]), std::bit_cast<std::uint32_t>(r[i])) << name << ", frame " << i;
  }
}

}  // namespace block_match
