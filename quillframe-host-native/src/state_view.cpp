/*
 * Shows one editor state as a frame view: most calls borrow the state through a try call and pass
 * it on to the editor view. When the borrow fails, the call does nothing or gives an empty answer,
 * so a caller has to expect an event or a frame to be skipped. Frame steps take another path,
 * without the state: `prepare` wraps a step of the view for a worker to run, and `adopt` gives it
 * back to the view.
 */
#include "quillframe-host-native/window/state_view.h"

#include "quillframe-host-native/dialogs.h"

namespace quillframe_host_native::window {

Result<std::unique_ptr<FrameView>> StateView::open(
    WindowContext& context, const quillframe::editor::StateHandle& state,
    std::unique_ptr<quillframe_core::raster::RasterSource> raster) {
  // One borrow covers the view's construction, the preset store and the clipboard, and ends when
  // the function returns.
  auto change = state.try_change();
  if (!change) return quillframe_core::fail("the editor state is in use");
  auto view = std::make_unique<quillframe::editor::EditorView>(**change, std::move(raster));
  (*change)->set_preset_io(std::make_shared<dialogs::NativePresetIo>(context.native_window()));
  (*change)->set_clipboard(context.clipboard());
  return std::unique_ptr<FrameView>(std::make_unique<StateView>(state, std::move(view)));
}

void StateView::handle(const quillframe_core::input::RawKind& event, double now) {
  if (auto change = state_.try_change()) view_->handle(**change, event, now);
}

void StateView::tick(double now) {
  if (auto change = state_.try_change()) view_->tick(**change, now);
}

std::span<const quillframe_core::geom::PixelRect> StateView::render(
    quillframe_core::draw::PixmapView pixmap) {
  if (auto change = state_.try_change()) return view_->render(**change, pixmap);
  // No rectangles without the state: the view was not asked to draw, so the pixmap is as the
  // caller left it.
  return {};
}

std::uint8_t StateView::cursor() {
  const auto read = state_.try_read();
  return read ? view_->cursor(**read) : 0;
}

bool StateView::takes_text() {
  const auto read = state_.try_read();
  return read && view_->takes_text(**read);
}

void StateView::cancel() {
  if (auto change = state_.try_change()) view_->cancel(**change);
}

namespace {

// The compositor's step as the worker runs it.
class MadeStep final : public StepWork {
 public:
  explicit MadeStep(quillframe_core::compositor::Step step) : step_(std::move(step)) {}
  float scale() const override { return step_.scale(); }
  // Hands on the worker's own flag, so that a stop asked for during the run reaches the step.
  void run(const std::atomic<bool>& stop) override { step_.make(stop); }
  quillframe_core::compositor::Step& step() { return step_; }

 private:
  quillframe_core::compositor::Step step_;
};

}  // namespace

// Neither needs the editor state: only the view's compositor and faceplate raster.
std::unique_ptr<StepWork> StateView::prepare(float scale) {
  auto step = view_->step(scale);
  if (!step) return nullptr;
  return std::make_unique<MadeStep>(std::move(*step));
}

void StateView::adopt(std::unique_ptr<StepWork> work) {
  // The cast gives null for empty work and for work of another kind, and both are then ignored.
  if (auto* made = dynamic_cast<MadeStep*>(work.get())) view_->adopt(std::move(made->step()));
}

void StateView::undo() {
  if (auto change = state_.try_change()) (*change)->undo();
}

void StateView::redo() {
  if (auto change = state_.try_change()) (*change)->redo();
}

}  // namespace quillframe_host_native::window
