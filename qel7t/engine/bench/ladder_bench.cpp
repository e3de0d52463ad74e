// The voice ladder on its own. A layer's sounding banks advanced together (one to four),
// per lane-sample ("per_lane"); and one bank at factor 2 as a single sounding voice runs
// it, per host frame ("per_frame"): two sub-samples of a serial chain that no amount of
// lanes shortens, so it bounds one voice's real-time factor ("rt_bound": audio seconds
// per CPU second at 48 kHz, if the ladder were all the voice did).
//
// Arguments: banks, then the code path (0 SSE, 1 AVX2). "BM_LadderVoiceMix" is the lone
// bank of the voice chain with its host-rate tail (mix, gains, decimators) worked inside
// its ticks, as a layer with one bank at factor 2 runs it: its difference from the chain
// is what the tail costs.

#include <qel7t-engine/qel_dsp/ladder.h>
#include <qel7t-engine/qel_dsp/mix_tail.h>
#include <tarsen-dsp/simd_isa.h>

#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <vector>
#include <xmmintrin.h>

namespace {

using namespace qel7t_engine::qel_dsp;
using poly::Lanes;

constexpr std::size_t FRAMES = 32, FACTOR = 2, SUBS = FRAMES * FACTOR;
constexpr double HOST_RATE = 48000.0;

Lanes splat(float v) {
  Lanes l;
  l.fill(v);
  return l;
}

struct Bank {
  Lanes g = splat(0.2f), k = splat(2.5f), drive = splat(1.5f), g_step{}, k_step{}, drive_step{};
  std::array<Lanes, 4> s{};
  std::array<Lanes, 4> lin{splat(1.0f), splat(1.0f), splat(1.0f), splat(1.0f)};
  ladder::LadderLanes lanes() { return {&g, &k, &drive, &g_step, &k_step, &drive_step, &s, &lin}; }
};

// Runs control blocks of FRAMES frames at FACTOR over `banks` banks; false if the code
// path is missing.
template <class Report>
void run(benchmark::State& state, Report report) {
  _mm_setcsr(_mm_getcsr() | 0x8040u);
  if (!tarsen_dsp::simd::force_isa(state.range(1) == 0 ? tarsen_dsp::simd::Isa::Sse : tarsen_dsp::simd::Isa::Avx2)) {
    state.SkipWithError("instruction set not available");
    return;
  }
  const std::size_t banks = std::size_t(state.range(0));
  std::vector<Bank> bank(banks);
  std::vector<std::vector<float>> x(banks, std::vector<float>(SUBS * 8)), y(banks, std::vector<float>(SUBS * 8));
  for (std::size_t b = 0; b < banks; ++b)
    for (std::size_t i = 0; i < SUBS * 8; ++i) x[b][i] = float((i * 7919 + b * 131) % 2001) * 0.001f - 1.0f;
  std::vector<ladder::LadderBlock> blocks;
  for (std::size_t b = 0; b < banks; ++b) blocks.push_back({bank[b].lanes(), x[b].data(), y[b].data()});
  for (auto _ : state) {
    ladder::process_banks(ladder::Response::Lp24, FACTOR, FRAMES, blocks);
    benchmark::DoNotOptimize(y.data());
  }
  report(state, banks);
}

void BM_LadderBanks(benchmark::State& state) {
  run(state, [](benchmark::State& s, std::size_t banks) {
    s.counters["per_lane"] = benchmark::Counter(double(SUBS * 8 * banks), benchmark::Counter::kIsIterationInvariantRate |
                                                                              benchmark::Counter::kInvert);
  });
}
BENCHMARK(BM_LadderBanks)->ArgsProduct({{1, 2, 3, 4}, {0, 1}});

void BM_LadderVoiceChain(benchmark::State& state) {
  run(state, [](benchmark::State& s, std::size_t) {
    s.counters["per_frame"] =
        benchmark::Counter(double(FRAMES), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    s.counters["rt_bound"] = benchmark::Counter(double(FRAMES) / HOST_RATE, benchmark::Counter::kIsIterationInvariantRate);
  });
}
BENCHMARK(BM_LadderVoiceChain)->Args({1, 0})->Args({1, 1});

void BM_LadderVoiceMix(benchmark::State& state) {
  _mm_setcsr(_mm_getcsr() | 0x8040u);
  if (!tarsen_dsp::simd::force_isa(tarsen_dsp::simd::Isa::Avx2)) {
    state.SkipWithError("instruction set not available");
    return;
  }
  // The layer's buffers on the heap, as the engine keeps them.
  struct Layer {
    Bank bank;
    alignas(32) std::array<float, SUBS * 8> x;
    alignas(32) std::array<float, FRAMES * 8> amp, pan_l, pan_r;
    alignas(32) std::array<float, SUBS> left{}, right{};
    alignas(32) std::array<float, FRAMES + 1> gain_l, gain_r;
    std::array<float, FRAMES> out_l, out_r;
    std::array<float, 4> peaks;
    std::array<float, 4> delay_l{}, delay_r{};
    std::array<float, 2> last{};
    tarsen_dsp::steep::SteepDecimatorF32 dec_l, dec_r;
    mix_tail::MixWork work;
  };
  auto layer = std::make_unique<Layer>();
  Layer& y = *layer;
  for (std::size_t i = 0; i < SUBS * 8; ++i) y.x[i] = float((i * 7919) % 2001) * 0.001f - 1.0f;
  for (std::size_t i = 0; i < FRAMES * 8; ++i) {
    y.amp[i] = 0.5f + 0.01f * float(i % 8);
    y.pan_l[i] = 0.7f;
    y.pan_r[i] = 0.6f;
  }
  y.gain_l.fill(0.9f);
  y.gain_r.fill(0.8f);
  const ladder::LadderBlock block{y.bank.lanes(), y.x.data(), y.x.data()};
  const mix_tail::MixTail tail{.amp = y.amp.data(),
                             .pan_left = y.pan_l.data(),
                             .pan_right = y.pan_r.data(),
                             .left = y.left.data(),
                             .right = y.right.data(),
                             .out = {.gain_left = y.gain_l.data(),
                                     .gain_right = y.gain_r.data(),
                                     .decimator_left = &y.dec_l,
                                     .decimator_right = &y.dec_r,
                                     .out_left = y.out_l.data(),
                                     .out_right = y.out_r.data(),
                                     .peaks = y.peaks.data(),
                                     .delay_left = y.delay_l.data(),
                                     .delay_right = y.delay_r.data(),
                                     .last = y.last.data()}};
  for (auto _ : state) {
    mix_tail::process_and_mix(ladder::Response::Lp24, FRAMES, block, tail, y.work);
    benchmark::DoNotOptimize(y.out_l.data());
  }
  state.counters["per_frame"] =
      benchmark::Counter(double(FRAMES), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LadderVoiceMix);

}  // namespace
