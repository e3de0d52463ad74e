/*
 * Drives parameter and request bindings through a rig that holds a controller and a model, then
 * checks what reaches the model. Input goes in as pointer downs, moves, clicks and wheel turns at
 * positions, or as control events handed straight to the controller. Results are read back as row
 * values, logged gestures, undo steps and queued requests. A read of the log moves past what it
 * returned and taking the requests empties the queue, so the order of checks inside a test
 * matters. Later tests ask bindings directly for display state, description, cursor and the rows
 * they depend on.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

#include "rig.h"

namespace {

using namespace rig;
using model::Request;
using model::RequestKind;

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float INF = std::numeric_limits<float>::infinity();

// Knob centre, fader x, and a point on the fader's cap at value 1.
constexpr float KX = 120, KY = 40;
// The middle of the fader's width: it starts at x 10 and is 18 wide, so 10 + 18 / 2 = 19.
constexpr float FX = 19;

// 200 points of travel cover the whole range. From 0.5, 4 points up add 4 / 200 = 0.02, and 50
// points up add 0.25.
TEST(ParamKnob, DragUpRaisesByTravelAndLogsOneGesture) {
  Rig r;
  r.down(KX, KY);
  r.move(KX, KY - 4);  // beyond the threshold: the drag starts with this move
  EXPECT_FLOAT_EQ(r.model.get(CUTOFF), 0.52f);
  // Travel counts from the press, not from the previous move: the result is 0.5 + 50 / 200, and
  // the 4 points already moved are part of the 50.
  r.move(KX, KY - 50);
  r.up(KX, KY - 50);
  EXPECT_FLOAT_EQ(r.model.get(CUTOFF), 0.75f);
  expect_one_gesture(r.logged(), CUTOFF);
  EXPECT_EQ(r.model.undo_stack().size(), 1u);
  EXPECT_FALSE(r.model.any_gesture_active());
}

// With Shift held the same 50 points give a tenth of the change: 50 / 200 / 10 = 0.025 on top of
// 0.5.
TEST(ParamKnob, FineDragMovesATenth) {
  Rig r;
  r.down(KX, KY);
  r.move(KX, KY - 4, SHIFT);
  r.move(KX, KY - 50, SHIFT);
  r.up(KX, KY - 50, SHIFT);
  EXPECT_FLOAT_EQ(r.model.get(CUTOFF), 0.525f);
  expect_one_gesture(r.logged(), CUTOFF);
}

// The drag value is limited at every move, so travel past the end is not saved up. From 0, 250
// points up stop at 1, and 100 back down give 0.5. Had the excess been kept, the result would be
// 1.25 - 0.5 = 0.75.
TEST(ParamKnob, OvershootIsForgotten) {
  Rig r;
  r.host_set(CUTOFF, 0.0f);
  r.down(KX, KY);
  r.move(KX, KY - 4);
  r.move(KX, KY - 250);
  EXPECT_EQ(r.model.get(CUTOFF), 1.0f);
  r.move(KX, KY - 150);  // back down 100
  r.up(KX, KY - 150);
  EXPECT_FLOAT_EQ(r.model.get(CUTOFF), 0.5f);
  expect_one_gesture(r.logged(), CUTOFF);
}

// The drag keeps an unrounded value and the row receives it rounded. Positions run from 0 to 3, so
// 0.17 * 3 = 0.51 rounds to 1 and 0.85 * 3 = 2.55 rounds to 3. Adding travel to the rounded row
// instead would lose small moves such as the first 4 points.
TEST(ParamKnob, StepsOfAStepRowFollowTheContinuousDragValue) {
  Rig r;  // 4 positions: one per 200 / 3 points
  r.down(170, KY);
  r.move(170, KY - 4);
  EXPECT_EQ(r.model.get(MODE), 0.0f);
  r.move(170, KY - 34);  // 0.17 of the range
  EXPECT_EQ(r.model.get(MODE), 1.0f);
  r.move(170, KY - 170);  // 0.85
  r.up(170, KY - 170);
  EXPECT_EQ(r.model.get(MODE), 3.0f);
  expect_one_gesture(r.logged(), MODE);
}

struct ResetCase {
  const char* name;
  ControlId control;
  std::uint32_t row;
  float x, y;  // on the control; on a fader, on its cap at 0.3
  float start;
};

// The fader's y must fit its start value. The cap is 10.8 long and travels 82 - 10.8 = 71.2, so at
// 0.3 its top is at 20 + 0.7 * 71.2 = 69.84 and its end at 80.64, with 75 between them. Off the
// cap, the first click would jump instead of doing nothing.
const ResetCase RESETS[] = {
    {"knob", KNOB, CUTOFF, KX, KY, 0.1f},
    {"fader", FADER, LEVEL, FX, 75, 0.3f},
};

TEST(ParamKnobAndFader, DoubleClickAndCommandClickResetAsOneUndoStep) {
  for (const ResetCase& c : RESETS) {
    SCOPED_TRACE(c.name);
    const float def = table()[c.row].default_value;
    {
      Rig r;
      r.host_set(c.row, c.start);
      r.click(c.x, c.y);
      EXPECT_EQ(r.model.get(c.row), c.start);  // a single click does nothing here
      // The rig's clock has not moved since the first click, so this one makes it a double click.
      r.click(c.x, c.y);
      EXPECT_EQ(r.model.get(c.row), def);
      expect_one_gesture(r.logged(), c.row);
      EXPECT_EQ(r.model.undo_stack().size(), 1u);
      // The start value came from the host and left no undo record, so the one step present is the
      // reset, and undoing it brings back the host's value.
      EXPECT_TRUE(r.model.undo());
      EXPECT_EQ(r.model.get(c.row), c.start);
    }
    {
      Rig r;
      r.host_set(c.row, c.start);
      r.click(c.x, c.y, META);
      EXPECT_EQ(r.model.get(c.row), def);
      expect_one_gesture(r.logged(), c.row);
      EXPECT_EQ(r.model.undo_stack().size(), 1u);
    }
  }
}

// A stepped row takes only the direction of the wheel: 3.0 and 0.1 both move it up one position,
// and Shift changes nothing. A continuous row scales with the amount, 0.01 per unit and 0.001 with
// Shift.
TEST(ParamKnob, WheelMovesAStepRowOnePositionAndAContinuousRowAStep) {
  Rig r;
  const struct {
    ControlId control;
    std::uint32_t row;
    float dy;
    Modifiers modifiers;
    float expected;
  } steps[] = {
      {STEPPED_KNOB, MODE, 3.0f, NONE, 1.0f},   {STEPPED_KNOB, MODE, 0.1f, NONE, 2.0f},
      {STEPPED_KNOB, MODE, -5.0f, SHIFT, 1.0f}, {KNOB, CUTOFF, 1.0f, NONE, 0.51f},
      {KNOB, CUTOFF, 1.0f, SHIFT, 0.511f},      {KNOB, CUTOFF, -2.0f, NONE, 0.491f},
  };
  // The cases share one rig, so each expected value builds on the one before. For CUTOFF that is
  // 0.5 + 0.01 = 0.51, then + 0.001 = 0.511, then - 0.02 = 0.491.
  for (const auto& s : steps) {
    const Rect& rect = CONTROLS[s.control.value].rect;
    r.wheel(rect.x + 5, rect.y + 5, s.dy, s.modifiers);
    EXPECT_FLOAT_EQ(r.model.get(s.row), s.expected) << s.dy;
    const auto events = r.logged();
    expect_one_gesture(events, s.row);
    // Exactly begin, set and end, so every wheel event is a complete gesture and an undo step of
    // its own. The six cases therefore leave six steps.
    EXPECT_EQ(events.size(), 3u);
  }
  EXPECT_EQ(r.model.undo_stack().size(), 6u);
  // A zero or non-finite amount must not even open a gesture, since a begin and end without a set
  // would still show in the log.
  for (const float dy : {0.0f, NaN, INF}) {
    r.wheel(KX, KY, dy);
    r.wheel(170, KY, dy);
  }
  EXPECT_TRUE(r.logged().empty());
}

TEST(ParamFader, ClickOffTheCapJumpsThereOnTheCapNothing) {
  Rig r;  // fader (10, 20, 18, 82) at 1: cap 10.8 long at the top
  // At value 0 the cap covers 91.2 to 102, and its centre is 96.6. The jump centres the cap on the
  // pointer, so this y gives 0.
  r.click(FX, 96.6f);
  EXPECT_NEAR(r.model.get(LEVEL), 0.0f, 1e-6f);
  expect_one_gesture(r.logged(), LEVEL);
  EXPECT_EQ(r.model.undo_stack().size(), 1u);

  r.host_set(LEVEL, 1.0f);
  // Moves the clock on so that the next click is not paired with the last one as a double click,
  // which would reset the row.
  r.time += 1000;
  r.click(FX, 25);
  EXPECT_EQ(r.model.get(LEVEL), 1.0f);
  EXPECT_TRUE(r.logged().empty());
}

// A press off the cap prepares a jump that the click carries out. Losing focus ends the press
// without a click, and the prepared jump must go with it, or the next click on the cap would
// perform it.
TEST(ParamFader, APressWhoseClickNeverCameArmsNothingForLater) {
  Rig r;
  r.down(FX, 96.6f);  // arms a jump
  r.feed(RawKind::FocusLost{});
  r.click(FX, 25);  // on the cap
  EXPECT_EQ(r.model.get(LEVEL), 1.0f);
  EXPECT_TRUE(r.logged().empty());

}

// The press at 25 is on the cap, which covers 20 to 30.8 at value 1, so the drag moves it from
// where it is, without a jump.
TEST(ParamFader, DragMovesTheCapWithThePointer) {
  Rig r;
  r.down(FX, 25);
  r.move(FX, 60.6f);
  r.up(FX, 60.6f);
  EXPECT_FLOAT_EQ(r.model.get(LEVEL), 0.5f);  // 1 - 35.6 / (82 - 10.8)
  expect_one_gesture(r.logged(), LEVEL);
  // At 0.5 the cap covers 55.6 to 66.4, so 60 is on it. 7.12 points are a tenth of the 71.2 of
  // travel, and Shift makes that a hundredth: 0.5 + 0.01.
  r.down(FX, 60);
  r.move(FX, 60 - 7.12f, SHIFT);
  r.up(FX, 60 - 7.12f, SHIFT);
  EXPECT_FLOAT_EQ(r.model.get(LEVEL), 0.51f);
}

TEST(ParamFader, SecondaryPressArmsNothing) {
  Rig r;
  r.down(FX, 96.6f, NONE, PointerButton::secondary());
  r.up(FX, 96.6f, NONE, PointerButton::secondary());
  // The click is handed to the controller directly, so it reaches the binding whatever the pointer
  // input made of a secondary release. With no jump prepared, it leaves the row alone.
  r.controller.handle_control(r.model, FADER, ControlEvent::Click{NONE, 1});
  EXPECT_EQ(r.model.get(LEVEL), 1.0f);
}

// A non-finite move must not spoil the value the drag carries, or the good move after it would
// yield a non-finite result too.
TEST(ParamKnobAndFader, NonFiniteDragMovesChangeNothing) {
  for (const auto& [control, row] : {std::pair{KNOB, CUTOFF}, std::pair{FADER, LEVEL}}) {
    Rig r;
    const float before = r.model.get(row);
    r.controller.handle_control(r.model, control, ControlEvent::DragStart{NONE, {}});
    for (const float dy : {NaN, INF, -INF}) {
      r.controller.handle_control(r.model, control, ControlEvent::DragMove{NONE, 0, dy, {}});
    }
    r.controller.handle_control(r.model, control, ControlEvent::DragMove{NONE, 0, -10, {}});
    r.controller.handle_control(r.model, control, ControlEvent::DragEnd{std::nullopt, NONE});
    EXPECT_TRUE(std::isfinite(r.model.get(row)));
    // Not a strict comparison: the knob rises from 0.5, but the fader starts at 1 and has nowhere
    // to go.
    EXPECT_GE(r.model.get(row), before);
    expect_one_gesture(r.logged(), row);
  }
}

// Without a DragStart there is no gesture to continue, so neither the move nor the end may log
// anything.
TEST(ParamKnob, DragEventsOutsideADragAreIgnored) {
  Rig r;
  r.controller.handle_control(r.model, KNOB, ControlEvent::DragMove{NONE, 0, -50, {}});
  r.controller.handle_control(r.model, KNOB, ControlEvent::DragEnd{std::nullopt, NONE});
  EXPECT_TRUE(r.logged().empty());
}

TEST(ParamToggle, EachClickFlipsAsOneGesture) {
  Rig r;
  r.click(210, 30);
  EXPECT_EQ(r.model.get(SYNC), 1.0f);
  expect_one_gesture(r.logged(), SYNC);
  r.click(210, 30);  // a double click flips back
  EXPECT_EQ(r.model.get(SYNC), 0.0f);
  expect_one_gesture(r.logged(), SYNC);
  EXPECT_EQ(r.model.undo_stack().size(), 2u);
}

// Three buttons share the row WAVE, and each shows 1 while the row holds its own position. Picking
// one therefore puts out another without any message between them.
TEST(ParamRadio, ClickPicksAndTheLitButtonLogsNothing) {
  Rig r;
  EXPECT_EQ(r.controller.binding(RADIO0).display(r.model).value, 1.0f);
  r.click(140, 110);
  EXPECT_EQ(r.model.get(WAVE), 1.0f);
  expect_one_gesture(r.logged(), WAVE);
  EXPECT_EQ(r.controller.binding(RADIO0).display(r.model).value, 0.0f);
  EXPECT_EQ(r.controller.binding(RADIO1).display(r.model).value, 1.0f);
  EXPECT_EQ(r.controller.binding(RADIO1).display(r.model).positions, 2);

  // The pause keeps this a separate single click, and clicking the lit button then adds neither an
  // event nor an undo step.
  r.time += 1000;
  r.click(140, 110);
  EXPECT_TRUE(r.logged().empty());
  EXPECT_EQ(r.model.undo_stack().size(), 1u);
  r.click(170, 110);
  EXPECT_EQ(r.model.get(WAVE), 2.0f);
}

TEST(RequestBindings, TabPressPanelClickAndPresetCommands) {
  Rig r;
  r.down(270, 30);  // the press, not the click
  // Taking the requests empties the queue, so the check after the release proves that the release
  // adds no second one.
  EXPECT_EQ(r.model.take_requests(), (std::vector<Request>{{RequestKind::tab, 0, 7}}));
  r.up(270, 30);
  EXPECT_TRUE(r.model.requests().empty());

  r.click(540, 310);
  EXPECT_EQ(r.model.take_requests(), (std::vector<Request>{{RequestKind::panel, 0, 18}}));

  // The seven command buttons sit 30 apart. Step requests carry 0 for previous and 1 for next, and
  // browse also carries the index of its control, here 16.
  for (int i = 0; i < 7; ++i) r.click(312 + 30.0f * i, 212);
  const std::vector<Request> expected = {
      {RequestKind::save},           {RequestKind::save_as},       {RequestKind::init},
      {RequestKind::random},         {RequestKind::step_preset, 0}, {RequestKind::step_preset, 1},
      {RequestKind::browse, 0, 16},
  };
  EXPECT_EQ(r.model.take_requests(), expected);
  EXPECT_TRUE(r.logged().empty());
}

// The wide button runs from 300 to 500: a quarter would be 50, so its arrows are held to 16 and
// change at 316 and 484. The small one runs from 300 to 340, and its quarter of 10 gives 310 and
// 330. A position exactly on a boundary belongs to the zone on its right.
TEST(PresetButton, ArrowZonesAreAQuarterOfTheWidthAtMost16) {
  const struct {
    ControlId control;
    float x;
    Request expected;
  } cases[] = {
      {PRESET, 308, {RequestKind::step_preset, 0, 8}},
      {PRESET, 315.9f, {RequestKind::step_preset, 0, 8}},
      {PRESET, 316, {RequestKind::browse, 0, 8}},
      {PRESET, 400, {RequestKind::browse, 0, 8}},
      {PRESET, 483.9f, {RequestKind::browse, 0, 8}},
      {PRESET, 484, {RequestKind::step_preset, 1, 8}},
      {PRESET, 492, {RequestKind::step_preset, 1, 8}},
      {PRESET_SMALL, 309, {RequestKind::step_preset, 0, 9}},
      {PRESET_SMALL, 310, {RequestKind::browse, 0, 9}},
      {PRESET_SMALL, 329, {RequestKind::browse, 0, 9}},
      {PRESET_SMALL, 330, {RequestKind::step_preset, 1, 9}},
  };
  Rig r;
  for (const auto& c : cases) {
    const float y = CONTROLS[c.control.value].rect.y + 10;
    r.time += 1000;
    r.click(c.x, y);
    EXPECT_EQ(r.model.take_requests(), std::vector<Request>{c.expected}) << c.x;
  }
}

// The controller does not attach the bindings it is given. Until attach has run, a press and click
// must have no effect, even at y 96, where an attached fader at 1 would jump.
TEST(RequestBindings, UnattachedBindingsIgnoreEvents) {
  using namespace binding;
  std::vector<std::unique_ptr<Binding>> list;
  list.push_back(std::make_unique<TabButton>());
  list.push_back(std::make_unique<PanelButton>(std::vector<std::uint32_t>{},
                                               [](const model::Model&) { return false; }));
  list.push_back(std::make_unique<PresetButton>());
  list.push_back(std::make_unique<PresetCommand>(PresetCommandKind::save));
  list.push_back(std::make_unique<ParamFader>(LEVEL, 0.1f, 0.01f));
  controller::Controller controller(std::move(list));
  const auto rows = table();
  model::Model m(rows);
  for (std::uint16_t i = 0; i < 5; ++i) {
    controller.handle_control(m, ControlId{i}, ControlEvent::Press{NONE, {19, 96}, {}});
    controller.handle_control(m, ControlId{i}, ControlEvent::Click{NONE, 1});
  }
  EXPECT_TRUE(m.requests().empty());
  EXPECT_EQ(m.get(LEVEL), 1.0f);
}

// Origin is where the value's arc or bar begins: 0 for ordinary rows and 0.5 for a bipolar one.
// Positions is 0 for a continuous row, otherwise the number of stops.
TEST(Bindings, DisplayDescribeAndCursor) {
  Rig r;
  const auto state = [&](ControlId id) { return r.controller.binding(id).display(r.model); };
  using quillframe_core::widget::ControlState;

  ControlState knob = state(KNOB);
  EXPECT_EQ(knob.value, 0.5f);
  EXPECT_EQ(knob.origin, 0.0f);
  EXPECT_EQ(knob.positions, 0);
  ControlState stepped = state(STEPPED_KNOB);
  EXPECT_EQ(stepped.positions, 4);
  EXPECT_EQ(stepped.origin, 0.0f);
  EXPECT_EQ(state(FADER), (ControlState{1.0f, 0.0f, 0}));
  EXPECT_EQ(state(TOGGLE), (ControlState{0.0f, 0.0f, 2}));
  EXPECT_EQ(state(METER), ControlState{});
  EXPECT_EQ(state(PRESET), ControlState{});

  // The pan knob is bipolar and dimmed while Sync is off; the tab and panel light with it.
  ControlState pan = state(PAN_KNOB);
  EXPECT_EQ(pan.value, 0.5f);
  EXPECT_EQ(pan.origin, 0.5f);
  EXPECT_TRUE(pan.dimmed);
  EXPECT_EQ(state(TAB).value, 0.0f);
  EXPECT_EQ(state(PANEL).value, 0.0f);
  EXPECT_EQ(r.controller.binding(PANEL).describe(r.model), std::nullopt);
  // One row drives three controls here: turning SYNC on undims the pan knob, lights the tab and
  // panel, and gives the panel a description.
  r.host_set(SYNC, 1.0f);
  EXPECT_FALSE(state(PAN_KNOB).dimmed);
  EXPECT_EQ(state(TAB).value, 1.0f);
  EXPECT_EQ(state(PANEL).value, 1.0f);
  EXPECT_EQ(r.controller.binding(PANEL).describe(r.model), "Matrix");

  const char* texts[] = {"Save preset",
                         "Save preset as…",
                         "Init: every control to its default",
                         "Random: a new sound from scratch",
                         "Previous preset",
                         "Next preset",
                         "Browse presets"};
  // Relies on the command controls having consecutive ids from SAVE, in the order of the texts.
  for (std::uint16_t i = 0; i < 7; ++i) {
    EXPECT_EQ(r.controller.binding(ControlId{std::uint16_t(SAVE.value + i)}).describe(r.model),
              texts[i]);
  }
  for (const Control& c : CONTROLS) {
    EXPECT_EQ(r.controller.binding(c.id).cursor(), 6) << c.name;
    if (c.id != PANEL && (c.id < SAVE || c.id > ControlId{16})) {
      EXPECT_EQ(r.controller.binding(c.id).describe(r.model), std::nullopt) << c.name;
    }
  }
}

TEST(Bindings, ParamsNameTheRowsTheyDependOn) {
  Rig r;
  const auto params = [&](ControlId id) {
    const auto p = r.controller.binding(id).params();
    return std::vector<std::uint32_t>(p.begin(), p.end());
  };
  using Rows = std::vector<std::uint32_t>;
  EXPECT_EQ(params(KNOB), Rows{CUTOFF});
  EXPECT_EQ(params(FADER), Rows{LEVEL});
  EXPECT_EQ(params(RADIO2), Rows{WAVE});
  EXPECT_EQ(params(TAB), Rows{SYNC});
  EXPECT_EQ(params(PANEL), Rows{SYNC});
  EXPECT_EQ(params(PAN_KNOB), (Rows{PAN, SYNC}));
  EXPECT_EQ(params(PRESET), Rows{});
  EXPECT_EQ(params(METER), Rows{});
  EXPECT_TRUE(binding::TabButton().params().empty());

  // Dimmed: the inner rows, then the condition's rows it lacks, in the order given.
  const Rows condition = {SYNC, PAN, SYNC, LEVEL};
  // Only params() is called on this binding, so its event and display functions can be null. PAN
  // is already an inner row and the second SYNC is a repeat, which leaves SYNC and LEVEL to
  // append.
  const auto dimmed = binding::BindingExt::dimmed_when(
      std::make_unique<binding::FnBinding>(Rows{PAN, MODE}, nullptr, nullptr), condition,
      [](const model::Model&) { return true; });
  const auto merged = dimmed->params();
  EXPECT_EQ(Rows(merged.begin(), merged.end()), (Rows{PAN, MODE, SYNC, LEVEL}));
}

TEST(FnBinding, CallsTheProductsFunctions) {
  const auto rows = table();
  model::Model m(rows);
  int events = 0;
  binding::FnBinding fn(
      {SYNC},
      [&](const ControlEvent& e, model::Edit& edit) {
        ++events;
        if (std::holds_alternative<ControlEvent::Click>(e.event)) edit.reset(LEVEL);
      },
      [](const model::Model& model) {
        quillframe_core::widget::ControlState s;
        s.value = model.get(SYNC);
        return s;
      });
  // The list is built in a lambda called on the spot, because a vector of unique_ptr cannot be
  // filled from an initializer list, which would copy its elements.
  controller::Controller controller([&] {
    std::vector<std::unique_ptr<binding::Binding>> list;
    list.push_back(std::make_unique<binding::FnBinding>(std::move(fn)));
    return list;
  }());
  EXPECT_TRUE(controller.binding(ControlId{0}).attach(CONTROLS[0], rows, LAYOUT).ok());
  // Moves LEVEL off its default so that the reset has something to change. A host set leaves no
  // undo record, so the one step counted below is the click's.
  m.edit(model::Source::host).set(LEVEL, 0.2f);
  controller.handle_control(m, ControlId{0}, ControlEvent::Enter{});
  controller.handle_control(m, ControlId{0}, ControlEvent::Click{NONE, 1});
  EXPECT_EQ(events, 2);
  EXPECT_EQ(m.get(LEVEL), 1.0f);
  EXPECT_EQ(m.undo_stack().size(), 1u);  // the edit carried the editor as source
  EXPECT_EQ(controller.binding(ControlId{0}).cursor(), 6);
}

// A control id is an index into the binding list. One outside it throws, unlike an unattached
// binding, which ignores its events.
TEST(Controller, AControlBeyondTheListIsAProgrammingError) {
  Rig r;
  EXPECT_EQ(r.controller.size(), CONTROLS.size());
  EXPECT_THROW(r.controller.handle_control(r.model, ControlId{20}, ControlEvent::Enter{}),
               std::out_of_range);
  // One default-made unique_ptr, which is null. The constructor refuses it, so a null entry is
  // found before any event is sent to it.
  std::vector<std::unique_ptr<binding::Binding>> with_null(1);
  EXPECT_THROW(controller::Controller{std::move(with_null)}, std::invalid_argument);
}

}  // namespace
