// Note allocation on a full layer: every note-on steals a whole stack.

#include <benchmark/benchmark.h>

#include <cstdint>

#include "qel7t-engine/voice.h"

namespace {

using namespace qel7t_engine::voice;

void note_on_full_layer(benchmark::State& state) {
  StackParams p;
  p.count = static_cast<std::uint64_t>(state.range(0));
  p.detune = 12.0f;
  p.phase = 1.0f;
  Voices v;
  std::uint8_t key = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(v.note_on_stack(0, key, p, 1.0f));
    key = static_cast<std::uint8_t>((key + 1) & 127);
  }
}
BENCHMARK(note_on_full_layer)->Arg(1)->Arg(8)->Arg(32);

}  // namespace
