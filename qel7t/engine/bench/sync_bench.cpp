// The synced LFO rate, as a layer computes it up to twice per control block.

#include <benchmark/benchmark.h>

#include <array>

#include "qel7t-engine/params.h"
#include "qel7t-engine/sync.h"

namespace {

using namespace qel7t_engine;

void lfo_rate(benchmark::State& state, bool synced) {
  std::array<float, params::PARAM_COUNT> values{};
  values[params::id::LFO1_SYNC.index()] = synced ? 1.0f : 0.0f;
  float rate = 0.01f;
  for (auto _ : state) {
    values[params::id::LFO1_RATE.index()] = rate;
    benchmark::DoNotOptimize(sync::lfo_rate_hz(values, params::id::LFO1_RATE, params::id::LFO1_SYNC, 120.0f));
    rate = rate < 40.0f ? rate * 1.01f : 0.01f;
  }
}
BENCHMARK_CAPTURE(lfo_rate, free, false);
BENCHMARK_CAPTURE(lfo_rate, synced, true);

}  // namespace
