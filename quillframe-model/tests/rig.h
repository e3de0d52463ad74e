/*
 * Builds a complete small editor for tests and replays pointer input through it. The layout, the
 * parameter table and the binding list are tied together by position: row constants index the
 * table, and control ids follow the order of both the controls and the bindings. A Rig attaches
 * the bindings to their controls, then passes each raw input through the recogniser and on to the
 * controller, which acts on the model. Tests look at the model, or take the events logged since
 * they last asked.
 */
#pragma once
// A small faceplate with one control of each bound kind, its parameter table, the
// product's binding list and a recogniser, so that tests speak as a user's pointer.

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "quillframe-core/gesture.h"
#include "quillframe-core/layout.h"
#include "quillframe-model/controller.h"
#include "quillframe-model/model.h"
#include "quillframe-model/param_bindings.h"
#include "quillframe-model/request_bindings.h"
#include "quillframe-model/wrapper_bindings.h"

namespace rig {

using namespace quillframe_model;
using quillframe_core::geom::Rect;
using quillframe_core::gesture::ControlEvent;
using quillframe_core::gesture::Events;
using quillframe_core::gesture::GestureRecognizer;
using quillframe_core::input::Modifiers;
using quillframe_core::input::PointerButton;
using quillframe_core::input::RawKind;
using quillframe_core::layout::Control;
using quillframe_core::layout::ControlId;
using quillframe_core::layout::ControlKind;
using quillframe_core::layout::Kind;
using quillframe_core::layout::Layout;
using quillframe_core::layout::PageGroup;
using param::ParamSpec;
using param::Taper;

// Rows.
constexpr std::uint32_t CUTOFF = 0;  // continuous 0..1, default 0.5
constexpr std::uint32_t PAN = 1;     // bipolar -1..1, default 0
constexpr std::uint32_t MODE = 2;    // stepped, 4 labels, default 0
constexpr std::uint32_t SYNC = 3;    // toggle, default off
constexpr std::uint32_t LEVEL = 4;   // continuous 0..1, default 1
constexpr std::uint32_t WAVE = 5;    // stepped, 3 labels, default 0

inline std::vector<ParamSpec> table() {
  std::vector<ParamSpec> rows;
  rows.push_back(ParamSpec::continuous("Cutoff", 0, 1, 0.5f, Taper::linear(), "", 2));
  rows.push_back(ParamSpec::continuous("Pan", -1, 1, 0, Taper::bipolar(), "", 2));
  rows.push_back(ParamSpec::stepped("Mode", {"A", "B", "C", "D"}, 0));
  rows.push_back(ParamSpec::toggle("Sync", 0));
  rows.push_back(ParamSpec::continuous("Level", 0, 1, 1, Taper::linear(), "", 2));
  rows.push_back(ParamSpec::stepped("Wave", {"Sine", "Saw", "Pulse"}, 0));
  // Each id equals its row index, so one constant serves for both.
  for (std::uint32_t i = 0; i < rows.size(); ++i) rows[i].id = i;
  return rows;
}

// Controls.
constexpr ControlId FADER{0};
constexpr ControlId KNOB{1};
constexpr ControlId STEPPED_KNOB{2};
constexpr ControlId TOGGLE{3};
constexpr ControlId RADIO0{4};
constexpr ControlId RADIO1{5};
constexpr ControlId RADIO2{6};
constexpr ControlId TAB{7};
constexpr ControlId PRESET{8};
constexpr ControlId PRESET_SMALL{9};
constexpr ControlId SAVE{10};  // then save as, init, random, previous, next, browse
constexpr ControlId METER{17};
constexpr ControlId PANEL{18};
constexpr ControlId PAN_KNOB{19};

inline Control control(float x, float y, float w, float h, const char* name, ControlKind kind,
                       std::uint16_t id, std::string_view group = "") {
  return {{x, y, w, h}, name, nullptr, kind, group, ControlId{id}, std::nullopt};
}

// Entry i carries id i. Tests aim at these rectangles by coordinates, so moving one also means
// changing the points they press.
inline const std::array<Control, 20> CONTROLS = {{
    control(10, 20, 18, 82, "fader.level", {Kind::Fader, 0}, 0),
    control(100, 20, 40, 40, "knob.cutoff", {Kind::Knob, 0}, 1),
    control(150, 20, 40, 40, "knob.mode", {Kind::Knob, 0}, 2),
    control(200, 20, 20, 20, "toggle.sync", {Kind::Toggle, 0}, 3),
    control(100, 100, 20, 20, "radio.wave.0", ControlKind::radio(0), 4, "wave"),
    control(130, 100, 20, 20, "radio.wave.1", ControlKind::radio(1), 5, "wave"),
    control(160, 100, 20, 20, "radio.wave.2", ControlKind::radio(2), 6, "wave"),
    control(250, 20, 40, 20, "tab.fx", ControlKind::tab(1), 7, "main"),
    control(300, 20, 200, 20, "preset", {Kind::Preset, 0}, 8),
    control(300, 50, 40, 20, "preset.small", {Kind::Preset, 0}, 9),
    control(300, 200, 24, 24, "action.save", {Kind::Action, 0}, 10),
    control(330, 200, 24, 24, "action.save_as", {Kind::Action, 0}, 11),
    control(360, 200, 24, 24, "action.init", {Kind::Action, 0}, 12),
    control(390, 200, 24, 24, "action.random", {Kind::Action, 0}, 13),
    control(420, 200, 24, 24, "action.previous", {Kind::Action, 0}, 14),
    control(450, 200, 24, 24, "action.next", {Kind::Action, 0}, 15),
    control(480, 200, 24, 24, "action.browse", {Kind::Action, 0}, 16),
    control(500, 300, 10, 40, "meter.out", {Kind::Meter, 0}, 17),
    control(520, 300, 40, 20, "button.matrix", {Kind::Button, 0}, 18),
    control(570, 300, 40, 40, "knob.pan", {Kind::Knob, 0}, 19),
}};
inline const std::array<PageGroup, 1> GROUPS = {{{"main", {}, {0, 0, 600, 400}}}};
// CONTROLS and GROUPS are defined above this line so that they are initialised before LAYOUT is
// built from them.
inline const Layout LAYOUT{CONTROLS, GROUPS, 600, 400};

// Returns 20 bindings in control id order, one for each entry of CONTROLS. Every call makes new
// objects, so rigs share no binding state.
inline std::vector<std::unique_ptr<binding::Binding>> bindings() {
  using namespace binding;
  std::vector<std::unique_ptr<Binding>> list;
  list.push_back(std::make_unique<ParamFader>(LEVEL, 0.1f, 0.01f));
  list.push_back(std::make_unique<ParamKnob>(CUTOFF, 200.0f, 0.1f, 0.01f));
  list.push_back(std::make_unique<ParamKnob>(MODE, 200.0f, 0.1f, 0.01f));
  list.push_back(std::make_unique<ParamToggle>(SYNC));
  // The three radio buttons share one row. They differ by the index in their control kind, not by
  // anything passed here.
  for (int i = 0; i < 3; ++i) list.push_back(std::make_unique<ParamRadio>(WAVE));
  // The tab uses the same row as the toggle, and the panel button and the dimming below read it
  // too, so changing SYNC affects several controls at once.
  list.push_back(std::make_unique<TabButton>(SYNC));
  list.push_back(std::make_unique<PresetButton>());
  list.push_back(std::make_unique<PresetButton>());
  // The cast relies on the command values 0 to 6 running in the same order as the action controls
  // with ids 10 to 16.
  for (std::uint8_t c = 0; c < 7; ++c) {
    list.push_back(std::make_unique<PresetCommand>(static_cast<PresetCommandKind>(c)));
  }
  list.push_back(std::make_unique<Unbound>());
  // The wrapper adds a text to the panel button: "Matrix" while SYNC is at least 0.5, and nothing
  // otherwise. The row list names the same row that the functions read.
  list.push_back(std::make_unique<Described>(
      std::make_unique<PanelButton>(std::vector<std::uint32_t>{SYNC},
                                    [](const model::Model& m) { return m.get(SYNC) >= 0.5f; }),
      [](const model::Model& m) -> std::optional<std::string> {
        return m.get(SYNC) >= 0.5f ? std::optional<std::string>("Matrix") : std::nullopt;
      }));
  // The pan knob is dimmed while SYNC is below 0.5. SYNC is off by default, so it starts out
  // dimmed.
  list.push_back(BindingExt::dimmed_when(
      std::make_unique<ParamKnob>(PAN, 200.0f, 0.1f, 0.01f), std::vector<std::uint32_t>{SYNC},
      [](const model::Model& m) { return m.get(SYNC) < 0.5f; }));
  return list;
}

constexpr Modifiers NONE{};
// The flags are set by position, so these constants depend on the member order of Modifiers.
constexpr Modifiers SHIFT{true, false, false, false};
constexpr Modifiers META{false, false, false, true};

// The editor's path: raw input through the recogniser, each pair through the controller.
struct Rig {
  // Members are initialised in this order, and the model is built from the rows, so rows must stay
  // above it.
  std::vector<ParamSpec> rows = table();
  model::Model model{rows};
  controller::Controller controller{bindings()};
  GestureRecognizer gestures;
  double time = 1000.0;
  // Starts at the beginning of the log, so the first call to logged() also returns whatever was
  // logged before it.
  log::Cursor cursor = 0;

  // Bindings are attached before a test can send input. A failed attach is recorded with the
  // control's name and the loop goes on, so one run shows all the failures.
  Rig() {
    for (const Control& c : CONTROLS) {
      const auto attached = controller.binding(c.id).attach(c, rows, LAYOUT);
      EXPECT_TRUE(attached.ok()) << c.name << ": " << attached.error();
    }
  }

  // Each input comes 10 ms after the previous one unless `after` says otherwise.
  void feed(const RawKind& event, double after = 10.0) {
    time += after;
    // One raw input can yield no control event or several. They are handled in the order given,
    // and all carry the same time.
    Events out;
    gestures.handle(LAYOUT, event, time, out);
    for (const auto& [id, e] : out) controller.handle_control(model, id, e);
  }
  void down(float x, float y, Modifiers m = NONE, PointerButton b = PointerButton::primary()) {
    feed(RawKind::PointerDown{m, {x, y}, b});
  }
  void up(float x, float y, Modifiers m = NONE, PointerButton b = PointerButton::primary()) {
    feed(RawKind::PointerUp{m, {x, y}, b});
  }
  void move(float x, float y, Modifiers m = NONE) { feed(RawKind::PointerMove{m, {x, y}}); }
  // The press and the release are 10 ms apart at the same point, so the pointer does not travel
  // between them.
  void click(float x, float y, Modifiers m = NONE) {
    down(x, y, m);
    up(x, y, m);
  }
  void wheel(float x, float y, float dy, Modifiers m = NONE) {
    feed(RawKind::Wheel{m, {x, y}, {0, dy}});
  }
  // Sets a row as the host would, out of the editor's log and undo.
  void host_set(std::uint32_t row, float value) {
    controller.handle_host(model, controller::HostValue{row, value});
    // Throws away everything still unread, including earlier editor events. A test that needs
    // those must call logged() before it sets a host value.
    logged();
  }

  // The events logged since the last call.
  std::vector<log::Event> logged() {
    // The log hands back its events in two runs, which are joined here with the first run in
    // front.
    const log::Runs runs = model.log().read(cursor);
    std::vector<log::Event> out(runs.first.begin(), runs.first.end());
    out.insert(out.end(), runs.second.begin(), runs.second.end());
    return out;
  }
};

// One editor gesture on `row`: one begin, only sets of that row, one end, in that order.
inline void expect_one_gesture(const std::vector<log::Event>& events, std::uint32_t row) {
  // Makes sure front() and back() exist. A begin followed directly by an end passes, so a test
  // that expects a change must check for the set itself.
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events.front().kind, log::EventKind::begin);
  EXPECT_EQ(events.back().kind, log::EventKind::end);
  for (std::size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(events[i].index, row);
    EXPECT_EQ(events[i].source, log::Source::editor);
    // Leaves out the first and last events, checked above. With four events, indexes 1 and 2 must
    // be sets.
    if (i > 0 && i + 1 < events.size()) {
      EXPECT_EQ(events[i].kind, log::EventKind::set);
    }
  }
}

}  // namespace rig
