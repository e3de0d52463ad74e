#pragma once
// The vector widgets: controls without a skin, drawn with paths in fixed colours.
//
// Each holds only its colours (8-bit RGBA, in the order the comments give). Fills are
// anti-aliased, source-over, non-zero; a path the rasteriser rejects is skipped.
// Editor thread; drawing allocates a little path memory.

#include <array>
#include <optional>

#include "quillframe-core/color.h"
#include "quillframe-core/path.h"
#include "quillframe-core/widget.h"

namespace quillframe_core::widget {

using draw::Color;

class Knob final : public Widget {
 public:
  // track, accent, body, body lit, pointer
  std::array<Color, 5> colors = {Color::rgba8(70, 70, 74), Color::rgba8(255, 154, 46),
                                 Color::rgba8(38, 38, 42), Color::rgba8(52, 52, 58),
                                 Color::rgba8(236, 236, 236)};

  void draw(draw::PixmapView target, const geom::Rect& rect, const geom::Transform& transform,
            const ControlState& state) override;

  // An open polyline from `start` to `end` degrees (from 12 o'clock, clockwise on screen)
  // at radius r, in segments of about 3 device pixels at device scale s (2 to 512).
  static std::optional<draw::Path> arc(geom::Point centre, float r, float start, float end,
                                       float s);
};

class Fader final : public Widget {
 public:
  // slot, accent, cap, cap lit, grip
  std::array<Color, 5> colors = {Color::rgba8(70, 70, 74), Color::rgba8(255, 154, 46),
                                 Color::rgba8(58, 58, 64), Color::rgba8(74, 74, 82),
                                 Color::rgba8(236, 236, 236)};

  void draw(draw::PixmapView target, const geom::Rect& rect, const geom::Transform& transform,
            const ControlState& state) override;

  // The slot in colours[0], lit in colours[1] from the cap at `value` down.
  static void draw_slot(draw::PixmapView target, const geom::Rect& rect,
                        const geom::Transform& transform, float value,
                        const std::array<Color, 5>& colors);
  // The cap and its grip at the state's value, shared with `Selector`.
  static void draw_cap(draw::PixmapView target, const geom::Rect& rect,
                       const geom::Transform& transform, const ControlState& state,
                       const std::array<Color, 5>& colors);
};

class Selector final : public Widget {
 public:
  // the `Fader` colours, then tick
  std::array<Color, 6> colors = {Color::rgba8(70, 70, 74),    Color::rgba8(255, 154, 46),
                                 Color::rgba8(58, 58, 64),    Color::rgba8(74, 74, 82),
                                 Color::rgba8(236, 236, 236), Color::rgba8(150, 150, 158)};

  void draw(draw::PixmapView target, const geom::Rect& rect, const geom::Transform& transform,
            const ControlState& state) override;

  // The unlit slot in colours[0] and two ticks per position (at least two positions)
  // in colours[5].
  static void draw_slot(draw::PixmapView target, const geom::Rect& rect,
                        const geom::Transform& transform, std::uint16_t positions,
                        const std::array<Color, 6>& colors);
};

// A lever toggle; a three-position one shows a centre dot in its middle position.
class Bat final : public Widget {
 public:
  // base, lever, lever pressed
  std::array<Color, 3> colors = {Color::rgba8(70, 70, 74), Color::rgba8(236, 236, 236),
                                 Color::rgba8(255, 154, 46)};

  void draw(draw::PixmapView target, const geom::Rect& rect, const geom::Transform& transform,
            const ControlState& state) override;
};

// Buttons and radios without a skin.
class Lamp final : public Widget {
 public:
  // off, off lit, on
  std::array<Color, 3> colors = {Color::rgba8(70, 70, 76), Color::rgba8(88, 88, 96),
                                 Color::rgba8(255, 154, 46)};

  void draw(draw::PixmapView target, const geom::Rect& rect, const geom::Transform& transform,
            const ControlState& state) override;
};

// Dropdown and preset boxes; the text belongs to the binding or an editor widget.
class Field final : public Widget {
 public:
  // box, box lit, outline, chevron
  std::array<Color, 4> colors = {Color::rgba8(24, 24, 27), Color::rgba8(36, 36, 40),
                                 Color::rgba8(220, 220, 220, 90), Color::rgba8(237, 237, 237)};

  void draw(draw::PixmapView target, const geom::Rect& rect, const geom::Transform& transform,
            const ControlState& state) override;
};

// Action buttons: a light wash when hovered or pressed; the label is in the faceplate.
class Push final : public Widget {
 public:
  // hover, press
  std::array<Color, 2> colors = {Color::rgba8(255, 255, 255, 22), Color::rgba8(255, 255, 255, 48)};

  void draw(draw::PixmapView target, const geom::Rect& rect, const geom::Transform& transform,
            const ControlState& state) override;
};

class Tab final : public Widget {
 public:
  // face, face selected, outline, lamp off, lamp on
  std::array<Color, 5> colors = {Color::rgba8(24, 24, 27), Color::rgba8(58, 58, 64),
                                 Color::rgba8(220, 220, 220, 90), Color::rgba8(70, 70, 76),
                                 Color::rgba8(255, 154, 46)};

  void draw(draw::PixmapView target, const geom::Rect& rect, const geom::Transform& transform,
            const ControlState& state) override;
};

// Canvas controls: their editor widgets paint them.
class Blank final : public Widget {
 public:
  void draw(draw::PixmapView, const geom::Rect&, const geom::Transform&,
            const ControlState&) override {}
};

}  // namespace quillframe_core::widget
