#pragma once
// The editor view over the editor state, as the window's frame loop drives it: every
// call enters the state through its handle and is skipped while the state is in use
// further up the stack. Main thread only.

#include <memory>

#include "quillframe-core/raster.h"
#include "quillframe-host-native/window/editor_window.h"
#include "quillframe/editor_view.h"
#include "quillframe/state_handle.h"

namespace quillframe_host_native::window {

class StateView final : public FrameView {
 public:
  StateView(quillframe::editor::StateHandle state,
            std::unique_ptr<quillframe::editor::EditorView> view)
      : state_(std::move(state)), view_(std::move(view)) {}

  // Builds the view over the state (held for a change meanwhile) and installs the host
  // services for this window into the state: the file dialogs and the clipboard. Fields
  // edit in place: no text prompt is installed.
  static Result<std::unique_ptr<FrameView>> open(
      WindowContext& context, const quillframe::editor::StateHandle& state,
      std::unique_ptr<quillframe_core::raster::RasterSource> raster);

  bool state_in_use() const override { return state_.in_use(); }
  void handle(const quillframe_core::input::RawKind& event, double now) override;
  void tick(double now) override;
  std::span<const quillframe_core::geom::PixelRect> render(
      quillframe_core::draw::PixmapView pixmap) override;
  std::uint8_t cursor() override;
  bool takes_text() override;
  bool panel_open() override { return !view_->panels().empty(); }
  bool has_damage() override { return !view_->compositor().pending_damage().empty(); }
  void cancel() override;
  void set_scale(float scale) override { view_->set_scale(scale); }
  std::unique_ptr<StepWork> prepare(float scale) override;
  void adopt(std::unique_ptr<StepWork> work) override;
  std::uint32_t frame_width() override { return view_->compositor().frame_size().width; }
  std::uint32_t frame_height() override { return view_->compositor().frame_size().height; }
  void set_badge(std::string_view text) override { view_->set_badge(std::string(text)); }
  void undo() override;
  void redo() override;

  quillframe::editor::EditorView& view() { return *view_; }

 private:
  quillframe::editor::StateHandle state_;
  std::unique_ptr<quillframe::editor::EditorView> view_;
};

}  // namespace quillframe_host_native::window
