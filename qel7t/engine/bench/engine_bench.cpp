// The whole engine per host block of 256 frames at 48 kHz: real-time factor (audio
// seconds per CPU second, "x_realtime") and CPU time per voice-sample.

#include <benchmark/benchmark.h>
#include <xmmintrin.h>

#include <cstdint>
#include <memory>
#include <span>

#include "qel7t-engine/bridge.h"

namespace {

using qel7t_engine::bridge::Qel7tEngine;
using quillframe_bridge::note::NoteEvent;

constexpr float FS = 48000.0f;
constexpr std::size_t BLOCK = 256;

namespace id = qel7t_engine::params::id;
using qel7t_engine::params::clap_id_of;

// Product rows used here.
constexpr std::uint32_t LAYER2_ON = qel7t::setup_row(qel7t::LayerSetup::Layer2);
std::uint32_t row(std::uint64_t layer, qel7t_engine::params::ParamId p) {
  return static_cast<std::uint32_t>(clap_id_of(layer, p));
}

struct Setup {
  bool both_layers = true;  // 32 notes on each layer, else one note on layer 1
  bool effects = false;
  bool fm = false;
  bool high = false;
  bool automation = false;  // a cutoff change every 4 frames
};

void run(benchmark::State& state, Setup s) {
  // As the processor runs it: flush-to-zero and denormals-are-zero, else the effects'
  // decaying tails fall into denormals and the figures are not the plug-in's.
  const unsigned saved_csr = _mm_getcsr();
  _mm_setcsr(saved_csr | 0x8040u);
  auto e = std::make_unique<Qel7tEngine>(FS);
  e->reset();
  e->set_param(LAYER2_ON, s.both_layers ? 1.0f : 0.0f);
  e->set_param(row(0, id::LIMITER_ON), 1.0f);
  for (auto p : {id::CHORUS_ON, id::PHASER_ON, id::DELAY_ON, id::REVERB_ON, id::DYNAMICS_ON}) {
    e->set_param(row(0, p), s.effects ? 1.0f : 0.0f);
  }
  e->set_param(row(0, id::QUALITY), s.high ? 1.0f : 0.0f);
  e->set_param(row(0, id::CROSS_MOD_TYPE), s.fm ? 2.0f : 0.0f);
  e->set_param(row(1, id::CROSS_MOD_TYPE), s.fm ? 2.0f : 0.0f);
  const int notes = s.both_layers ? 32 : 1;
  for (int n = 0; n < notes; ++n) e->note(NoteEvent::note_on(0, static_cast<std::uint8_t>(40 + n), 0.8f));
  const std::size_t voices = s.both_layers ? 64 : 1;

  alignas(32) float left[BLOCK];
  alignas(32) float right[BLOCK];
  std::span<float> block[2] = {left, right};
  // Past the attacks.
  for (int i = 0; i < 40; ++i) e->process(block);
  float cutoff = 800.0f;
  for (auto _ : state) {
    if (s.automation) {
      for (std::size_t at = 0; at < BLOCK; at += 4) {
        cutoff = cutoff > 4000.0f ? 800.0f : cutoff * 1.01f;
        e->set_param(row(0, id::CUTOFF), cutoff);
        std::span<float> piece[2] = {{left + at, 4}, {right + at, 4}};
        e->process(piece);
      }
    } else {
      e->process(block);
    }
    benchmark::DoNotOptimize(left);
    benchmark::ClobberMemory();
  }
  const double seconds = static_cast<double>(state.iterations()) * BLOCK / FS;
  state.counters["x_realtime"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
  state.counters["s_per_voice_sample"] = benchmark::Counter(
      static_cast<double>(state.iterations() * BLOCK * voices),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  _mm_setcsr(saved_csr);
}

void one_note(benchmark::State& s) { run(s, {.both_layers = false}); }
void voices64_effects_off(benchmark::State& s) { run(s, {}); }
void voices64_effects_on(benchmark::State& s) { run(s, {.effects = true}); }
void voices64_fm(benchmark::State& s) { run(s, {.fm = true}); }
void voices64_high_effects_on(benchmark::State& s) { run(s, {.effects = true, .high = true}); }
void voices64_automation(benchmark::State& s) { run(s, {.effects = true, .automation = true}); }

BENCHMARK(one_note);
BENCHMARK(voices64_effects_off);
BENCHMARK(voices64_effects_on);
BENCHMARK(voices64_fm);
BENCHMARK(voices64_high_effects_on);
BENCHMARK(voices64_automation);

}  // namespace
