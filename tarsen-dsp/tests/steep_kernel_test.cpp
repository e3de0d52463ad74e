// The steep filters' fast forms against the plain formula: every output the same bits
// (NaN compared as NaN), across every history position, block lengths and interleaved
// calls, with zeros of both signs and infinities in the input.
#include "tarsen-dsp/steep.h"
#include "tarsen-dsp/simd_isa.h"

#include "dsp_test/isa.h"
#include "dsp_test/signal.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace steep_test {
// steep_slices_avx2.cpp: n outputs through the eight-lane slices, one frame at a time.
void slices_avx2(tarsen_dsp::steep::SteepDecimatorF32& d, const float* in, float* out, std::size_t n);
}  // namespace steep_test

namespace {

using tarsen_dsp::steep::STEEP_TAPS;
using tarsen_dsp::steep::SteepDecimatorF32;
using tarsen_dsp::steep::SteepInterpolatorF32;

// The decimator as written out: two pushes, then the padded dot product over memory.
struct PlainDecimator {
  std::array<float, 2 * STEEP_TAPS + 2> hist{};
  std::uint64_t idx = 0;
  float process(float x0, float x1) {
    push(x0);
    push(x1);
    return tarsen_dsp::steep::detail::dot<88>(tarsen_dsp::steep::STEEP_H.data(), hist.data() + idx);
  }
  void push(float x) {
    idx = idx == 0 ? STEEP_TAPS - 1 : idx - 1;
    hist[idx] = x;
    hist[idx + STEEP_TAPS] = x;
  }
};

struct PlainInterpolator {
  std::array<float, 96> hist{};
  std::uint64_t idx = 0;
  SteepInterpolatorF32::Pair process(float x) {
    idx = idx == 0 ? 47 : idx - 1;
    hist[idx] = x;
    hist[idx + 48] = x;
    const float* h = hist.data() + idx;
    return {tarsen_dsp::steep::detail::dot<44>(tarsen_dsp::steep::STEEP_EVEN2.data(), h),
            tarsen_dsp::steep::detail::dot<44>(tarsen_dsp::steep::STEEP_ODD2.data(), h)};
  }
};

bool same(float a, float b) { return std::isnan(a) ? std::isnan(b) : std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }

// Noise with signed zeros, infinities and a NaN placed so that each leaves the history
// again, at positions that meet every history index.
std::vector<float> awkward_input(std::size_t n) {
  auto x = dsp_test::white_noise(n, 0.8, 7);
  const float inf = std::numeric_limits<float>::infinity();
  // At the two history positions where the padded read meets the spare zeros: an
  // infinity as the newer-but-one sample at index 84 (x0 of pair 42 + 85t), and as the
  // newer-but-two at index 83 (x1 of the pair before pair 85t).
  for (std::size_t t : {3, 9, 15}) x[84 + 170 * t] = inf;
  for (std::size_t t : {6, 12, 18}) x[170 * t - 1] = -inf;
  for (std::size_t i = 4000; i + 400 < n; i += 263) {
    x[i] = (i / 263) % 3 == 0 ? inf : ((i / 263) % 3 == 1 ? -inf : std::nanf(""));
  }
  for (std::size_t i = 5000; i < 5400 && i < n; ++i) x[i] = (i & 1) ? -0.0f : 0.0f;
  return x;
}

TEST(SteepKernel, DecimatorMatchesThePlainFormula) {
  const auto x = awkward_input(2 * 6000);
  PlainDecimator plain;
  SteepDecimatorF32 fast;
  for (std::size_t j = 0; j < x.size() / 2; ++j) {
    const float want = plain.process(x[2 * j], x[2 * j + 1]);
    const float got = fast.process(x[2 * j], x[2 * j + 1]);
    ASSERT_TRUE(same(got, want)) << j << ": " << got << " vs " << want;
  }
}

// On each code path.
TEST(SteepKernel, DecimatorBlocksMatchFrameCalls) {
  namespace simd = tarsen_dsp::simd;
  const auto x = awkward_input(2 * 9000);
  const auto run = [&x] {
    PlainDecimator plain;
    SteepDecimatorF32 fast;
    std::vector<float> out(200);
    // Lengths across the internal pass size, odd and even, single frames in between.
    const std::size_t lengths[] = {1, 32, 7, 64, 65, 1, 130, 3, 85, 84, 86, 2, 31, 200, 0, 5};
    std::size_t j = 0, turn = 0;
    while (j + 200 < x.size() / 2) {
      const std::size_t n = lengths[turn++ % std::size(lengths)];
      if (turn % 5 == 0) {
        for (std::size_t i = 0; i < n; ++i) out[i] = fast.process(x[2 * (j + i)], x[2 * (j + i) + 1]);
      } else {
        fast.process_block(x.data() + 2 * j, out.data(), n);
      }
      for (std::size_t i = 0; i < n; ++i) {
        const float want = plain.process(x[2 * (j + i)], x[2 * (j + i) + 1]);
        ASSERT_TRUE(same(out[i], want)) << "frame " << j + i << " in a block of " << n;
      }
      j += n;
    }
  };
  dsp_test::IsaGuard guard;
  for (const simd::Isa isa : {simd::Isa::Sse, simd::Isa::Avx2}) {
    if (!guard.force(isa)) continue;
    SCOPED_TRACE(isa == simd::Isa::Avx2 ? "AVX2" : "SSE");
    run();
  }
}

// The eight-lane slices a caller runs frame by frame, between blocks of the block pass
// on the same history: every output as the plain formula's.
TEST(SteepKernel, Avx2SlicesMatchThePlainFormula) {
  if (!tarsen_dsp::simd::cpu_has_avx2()) GTEST_SKIP() << "no AVX2 on this CPU";
  const auto x = awkward_input(2 * 9000);
  PlainDecimator plain;
  SteepDecimatorF32 fast;
  std::vector<float> out(200);
  const std::size_t lengths[] = {1, 200, 7, 64, 3, 85, 2, 130};
  std::size_t j = 0, turn = 0;
  while (j + 200 < x.size() / 2) {
    const std::size_t n = lengths[turn % std::size(lengths)];
    const bool sliced = turn++ % 3 != 2;
    if (sliced) steep_test::slices_avx2(fast, x.data() + 2 * j, out.data(), n);
    else fast.process_block(x.data() + 2 * j, out.data(), n);
    for (std::size_t i = 0; i < n; ++i) {
      const float want = plain.process(x[2 * (j + i)], x[2 * (j + i) + 1]);
      ASSERT_TRUE(same(out[i], want)) << "frame " << j + i << (sliced ? " in slices" : " in a block pass");
    }
    j += n;
  }
}

TEST(SteepKernel, InterpolatorMatchesThePlainFormula) {
  const auto x = awkward_input(6000);
  PlainInterpolator plain;
  SteepInterpolatorF32 fast;
  for (std::size_t j = 0; j < x.size(); ++j) {
    const auto want = plain.process(x[j]);
    const auto got = fast.process(x[j]);
    ASSERT_TRUE(same(got.y0, want.y0) && same(got.y1, want.y1)) << j;
  }
}

// The eight-lane pass against the four-lane one, from every history position, over a
// window with infinities and signed zeros.
TEST(SteepKernel, Avx2PassEqualsSsePass) {
  if (!tarsen_dsp::simd::cpu_has_avx2()) GTEST_SKIP() << "no AVX2 on this CPU";
  auto w = dsp_test::white_noise(2 * 64 + STEEP_TAPS, 0.9, 9);
  w[0] = std::numeric_limits<float>::infinity();
  w[3] = -0.0f;
  w[70] = -std::numeric_limits<float>::infinity();
  w[41] = std::numeric_limits<float>::infinity();
  w[150] = 0.0f;
  std::vector<float> sse(64), avx(64);
  for (std::uint64_t at = 0; at < STEEP_TAPS; ++at) {
    for (const std::size_t count : {std::size_t{1}, std::size_t{2}, std::size_t{31}, std::size_t{64}}) {
      const float* window = w.data() + 2 * (64 - count);
      tarsen_dsp::steep::detail::decimator_pass_sse(window, count, at, sse.data());
      tarsen_dsp::steep::detail::decimator_pass_avx2(window, count, at, avx.data());
      for (std::size_t i = 0; i < count; ++i) ASSERT_TRUE(same(avx[i], sse[i])) << "at " << at << ", output " << i;
    }
  }
}

// The eight-output form against the four-lane pass, from every history position, with
// infinities and signed zeros both in the pass's input and in the history (among them
// the newest entries, which the zero taps read).
TEST(SteepKernel, Avx2LanesEqualSsePass) {
  if (!tarsen_dsp::simd::cpu_has_avx2()) GTEST_SKIP() << "no AVX2 on this CPU";
  constexpr std::size_t MAX = tarsen_dsp::steep::detail::DECIMATOR_PASS;
  const float inf = std::numeric_limits<float>::infinity();
  for (const std::size_t count : {std::size_t{8}, std::size_t{16}, std::size_t{32}, MAX}) {
    // w: the pass's inputs newest first, then the history, then the three floats past
    // its end that the split reads.
    auto w = dsp_test::white_noise(2 * count + STEEP_TAPS + 3, 0.9, 11 + count);
    // Infinities as the newer-but-two sample of the last and the first output and the
    // newer-but-one of the fourth from last, all of one sign so those outputs are
    // infinite: only the zero taps' masks, where they apply, keep them from NaN. A NaN
    // in the oldest history entry, which no output reads.
    w[2] = inf;
    w[7] = inf;
    w[2 * count] = inf;
    w[2 * count + 1] = -0.0f;
    w[2 * count + 84] = std::nanf("");
    std::vector<float> in(2 * count);
    for (std::size_t j = 0; j < in.size(); ++j) in[j] = w[2 * count - 1 - j];
    std::vector<float> sse(count), lanes(count);
    for (std::uint64_t at = 0; at < STEEP_TAPS; ++at) {
      tarsen_dsp::steep::detail::decimator_pass_sse(w.data(), count, at, sse.data());
      tarsen_dsp::steep::detail::decimator_lanes_avx2(in.data(), w.data() + 2 * count, count, at, lanes.data());
      for (std::size_t i = 0; i < count; ++i)
        ASSERT_TRUE(same(lanes[i], sse[i])) << count << " outputs, at " << at << ", output " << i;
    }
  }
}

}  // namespace
