// The layer 1 matrix panel at zoom 2: its whole draw, and one slot change through the
// editor view (the panel's update, then the render of the damaged strip).

#include <benchmark/benchmark.h>

#include "../tests/view_rig.h"
#include "qel7t/matrix.h"

namespace {

using namespace view_rig;
namespace matrix = qel7t::matrix;

// An editor with the layer 1 matrix already opened by a click and rendered once, so the benchmarks
// time neither the opening nor the first frame.
struct MatrixRig {
  // Declared before the state, whose link is built on it, so it is destroyed after the state.
  std::vector<EngineEvent> sent;
  std::unique_ptr<EditorState> state;
  std::unique_ptr<EditorView> view;
  Pixmap pixmap = Pixmap::create(1, 1).value();
  double time = 1000.0;

  MatrixRig() {
    // Control 12 is bound here and clicked below; the two ids must stay the same.
    auto bindings = fixture_bindings(first_of(Kind::Knob), first_of(Kind::Fader), ControlId{12},
                                     ControlId{0xFFFF}, 0);
    state = std::make_unique<EditorState>(fp::LAYOUT, qel7t::PARAMS, std::move(bindings),
                                          std::make_unique<qel7t_test::RecordingLink>(sent));
    matrix::install(*state);
    view = std::make_unique<EditorView>(*state, Rig::fresh_raster());
    view->set_scale(2.0f);
    const auto size = view->compositor().frame_size();
    pixmap = Pixmap::create(size.width, size.height).value();
    const Point button = centre(ControlId{12});
    view->handle(*state, RawKind::PointerDown{{}, button, PointerButton::primary()}, time += 10);
    view->handle(*state, RawKind::PointerUp{{}, button, PointerButton::primary()}, time += 10);
    view->render(*state, pixmap.view());
  }
};

void BM_MatrixFullDraw(benchmark::State& bench) {
  MatrixRig rig;
  // Draws a panel made directly from the state, bypassing the view and its damage tracking; the
  // transform repeats the rig's scale of 2.
  const auto table = matrix::panel(*rig.state, 0);
  const auto t = quillframe_core::geom::Transform::scale(2.0f, 2.0f);
  for (auto _ : bench) {
    table->draw(rig.pixmap.view(), t);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_MatrixFullDraw)->Unit(benchmark::kMicrosecond);

void BM_MatrixSlotChange(benchmark::State& bench) {
  MatrixRig rig;
  // Layer index 0 and slot index 4, both counted from zero.
  const std::uint32_t on = matrix::base(0, 4);
  float v = 0.0f;
  for (auto _ : bench) {
    // Alternates 1, 0, 1 and so on, so each pass is a real change with something to redraw.
    v = 1.0f - v;
    rig.state->edit([&](quillframe_model::model::Edit& e) {
      e.begin(on);
      e.set(on, v);
      e.end(on);
    });
    rig.view->render(*rig.state, rig.pixmap.view());
  }
}
BENCHMARK(BM_MatrixSlotChange)->Unit(benchmark::kMicrosecond);

}  // namespace
