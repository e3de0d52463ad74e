/*
 * Drives the gesture recognizer with scripted input and compares the control events it gives, and
 * its hover, focus and press at the end, with expected text. Small helpers turn a time and a
 * position into a step; a table of named scripts lists steps, event texts and final state, and a
 * runner plays each script on a fresh recognizer. Times are passed in as milliseconds, so nothing
 * waits on a clock. Two further tests cover the upper limit of the click count and the state in
 * the middle of a press.
 */
#include "quillframe-core/gesture.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

namespace {

using namespace quillframe_core;
using gesture::ControlEvent;
using gesture::Events;
using gesture::GestureRecognizer;
using input::Modifiers;
using input::PointerButton;
using input::RawKind;
using layout::Control;
using layout::ControlId;
using layout::ControlKind;
using layout::Kind;
using layout::Layout;
using layout::PageRef;

// 0 and 1 two knobs side by side; 2 a knob under the meter 3; 4 and 5 share a place on
// pages 0 and 1 of group 0. Everything else is empty faceplate.
const std::array<Control, 6> CONTROLS = {{
    {{10, 10, 40, 40}, "a", nullptr, {Kind::Knob, 0}, "", ControlId{0}, std::nullopt},
    {{60, 10, 40, 40}, "b", nullptr, {Kind::Knob, 0}, "", ControlId{1}, std::nullopt},
    {{110, 10, 40, 40}, "under", nullptr, {Kind::Knob, 0}, "", ControlId{2}, std::nullopt},
    {{110, 10, 40, 40}, "meter", nullptr, {Kind::Meter, 0}, "", ControlId{3}, std::nullopt},
    {{10, 60, 40, 40}, "page0", nullptr, {Kind::Knob, 0}, "", ControlId{4}, PageRef{0, 0}},
    {{10, 60, 40, 40}, "page1", nullptr, {Kind::Knob, 0}, "", ControlId{5}, PageRef{0, 1}},
}};
// The points in the scripts follow from these rectangles: 20,20 is on 0, 70,20 on 1, 120,20 on
// both 2 and 3, 20,70 on 4 or 5 by the shown page, and 5,5 and 300,200 on nothing. At 120,20 the
// meter is passed over and the knob beneath gets the event.
const Layout LAYOUT{CONTROLS, {}, 400, 300};

constexpr Modifiers NONE{};
constexpr Modifiers SHIFT{true, false, false, false};
// The expected texts name the buttons by the number of their kind: b0 for LEFT, b1 for RIGHT.
constexpr PointerButton LEFT = PointerButton::primary();
constexpr PointerButton RIGHT = PointerButton::secondary();

// One step of a script: an input event at a time, a tick, a cancel or new shown pages.
// Each step builds its event when it runs, so no event is copied or moved on the way.
using Step = std::function<void(GestureRecognizer&, Events&)>;

// Captures the event and the time by value, as the step runs after this call has returned.
// std::function needs a copyable callable, so E must be copyable; the drop steps build their event
// inside the lambda instead.
template <class E>
Step raw(double t, E event) {
  return [t, event](GestureRecognizer& g, Events& out) { g.handle(LAYOUT, event, t, out); };
}
// A press counts towards a double click up to 400 ms after the release before it: up at 50 and
// down at 450 gives click 2, down at 451 gives click 1. A click on another control or a drag in
// between restarts the count. A press on a control takes the focus, one on empty faceplate clears
// it. If the held button goes down again with no up seen, the old press ends without a release,
// and with a dragend without a target if it was dragging.
Step down(double t, float x, float y, PointerButton b = LEFT, Modifiers m = NONE) {
  return raw(t, RawKind::PointerDown{m, {x, y}, b});
}
// The order is fixed: release, then click or dragend, then the hover changes held back during the
// press. Only the button that began the press ends it, and a RIGHT press ends without a click. The
// release goes to the pressed control wherever the pointer is: pressed on 0 and let go at 70,20
// gives 0 release, 0 dragend 1, 1 enter.
Step up(double t, float x, float y, PointerButton b = LEFT, Modifiers m = NONE) {
  return raw(t, RawKind::PointerUp{m, {x, y}, b});
}
// With no button held, a move gives leave and enter if the control changes, then hovermove. During
// a press the hover stands still, and a LEFT press becomes a drag once the pointer is more than 3
// from the press point. The first dragmove counts from that point, so moves from 20 to 22 and then
// 23.01 give 3.01, not 1.01; later ones count from the previous move. A NaN position is dropped
// whole, so the next delta counts from the last real one.
Step move(double t, float x, float y, Modifiers m = NONE) {
  return raw(t, RawKind::PointerMove{m, {x, y}});
}
// Ends the hover with a leave; a repeat gives nothing. During a drag it has no effect: with moves
// to 30 and 35 around it, the next dragmove is still 5,0.
Step left(double t) { return raw(t, RawKind::PointerLeft{}); }
// Goes to the control under the pointer, even while another one is being dragged.
Step wheel(double t, float x, float y, float dy) {
  return raw(t, RawKind::Wheel{NONE, {x, y}, {0, dy}});
}
// Goes to the focused control and is lost when there is none, as for 'a' before the first press.
// The text shows the code point, so 'b' reads as 98.
Step key(double t, char32_t c, bool pressed = true) {
  return raw(t, RawKind::Key{input::Key::Character(c), NONE, pressed});
}
// Ends a drag with a dragend without a target and no release, and clears the focus; hover stays. A
// cancel ends a drag the same way but keeps the focus.
Step focus_lost(double t) { return raw(t, RawKind::FocusLost{}); }
// The target is found by position, and neither hover nor focus changes. The text gives only the
// number of paths, here 2.
Step drop_paths(double t, float x, float y) {
  return [=](GestureRecognizer& g, Events& out) {
    g.handle(LAYOUT, RawKind::Drop{{input::DropPayload::Paths{{"/a.preset", "/b.preset"}}}, {x, y}},
             t, out);
  };
}
Step drop_values(double t, float x, float y) {
  return [=](GestureRecognizer& g, Events& out) {
    g.handle(LAYOUT, RawKind::Drop{{input::DropPayload::Values{{7}}}, {x, y}}, t, out);
  };
}
// A hover hold comes from a tick once the pointer has rested 500 ms: a move at 0 with ticks at
// 499, 500 and 900 gives one hold, and the next needs a new move. A press uses up the wait: after
// a move at 0 and a button held from 100 to 800, the tick at 1300 gives none.
Step tick(double t) {
  return [t](GestureRecognizer& g, Events& out) { g.tick(t, out); };
}
Step cancel() {
  return [](GestureRecognizer& g, Events& out) { g.cancel(out); };
}
// The list is indexed by group and holds the shown page, so {1} hides control 4 and shows 5 in its
// place. set_shown_pages gets no Events, so hover and focus on a hidden control are cleared
// silently: the next move gives 5 enter with no 4 leave before it.
Step pages(std::vector<std::uint16_t> shown) {
  return [shown](GestureRecognizer& g, Events&) { g.set_shown_pages(LAYOUT, shown); };
}

// Each name brings its own leading space, so the result can be appended directly and adds nothing
// when no modifier is set.
std::string text(const Modifiers& m) {
  std::string s;
  if (m.shift) s += " shift";
  if (m.alt) s += " alt";
  if (m.control) s += " control";
  if (m.meta) s += " meta";
  return s;
}

std::string text(const std::optional<ControlId>& id) {
  return id ? std::to_string(id->value) : "-";
}

// "<control> <event> <payload>", numbers as the shortest text that reads back.
std::string text(const gesture::Addressed& pair) {
  // The default precision of six significant digits hides float rounding: 23.01f - 20 is not
  // exactly 3.01 but prints as 3.01.
  std::ostringstream s;
  s << pair.first.value << ' ';
  // An event type with no branch below still compiles and prints as the control number and a
  // space, so a new type needs its own branch before its payload is compared.
  std::visit(
      [&](const auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, ControlEvent::DroppedPaths>) {
          s << "paths " << e.paths.size();
        } else if constexpr (std::is_same_v<E, ControlEvent::DroppedValues>) {
          s << "values " << e.values.size();
        } else if constexpr (std::is_same_v<E, ControlEvent::Press>) {
          s << "press " << e.position.x << ',' << e.position.y << " b"
            << static_cast<int>(e.button.kind) << text(e.modifiers);
        } else if constexpr (std::is_same_v<E, ControlEvent::Release>) {
          s << "release " << e.position.x << ',' << e.position.y << " b"
            << static_cast<int>(e.button.kind) << text(e.modifiers);
        } else if constexpr (std::is_same_v<E, ControlEvent::Click>) {
          // The cast keeps a byte-wide count from being written as a character.
          s << "click " << static_cast<int>(e.count) << text(e.modifiers);
        } else if constexpr (std::is_same_v<E, ControlEvent::DragStart>) {
          s << "dragstart " << e.origin.x << ',' << e.origin.y << text(e.modifiers);
        } else if constexpr (std::is_same_v<E, ControlEvent::DragMove>) {
          s << "dragmove " << e.dx << ',' << e.dy << text(e.modifiers);
        } else if constexpr (std::is_same_v<E, ControlEvent::DragEnd>) {
          // The target is the control under the pointer at the release, which may be the dragged
          // one itself, or "-" for none.
          s << "dragend " << text(e.target) << text(e.modifiers);
        } else if constexpr (std::is_same_v<E, ControlEvent::Wheel>) {
          s << "wheel " << e.delta.y;
        } else if constexpr (std::is_same_v<E, ControlEvent::Enter>) {
          s << "enter";
        } else if constexpr (std::is_same_v<E, ControlEvent::HoverMove>) {
          s << "hovermove " << e.position.x << ',' << e.position.y;
        } else if constexpr (std::is_same_v<E, ControlEvent::Leave>) {
          s << "leave";
        } else if constexpr (std::is_same_v<E, ControlEvent::HoverHold>) {
          s << "hold";
        } else if constexpr (std::is_same_v<E, ControlEvent::Key>) {
          // C++20 deletes the stream operator of char streams for char32_t, so the character is
          // printed as a number.
          s << "key " << static_cast<std::uint32_t>(e.key.character)
            << (e.pressed ? " down" : " up");
        }
      },
      pair.second.event);
  return s.str();
}

std::string readable(const GestureRecognizer& g) {
  return "hover " + text(g.hovered()) + " focus " + text(g.focused()) + " press " +
         text(g.pressed());
}

// The events each step gives, one text per event, and the readable controls at the end.
struct Outcome {
  // One flat list in order, with no mark of which step gave an event.
  std::vector<std::string> events;
  std::string state;
};

// Each script gets a new recognizer, so none depends on what ran before. The steps append to one
// Events, and the state is read after the last step only.
Outcome run(const std::vector<Step>& steps) {
  GestureRecognizer g;
  Events out;
  for (const Step& step : steps) step(g, out);
  Outcome outcome;
  for (const auto& pair : out) outcome.events.push_back(text(pair));
  outcome.state = readable(g);
  return outcome;
}

// Steps and events don't pair up one to one: a step may give nothing, or several events, as when
// an up gives release, click and enter.
struct Case {
  const char* name;
  std::vector<Step> steps;
  std::vector<std::string> events;
  std::string state;
};

// Built on the first call and kept for the rest of the run. The event texts are compared as
// strings, so their spacing and numbers must match what text() prints.
const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      {"hover enter, moves, leave between controls and off the view",
       {move(0, 5, 5), move(1, 20, 20), move(2, 21, 20), move(3, 70, 20), left(4), left(5)},
       {"0 enter", "0 hovermove 20,20", "0 hovermove 21,20", "0 leave", "1 enter",
        "1 hovermove 70,20", "1 leave"},
       "hover - focus - press -"},
      {"clicks 400 ms apart count 1 and 2",
       {down(0, 20, 20), up(50, 20, 20), down(450, 20, 20), up(470, 20, 20)},
       {"0 press 20,20 b0", "0 release 20,20 b0", "0 click 1", "0 enter", "0 press 20,20 b0",
        "0 release 20,20 b0", "0 click 2"},
       "hover 0 focus 0 press -"},
      {"clicks 401 ms apart both count 1",
       {down(0, 20, 20), up(50, 20, 20), down(451, 20, 20), up(470, 20, 20)},
       {"0 press 20,20 b0", "0 release 20,20 b0", "0 click 1", "0 enter", "0 press 20,20 b0",
        "0 release 20,20 b0", "0 click 1"},
       "hover 0 focus 0 press -"},
      {"a click on another control in between restarts the count",
       {down(0, 20, 20), up(10, 20, 20), down(20, 70, 20), up(30, 70, 20), down(40, 20, 20),
        up(50, 20, 20)},
       {"0 press 20,20 b0", "0 release 20,20 b0", "0 click 1", "0 enter", "1 press 70,20 b0",
        "1 release 70,20 b0", "1 click 1", "0 leave", "1 enter", "0 press 20,20 b0",
        "0 release 20,20 b0", "0 click 1", "1 leave", "0 enter"},
       "hover 0 focus 0 press -"},
      {"a move of exactly the threshold still clicks",
       {down(0, 20, 20), move(1, 23, 20), up(2, 23, 20)},
       {"0 press 20,20 b0", "0 release 23,20 b0", "0 click 1", "0 enter"},
       "hover 0 focus 0 press -"},
      {"3.01 from the press point drags and does not click",
       {down(0, 20, 20), move(1, 22, 20), move(2, 23.01f, 20), up(3, 23.01f, 20)},
       {"0 press 20,20 b0", "0 dragstart 20,20", "0 dragmove 3.01,0", "0 release 23.01,20 b0",
        "0 dragend 0", "0 enter"},
       "hover 0 focus 0 press -"},
      {"drag deltas are since the previous move, the first from the press point",
       {down(0, 20, 20, LEFT), move(1, 25, 20, SHIFT), move(2, 27, 20), move(3, 26, 20)},
       {"0 press 20,20 b0", "0 dragstart 20,20 shift", "0 dragmove 5,0 shift", "0 dragmove 2,0",
        "0 dragmove -1,0"},
       "hover - focus 0 press 0"},
      {"a drag breaks a double click",
       {down(0, 20, 20), up(10, 20, 20), down(20, 20, 20), move(30, 30, 20), up(40, 30, 20),
        down(50, 20, 20), up(60, 20, 20)},
       {"0 press 20,20 b0", "0 release 20,20 b0", "0 click 1", "0 enter", "0 press 20,20 b0",
        "0 dragstart 20,20", "0 dragmove 10,0", "0 release 30,20 b0", "0 dragend 0",
        "0 press 20,20 b0", "0 release 20,20 b0", "0 click 1"},
       "hover 0 focus 0 press -"},
      {"drop target: another control",
       {down(0, 20, 20), move(1, 70, 20), up(2, 70, 20)},
       {"0 press 20,20 b0", "0 dragstart 20,20", "0 dragmove 50,0", "0 release 70,20 b0",
        "0 dragend 1", "1 enter"},
       "hover 1 focus 0 press -"},
      {"drop target: empty faceplate",
       {down(0, 20, 20), move(1, 300, 200), up(2, 300, 200)},
       {"0 press 20,20 b0", "0 dragstart 20,20", "0 dragmove 280,180", "0 release 300,200 b0",
        "0 dragend -"},
       "hover - focus 0 press -"},
      {"drop target: the control beneath a meter",
       {down(0, 20, 20), move(1, 120, 20), up(2, 120, 20)},
       {"0 press 20,20 b0", "0 dragstart 20,20", "0 dragmove 100,0", "0 release 120,20 b0",
        "0 dragend 2", "2 enter"},
       "hover 2 focus 0 press -"},
      {"keys go to the pressed control until a press on empty faceplate",
       {key(0, 'a'), down(1, 20, 20), up(2, 20, 20), key(3, 'b'), key(4, 'b', false),
        down(5, 300, 200), up(6, 300, 200), key(7, 'c')},
       {"0 press 20,20 b0", "0 release 20,20 b0", "0 click 1", "0 enter", "0 key 98 down",
        "0 key 98 up", "0 leave"},
       "hover - focus - press -"},
      {"a right-button press gives press and release only",
       {down(0, 20, 20, RIGHT), up(1, 20, 20, LEFT), move(2, 40, 40), up(3, 40, 40, RIGHT)},
       {"0 press 20,20 b1", "0 release 40,40 b1", "0 enter"},
       "hover 0 focus 0 press -"},
      {"one hover hold after 500 ms at rest, again only after a move",
       {move(0, 20, 20), tick(499), tick(500), tick(900), move(1000, 21, 20), tick(1499),
        tick(1500)},
       {"0 enter", "0 hovermove 20,20", "0 hold", "0 hovermove 21,20", "0 hold"},
       "hover 0 focus - press -"},
      {"no hover hold while a button is held",
       {move(0, 20, 20), down(100, 20, 20, RIGHT), tick(700), up(800, 20, 20, RIGHT), tick(1299),
        tick(1300)},
       {"0 enter", "0 hovermove 20,20", "0 press 20,20 b1", "0 release 20,20 b1"},
       "hover 0 focus 0 press -"},
      {"leaving the view during a drag changes nothing; the release settles the hover",
       {move(0, 20, 20), down(1, 20, 20), move(2, 30, 20), left(3), move(4, 35, 20),
        up(5, 300, 200)},
       {"0 enter", "0 hovermove 20,20", "0 press 20,20 b0", "0 dragstart 20,20", "0 dragmove 10,0",
        "0 dragmove 5,0", "0 release 300,200 b0", "0 dragend -", "0 leave"},
       "hover - focus 0 press -"},
      {"losing the focus ends a drag without a target; hover stays",
       {move(0, 20, 20), down(1, 20, 20), move(2, 30, 20), focus_lost(3), move(4, 40, 20)},
       {"0 enter", "0 hovermove 20,20", "0 press 20,20 b0", "0 dragstart 20,20", "0 dragmove 10,0",
        "0 dragend -", "0 hovermove 40,20"},
       "hover 0 focus - press -"},
      {"a wheel during another control's drag goes to the control under the pointer",
       {down(0, 20, 20), move(1, 30, 20), wheel(2, 70, 20, -1), wheel(3, 300, 200, 1),
        wheel(4, 120, 20, 2)},
       {"0 press 20,20 b0", "0 dragstart 20,20", "0 dragmove 10,0", "1 wheel -1", "2 wheel 2"},
       "hover - focus 0 press 0"},
      {"drops go to the control under the pointer, or nowhere",
       {drop_paths(0, 20, 20), drop_values(1, 70, 20), drop_paths(2, 300, 200),
        drop_paths(3, 120, 20)},
       {"0 paths 2", "1 values 1", "2 paths 2"},
       "hover - focus - press -"},
      {"shown pages that hide the hovered and focused control clear them without a leave",
       {down(0, 20, 70), up(1, 20, 70), pages({1}), key(2, 'a'), move(3, 21, 70)},
       {"4 press 20,70 b0", "4 release 20,70 b0", "4 click 1", "4 enter", "5 enter",
        "5 hovermove 21,70"},
       "hover 5 focus - press -"},
      {"shown pages that keep a control keep its hover",
       {move(0, 20, 70), pages({0}), pages({}), tick(500)},
       {"4 enter", "4 hovermove 20,70", "4 hold"},
       "hover 4 focus - press -"},
      {"cancel ends a drag without a target and keeps focus and hover",
       {move(0, 20, 20), down(1, 20, 20), move(2, 30, 20), cancel(), move(3, 31, 20)},
       {"0 enter", "0 hovermove 20,20", "0 press 20,20 b0", "0 dragstart 20,20", "0 dragmove 10,0",
        "0 dragend -", "0 hovermove 31,20"},
       "hover 0 focus 0 press -"},
      {"a second primary down after a lost release ends the drag, then presses",
       {down(0, 20, 20), move(1, 30, 20), down(2, 70, 20), up(3, 70, 20)},
       {"0 press 20,20 b0", "0 dragstart 20,20", "0 dragmove 10,0", "0 dragend -",
        "1 press 70,20 b0", "1 release 70,20 b0", "1 click 1", "1 enter"},
       "hover 1 focus 1 press -"},
      {"a second primary down on a pressed control presses again",
       {down(0, 20, 20), down(100, 20, 20), up(200, 20, 20)},
       {"0 press 20,20 b0", "0 press 20,20 b0", "0 release 20,20 b0", "0 click 1", "0 enter"},
       "hover 0 focus 0 press -"},
      {"a second down of a held button ends the held press, then presses",
       {down(0, 20, 20, RIGHT), down(1, 70, 20, RIGHT), up(2, 70, 20, RIGHT)},
       {"0 press 20,20 b1", "1 press 70,20 b1", "1 release 70,20 b1", "1 enter"},
       "hover 1 focus 1 press -"},
      {"a right-button down during a drag is ignored, and so is its release",
       {down(0, 20, 20), move(1, 30, 20), down(2, 70, 20, RIGHT), up(3, 70, 20, RIGHT),
        move(4, 31, 20), up(5, 31, 20)},
       {"0 press 20,20 b0", "0 dragstart 20,20", "0 dragmove 10,0", "0 dragmove 1,0",
        "0 release 31,20 b0", "0 dragend 0", "0 enter"},
       "hover 0 focus 0 press -"},
      {"a move that is no number changes nothing",
       {down(0, 20, 20), move(1, 30, 20), move(2, std::numeric_limits<float>::quiet_NaN(), 20),
        move(3, 32, 20)},
       {"0 press 20,20 b0", "0 dragstart 20,20", "0 dragmove 10,0", "0 dragmove 2,0"},
       "hover - focus 0 press 0"},
  };
  return all;
}

TEST(GestureRecognizer, Scripts) {
  for (const Case& c : cases()) {
    // Adds the script's name to a failure, as the checks share the same source position for each
    // script.
    SCOPED_TRACE(c.name);
    const Outcome outcome = run(c.steps);
    // EXPECT rather than ASSERT lets the state check and the remaining scripts run after a
    // mismatch.
    EXPECT_EQ(outcome.events, c.events);
    EXPECT_EQ(outcome.state, c.state);
  }
}

TEST(GestureRecognizer, ClickCountSaturatesAt255) {
  std::vector<Step> steps;
  for (int i = 0; i < 256; ++i) {
    // Each press comes 5 ms after the release before it, well within the 400 ms, so the count
    // keeps growing.
    steps.push_back(down(10.0 * i, 20, 20));
    steps.push_back(up(10.0 * i + 5, 20, 20));
  }
  const Outcome outcome = run(steps);
  std::vector<std::string> clicks;
  for (const auto& e : outcome.events) {
    if (e.starts_with("0 click")) clicks.push_back(e);
  }
  // Stops here on a wrong count, as the fixed indexes below could then read past the end.
  ASSERT_EQ(clicks.size(), 256u);
  EXPECT_EQ(clicks[1], "0 click 2");
  // Index 254 is the 255th click. The 256th stays at 255 and does not wrap.
  EXPECT_EQ(clicks[254], "0 click 255");
  EXPECT_EQ(clicks[255], "0 click 255");
}

// Reads the state between events, where a script shows it only at the end, and then calls
// set_hover directly.
TEST(GestureRecognizer, ReadableControlsDuringAPress) {
  GestureRecognizer g;
  Events out;
  g.handle(LAYOUT, RawKind::PointerDown{NONE, {20, 20}, LEFT}, 0, out);
  EXPECT_EQ(readable(g), "hover - focus 0 press 0");
  g.handle(LAYOUT, RawKind::PointerMove{NONE, {40, 20}}, 1, out);
  // The pointer is now 20 from the press point, so this is a drag, and pressed() still names its
  // control.
  EXPECT_EQ(g.pressed(), ControlId{0});
  g.handle(LAYOUT, RawKind::PointerUp{NONE, {40, 20}, LEFT}, 2, out);
  // Clears the focus at once, but the hover that the release at 40,20 set on 0 stays while the
  // button is held.
  g.handle(LAYOUT, RawKind::PointerDown{NONE, {300, 200}, RIGHT}, 3, out);
  EXPECT_EQ(readable(g), "hover 0 focus - press -");  // held on no control
  out.clear();
  // Hover is 0 here, so the change gives 0 leave before 1 enter. Setting the same control again
  // gives nothing, and nullopt gives the leave alone.
  g.set_hover(ControlId{1}, out, 4);
  g.set_hover(ControlId{1}, out, 5);
  g.set_hover(std::nullopt, out, 6);
  std::vector<std::string> texts;
  for (const auto& pair : out) texts.push_back(text(pair));
  EXPECT_EQ(texts, (std::vector<std::string>{"0 leave", "1 enter", "1 leave"}));
}

}  // namespace
