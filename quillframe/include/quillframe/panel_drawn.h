#pragma once
// The compositor overlay that shows one open panel. It shares the panel's handle with the
// view's panel stack and reads the panel through it for each call only, so the view may
// change the panel between renders; a panel taken for a change while the compositor reads
// it is a programming fault (the handle throws its in-use error).
//
// Main thread only. Damage is the view's business: it damages the panel's rects from the
// panel's replies and updates.

#include <optional>

#include "quillframe-core/compositor.h"
#include "quillframe-core/shared.h"
#include "quillframe/panel.h"

namespace quillframe::panel {

using SharedPanel = quillframe_core::shared::Shared<Panel>;

class Drawn final : public quillframe_core::compositor::Overlay {
 public:
  Drawn(SharedPanel panel, bool report_opaque)
      : panel(std::move(panel)), report_opaque(report_opaque) {}

  Rect rect() const override { return panel.read()->rect(); }
  void draw(quillframe_core::draw::PixmapView target,
            const quillframe_core::geom::Transform& transform) override {
    panel.read()->draw(target, transform);
  }
  // The panel's opaque area only while `report_opaque` is set: the view sets it when the
  // theme's background is fully opaque.
  std::optional<Rect> opaque() const override {
    if (!report_opaque) return std::nullopt;
    return panel.read()->opaque();
  }

  SharedPanel panel;
  bool report_opaque = false;
};

}  // namespace quillframe::panel
