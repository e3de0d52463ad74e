/*
 * Draws widgets, dialogs and menus straight onto a page bitmap in fixed poses, with no window and
 * no event loop behind them. A sheet gets its data from an editor state built by make_state, whose
 * bindings and engine link do nothing, so values are planted by hand. The usual path is to build a
 * widget, put data in the state or the widget, call update where the widget reads the state, then
 * draw. Rectangles are in unscaled layout units and the zoom enters through the transform. Later
 * drawing covers earlier drawing, so pop-ups come after what they overlap.
 */
#include "editor_preview.h"

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "qel7t/faceplate.h"
#include "qel7t/params.h"
#include "quillframe-bridge/link.h"
#include "quillframe-bridge/telemetry.h"
#include "quillframe-model/wrapper_bindings.h"
#include "quillframe/close.h"
#include "quillframe/confirm.h"
#include "quillframe/dialog.h"
#include "quillframe/drop_down.h"
#include "quillframe/editor_state.h"
#include "quillframe/list.h"
#include "quillframe/live_meter.h"
#include "quillframe/live_scope.h"
#include "quillframe/preset_field.h"
#include "quillframe/save_as.h"
#include "quillframe/text_field.h"
#include "quillframe/tip.h"

namespace qel7t::preview {

namespace {

using quillframe::panel::Reply;
using quillframe_core::draw::PixmapView;
using quillframe_core::geom::Rect;
using quillframe_core::geom::Transform;
using quillframe_core::layout::Control;
using quillframe_core::layout::ControlId;
using quillframe_core::layout::Kind;
using quillframe_core::layout::Layout;
namespace fp = qel7t::faceplate;

// A link that goes nowhere: the preview never plays.
class Nowhere final : public quillframe_bridge::link::EngineLink {
 public:
  void send(const quillframe_bridge::event::EngineEvent&) override {}
  void poll_host(quillframe_bridge::link::HostSink) override {}
  void load(std::span<const float>) override {}
  // Hands out a reference into pair_, so the reader is good only while this link lives.
  quillframe_bridge::telemetry::TelemetryReader& telemetry() override { return pair_.second; }

 private:
  // Keeps the tap beside its reader, so both ends of the channel last as long as the link.
  std::pair<quillframe_bridge::telemetry::TelemetryTap, quillframe_bridge::telemetry::TelemetryReader>
      pair_ = quillframe_bridge::telemetry::telemetry_with_frame(0);
};

// Controls of the preview's own: the layer meter and two more in the free corner of the
// second envelope, the scope, and two drop-downs in the top bar.
const std::array<Control, 6> CONTROLS = {{
    {{962.2f, 443.4f, 12, 104}, "meter 0 dB", nullptr, {Kind::Meter, 0}, "", {0}, {}},
    {{1010.0f, 268.0f, 12, 104}, "meter -6 dB", nullptr, {Kind::Meter, 0}, "", {1}, {}},
    {{1028.0f, 268.0f, 12, 104}, "meter -30 dB", nullptr, {Kind::Meter, 0}, "", {2}, {}},
    {{584.7f, 417.9f, 320, 50}, "scope", nullptr, {Kind::Scope, 0}, "", {3}, {}},
    {{626.0f, 16.0f, 120, 18}, "source", nullptr, {Kind::Dropdown, 0}, "", {4}, {}},
    {{760.0f, 16.0f, 120, 18}, "dest", nullptr, {Kind::Dropdown, 0}, "", {5}, {}},
}};
// Defined after CONTROLS because statics in one source file are initialised in order. The size
// 1060 by 586 is also the boundary handed to the tooltips and the save dialog below.
const Layout LAYOUT{CONTROLS, {}, 1060, 586};

// Each call builds a separate state, so values planted for one widget can't show up in another
// sheet or field.
std::unique_ptr<quillframe::editor::EditorState> make_state() {
  std::vector<std::unique_ptr<quillframe_model::binding::Binding>> bindings;
  for (std::size_t i = 0; i < CONTROLS.size(); ++i) {
    // One binding per control, in the order of CONTROLS. It names no parameter rows, ignores
    // events and reports a default ControlState, so looks have to be set on the widgets directly.
    bindings.push_back(std::make_unique<quillframe_model::binding::FnBinding>(
        std::vector<std::uint32_t>{}, [](const auto&, auto&) {},
        [](const auto&) { return quillframe_core::widget::ControlState{}; }));
  }
  return std::make_unique<quillframe::editor::EditorState>(LAYOUT, PARAMS, std::move(bindings),
                                                           std::make_unique<Nowhere>());
}

// Matrix slot 1 of layer 1: its source and destination choices.
constexpr std::uint32_t SOURCE_ROW = matrix_row(0, 0, SlotField::Source);
constexpr std::uint32_t DEST_ROW = matrix_row(0, 0, SlotField::Dest);

// Shows one preset field in a given condition. The draw call receives no state, so the name,
// status and modified flag must be in place before update hands them to the field; hovering goes
// separately through the look.
void preset_field(PixmapView page, const Transform& t, const Rect& rect,
                  std::optional<std::string> name, std::optional<std::string> status,
                  bool modified, bool hovered) {
  auto state = make_state();
  state->current.name = std::move(name);
  state->current.status = std::move(status);
  state->current.modified = modified;
  quillframe::presets::PresetField field;
  field.update(*state);
  quillframe_core::widget::ControlState look;
  look.hovered = hovered;
  field.draw(page, rect, t, look);
}

}  // namespace

void draw_editor_sheet(PixmapView page, float zoom) {
  const Transform t = Transform::scale(zoom, zoom);

  // The preset field: Init in its own place, then a modified name, a long modified name,
  // a status and a hovered field over the oscillators.
  const Rect field = fp::CONTROLS[0].rect;
  preset_field(page, t, field, std::nullopt, std::nullopt, false, false);
  // The further samples reuse the real field's x and size and step down 24 units at a time, from
  // 120 to 192.
  preset_field(page, t, {field.x, 120, field.w, field.h}, "Warm Analog Pad", std::nullopt, true,
               false);
  preset_field(page, t, {field.x, 144, field.w, field.h},
               "A Very Long Preset Name That Runs On", std::nullopt, true, false);
  preset_field(page, t, {field.x, 168, field.w, field.h}, "Warm Analog Pad",
               "Saved \u201cWarm Analog Pad\u201d", true, false);
  preset_field(page, t, {field.x, 192, field.w, field.h}, "Glass Bells", std::nullopt, false,
               true);

  // Tooltips: below a knob, above a control near the bottom, pinned at the left edge.
  const auto lettering = quillframe::tooltip::Lettering::shared();
  // The anchors are picked to force each placement. This one ends at 135 + 60 = 195, with plenty
  // of room below; the next ends at 552 + 18 = 570, just 16 units above the bottom edge of 586;
  // the last starts at x = 0.
  quillframe::tooltip::Tip below("L1 Cutoff  1000.0 Hz", {820, 135, 30, 60}, lettering, 1060, 586,
                                 zoom);
  quillframe::tooltip::Tip above("Random sound", {16, 552, 62, 18}, lettering, 1060, 586, zoom);
  quillframe::tooltip::Tip pinned("Layer 1 Wave: the oscillator's shape", {0, 300, 8, 30},
                                  lettering, 1060, 586, zoom);
  below.draw(page, t);
  above.draw(page, t);
  pinned.draw(page, t);

  // The close glyph, not hovered and hovered, on a panel's background.
  quillframe::dialog::fill_rounded(page, {990, 100, 60, 30}, quillframe::theme::CURRENT[
      quillframe::theme::Role::Background], t);
  // Both glyphs are 18 units square and sit 6 units inside the panel: the first starts at 990 + 6,
  // the second ends at 1044 of 1050.
  quillframe::theme::draw_close(page, {996, 106, 18, 18}, false, t);
  quillframe::theme::draw_close(page, {1026, 106, 18, 18}, true, t);

  // Live displays: meters at 0, -6 and -30 dB, a sine in the scope.
  auto state = make_state();
  const std::array<float, 3> levels = {0.0f, -6.0f, -30.0f};
  // The index serves as control id, position in CONTROLS and position in levels, so the three
  // meters must stay the first three controls.
  for (std::uint16_t i = 0; i < 3; ++i) {
    auto* entry = state->live.meter(ControlId{i});
    entry->snapshot = {2, {levels[i], levels[i]}, {levels[i], levels[i]}};
    // The count goes up once the new snapshot is written, and both steps come before update, which
    // is where the meter takes in the live data.
    ++entry->snapshots;
    quillframe::widget::LiveMeter meter(*state, ControlId{i});
    meter.update(*state);
    meter.draw(page, CONTROLS[i].rect, t, {});
  }
  state->live.trace.clear();
  for (int i = 0; i < 1024; ++i) {
    // 1024 samples at 0.0245 radians a step cover about 25.1 radians, so the scope gets close to
    // four full cycles with a peak of 0.8.
    state->live.trace.push_back(0.8f * std::sin(static_cast<float>(i) * 0.0245f));
  }
  // Raised after the trace is filled and before update, so the scope meets the finished trace
  // under a new generation number.
  ++state->live.trace_generation;
  quillframe::widget::LiveScope scope(*state);
  scope.update(*state);
  scope.draw(page, CONTROLS[3].rect, t, {});
}

// One state serves the whole sheet: the save dialog runs against it first, and the drop-down menu
// is built from it at the end.
void draw_panels_sheet(PixmapView page, float zoom) {
  const Transform t = Transform::scale(zoom, zoom);
  auto state = make_state();
  const auto nothing = [](std::size_t, quillframe::editor::EditorState&) {
    return Reply(Reply::Nothing{});
  };

  // A list with a scroll bar, a selected, a hovered and dimmed rows, and icons.
  std::vector<std::string> rows = {"Factory", "Bass", "Brass", "Keys", "Lead", "Pad",
                                   "Pluck", "Strings", "FX", "Arp", "Bells", "Poly",
                                   "Drones", "Sequences"};
  quillframe::list::List list({20, 250, 200, 150}, rows, nothing);
  // Index 0 is Factory and index 8 is FX, so one dimmed row comes before the selected row and one
  // after it.
  list.dimmed = {true, false, false, false, false, false, false, false, true};
  list.icon = [](PixmapView target, const Rect& box, std::size_t, quillframe::theme::Rgba8 c,
                 const Transform& tr) {
    quillframe::dialog::outline_in(target, {box.x + 2, box.y + 1, 12, 10}, c, tr, 1.2f);
  };
  // Selects Keys, while the hover below falls on Pad, so the two highlights appear on different
  // rows.
  list.select_centred(3);
  list.hovered = 5;
  list.draw(page, t);

  // A text field with part of its text selected.
  quillframe::textfield::TextField text({250, 262, 180, 20}, "Warm Analog Pad",
                                        [](std::string, quillframe::editor::EditorState&) {
                                          return Reply(Reply::Nothing{});
                                        });
  // Offsets 5 and 11 bracket the word Analog: five characters come before it and it is six long.
  text.select(5, 11);
  text.draw(page, t);

  // A confirmation with its action hovered.
  quillframe::dialog::Confirm confirm({250, 300, 280, 76}, "Copy layer 1 onto layer 2?", "Copy",
                                      [](quillframe::editor::EditorState&) {
                                        return Reply(Reply::Close{});
                                      });
  confirm.hovered = 1;
  confirm.draw(page, t);

  // A save dialog near the bottom that failed once, its folder chooser open above it.
  quillframe::dialog::SaveAs save(
      {600, 430, 280, 130}, "Warm Analog Pad", "Pads",
      {"Bass", "Keys", "Pads", "Leads", "Sequences", "Textures", "Drums", "Live Set",
       "Archive", "Old"},
      1060, 586,
      [](std::string, std::optional<std::string>, quillframe::editor::EditorState&)
          -> quillframe_core::Result<Reply> { return quillframe_core::fail("name taken"); });
  // Runs the callback above, which fails with "name taken", so the dialog is already in its failed
  // condition when drawn. Its lower edge at 430 + 130 = 560 leaves 26 units to the bottom, too few
  // for a list of ten folders.
  save.save(*state);
  save.hovered = 1;
  save.draw(page, t);
  // Drawn after the dialog so that the list lies on top of it.
  save.folder_list()->draw(page, t);

  // Drop-down fields, one showing its menu.
  for (std::uint16_t c = 4; c < 6; ++c) {
    const std::uint32_t row = c == 4 ? SOURCE_ROW : DEST_ROW;
    quillframe::dropdown::DropDownField field(quillframe::dropdown::choices(PARAMS[row]));
    quillframe_core::widget::ControlState look;
    const auto& spec = PARAMS[row];
    look.positions = static_cast<std::uint16_t>(spec.labels.size());
    // Places the field on choice index 2 as a fraction of the range: with five labels, 2 / 4 =
    // 0.5. The division needs a parameter with at least two labels.
    look.value = 2.0f / static_cast<float>(spec.labels.size() - 1);
    look.hovered = c == 4;
    field.draw(page, CONTROLS[c].rect, t, look);
  }
  // Sets the source parameter to plain value 2, the same choice the field shows as a fraction.
  // This must come before the menu is built from the state.
  state->edit([](quillframe_model::model::Edit& e) {
    e.begin(SOURCE_ROW);
    e.set(SOURCE_ROW, 2.0f);
    e.end(SOURCE_ROW);
  });
  auto menu = quillframe::dropdown::menu(*state, ControlId{4}, SOURCE_ROW, zoom);
  // Hovers a different entry from the current choice 2, so both looks can be compared.
  menu->hovered = 4;
  menu->draw(page, t);
}

}  // namespace qel7t::preview
