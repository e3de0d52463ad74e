// Effect kernels, in ns per host frame (stereo) at 48 kHz, every kernel in its working
// state (switched on, wet mix up).
#include "qel7t-engine/qel_core_dsp/delay.h"
#include "qel7t-engine/qel_core_dsp/dynamics.h"
#include "qel7t-engine/qel_core_dsp/phaser.h"
#include "qel7t-engine/qel_core_dsp/reverb.h"
#include "tarsen-dsp/fx/chorus.h"
#include "tarsen-dsp/fx/limiter.h"
#include "tarsen-dsp/simd_isa.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

constexpr float FS = 48000.0f;
constexpr std::size_t BLOCK = 32;

std::vector<float> noise(std::size_t n, float amplitude) {
  std::vector<float> x(n);
  std::uint32_t s = 7;
  for (auto& v : x) {
    s = s * 1664525u + 1013904223u;
    v = amplitude * float(std::int32_t(s)) * 0x1.0p-31f;
  }
  return x;
}

void per_frame(benchmark::State& state) {
  state.counters["ns/frame"] =
      benchmark::Counter(double(state.iterations() * BLOCK), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Runs `kernel.process(l, r)` over blocks of a noise signal.
template <class K>
void run_frames(benchmark::State& state, K& kernel, float amplitude) {
  const auto l = noise(BLOCK, amplitude), r = noise(BLOCK, -amplitude);
  for (auto _ : state) {
    for (std::size_t i = 0; i < BLOCK; ++i) {
      const auto y = kernel.process(l[i], r[i]);
      benchmark::DoNotOptimize(y);
    }
  }
  per_frame(state);
}

// Runs `kernel.process_block` in place over whole blocks of a noise signal, as the
// engine runs it.
template <class K>
void run_blocks(benchmark::State& state, K& kernel, float amplitude) {
  const auto l = noise(BLOCK, amplitude), r = noise(BLOCK, -amplitude);
  std::vector<float> bl(BLOCK), br(BLOCK);
  for (auto _ : state) {
    bl = l;
    br = r;
    kernel.process_block(bl.data(), br.data(), BLOCK);
    benchmark::DoNotOptimize(bl.data());
    benchmark::DoNotOptimize(br.data());
  }
  per_frame(state);
}

void BM_Limiter(benchmark::State& state) {
  tarsen_dsp::fx::limiter::StereoLimiter lim(FS);
  run_frames(state, lim, 1.5f);
}
BENCHMARK(BM_Limiter);

// As the engine runs it: whole blocks of 32 frames in place; limiting (1.5) and under
// the ceiling all along (0.5).
void BM_LimiterBlock(benchmark::State& state) {
  tarsen_dsp::fx::limiter::StereoLimiter lim(FS);
  const float amplitude = float(state.range(0)) / 10.0f;
  run_blocks(state, lim, amplitude);
}
BENCHMARK(BM_LimiterBlock)->Arg(15)->Arg(5);

// The chain's fixed values: hiss 0.0625, drift 0.3, antiderivative saturators.
tarsen_dsp::fx::chorus::ChorusParams chorus_params() {
  tarsen_dsp::fx::chorus::ChorusParams p;
  p.rate_hz = 0.8f;
  p.depth = 0.5f;
  p.mix = 0.5f;
  p.noise = 0.0625f;
  p.drift = 0.3f;
  p.on = true;
  return p;
}

void BM_Chorus(benchmark::State& state) {
  tarsen_dsp::fx::chorus::StereoChorus chorus(FS);
  chorus.set_params(chorus_params());
  const auto l = noise(BLOCK, 0.5f), r = noise(BLOCK, -0.5f);
  for (auto _ : state) {
    for (std::size_t i = 0; i < BLOCK; ++i) benchmark::DoNotOptimize(chorus.process_frame(l[i], r[i]));
  }
  per_frame(state);
}
BENCHMARK(BM_Chorus);

// As the engine runs it: settled blocks of 32 frames in place. Arguments: the input level
// in thousandths (0: at rest, the hiss alone; 500: a loud signal), the code path (0 SSE,
// 1 AVX2).
void BM_ChorusBlock(benchmark::State& state) {
  namespace chorus = tarsen_dsp::fx::chorus;
  namespace simd = tarsen_dsp::simd;
  const simd::Isa was = simd::active_isa();
  if (!simd::force_isa(state.range(1) == 0 ? simd::Isa::Sse : simd::Isa::Avx2)) {
    state.SkipWithError("instruction set not available");
    return;
  }
  chorus::StereoChorus kernel(FS);
  kernel.set_params(chorus_params());
  run_blocks(state, kernel, float(state.range(0)) / 1000.0f);
  simd::force_isa(was);
}
BENCHMARK(BM_ChorusBlock)->Args({0, 0})->Args({0, 1})->Args({500, 0})->Args({500, 1});

qel7t_engine::qel_core_dsp::delay::StereoDelay working_delay() {
  qel7t_engine::qel_core_dsp::delay::StereoDelay delay(FS);
  delay.reset();
  delay.set_params({375.0f, 0.45f, 0.3f, 0.5f, true, true});
  return delay;
}

void BM_Delay(benchmark::State& state) {
  auto delay = working_delay();
  run_frames(state, delay, 0.5f);
}
BENCHMARK(BM_Delay);

// As the engine runs it: settled blocks of 32 frames in place.
void BM_DelayBlock(benchmark::State& state) {
  auto delay = working_delay();
  run_blocks(state, delay, 0.5f);
}
BENCHMARK(BM_DelayBlock);

void BM_Reverb(benchmark::State& state) {
  qel7t_engine::qel_core_dsp::reverb::FdnReverb reverb(FS);
  reverb.reset();
  reverb.set_params({0.5f, 2.5f, 0.4f, 0.5f, true});
  run_frames(state, reverb, 0.5f);
}
BENCHMARK(BM_Reverb);

// As the engine runs it: settled blocks of 32 frames in place; argument: the code path
// (0 SSE, 1 AVX2).
void BM_ReverbBlock(benchmark::State& state) {
  namespace simd = tarsen_dsp::simd;
  const simd::Isa was = simd::active_isa();
  if (!simd::force_isa(state.range(0) == 0 ? simd::Isa::Sse : simd::Isa::Avx2)) {
    state.SkipWithError("instruction set not available");
    return;
  }
  qel7t_engine::qel_core_dsp::reverb::FdnReverb reverb(FS);
  reverb.reset();
  reverb.set_params({0.5f, 2.5f, 0.4f, 0.5f, true});
  run_blocks(state, reverb, 0.5f);
  simd::force_isa(was);
}
BENCHMARK(BM_ReverbBlock)->Arg(0)->Arg(1);

void BM_Dynamics(benchmark::State& state) {
  qel7t_engine::qel_core_dsp::dynamics::DynamicsBlock dyn(FS);
  const float drive_db = float(state.range(0));
  dyn.set_from({-18.0f, 4.0f, 10.0f, 100.0f, 3.0f, drive_db, 1.0f, true});
  run_frames(state, dyn, 0.8f);
}
BENCHMARK(BM_Dynamics)->Arg(0)->Arg(12);

void BM_Phaser(benchmark::State& state) {
  qel7t_engine::qel_core_dsp::phaser::StereoPhaser phaser(FS);
  phaser.set_params({0.5f, 0.7f, 0.5f, 1.0f, 0.5f, true});
  run_frames(state, phaser, 0.5f);
}
BENCHMARK(BM_Phaser);

}  // namespace
