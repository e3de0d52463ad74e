#pragma once
// The ten colours the framework's panels, dialogs, fields, lists and tooltips paint with,
// by role, and the per-thread slot through which drawing code reads the theme in force.
//
// The editor state owns the editor's theme; a render installs it with `with`, so
// everything the compositor draws in that render (widgets, panels, tooltips) reads it
// from `CURRENT`. Each thread has its own slot, holding the defaults until a render
// installs another theme. Main thread; nothing here allocates.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "quillframe-core/color.h"
#include "quillframe-core/compositor.h"
#include "quillframe-core/control_state.h"
#include "quillframe-core/geom.h"
#include "quillframe-core/pixmap.h"
#include "quillframe-core/raster.h"

namespace quillframe::theme {

// One colour: 8-bit components, not premultiplied.
struct Rgba8 {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  std::uint8_t a = 255;

  // Each component / 255.
  constexpr quillframe_core::draw::Color color() const {
    return quillframe_core::draw::Color::rgba8(r, g, b, a);
  }

  friend bool operator==(const Rgba8&, const Rgba8&) = default;
};

// What each colour paints; the value is the colour's index in the theme.
enum class Role : std::uint8_t {
  Background = 0,  // panels, dialogs, tooltips, fields, lists; its alpha decides opaque areas
  Outline = 1,     // one-device-pixel outlines, the table's header rule
  Text = 2,        // text, caret, chevrons, the hovered close cross, icons of normal rows
  Dimmed = 3,      // dimmed rows and icons, dialog field labels, the folder chevron
  Close = 4,       // the close cross while not hovered
  Hover = 5,       // hover fill over the background
  Accent = 6,      // selection, selected row, primary button, table fills
  Warning = 7,     // warning text of table rows
  Track = 8,       // scroll-bar track
  Thumb = 9,       // scroll-bar thumb
};

inline constexpr std::size_t COLORS = 10;

struct Theme {
  std::array<Rgba8, COLORS> colors;

  constexpr const Rgba8& operator[](Role role) const {
    return colors[static_cast<std::size_t>(role)];
  }
  constexpr Rgba8& operator[](Role role) { return colors[static_cast<std::size_t>(role)]; }

  friend bool operator==(const Theme&, const Theme&) = default;
};

inline constexpr Theme DEFAULTS = {{{
    {0x18, 0x18, 0x1b, 0xff},
    {0xdc, 0xdc, 0xdc, 0x5a},
    {0xed, 0xed, 0xed, 0xff},
    {0xed, 0xed, 0xed, 0x60},
    {0xb4, 0xb4, 0xba, 0xff},
    {0xff, 0xff, 0xff, 0x12},
    {0xe2, 0x26, 0x2e, 0x96},
    {0xff, 0x6b, 0x60, 0xff},
    {0xff, 0xff, 0xff, 0x0e},
    {0xff, 0xff, 0xff, 0x46},
}}};

// This thread's theme in force: the defaults until something installs another.
inline thread_local Theme CURRENT = DEFAULTS;

// A colour of the theme in force, as paint.
inline quillframe_core::draw::Color color(Role role) { return CURRENT[role].color(); }

// Installs `theme` in CURRENT for one compositor render and puts the previous theme back
// on every way out, a throw included.
const std::vector<quillframe_core::geom::PixelRect>& with(
    const Theme& theme, quillframe_core::compositor::Compositor& compositor,
    quillframe_core::draw::PixmapView target, quillframe_core::raster::RasterSource& raster,
    std::span<const quillframe_core::widget::ControlState> states);

}  // namespace quillframe::theme
