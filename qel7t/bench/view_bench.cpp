// The editor view over the product faceplate at zoom 2, as a window drives it: the first
// render of a twelve-row drop-down menu, a hover moving between two of its rows, and a
// knob turned by one wheel step; each timed from the event to the rendered pixels.

#include <benchmark/benchmark.h>

#include "../tests/view_rig.h"

namespace {

using namespace view_rig;

void BM_MenuFirstRender(benchmark::State& bench) {
  Rig rig(2.0f);
  const Point menu = centre(rig.menu);
  for (auto _ : bench) {
    rig.click(menu);
    rig.render();
    bench.PauseTiming();
    rig.key(Key::Escape);
    rig.render();
    bench.ResumeTiming();
  }
}
BENCHMARK(BM_MenuFirstRender)->Unit(benchmark::kMicrosecond);

void BM_MenuHover(benchmark::State& bench) {
  Rig rig(2.0f);
  rig.click(centre(rig.menu));
  rig.render();
  const Rect list = rig.view->panels().back().read()->rect();
  const Point rows[2] = {{list.x + list.w / 2, list.y + 30}, {list.x + list.w / 2, list.y + 50}};
  int i = 0;
  for (auto _ : bench) {
    rig.move(rows[i ^= 1]);
    rig.render();
  }
}
BENCHMARK(BM_MenuHover)->Unit(benchmark::kMicrosecond);

void BM_KnobChange(benchmark::State& bench) {
  Rig rig(2.0f);
  const Point knob = centre(rig.knob);
  rig.move(knob);
  rig.render();
  float step = 1.0f;
  for (auto _ : bench) {
    // Back and forth, so the value never pins at an end of its range.
    rig.feed(RawKind::Wheel{{}, knob, {0, step = -step}});
    rig.render();
  }
}
BENCHMARK(BM_KnobChange)->Unit(benchmark::kMicrosecond);

}  // namespace
