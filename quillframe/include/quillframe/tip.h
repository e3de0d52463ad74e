#pragma once
// A tooltip: a one-line text in a small rounded box near the hovered control, below it
// when it fits, else above it, kept 2 units inside the faceplate. The view makes one
// after the pointer rests on a control and shows it as the compositor's top overlay;
// damage is the view's (the tip's rect when it comes and goes).
//
// Main thread. Making a tip measures its text; drawing takes the shared glyph cache.

#include <string>

#include "quillframe-core/compositor.h"
#include "quillframe-core/geom.h"
#include "quillframe/lettering.h"

namespace quillframe::tooltip {

class Tip final : public quillframe_core::compositor::Overlay {
 public:
  // Placed for `anchor` (the control's rect) in an area of `area_w` x `area_h` (the
  // faceplate), measured at device scale `scale`.
  Tip(std::string text, const quillframe_core::geom::Rect& anchor, Lettering lettering,
      float area_w, float area_h, float scale);

  quillframe_core::geom::Rect rect() const override { return rect_; }
  void draw(quillframe_core::draw::PixmapView target,
            const quillframe_core::geom::Transform& transform) override;

  const std::string& text() const { return text_; }
  // The start of the text's baseline.
  quillframe_core::geom::Point origin() const { return origin_; }

 private:
  std::string text_;
  Lettering lettering_;
  quillframe_core::geom::Rect rect_;
  quillframe_core::geom::Point origin_;
};

}  // namespace quillframe::tooltip
