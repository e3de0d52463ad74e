// The whole engine at rest and at low polyphony, per host block of 256 frames at 48 kHz:
// real-time factor ("x_realtime") and ns per host frame. "All on" is layer 2, the limiter
// and every effect switched on, at their default settings.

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
constexpr std::uint32_t LAYER2_ON = qel7t::setup_row(qel7t::LayerSetup::Layer2);

namespace id = qel7t_engine::params::id;

std::uint32_t row(std::uint64_t layer, qel7t_engine::params::ParamId p) {
  return static_cast<std::uint32_t>(qel7t_engine::params::clap_id_of(layer, p));
}

enum class Before {
  never_played,  // no note since the reset
  after_tail,    // a chord held 1 s, released, then 10 s past the end of its tail
  held,          // `notes` held notes, past their attacks
};

struct Setup {
  bool all_on = false;
  bool chorus = true;  // with all_on: its hiss feeds the phaser, delay and reverb
  Before before = Before::never_played;
  int notes = 0;  // held notes; with layer 2 on each sounds in both layers
};

struct Renderer {
  std::unique_ptr<Qel7tEngine> e;
  alignas(32) float left[BLOCK];
  alignas(32) float right[BLOCK];

  void block() {
    std::span<float> channels[2] = {left, right};
    e->process(channels);
  }
  void seconds(double s) {
    for (double t = 0.0; t < s; t += double(BLOCK) / FS) block();
  }
};

void run(benchmark::State& state, Setup s) {
  // As the processor runs it: flush-to-zero and denormals-are-zero.
  const unsigned saved_csr = _mm_getcsr();
  _mm_setcsr(saved_csr | 0x8040u);
  Renderer r{std::make_unique<Qel7tEngine>(FS), {}, {}};
  Qel7tEngine& e = *r.e;
  e.reset();
  if (s.all_on) {
    e.set_param(LAYER2_ON, 1.0f);
    for (auto p : {id::LIMITER_ON, id::PHASER_ON, id::DELAY_ON, id::REVERB_ON, id::DYNAMICS_ON})
      e.set_param(row(0, p), 1.0f);
    e.set_param(row(0, id::CHORUS_ON), s.chorus ? 1.0f : 0.0f);
  }
  switch (s.before) {
    case Before::never_played:
      r.seconds(1.0);
      break;
    case Before::after_tail: {
      for (std::uint8_t k = 48; k < 56; ++k) e.note(NoteEvent::note_on(0, k, 0.8f));
      r.seconds(1.0);
      for (std::uint8_t k = 48; k < 56; ++k) e.note(NoteEvent::note_off(0, k, 0.0f));
      // The voices' release, then 10 s for the effects' tails.
      for (int i = 0; i < 48000 && !(e.engine.synth(0).is_silent() && e.engine.synth(1).is_silent()); ++i)
        r.block();
      r.seconds(10.0);
      break;
    }
    case Before::held:
      // Keys apart by a fifth and an octave mixed, so the voices differ.
      for (int n = 0; n < s.notes; ++n) e.note(NoteEvent::note_on(0, static_cast<std::uint8_t>(36 + (n * 7) % 48), 0.8f));
      r.seconds(1.0);
      break;
  }
  for (auto _ : state) {
    r.block();
    benchmark::DoNotOptimize(r.left);
    benchmark::ClobberMemory();
  }
  const double frames = static_cast<double>(state.iterations()) * BLOCK;
  state.counters["x_realtime"] = benchmark::Counter(frames / FS, benchmark::Counter::kIsRate);
  state.counters["ns_per_frame"] =
      benchmark::Counter(frames * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  _mm_setcsr(saved_csr);
}

void rest_default(benchmark::State& st) { run(st, {}); }
void rest_all_on(benchmark::State& st) { run(st, {.all_on = true}); }
void rest_all_on_after_tail(benchmark::State& st) { run(st, {.all_on = true, .before = Before::after_tail}); }
void rest_all_but_chorus(benchmark::State& st) { run(st, {.all_on = true, .chorus = false}); }
void rest_all_but_chorus_after_tail(benchmark::State& st) {
  run(st, {.all_on = true, .chorus = false, .before = Before::after_tail});
}
void held_default(benchmark::State& st) { run(st, {.before = Before::held, .notes = 1}); }
// The argument counts voices: half as many notes, each in both layers.
void held_all_on(benchmark::State& st) {
  run(st, {.all_on = true, .before = Before::held, .notes = static_cast<int>(st.range(0) / 2)});
}

BENCHMARK(rest_default);
BENCHMARK(rest_all_on);
BENCHMARK(rest_all_on_after_tail);
BENCHMARK(rest_all_but_chorus);
BENCHMARK(rest_all_but_chorus_after_tail);
BENCHMARK(held_default);
BENCHMARK(held_all_on)->Arg(2)->Arg(8)->Arg(16)->Arg(64);

}  // namespace
