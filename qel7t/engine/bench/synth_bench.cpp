// A layer's voices as time per lane-sample ("per_lane", oversampled samples times eight
// lanes of every sounding bank): one bank or all four sounding, at each factor, for the
// default patch, FM and Ring 2 over a Sine; and the control-rate stage alone.

#include <qel7t-engine/synth.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>
#include <xmmintrin.h>

namespace {

using namespace qel7t_engine;
namespace id = params::id;

synth::Values defaults() {
  synth::Values v;
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = params::PARAMS[i].default_value;
  return v;
}

synth::Slots env1_to_amp() {
  synth::Slots s{};
  s[0] = qel_core_matrix::slot::MatrixSlot{.depth = 1.0f,
                                           .dest = qel_core_matrix::slot::ModDest::Amp,
                                           .source = qel_core_matrix::slot::ModSource::Env1,
                                           .on = true};
  return s;
}

void per_lane_counter(benchmark::State& state, double lane_samples) {
  state.counters["per_lane"] =
      benchmark::Counter(lane_samples, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Arguments: factor, sounding banks (1 or 4), patch (0 default, 1 FM, 2 Ring 2 Sine).
void BM_Layer(benchmark::State& state) {
  _mm_setcsr(_mm_getcsr() | 0x8040u);
  const auto factor = static_cast<std::uint64_t>(state.range(0));
  const std::size_t banks = static_cast<std::size_t>(state.range(1));
  synth::Values v = defaults();
  v[id::SUB_LEVEL.index()] = 0.5f;
  v[id::NOISE_LEVEL.index()] = 0.2f;
  if (state.range(2) == 1) {
    v[id::CROSS_MOD_TYPE.index()] = 2.0f;
    v[id::CROSS_MOD_AMOUNT.index()] = 0.5f;
  } else if (state.range(2) == 2) {
    v[id::CROSS_MOD_TYPE.index()] = 4.0f;
    v[id::OSC2_WAVE.index()] = 0.0f;
  }
  v[id::ENV1_SUSTAIN.index()] = 0.7f;
  auto s = std::make_unique<synth::Synth>(env1_to_amp(), v, std::array<std::uint64_t, 5>{1, 2, 3, 4, 5}, 48000.0f);
  for (std::size_t k = 0; k < 8 * banks; ++k) s->note_on(0, static_cast<std::uint8_t>(40 + 3 * k), 0.8f);
  std::vector<float> l(32 * factor), r(32 * factor);
  for (int warm = 0; warm < 200; ++warm) s->render_control_block(l, r, std::nullopt, factor);
  for (auto _ : state) {
    std::fill(l.begin(), l.end(), 0.0f);
    std::fill(r.begin(), r.end(), 0.0f);
    s->render_control_block(l, r, std::nullopt, factor);
    benchmark::DoNotOptimize(l.data());
  }
  per_lane_counter(state, double(32 * factor * 8 * banks));
}
BENCHMARK(BM_Layer)
    ->Args({2, 1, 0})
    ->Args({4, 1, 0})
    ->Args({8, 1, 0})
    ->Args({2, 4, 0})
    ->Args({4, 4, 0})
    ->Args({8, 4, 0})
    ->Args({4, 4, 1})
    ->Args({2, 4, 2});

// The control-rate stage with a buffer shorter than one frame: everything but the loops.
void BM_ControlStage(benchmark::State& state) {
  synth::Values v = defaults();
  auto s = std::make_unique<synth::Synth>(env1_to_amp(), v, std::array<std::uint64_t, 5>{1, 2, 3, 4, 5}, 48000.0f);
  for (int k = 0; k < 8; ++k) s->note_on(0, static_cast<std::uint8_t>(48 + k), 0.8f);
  const synth::BlockParams b = synth::BlockParams::from_layer(s->values, s->slots, s->voices, {});
  const synth::BankVoices lanes = synth::bank_voices(s->voices, 0);
  for (auto _ : state) {
    benchmark::DoNotOptimize(s->banks[0].render_sources(b, lanes, 1));
  }
  // Per lane-sample of a 32-frame block at factor 2.
  per_lane_counter(state, 32.0 * 2.0 * 8.0);
}
BENCHMARK(BM_ControlStage);

}  // namespace
