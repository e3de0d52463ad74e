/*
 * Chooses the widget that draws a control: a vector widget from default_widget when the control
 * has no skin, or a sprite widget fed from the skin cache when it has one. widget_for tests the
 * skin pointer first, then the frame count, and falls back to default_widget for kinds that have
 * no sprite form. A skin with too few frames goes to detail::stop with a message naming the
 * control and the skin.
 */
#include "quillframe-core/widget_for.h"

#include <string>

#include "quillframe-core/sprites.h"
#include "quillframe-core/telemetry.h"
#include "quillframe-core/widgets.h"
#include "stop.h"

namespace quillframe_core::widget {

using layout::Kind;

std::unique_ptr<Widget> default_widget(layout::ControlKind kind) {
  switch (kind.tag) {
    case Kind::Knob: return std::make_unique<Knob>();
    case Kind::Fader: return std::make_unique<Fader>();
    case Kind::Selector: return std::make_unique<Selector>();
    case Kind::Toggle: return std::make_unique<Bat>();
    case Kind::Button:
    case Kind::Radio: return std::make_unique<Lamp>();
    case Kind::Dropdown:
    case Kind::Preset: return std::make_unique<Field>();
    case Kind::Action: return std::make_unique<Push>();
    case Kind::Scope: return std::make_unique<telemetry::Scope>();
    case Kind::Meter: return std::make_unique<telemetry::Meter>();
    case Kind::Canvas: return std::make_unique<Blank>();
    case Kind::Tab: return std::make_unique<Tab>();
  }
  // Reached only when the tag matches no case above, so the caller still gets a widget, not a null
  // pointer.
  return std::make_unique<Blank>();
}

std::unique_ptr<Widget> widget_for(const layout::Control& control, raster::SkinCache& skins) {
  if (control.skin == nullptr) return default_widget(control.kind);
  const layout::Skin& skin = *control.skin;
  // Frame rules index frames 0 and 1 of knobs, switches and tabs, and the last of faders.
  const auto needing = [&](std::size_t least) {
    if (skin.frames.size() < least) {
      detail::stop("control \"" + std::string(control.name) + "\" has skin \"" +
                   std::string(skin.name) + "\" with " + std::to_string(skin.frames.size()) +
                   " frames; its widget needs at least " + std::to_string(least));
    }
    return skins.get(skin);
  };
  switch (control.kind.tag) {
    case Kind::Knob: return std::make_unique<SpriteKnob>(needing(2), skin.sweep, skin.period);
    case Kind::Fader:
      return std::make_unique<SpriteFader>(needing(1), SpriteFader::Mode::Fader);
    case Kind::Selector:
      return std::make_unique<SpriteFader>(needing(1), SpriteFader::Mode::Selector);
    case Kind::Toggle:
    case Kind::Button:
    case Kind::Radio: return std::make_unique<SpriteSwitch>(needing(2));
    case Kind::Tab: return std::make_unique<SpriteTab>(needing(2));
    // Dropdown, Preset, Action, Scope, Meter and Canvas end here: their skin is ignored and its
    // frame count is not checked.
    default: return default_widget(control.kind);
  }
}

}  // namespace quillframe_core::widget
