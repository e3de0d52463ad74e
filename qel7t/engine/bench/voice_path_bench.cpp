// The voice path's filter and sources, as time per lane-sample ("per_lane"): the ladder
// for one bank and for a layer's four banks advanced together, ring, sub and noise.

#include <qel7t-engine/qel_dsp/fast_exp2.h>
#include <qel7t-engine/qel_dsp/ladder.h>
#include <qel7t-engine/qel_dsp/sources.h>
#include <tarsen-dsp/simd_isa.h>

#include <benchmark/benchmark.h>

#include <array>
#include <vector>
#include <xmmintrin.h>

namespace {

using namespace qel7t_engine::qel_dsp;
using poly::Lanes;

// Calls per timed iteration in every benchmark but the ladder, which sizes its own block. Eight
// lanes give 512 lane-samples per iteration.
constexpr int BLOCK = 64;

// Takes the lane-samples of one iteration; the library scales them by the iteration count and
// inverts the rate into time per lane-sample.
void per_lane(benchmark::State& state, double lane_samples_per_iteration) {
  state.counters["per_lane"] = benchmark::Counter(lane_samples_per_iteration, benchmark::Counter::kIsIterationInvariantRate |
                                                                                  benchmark::Counter::kInvert);
}

Lanes splat(float v) {
  Lanes l;
  l.fill(v);
  return l;
}

// One bank's coefficients and filter state. The steps are zero, so g, k and drive have no ramp,
// while s and lin carry the filter state from one block to the next.
struct LadderBank {
  Lanes g = splat(0.2f), k = splat(2.5f), drive = splat(1.5f), g_step{}, k_step{}, drive_step{};
  std::array<Lanes, 4> s{};
  std::array<Lanes, 4> lin{splat(1.0f), splat(1.0f), splat(1.0f), splat(1.0f)};
  // Hands out pointers to this object's own members, so the bank must outlive the result and must
  // not move while it is in use.
  ladder::LadderLanes lanes() { return {&g, &k, &drive, &g_step, &k_step, &drive_step, &s, &lin}; }
};

// A control block of 32 frames at factor 2; arguments: banks together, response, code
// path (0 SSE, 1 AVX2).
void BM_Ladder(benchmark::State& state) {
  // Sets flush-to-zero and denormals-are-zero, so that very small values in the filter state do
  // not slow the arithmetic and distort the timing.
  _mm_setcsr(_mm_getcsr() | 0x8040u);
  if (!tarsen_dsp::simd::force_isa(state.range(2) == 0 ? tarsen_dsp::simd::Isa::Sse : tarsen_dsp::simd::Isa::Avx2)) {
    state.SkipWithError("instruction set not available");
    return;
  }
  const std::size_t banks = std::size_t(state.range(0));
  const auto response = static_cast<ladder::Response>(state.range(1));
  constexpr std::size_t FRAMES = 32, FACTOR = 2, SUBS = FRAMES * FACTOR;
  // Sized once, before any pointer is taken. Growing this vector after the blocks are built would
  // leave them pointing at freed memory.
  std::vector<LadderBank> bank(banks);
  std::vector<std::vector<float>> x(banks, std::vector<float>(SUBS * 8)), y(banks, std::vector<float>(SUBS * 8));
  // A repeatable, noise-like input between -1 and 1 that differs per bank. In bank 0, sample 0
  // gives -1.0, and sample 1 gives 7919 % 2001 = 1916, so 0.916.
  for (std::size_t b = 0; b < banks; ++b)
    for (std::size_t i = 0; i < SUBS * 8; ++i) x[b][i] = float((i * 7919 + b * 131) % 2001) * 0.001f - 1.0f;
  std::vector<ladder::LadderBlock> blocks;
  // Input and output are separate buffers, so every iteration can filter the same input while the
  // state in bank runs on.
  for (std::size_t b = 0; b < banks; ++b) blocks.push_back({bank[b].lanes(), x[b].data(), y[b].data()});
  for (auto _ : state) {
    ladder::process_banks(response, FACTOR, FRAMES, blocks);
    benchmark::DoNotOptimize(y.data());
  }
  // 64 sub-samples of eight lanes make 512 lane-samples for one bank and 2048 for four. Dividing
  // by the bank count this way shows what advancing banks together gains per lane.
  per_lane(state, double(SUBS * 8 * banks));
}
BENCHMARK(BM_Ladder)
    ->Args({1, 1, 0})
    ->Args({4, 1, 0})
    ->Args({4, 6, 0})
    ->Args({1, 1, 1})
    ->Args({2, 1, 1})
    ->Args({4, 1, 1})
    ->Args({4, 6, 1});

void BM_Ring1(benchmark::State& state) {
  Lanes a = splat(0.3f), b = splat(-0.6f), r;
  for (auto _ : state) {
    for (int k = 0; k < BLOCK; ++k) {
      ring::ring1(a, b, r);
      benchmark::DoNotOptimize(r);
      // Feeds a result back into the next input. With constant inputs the compiler could work the
      // call out once and lift it out of the loop.
      a[0] = r[1];
    }
  }
  per_lane(state, BLOCK * 8.0);
}
BENCHMARK(BM_Ring1);

// WAVE picks the ring variant at compile time: 0 is the smooth one, 2 the saw, and any other value
// the pulse. Only the chosen call is compiled into the loop.
template <int WAVE>
void BM_Ring2(benchmark::State& state) {
  poly::PolyOscillator osc2;
  for (std::size_t l = 0; l < 8; ++l) osc2.inc[l] = 0.004f * float(l + 1);
  ring::Adaa adaa;
  std::uint8_t ready = 0;
  const Lanes out1 = splat(0.7f), width = splat(0.4f);
  Lanes out2, r;
  float t = 0.0f;
  for (auto _ : state) {
    for (int k = 0; k < BLOCK; ++k) {
      if constexpr (WAVE == 0) {
        t += 0.01f;
        // A ramp from -0.5 up to 0.5 that restarts about every 100 calls, the same in all lanes; t
        // = 1.23 gives -0.27. It keeps successive inputs different.
        out2 = splat(t - float(int(t)) - 0.5f);
        ring::ring2_smooth(adaa, ready, out1, out2, r);
      } else if constexpr (WAVE == 2) {
        ring::ring2_saw(osc2, out1, out2, r);
      } else {
        ring::ring2_pulse(osc2, width, out1, out2, r);
      }
      benchmark::DoNotOptimize(r);
    }
  }
  per_lane(state, BLOCK * 8.0);
}
BENCHMARK(BM_Ring2<0>)->Name("BM_Ring2_Smooth");
BENCHMARK(BM_Ring2<2>)->Name("BM_Ring2_Saw");
BENCHMARK(BM_Ring2<3>)->Name("BM_Ring2_Pulse");

// Both variants start from phase zero with the same increments, 0.003 to 0.024 across the lanes,
// so the difference between their figures is the cost of the fade.
template <bool FADED>
void BM_Sub(benchmark::State& state) {
  Lanes phase{}, out;
  Lanes inc;
  for (std::size_t l = 0; l < 8; ++l) inc[l] = 0.003f * float(l + 1);
  const sub::Fade fade{splat(0.3f), splat(1.0f)};
  for (auto _ : state) {
    for (int k = 0; k < BLOCK; ++k) {
      if constexpr (FADED) sub::process_faded(phase, inc, fade, out);
      else sub::process(phase, inc, out);
      benchmark::DoNotOptimize(out);
    }
  }
  per_lane(state, BLOCK * 8.0);
}
BENCHMARK(BM_Sub<false>)->Name("BM_Sub");
BENCHMARK(BM_Sub<true>)->Name("BM_Sub_Faded");

// Arguments: colour (0 white, 1 pink), factor.
void BM_Noise(benchmark::State& state) {
  _mm_setcsr(_mm_getcsr() | 0x8040u);
  const auto colour = static_cast<noise::Colour>(state.range(0));
  // Worked out once before the loop, so the timing covers only the noise itself and not the set-up
  // for the factor.
  const auto rate = noise::NoiseRate::at(std::uint64_t(state.range(1)));
  std::array<std::uint64_t, 8> rng;
  // Seeds 1, 3, 5 up to 15: none is zero and no two lanes share one.
  for (std::size_t l = 0; l < 8; ++l) rng[l] = 2 * l + 1;
  noise::State st{};
  Lanes out;
  for (auto _ : state) {
    for (int k = 0; k < BLOCK; ++k) {
      noise::process(colour, rate, rng, st, out);
      benchmark::DoNotOptimize(out);
    }
  }
  per_lane(state, BLOCK * 8.0);
}
// White is timed at factor 2 only, pink at 2 and 8. Both arguments are needed, as the benchmark
// reads range(0) and range(1).
BENCHMARK(BM_Noise)->Args({0, 2})->Args({1, 2})->Args({1, 8});

void BM_FastExp2(benchmark::State& state) {
  tarsen_dsp::simd::F32x4 x = tarsen_dsp::simd::F32x4::of(0.1f, 1.3f, -2.2f, 5.7f);
  for (auto _ : state) {
    for (int k = 0; k < BLOCK; ++k) {
      auto y = fast_exp2(x);
      benchmark::DoNotOptimize(y);
      // Moves the input on after each call, so the result cannot be computed once and reused.
      x = x + tarsen_dsp::simd::F32x4(0.001f);
    }
  }
  // The vector has four lanes, not eight, so an iteration counts 64 * 4 = 256 values.
  per_lane(state, BLOCK * 4.0);
}
BENCHMARK(BM_FastExp2);

}  // namespace
