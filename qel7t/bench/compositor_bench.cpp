// The product faceplate through the compositor at zoom 2, page 0: a full redraw, one knob's
// and one fader's damage, and the first render after a scale change (decode, resample,
// crops); then, at each zoom step, that first render alone, the making of the step on a
// worker, and the first render once the worker has made it.

#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <vector>

#include "qel7t/faceplate.h"
#include "quillframe-core/compositor.h"
#include "quillframe-core/widget_for.h"

namespace {

using namespace quillframe_core;
namespace fp = qel7t::faceplate;

struct Setup {
  raster::SkinCache skins;
  compositor::Compositor compositor;
  raster::EmbeddedRaster face{fp::FACEPLATE, raster::PAGE_FILL};
  std::vector<widget::ControlState> states;
  draw::Pixmap target;

  explicit Setup(float scale)
      : compositor(compositor::Compositor::with_widgets(fp::LAYOUT, widgets(skins))),
        states(fp::CONTROL_COUNT, widget::ControlState{.value = 0.5f}),
        target(draw::Pixmap::create(1, 1).value()) {
    rescale(scale);
  }

  // A fresh compositor and faceplate raster, rendered once at 1.0: nothing of another step
  // decoded or cut yet.
  static std::unique_ptr<Setup> shown_at_one() {
    auto s = std::make_unique<Setup>(1.0f);
    s->render();
    return s;
  }

  static std::vector<std::unique_ptr<widget::Widget>> widgets(raster::SkinCache& skins) {
    std::vector<std::unique_ptr<widget::Widget>> out;
    for (const layout::Control& c : fp::CONTROLS) out.push_back(widget::widget_for(c, skins));
    return out;
  }

  void render() { benchmark::DoNotOptimize(compositor.render(target.view(), face, states).size()); }

  // The scale, with a target of its frame size.
  void rescale(float scale) {
    compositor.set_scale(scale);
    const auto [w, h] = compositor.frame_size();
    target = draw::Pixmap::create(w, h).value();
  }
};

layout::ControlId first_of(layout::Kind kind) {
  for (const layout::Control& c : fp::CONTROLS) {
    if (c.kind.tag == kind && c.page.value_or(layout::PageRef{}).page == 0) return c.id;
  }
  return {};
}

void BM_FullRedrawZoom2(benchmark::State& state) {
  Setup s(2.0f);
  s.render();
  for (auto _ : state) {
    s.compositor.damage_all();
    s.render();
  }
}
BENCHMARK(BM_FullRedrawZoom2)->Unit(benchmark::kMillisecond);

void BM_ControlRedrawZoom2(benchmark::State& state) {
  Setup s(2.0f);
  s.render();
  const layout::ControlId id = first_of(state.range(0) == 0 ? layout::Kind::Knob : layout::Kind::Fader);
  for (auto _ : state) {
    s.states[id.value].value = s.states[id.value].value > 0.5f ? 0.25f : 0.75f;
    s.compositor.damage_control(id);
    s.render();
  }
  state.SetLabel(state.range(0) == 0 ? "knob" : "fader");
}
BENCHMARK(BM_ControlRedrawZoom2)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A new compositor and faceplate raster each time: nothing decoded or cut yet.
void BM_FirstRenderAfterScale2(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto s = Setup::shown_at_one();
    state.ResumeTiming();
    s->rescale(2.0f);
    s->render();
  }
}
BENCHMARK(BM_FirstRenderAfterScale2)->Unit(benchmark::kMillisecond);

constexpr float STEPS[] = {0.75f, 1.0f, 1.25f, 1.5f, 2.0f};

// The first render at each zoom step on the editor's thread alone, from step 1.0 shown:
// every raster and crop of the step decoded and cut in the render.
void BM_FirstRenderAtStep(benchmark::State& state) {
  const float step = STEPS[state.range(0)];
  for (auto _ : state) {
    state.PauseTiming();
    auto s = Setup::shown_at_one();
    state.ResumeTiming();
    s->rescale(step);
    s->render();
  }
}
BENCHMARK(BM_FirstRenderAtStep)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

// Making a step as the window's worker does: the faceplate and the shown pages' crops.
void BM_PrepareStep(benchmark::State& state) {
  const float step = STEPS[state.range(0)];
  const std::atomic<bool> never_stop{false};
  for (auto _ : state) {
    state.PauseTiming();
    auto s = Setup::shown_at_one();
    auto made = s->compositor.step(s->face, step);
    state.ResumeTiming();
    made->make(never_stop);
    benchmark::DoNotOptimize(made->made());
  }
}
BENCHMARK(BM_PrepareStep)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

// What the editor's thread spends on a step the worker made: taking it, the new scale
// and the first render.
void BM_FirstRenderAfterPrepare(benchmark::State& state) {
  const float step = STEPS[state.range(0)];
  const std::atomic<bool> never_stop{false};
  for (auto _ : state) {
    state.PauseTiming();
    auto s = Setup::shown_at_one();
    auto made = s->compositor.step(s->face, step);
    made->make(never_stop);
    state.ResumeTiming();
    s->compositor.adopt(std::move(*made), s->face);
    s->rescale(step);
    s->render();
  }
}
BENCHMARK(BM_FirstRenderAfterPrepare)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

}  // namespace
