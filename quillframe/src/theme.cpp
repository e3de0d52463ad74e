/*
 * Renders one frame with the given theme in CURRENT, then puts the previous theme back.
 */
#include "quillframe/theme.h"

namespace quillframe::theme {

namespace {

// The destructor restores the theme even when render throws. A copy would restore it a second
// time, so copying is ruled out.
class Installed {
 public:
  explicit Installed(const Theme& theme) : previous_(CURRENT) { CURRENT = theme; }
  ~Installed() { CURRENT = previous_; }
  Installed(const Installed&) = delete;
  Installed& operator=(const Installed&) = delete;

 private:
  Theme previous_;
};

}  // namespace

const std::vector<quillframe_core::geom::PixelRect>& with(
    const Theme& theme, quillframe_core::compositor::Compositor& compositor,
    quillframe_core::draw::PixmapView target, quillframe_core::raster::RasterSource& raster,
    std::span<const quillframe_core::widget::ControlState> states) {
  const Installed installed(theme);
  return compositor.render(target, raster, states);
}

}  // namespace quillframe::theme
