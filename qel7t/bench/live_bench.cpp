// The layer scope at zoom 2 on a display of backing scale 1 and 2 (device scales 2 and
// 4): its draw of a full-scale saw into the compositor's scratch area. The whole tick is
// live_tick_bench's.

#include <benchmark/benchmark.h>

#include "../tests/live_rig.h"
#include "qel7t/live/layer_scope.h"

namespace {

using namespace live_rig;

void BM_LayerScopeDraw(benchmark::State& bench) {
  const float scale = 2.0f * static_cast<float>(bench.range(0));
  LiveRig rig(1.0f);
  rig.feed(block(1.0f, 0.0f, -6.0f, 0.0f));
  qel7t::live::LayerScope scope;
  scope.update(*rig.state);
  const Rect rect = fp::CONTROLS[qel7t::live::SCOPE_L1.value].rect;
  const auto device = rect.to_physical(scale);
  // As the compositor draws a control: into its device rect grown by a pixel.
  Pixmap scratch = Pixmap::create(static_cast<std::uint32_t>(device.w + 2),
                                  static_cast<std::uint32_t>(device.h + 2)).value();
  const auto t = quillframe_core::geom::Transform::scale_translate(
      scale, -static_cast<float>(device.x - 1), -static_cast<float>(device.y - 1));
  for (auto _ : bench) {
    scope.draw(scratch.view(), rect, t, {});
    benchmark::ClobberMemory();
  }
  bench.counters["points"] = static_cast<double>(scope.trace().size());
}
BENCHMARK(BM_LayerScopeDraw)->ArgName("backing")->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace
