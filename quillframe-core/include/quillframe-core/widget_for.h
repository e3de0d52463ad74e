#pragma once
// The widget of each faceplate control: a sprite widget for a control with a skin, a
// vector widget by kind otherwise; meters and scopes get the telemetry widgets.
// Editor thread; allocates the widget.

#include <memory>

#include "quillframe-core/layout.h"
#include "quillframe-core/raster.h"
#include "quillframe-core/widget.h"

namespace quillframe_core::widget {

// The vector widget of a kind (with default colours and settings).
std::unique_ptr<Widget> default_widget(layout::ControlKind kind);

// The widget of a layout control. Sprite widgets share their skin's frames through the
// cache. A skin with fewer frames than its widget needs (2 for knobs, switches and tabs,
// 1 for faders and selectors) throws std::logic_error with a message naming the control.
std::unique_ptr<Widget> widget_for(const layout::Control& control, raster::SkinCache& skins);

}  // namespace quillframe_core::widget
