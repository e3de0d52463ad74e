// The product editor at zoom 2 on displays of backing scale 1 and 2: one frame tick with
// the engine running, from the telemetry block through the view's tick to the rendered
// pixels, with the layer scope and every meter moving. Pages 0 (Layer 1: scope and
// layer meter) and 2 (FX: six meters and the gain-reduction bar).

#include <benchmark/benchmark.h>

#include <memory>

#include "../tests/feeding_link.h"
#include "qel7t/faceplate.h"
#include "qel7t/state.h"
#include "quillframe-core/raster.h"
#include "quillframe/editor_view.h"

namespace {

using quillframe_core::draw::Pixmap;

constexpr float ZOOM = 2.0f;
constexpr double TICK_MS = 16.0;

void BM_LiveTick(benchmark::State& bench) {
  const float backing = static_cast<float>(bench.range(0));
  const auto page = static_cast<std::uint16_t>(bench.range(1));
  auto owned = std::make_unique<qel7t_test::FeedingLink>();
  qel7t_test::FeedingLink& link = *owned;
  auto state = qel7t::state(std::move(owned));
  state->show_page(0, page);
  quillframe::editor::EditorView view(
      *state, std::make_unique<quillframe_core::raster::EmbeddedRaster>(
                  qel7t::faceplate::FACEPLATE, quillframe_core::raster::PAGE_FILL));
  view.set_scale(ZOOM * backing);
  const auto size = view.compositor().frame_size();
  Pixmap pixmap = Pixmap::create(size.width, size.height).value();
  double now = 1000.0;
  view.tick(*state, now);
  view.render(*state, pixmap.view());
  // Levels swing between blocks so every meter redraws each tick.
  float level = 1.0f;
  for (auto _ : bench) {
    level = level == 1.0f ? 0.5f : 1.0f;
    link.feed(level);
    view.tick(*state, now += TICK_MS);
    benchmark::DoNotOptimize(view.render(*state, pixmap.view()).size());
  }
}
BENCHMARK(BM_LiveTick)
    ->ArgNames({"backing", "page"})
    ->ArgsProduct({{1, 2}, {0, 2}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
