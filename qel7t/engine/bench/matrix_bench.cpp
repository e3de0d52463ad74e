// The matrix's per-block cost for one bank: 16 routes over eight lanes.
#include <benchmark/benchmark.h>

#include <array>

#include "qel7t-engine/qel_core_matrix/eval.h"
#include "qel7t-engine/qel_core_matrix/slot.h"

namespace {

using namespace qel7t_engine::qel_core_matrix;

// Fills 16 matrix slots and a bank of source values with fixed patterns, so runs are repeatable,
// then times routing over them. One benchmark rebuilds the routes from the slots in each
// iteration; the other two build them once and time evaluation alone, through two different
// functions on equal input.
struct Fixture {
  std::array<slot::MatrixSlot, 16> slots{};
  eval::BankSnapshots snapshots;

  Fixture() {
    for (std::size_t i = 0; i < slots.size(); ++i) {
      slot::MatrixSlot& s = slots[i];
      slot::write_field(s, slot::SlotField::On, 1);
      slot::write_field(s, slot::SlotField::Source, static_cast<float>(1 + i % 12));
      // Each modulus wraps at its own point: slot 15 returns to destination 1, while its source is
      // 4.
      slot::write_field(s, slot::SlotField::Dest, static_cast<float>(1 + i % 15));
      slot::write_field(s, slot::SlotField::Curve, static_cast<float>(i % 12));
      slot::write_field(s, slot::SlotField::ScaleBy, static_cast<float>(i % 13));
      // 5 and 12 share no factor, so the first 12 slots take 12 different scale curves.
      slot::write_field(s, slot::SlotField::ScaleCurve, static_cast<float>((i * 5) % 12));
      // Depths run from -0.7 to 0.8, so both signs occur.
      s.depth = 0.1f * static_cast<float>(i) - 0.7f;
    }
    for (std::size_t src = 0; src < slot::SOURCES; ++src) {
      for (std::size_t lane = 0; lane < eval::LANES; ++lane) {
        // Values stay within -1 to 1 in steps of 0.125: source 2, lane 1 gives 17 % 17 = 0, hence
        // -1.
        snapshots.value[src][lane] = static_cast<float>((src * 8 + lane) % 17) / 8.0f - 1.0f;
      }
    }
  }
};

void BM_MatrixBlock(benchmark::State& state) {
  Fixture f;
  for (auto _ : state) {
    // Inside the loop, so building the lists is timed too.
    const slot::RouteList routes = slot::RouteList::from_slots(f.slots);
    const eval::AmpRoutes amp = eval::amp_routes(f.slots);
    const eval::DestSums sums = eval::evaluate_routes(routes, f.snapshots);
    benchmark::DoNotOptimize(sums);
    for (std::size_t lane = 0; lane < eval::LANES; ++lane) {
      benchmark::DoNotOptimize(eval::evaluate_amp(amp, f.snapshots.lane(lane)));
    }
  }
}
BENCHMARK(BM_MatrixBlock);

void BM_EvaluateRoutes(benchmark::State& state) {
  Fixture f;
  // Built before the loop, which keeps its cost out of the timing.
  const slot::RouteList routes = slot::RouteList::from_slots(f.slots);
  for (auto _ : state) benchmark::DoNotOptimize(eval::evaluate_routes(routes, f.snapshots));
}
BENCHMARK(BM_EvaluateRoutes);

void BM_EvaluateRoutesScalar(benchmark::State& state) {
  Fixture f;
  const slot::RouteList routes = slot::RouteList::from_slots(f.slots);
  for (auto _ : state) benchmark::DoNotOptimize(eval::evaluate_routes_scalar(routes, f.snapshots));
}
BENCHMARK(BM_EvaluateRoutesScalar);

}  // namespace
