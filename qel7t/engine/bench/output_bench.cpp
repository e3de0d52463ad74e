// Output stage and the doubled-rate resampling pair, in ns per host frame.
#include "qel7t-engine/output.h"
#include "tarsen-dsp/steep.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

constexpr std::size_t BLOCK = 32;

std::vector<float> noise(std::size_t n) {
  std::vector<float> x(n);
  std::uint32_t s = 1;
  for (auto& v : x) {
    s = s * 1664525u + 1013904223u;
    v = float(std::int32_t(s)) * 0x1.0p-32f;
  }
  return x;
}

// Both channels of one layer, per host frame.
void BM_OutputStageDecimate(benchmark::State& state) {
  const auto factor = static_cast<std::uint64_t>(state.range(0));
  qel7t_engine::output::OutputStage stage(48000.0f);
  const auto in = noise(BLOCK * factor);
  std::vector<float> l(BLOCK), r(BLOCK);
  for (auto _ : state) {
    stage.set_factor(factor);
    stage.decimate_block(in, in, l, r, factor, false);
    benchmark::DoNotOptimize(l.data());
    benchmark::DoNotOptimize(r.data());
  }
  state.SetItemsProcessed(state.iterations() * BLOCK);
  state.counters["ns/frame"] =
      benchmark::Counter(double(state.iterations() * BLOCK), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_OutputStageDecimate)->Arg(2)->Arg(4)->Arg(8);

// One stereo frame up to twice the rate and back down, as the doubled effects path does.
void BM_SteepPairStereo(benchmark::State& state) {
  tarsen_dsp::steep::SteepInterpolatorF32 up_l, up_r;
  tarsen_dsp::steep::SteepDecimatorF32 down_l, down_r;
  const auto in = noise(BLOCK);
  for (auto _ : state) {
    for (std::size_t i = 0; i < BLOCK; ++i) {
      const auto a = up_l.process(in[i]);
      const auto b = up_r.process(in[i]);
      benchmark::DoNotOptimize(down_l.process(a.y0, a.y1));
      benchmark::DoNotOptimize(down_r.process(b.y0, b.y1));
    }
  }
  state.counters["ns/frame"] =
      benchmark::Counter(double(state.iterations() * BLOCK), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SteepPairStereo);

}  // namespace
