// The whole effects chain, in ns per host frame (stereo) at 48 kHz over blocks of 32
// frames with `set_params` before each, as the engine runs it.
#include "qel7t-engine/fx.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

using qel7t_engine::fx::FxChain;
using qel7t_engine::fx::FxParams;

constexpr float FS = 48000.0f;
constexpr std::size_t BLOCK = 32;
// Repeating input: 64 blocks of noise.
constexpr std::size_t LOOP = 64 * BLOCK;

FxParams all_on(bool high) {
  FxParams p;
  p.chorus_on = p.phaser_on = p.delay_on = p.reverb_on = p.dynamics_on = true;
  p.chorus_rate = 0.8f;
  p.chorus_depth = 0.5f;
  p.chorus_mix = 0.5f;
  p.phaser_rate = 0.5f;
  p.phaser_depth = 0.7f;
  p.phaser_fb = 0.4f;
  p.phaser_mix = 0.5f;
  p.phaser_stereo = 0.5f;
  p.delay_time = 0.375f;
  p.delay_feedback = 0.45f;
  p.delay_mix = 0.3f;
  p.reverb_size = 0.5f;
  p.reverb_decay = 2.5f;
  p.reverb_damp = 0.4f;
  p.reverb_mix = 0.3f;
  p.dynamics_threshold = -18.0f;
  p.dynamics_ratio = 4.0f;
  p.dynamics_attack = 10.0f;
  p.dynamics_release = 100.0f;
  p.dynamics_makeup = 3.0f;
  p.dynamics_drive = 6.0f;
  p.dynamics_mix = 1.0f;
  p.quality_high = high;
  return p;
}

std::vector<float> noise(float amplitude, std::uint32_t seed) {
  std::vector<float> x(LOOP);
  for (auto& v : x) {
    seed = seed * 1664525u + 1013904223u;
    v = amplitude * float(std::int32_t(seed)) * 0x1.0p-31f;
  }
  return x;
}

// Runs the chain over the input once (one second) before timing, so mixes have settled,
// doubled paths have faded in and silence skips have engaged.
void run_chain(benchmark::State& state, const FxParams& p, float amplitude) {
  auto chain = std::make_unique<FxChain>(FS);
  chain->reset();
  const auto src_l = noise(amplitude, 7), src_r = noise(-amplitude, 11);
  std::vector<float> l(BLOCK), r(BLOCK);
  std::size_t at = 0;
  auto block = [&] {
    std::copy_n(src_l.begin() + at, BLOCK, l.begin());
    std::copy_n(src_r.begin() + at, BLOCK, r.begin());
    at = (at + BLOCK) % LOOP;
    chain->set_params(p);
    chain->process_block(l, r);
    benchmark::DoNotOptimize(l.data());
    benchmark::DoNotOptimize(r.data());
  };
  for (std::size_t i = 0; i < std::size_t(FS) / BLOCK; ++i) block();
  for (auto _ : state) block();
  state.counters["ns/frame"] =
      benchmark::Counter(double(state.iterations() * BLOCK), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_FxChainAllOnStandard(benchmark::State& state) { run_chain(state, all_on(false), 0.3f); }
BENCHMARK(BM_FxChainAllOnStandard);

// Phaser doubled, dynamics doubled with its drive.
void BM_FxChainAllOnHigh(benchmark::State& state) { run_chain(state, all_on(true), 0.3f); }
BENCHMARK(BM_FxChainAllOnHigh);

void BM_FxChainAllOff(benchmark::State& state) { run_chain(state, FxParams{}, 0.3f); }
BENCHMARK(BM_FxChainAllOff);

// Silence with the two skippable stages on (dynamics, phaser) and the rest off: both
// skipped per block.
void BM_FxChainSilentSkipped(benchmark::State& state) {
  FxParams p = all_on(true);
  p.chorus_on = p.delay_on = p.reverb_on = false;
  run_chain(state, p, 0.0f);
}
BENCHMARK(BM_FxChainSilentSkipped);

// Silence with every stage on: the dynamics skips, the chorus keeps the phaser running,
// the delay and reverb run.
void BM_FxChainSilentAllOn(benchmark::State& state) { run_chain(state, all_on(false), 0.0f); }
BENCHMARK(BM_FxChainSilentAllOn);

}  // namespace
