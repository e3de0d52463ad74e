// The decimators' block forms against sample-by-sample calls: the same bits for every
// output (NaN compared as NaN), whatever the run lengths.
#include "qel7t-engine/output.h"
#include "qel7t-engine/qel_core_utils/halfband.h"

#include "dsp_test/signal.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

using qel7t_engine::qel_core_utils::halfband::HalfbandFir;
using qel7t_engine::qel_core_utils::halfband::Oversampler;

// Comparing bits tells −0 from +0, which == would not.
bool same(float a, float b) {
  return std::isnan(a) ? std::isnan(b) : std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

// Noise with infinities of alternating sign every 397 samples, and a stretch of mixed zeros from
// the middle on. The zeros are written last and replace any infinity there. The stretch is 300
// samples long and is not bounded by n, so n has to be 600 or more.
std::vector<float> awkward_input(std::size_t n) {
  auto x = dsp_test::white_noise(n, 0.9, 11);
  const float inf = std::numeric_limits<float>::infinity();
  for (std::size_t i = 500; i + 600 < n; i += 397) x[i] = (i / 397) % 2 ? inf : -inf;
  for (std::size_t i = n / 2; i < n / 2 + 300; ++i) x[i] = (i % 3) ? -0.0f : 0.0f;
  return x;
}

// The zero-length run must write nothing and leave the history alone. The longest run, 129, has to
// stay within the 200 outputs of room that the loops below keep.
const std::size_t LENGTHS[] = {1, 4, 3, 64, 65, 2, 129, 5, 32, 31, 0, 17, 100};

TEST(HalfbandBlock, MatchesPairCalls) {
  const auto x = awkward_input(2 * 12000);
  HalfbandFir one, block;
  std::vector<float> out(200);
  std::size_t j = 0, turn = 0;
  while (j + 200 < x.size() / 2) {
    const std::size_t n = LENGTHS[turn++ % std::size(LENGTHS)];
    block.process_block(x.data() + 2 * j, out.data(), n);
    for (std::size_t i = 0; i < n; ++i) {
      // Output j + i uses up inputs 2(j + i) and 2(j + i) + 1, so both filters see the same stream
      // whatever n is.
      const float want = one.process(x[2 * (j + i)], x[2 * (j + i) + 1]);
      ASSERT_TRUE(same(out[i], want)) << "output " << j + i << " in a run of " << n;
    }
    j += n;
  }
  // Both leave the same history behind.
  EXPECT_EQ(block.pos, one.pos);
  // The rings are compared slot by slot, which is meaningful only because both write positions are
  // equal.
  for (std::size_t i = 0; i < block.ring.size(); ++i) EXPECT_TRUE(same(block.ring[i], one.ring[i])) << i;
}

TEST(HalfbandBlock, OversamplerMatchesFrameByFrameAtEveryFactor) {
  for (const std::uint64_t factor : {2u, 4u, 8u}) {
    const auto x = awkward_input(factor * 6000);
    // New filters for each factor, so no history passes from one factor to the next.
    Oversampler fast, plain;
    std::vector<float> out(200);
    std::size_t j = 0, turn = 0;
    while ((j + 200) * factor < x.size()) {
      const std::size_t n = LENGTHS[turn++ % std::size(LENGTHS)];
      fast.decimate({x.data() + factor * j, factor * n}, {out.data(), n}, factor);
      for (std::size_t i = 0; i < n; ++i) {
        const float* in = x.data() + factor * (j + i);
        float want = 0.0f;
        // Factor 8 halves three times: eight inputs give four hb1 outputs, two hb2 outputs and one
        // from steep. Factor 4 skips hb2, and factor 2 uses steep alone. Each filter keeps
        // history, so its calls have to come in time order.
        if (factor == 8) {
          const float a0 = plain.hb1.process(in[0], in[1]);
          const float a1 = plain.hb1.process(in[2], in[3]);
          const float a2 = plain.hb1.process(in[4], in[5]);
          const float a3 = plain.hb1.process(in[6], in[7]);
          const float b0 = plain.hb2.process(a0, a1);
          const float b1 = plain.hb2.process(a2, a3);
          want = plain.steep.process(b0, b1);
        } else if (factor == 4) {
          const float a0 = plain.hb1.process(in[0], in[1]);
          const float a1 = plain.hb1.process(in[2], in[3]);
          want = plain.steep.process(a0, a1);
        } else {
          want = plain.steep.process(in[0], in[1]);
        }
        ASSERT_TRUE(same(out[i], want)) << "factor " << factor << ", frame " << j + i << " in a run of " << n;
      }
      j += n;
    }
  }
}

// Factor 2's four-frame delay taken a run at a time, in runs shorter and longer than
// the delay.
TEST(HalfbandBlock, FactorTwoDelayOverRunsOfAnyLength) {
  const auto in = dsp_test::white_noise(2 * 3000, 0.5, 5);
  qel7t_engine::output::OutputStage stage(48000.0f);
  stage.set_factor(2);
  Oversampler os;
  std::vector<float> plain(3000), out_l(3000), out_r(3000);
  // The reference is decimated in one call and has no delay; the stage's output is compared with
  // it shifted.
  os.decimate(in, plain, 2);
  const std::size_t lengths[] = {1, 2, 3, 4, 5, 7, 32, 1, 1, 6};
  std::size_t at = 0, turn = 0;
  while (at + 32 < plain.size()) {
    const std::size_t n = lengths[turn++ % std::size(lengths)];
    // Both channels get the same input, so one reference serves for left and right.
    stage.decimate_block({in.data() + 2 * at, 2 * n}, {in.data() + 2 * at, 2 * n}, {out_l.data() + at, n},
                         {out_r.data() + at, n}, 2, false);
    at += n;
  }
  for (std::size_t i = 0; i < at; ++i) {
    // The first four outputs are the empty delay's zeros; output 4 is then plain[0], output 5
    // plain[1].
    const float want = i < 4 ? 0.0f : plain[i - 4];
    ASSERT_EQ(out_l[i], want) << i;
    ASSERT_EQ(out_r[i], want) << i;
  }
}

}  // namespace
