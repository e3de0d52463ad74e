#pragma once
// A layer page's oscilloscope: the newest third of the scope stream, decimated to 384
// points, started at a rising zero crossing, drawn as a glowing blue line (TraceRaster)
// over a grid of full-scale, -6 dB and zero lines. ±1.25 reach the control's edges.
//
// Damaged when a new capture gives a trace that differs from the one shown, so an
// unchanged signal costs no redraw. Both layer pages have one; the engine feeds the
// stream from the layer whose page is shown, and only that page's scope is drawn.
//
// Main thread only. Construction allocates; `update` does not; `draw` allocates only
// when the device scale changes (the glow tables) and in the grid's fills. It paints no
// byte outside the pixmap and the control's device rect.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "qel7t/live/trace_raster.h"
#include "quillframe/editor_widget.h"

namespace qel7t::live {

class LayerScope final : public quillframe::widget::EditorWidget {
 public:
  // Points taken from the stream, and the first of them where a crossing may start it.
  static constexpr std::size_t POINTS = 384;
  static constexpr std::size_t TRIGGER_LIMIT = 96;
  // Every fourth sample of the newest 1536 of the 4096 mirrored.
  static constexpr std::size_t FIRST = 2563;
  static constexpr std::size_t STRIDE = 4;
  // The value drawn at the control's top edge (its negative at the bottom).
  static constexpr float EDGE = 1.25f;

  LayerScope();

  bool update(const quillframe::editor::EditorState& state) override;
  void draw(quillframe_core::draw::PixmapView target, const quillframe_core::geom::Rect& rect,
            const quillframe_core::geom::Transform& transform,
            const quillframe_core::widget::ControlState& state) override;

  // The points shown.
  std::span<const float> trace() const { return trace_; }
  const TraceRaster& raster() const { return raster_; }

 private:
  std::optional<std::uint64_t> seen_;  // the live block's captures at the last update
  std::vector<float> trace_;
  std::vector<float> work_;
  TraceRaster raster_;
};

}  // namespace qel7t::live
