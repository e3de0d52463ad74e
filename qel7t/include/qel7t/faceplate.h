#pragma once
// The product faceplate as compiled-in data: the layout with its 240 controls and one
// page group, the sixteen skins, and the base faceplate image.
//
// All of it is constant and built from faceplate/table.h; nothing here runs. The images
// are embedded PNGs at scales 1, 1.5 and 2; read them on the editor thread through the
// raster sources.

#include <array>
#include <cstddef>

#include "quillframe-core/layout.h"

namespace qel7t::faceplate {

using quillframe_core::layout::Control;
using quillframe_core::layout::Image;
using quillframe_core::layout::Layout;
using quillframe_core::layout::PageGroup;
using quillframe_core::layout::Skin;

inline constexpr std::size_t CONTROL_COUNT = 240;
inline constexpr float WIDTH = 1060.0f;
inline constexpr float HEIGHT = 586.0f;

namespace skins {
extern const Skin FADER_18X82;
extern const Skin FADER_18X110;
extern const Skin FADER_20X136;
extern const Skin FADER_24X130;
extern const Skin FADER_24X146;
extern const Skin SWITCH_16X16;
extern const Skin SWITCH_17X17;
extern const Skin ROCKER_23_3X36;
extern const Skin ROCKER_36X23_3;
extern const Skin TAB_FX;
extern const Skin TAB_L1;
extern const Skin TAB_L2;
extern const Skin KNOB_36;
extern const Skin KNOB_48;
extern const Skin WAVE_LFO;
extern const Skin WAVE_OSC;

// The sixteen in the order of the table's `Skin` enumeration.
extern const std::array<const Skin*, 16> ALL;
}  // namespace skins

// The base picture of the whole faceplate; outside the page region it is always shown.
extern const Image FACEPLATE;

// One group, "main": the Layer 1, Layer 2 and FX pages over the region (10, 88, 1040, 488).
extern const std::array<PageGroup, 1> PAGES;

// Record i has id i: the header (0-9), the Layer 1 page (10-98), the Layer 2 page
// (99-188) and the FX page (189-239).
extern const std::array<Control, CONTROL_COUNT> CONTROLS;

extern const Layout LAYOUT;

}  // namespace qel7t::faceplate
