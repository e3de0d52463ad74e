#pragma once
// The sprite widgets: controls with a skin, drawn from its frames.
//
// Each draw prepares the shared `SkinRaster` for the device scale of its transform and
// draws frames at their own logical size with their top-left at the control's origin
// (source-over, bilinear). A frame index outside the skin is never asked for:
// `widget_for` checks frame counts when it makes the widgets. Editor thread; a first draw
// at a new scale decodes and resamples the frames it uses. Drawing while another draw
// holds the same skin throws std::logic_error.

#include <array>
#include <memory>

#include "quillframe-core/color.h"
#include "quillframe-core/raster.h"
#include "quillframe-core/widget.h"

namespace quillframe_core::widget {

// Frame choices, apart from drawing so they can be checked for every skin size.
namespace frames {
// The body frame of an animated knob (period > 0): 1 + round(frac x (n - 1)) mod (n - 1).
std::size_t knob_body(float value, float sweep, float period, std::size_t n);
// The frame of a filmstrip knob (period 0, more than two frames).
std::size_t knob_filmstrip(float value, std::size_t n);
std::size_t switch_frame(float value, std::size_t n);
std::size_t tab_frame(float value, bool selected, std::size_t n);
// The cap frame of a fader: the third of a four-frame skin unless dimmed, else the last.
std::size_t fader_cap(bool dimmed, std::size_t n);
}  // namespace frames

class SpriteKnob final : public Widget {
 public:
  SpriteKnob(std::shared_ptr<raster::SkinRaster> skin, float sweep, float period)
      : skin_(std::move(skin)), sweep_(sweep), period_(period) {}

  // period > 0: a body frame 1..n-1 by angle, then frame 0 (the pointer) rotated over it.
  // period 0: a filmstrip with more than two frames, else frame 1 rotated over frame 0.
  void draw(draw::PixmapView target, const geom::Rect& rect, const geom::Transform& transform,
            const ControlState& state) override;

 private:
  std::shared_ptr<raster::SkinRaster> skin_;
  float sweep_;
  float period_;
};

class SpriteFader final : public Widget {
 public:
  enum class Mode : std::uint8_t { Fader, Selector };

  SpriteFader(std::shared_ptr<raster::SkinRaster> skin, Mode mode)
      : skin_(std::move(skin)), mode_(mode) {}

  // One frame: the vector slot in `fallback`, then the cap frame. Otherwise the track
  // (frame 0), the lit track (frame 1) below the cap when there are more than two frames
  // and a four-frame skin is not dimmed, then the cap frame.
  void draw(draw::PixmapView target, const geom::Rect& rect, const geom::Transform& transform,
            const ControlState& state) override;
  // A four-frame skin has its own dimmed cap and leaves the lit track out when dimmed.
  bool draws_dimmed() const override;

  // slot, accent, cap, cap lit, grip, tick
  std::array<draw::Color, 6> fallback = {
      draw::Color::rgba8(70, 70, 74),    draw::Color::rgba8(255, 154, 46),
      draw::Color::rgba8(58, 58, 64),    draw::Color::rgba8(74, 74, 82),
      draw::Color::rgba8(236, 236, 236), draw::Color::rgba8(150, 150, 158)};

 private:
  std::shared_ptr<raster::SkinRaster> skin_;
  Mode mode_;
};

// Toggles, buttons and radios.
class SpriteSwitch final : public Widget {
 public:
  explicit SpriteSwitch(std::shared_ptr<raster::SkinRaster> skin) : skin_(std::move(skin)) {}
  void draw(draw::PixmapView target, const geom::Rect& rect, const geom::Transform& transform,
            const ControlState& state) override;

 private:
  std::shared_ptr<raster::SkinRaster> skin_;
};

class SpriteTab final : public Widget {
 public:
  explicit SpriteTab(std::shared_ptr<raster::SkinRaster> skin) : skin_(std::move(skin)) {}
  void draw(draw::PixmapView target, const geom::Rect& rect, const geom::Transform& transform,
            const ControlState& state) override;

 private:
  std::shared_ptr<raster::SkinRaster> skin_;
};

}  // namespace quillframe_core::widget
