// Oscillators and envelopes, reported as time per lane-sample ("per_lane"). The argument
// picks the code path: 0 SSE, 1 AVX2 (skipped where the build or the CPU lacks it).

#include <qel7t-engine/qel_dsp/adsr.h>
#include <qel7t-engine/qel_dsp/poly.h>
#include <tarsen-dsp/simd_isa.h>

#include <benchmark/benchmark.h>

#include <array>

namespace {

using namespace qel7t_engine::qel_dsp;
using poly::Lanes;
using poly::PolyOscillator;
using poly::Wave;

// Calls per timed iteration. Each benchmark here advances eight lanes per step and reports BLOCK *
// 8 = 512 lane-samples, so a change to an inner loop must change its per_lane count too.
constexpr int BLOCK = 64;

// False means the run is already marked as skipped, and the caller must return before its timing
// loop. It reads argument 0, so a benchmark that calls it has to be registered with one.
bool pick(benchmark::State& state) {
  const auto isa = state.range(0) == 0 ? tarsen_dsp::simd::Isa::Sse : tarsen_dsp::simd::Isa::Avx2;
  if (!tarsen_dsp::simd::force_isa(isa)) {
    state.SkipWithError("instruction set not available");
    return false;
  }
  return true;
}

void per_lane(benchmark::State& state, double lane_samples_per_iteration) {
  // The library multiplies the count by the iterations and divides by the time; kInvert turns that
  // into time per lane-sample. An iteration of 512 lane-samples that takes 512 ns reports 1 ns.
  state.counters["per_lane"] = benchmark::Counter(lane_samples_per_iteration, benchmark::Counter::kIsIterationInvariantRate |
                                                                                  benchmark::Counter::kInvert);
}

// A chord's worth of increments at 96 kHz, lanes in different places.
void chord(PolyOscillator& o, float base) {
  // Lane 0 runs at base and lane 7 at 1.91 * base, with start phases from 0 to 0.7, so the lanes
  // do not wrap in step.
  for (std::size_t n = 0; n < poly::LANES; ++n) {
    o.inc[n] = base * (1.0f + 0.13f * float(n));
    o.phase[n] = 0.1f * float(n);
  }
}

Lanes splat(float v) {
  Lanes l;
  l.fill(v);
  return l;
}

// W and FADE are fixed at compile time, so choosing the fade costs no branch in the timed loop.
// With FADE the figure covers process and fade together, since fade works on the samples process
// has just left in out.
template <Wave W, bool FADE>
void BM_Process(benchmark::State& state) {
  if (!pick(state)) return;
  PolyOscillator o;
  chord(o, 0.0041f);
  const Lanes width = splat(0.4f);
  const std::array<Lanes, 2> amounts{splat(0.3f), splat(1.0f)};
  Lanes out;
  for (auto _ : state) {
    for (int k = 0; k < BLOCK; ++k) {
      o.process(W, width, out);
      if constexpr (FADE) o.fade(W, width, amounts, out);
      // Makes each sample count as used; otherwise the compiler could drop work whose result
      // nobody reads.
      benchmark::DoNotOptimize(out);
    }
  }
  per_lane(state, BLOCK * 8.0);
}

// Both oscillators of a pair per lane-sample.
template <Wave W1, Wave W2>
void BM_Sync(benchmark::State& state) {
  if (!pick(state)) return;
  PolyOscillator o1, o2;
  // chord spreads both oscillators by the same factors, so o1 runs about 2.27 times as fast as o2
  // in every lane.
  chord(o1, 0.0093f);
  chord(o2, 0.0041f);
  const Lanes width = splat(0.4f);
  Lanes out1, out2;
  for (auto _ : state) {
    for (int k = 0; k < BLOCK; ++k) {
      o1.process_sync(o2, W1, W2, width, width, out1, out2);
      benchmark::DoNotOptimize(out1);
      benchmark::DoNotOptimize(out2);
    }
  }
  per_lane(state, BLOCK * 8.0);
}

// Uses the increments and widths of BM_Sync, so the two compare wave for wave. Here too a
// lane-sample covers both outputs, and the figure is the cost of a pair.
template <Wave W1, Wave W2>
void BM_Pm(benchmark::State& state) {
  if (!pick(state)) return;
  PolyOscillator o1, o2;
  chord(o1, 0.0093f);
  chord(o2, 0.0041f);
  const Lanes width = splat(0.4f);
  Lanes out1, out2;
  for (auto _ : state) {
    for (int k = 0; k < BLOCK; ++k) {
      o1.process_pm(o2, 0.3f, W1, W2, width, width, out1, out2);
      benchmark::DoNotOptimize(out1);
      benchmark::DoNotOptimize(out2);
    }
  }
  per_lane(state, BLOCK * 8.0);
}

// Eight envelopes per frame in attack, decay, sustain and release.
template <adsr::Shape S>
void BM_EnvelopeStep(benchmark::State& state) {
  adsr::AdsrLanes env;
  for (std::size_t i = 0; i < 8; ++i) {
    env.rate[i] = 48000.0f;
    env.attack_step[i] = 1e-5f;
    env.attack_coef[i] = 1e-5f;
    env.decay_step[i] = 1e-6f;
    env.decay_coef[i] = 1e-5f;
    env.sustain[i] = 0.3f;
    env.release[i] = 1.0f;
    env.level[i] = 0.5f;
    // Lanes 0 to 3 take stages 1 to 4 and lanes 4 to 7 repeat them, so each group of four holds a
    // mix of stages rather than a single one.
    env.stage[i] = adsr::Stage(1 + i % 4);
    env.shape[i] = S;
    env.release_step[i] = 1e-7f;
    env.release_coef[i] = 1e-6f;
  }
  std::array<std::uint8_t, 8> gate{1, 1, 1, 1, 1, 1, 1, 1};
  for (auto _ : state) {
    for (int k = 0; k < BLOCK; ++k) {
      // Two groups of four lanes make one frame of eight envelopes, which is the 8 in the count
      // below.
      env.tick_group(0, S, gate);
      env.tick_group(1, S, gate);
    }
    benchmark::DoNotOptimize(env);
  }
  per_lane(state, BLOCK * 8.0);
}

// The same starting values as BM_EnvelopeStep, held in eight separate cores that are ticked one by
// one. Both report 512 lane-samples per iteration, so their figures compare directly.
template <adsr::Shape S>
void BM_EnvelopeScalar(benchmark::State& state) {
  std::array<adsr::AdsrCore, 8> env{};
  for (std::size_t i = 0; i < 8; ++i) {
    // The values go by position, so their order must follow AdsrCore. Keep them equal to those in
    // BM_EnvelopeStep or the comparison is lost.
    env[i] = adsr::AdsrCore{0.5f, 1e-5f, 1e-6f, 0.3f, 1.0f, 1e-7f, 1e-5f, 1e-5f, 1e-6f, 48000.0f,
                            adsr::Stage(1 + i % 4), S};
  }
  for (auto _ : state) {
    for (int k = 0; k < BLOCK; ++k)
      for (auto& e : env) e.tick(true);
    benchmark::DoNotOptimize(env);
  }
  per_lane(state, BLOCK * 8.0);
}

// Expands to calls on what BENCHMARK returns, so it must stand right after it. Each line using it
// registers two runs, one per code path.
#define ISAS ->Arg(0)->Arg(1)
BENCHMARK(BM_Process<Wave::Sine, false>) ISAS;
BENCHMARK(BM_Process<Wave::Triangle, false>) ISAS;
BENCHMARK(BM_Process<Wave::Saw, false>) ISAS;
BENCHMARK(BM_Process<Wave::Pulse, false>) ISAS;
BENCHMARK(BM_Process<Wave::Triangle, true>) ISAS;
BENCHMARK(BM_Process<Wave::Saw, true>) ISAS;
BENCHMARK(BM_Process<Wave::Pulse, true>) ISAS;
BENCHMARK(BM_Sync<Wave::Saw, Wave::Saw>) ISAS;
BENCHMARK(BM_Sync<Wave::Pulse, Wave::Sine>) ISAS;
BENCHMARK(BM_Sync<Wave::Sine, Wave::Sine>) ISAS;
BENCHMARK(BM_Pm<Wave::Saw, Wave::Saw>) ISAS;
BENCHMARK(BM_Pm<Wave::Pulse, Wave::Sine>) ISAS;
BENCHMARK(BM_Pm<Wave::Sine, Wave::Sine>) ISAS;
// No ISAS from here on: the envelope benchmarks do not call pick and read no argument.
BENCHMARK(BM_EnvelopeStep<adsr::Shape::Linear>);
BENCHMARK(BM_EnvelopeStep<adsr::Shape::Exponential>);
BENCHMARK(BM_EnvelopeScalar<adsr::Shape::Linear>);
BENCHMARK(BM_EnvelopeScalar<adsr::Shape::Exponential>);

}  // namespace
