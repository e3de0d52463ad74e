// The product's binding kinds and value texts over its parameter table and faceplate:
// the value texts and tooltips, choice positions, the rocker, the cutoff fader's tuned
// mode and the header's small bindings.

#include "qel7t/controls/bindings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "qel7t/controls/value_text.h"
#include "qel7t/faceplate.h"
#include "qel7t/params.h"

namespace {

namespace controls = qel7t::controls;
using quillframe_core::geom::Point;
using quillframe_core::gesture::ControlEvent;
using quillframe_core::input::Modifiers;
using quillframe_core::input::PointerButton;
using quillframe_model::binding::Binding;
using quillframe_model::log::Source;
using quillframe_model::model::Model;

constexpr Modifiers NONE{};
constexpr Modifiers SHIFT{.shift = true};
constexpr Modifiers META{.meta = true};

// Rows of layer 1 (layer 2's are 75 on).
constexpr std::uint32_t CUTOFF = 19;
// The row that switches the layer's cutoff fader and cutoff text to notes. Layer 2 has its own at
// 26 + 75 = 101.
constexpr std::uint32_t TUNED = 26;
constexpr std::uint32_t LAYER_PAN = 40;
constexpr std::uint32_t LFO1_RATE = 43;
constexpr std::uint32_t LFO1_SYNC = 44;
constexpr std::uint32_t WIDTH = 51;
constexpr std::uint32_t GLIDE = 55;
constexpr std::uint32_t NOISE_COLOUR = 18;
// A single row for the whole patch, outside the two layers' blocks, so the offset of 75 does not
// apply to it.
constexpr std::uint32_t LAYER2 = 377;

// Faceplate controls.
constexpr std::size_t OSC1_WAVE_L1 = 14;
// These index the faceplate's control list, not the parameter table. The tests pair them freely
// with rows, since a binding is given its row when made and its control when attached.
constexpr std::size_t NOISE_COLOR_L1 = 30;
constexpr std::size_t CUTOFF_L1 = 37;

// The product's model with a way to send control events and to set rows as the host.
struct Rig {
  // The model is built over the real parameter table, so the row numbers, defaults and ranges in
  // these tests are the product's own. A change to the table can break them.
  Model model{qel7t::PARAMS};

  void send(Binding& binding, const ControlEvent& event) {
    // Each event gets an edit of its own, which ends when this function returns. A drag therefore
    // spans several edits, and the tests check that it still makes one undo step.
    auto edit = model.edit(Source::editor);
    binding.on_event(event, edit);
  }
  void click(Binding& b, Modifiers m = NONE, std::uint8_t count = 1) {
    send(b, ControlEvent::Click{m, count});
  }
  void wheel(Binding& b, float dy, Modifiers m = NONE) { send(b, ControlEvent::Wheel{m, {0, dy}}); }
  void press(Binding& b, Point p, PointerButton button = PointerButton::primary()) {
    send(b, ControlEvent::Press{NONE, p, button});
  }
  void host_set(std::uint32_t row, float v) {
    // The host is the source here, and such a change adds no undo step, so a test can set up rows
    // and then count only the steps its own events make.
    auto edit = model.edit(Source::host);
    edit.set(row, v);
  }
  // The end position of the model's log. If it is the same before and after an event, the event
  // recorded nothing, not even a gesture that left the value as it was.
  std::uint64_t logged() const { return model.log().end(); }
  std::size_t undo_steps() const { return model.undo_stack().size(); }
};

void attach(Binding& binding, std::size_t control) {
  // ASSERT_TRUE returns from this helper only, and it needs a function returning void. After a
  // failed attach the calling test still runs on, so its later failures may stem from this one.
  const auto result =
      binding.attach(qel7t::faceplate::CONTROLS[control], qel7t::PARAMS, qel7t::faceplate::LAYOUT);
  ASSERT_TRUE(result) << result.error();
}

TEST(ValueText, ProductTextsOverTheEngineOnes) {
  struct Case {
    std::vector<std::pair<std::uint32_t, float>> settings;
    std::uint32_t row;
    const char* expected;
  };
  // Pan is rounded to whole percent: 0.004 is 0.4 and reads as the centre, while 0.005 rounds up
  // to "R1". A stacked glide is 150 ms times the value, so 0.3 gives 45 ms. Tuned cutoffs snap to
  // the nearest semitone between C0 and C4: 67 Hz is about 24.4 semitones above C0 and reads "C2",
  // and 440 Hz is held at "C4".
  const Case cases[] = {
      {{{LAYER_PAN, -0.5f}}, LAYER_PAN, "L50"},
      {{{LAYER_PAN, 0.25f}}, LAYER_PAN, "R25"},
      {{{LAYER_PAN, 0.004f}}, LAYER_PAN, "C"},
      {{{LAYER_PAN, -0.004f}}, LAYER_PAN, "C"},
      {{{LAYER_PAN, 0.0f}}, LAYER_PAN, "C"},
      {{{LAYER_PAN, -1.0f}}, LAYER_PAN, "L100"},
      {{{LAYER_PAN + 75, 0.005f}}, LAYER_PAN + 75, "R1"},
      // A glide on a stack of voices is in milliseconds; a single voice reads as usual.
      {{{WIDTH, 1}, {GLIDE, 0.0f}}, GLIDE, "0 ms (stack)"},
      {{{WIDTH, 1}, {GLIDE, 0.3f}}, GLIDE, "45 ms (stack)"},
      {{{WIDTH, 5}, {GLIDE, 0.5f}}, GLIDE, "75 ms (stack)"},
      {{{WIDTH, 0}, {GLIDE, 0.3f}}, GLIDE, "0.30 s"},
      // Each layer's glide reads its own layer's width.
      {{{WIDTH, 1}, {GLIDE + 75, 0.3f}}, GLIDE + 75, "0.30 s"},
      {{{WIDTH + 75, 1}, {GLIDE + 75, 0.3f}}, GLIDE + 75, "45 ms (stack)"},
      {{{CUTOFF, 1000}}, CUTOFF, "1000.00 Hz"},
      {{{CUTOFF, 1000}, {TUNED, 1}}, CUTOFF, "C4"},
      {{{CUTOFF, 16.3516f}, {TUNED, 1}}, CUTOFF, "C0"},
      {{{CUTOFF, 65.4064f}, {TUNED, 1}}, CUTOFF, "C2"},
      {{{CUTOFF, 67.0f}, {TUNED, 1}}, CUTOFF, "C2"},
      {{{CUTOFF, 440.0f}, {TUNED + 75, 1}}, CUTOFF, "440.00 Hz"},
      {{{CUTOFF + 75, 440.0f}, {TUNED + 75, 1}}, CUTOFF + 75, "C4"},
      // A synced rate reads as the tempo division at its travel.
      {{{LFO1_RATE, 5}, {LFO1_SYNC, 1}}, LFO1_RATE, "1/8"},
      {{{LFO1_RATE + 75, 5}, {LFO1_SYNC + 75, 1}}, LFO1_RATE + 75, "1/8"},
      {{{LFO1_RATE, 5}}, LFO1_RATE, "5.00 Hz"},
  };
  for (const Case& c : cases) {
    std::vector<float> values;
    // Starts from the default of each row, clamped to its range, and then lays the case's settings
    // on top. The text may depend on other rows of the table, such as width or the tuned switch,
    // so the whole list has to be filled.
    for (const auto& spec : qel7t::PARAMS) values.push_back(spec.clamp(spec.default_value));
    for (const auto& [row, v] : c.settings) values[row] = v;
    EXPECT_EQ(controls::display_text(values, c.row), c.expected)
        << qel7t::PARAMS[c.row].name << " " << values[c.row];
  }
}

TEST(ValueText, ChoicePositionsByLabel) {
  struct Case {
    std::uint32_t row;
    const char* label;
    float expected;
  };
  // Positions count from 0 in the order of the labels, so "Notch", the fourth filter mode, is 3.
  // Rows 22 and 97 are the same parameter on the two layers, 75 apart.
  const Case cases[] = {
      {15, "Sync", 1}, {15, "FM", 2}, {52, "Solo", 1}, {22, "Notch", 3},
      {97, "Notch", 3}, {26, "Off", 0}, {26, "On", 1}, {379, "C4", 60},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(controls::position(c.row, c.label), c.expected) << c.row << " " << c.label;
  }
  // Returns the exception's text, or "no throw" when none comes, so a missing exception shows up
  // as a plain mismatch of strings.
  const auto message = [](std::uint32_t row, const char* label) {
    try {
      controls::position(row, label);
    } catch (const std::logic_error& e) {
      return std::string(e.what());
    }
    return std::string("no throw");
  };
  // Labels are matched with their case, so "notch" is not "Notch". The message lists the labels
  // that would do, and for a continuous row such as the cutoff that list is empty.
  EXPECT_EQ(message(22, "notch"),
            "param \"L1 Filter Mode\" has no position \"notch\" ([\"LP\", \"HP\", \"BP\", \"Notch\"])");
  EXPECT_EQ(message(19, "C4"), "param \"L1 Cutoff\" has no position \"C4\" ([])");
}

// Patch and global rows show their name and value text; higher rows have no tooltip of
// their own, so the editor state's fallback applies.
TEST(Tooltip, NameAndValueTextOfTheRow) {
  Rig rig;
  rig.host_set(LAYER_PAN, -0.5f);
  EXPECT_EQ(controls::knob(LAYER_PAN)->describe(rig.model), "L1 Layer Pan  L50");
  EXPECT_EQ(controls::fader(152)->describe(rig.model), "Volume  0.700");
  // The argument is the layer counted from 0, so 1 is layer 2. Its cutoff still reads in Hz after
  // layer 1 is switched to tuned below, because each layer has its own switch.
  EXPECT_EQ(controls::cutoff_fader(1)->describe(rig.model), "L2 Cutoff  1000.00 Hz");
  rig.host_set(TUNED, 1);
  EXPECT_EQ(controls::cutoff_fader(0)->describe(rig.model), "L1 Cutoff  C4");
  EXPECT_EQ(controls::knob(386)->describe(rig.model), std::nullopt);
  EXPECT_EQ(controls::fader(379)->describe(rig.model), std::nullopt);
}

TEST(Rocker, RefusesWhatItCannotDrive) {
  struct Case {
    std::uint32_t row;
    std::size_t control;
    const char* error;
  };
  // Each case breaks one condition: a control that is not a toggle, a continuous row, a row with
  // four positions, and row 395, which is one past the end of a table of 395 entries. The refusal
  // comes back as an error from attach and is not thrown.
  const Case cases[] = {
      {NOISE_COLOUR, OSC1_WAVE_L1, "is a knob but is bound with Rocker, which drives toggles"},
      {CUTOFF, NOISE_COLOR_L1,
       "uses Rocker on param \"L1 Cutoff\", which hasn't two positions. Use a radio group"},
      {22, NOISE_COLOR_L1,
       "uses Rocker on param \"L1 Filter Mode\", which hasn't two positions. Use a radio group"},
      {395, NOISE_COLOR_L1, "is bound to param 395 but the param table has only 395 entries"},
  };
  for (const Case& c : cases) {
    controls::Rocker rocker(c.row);
    const auto result = rocker.attach(qel7t::faceplate::CONTROLS[c.control], qel7t::PARAMS,
                                      qel7t::faceplate::LAYOUT);
    ASSERT_FALSE(result) << c.error;
    EXPECT_EQ(result.error(), c.error);
  }
  // The same control accepts another row that has two positions, so what counts is the number of
  // positions and not which parameter the faceplate's name suggests.
  controls::Rocker toggle_row(TUNED);
  attach(toggle_row, NOISE_COLOR_L1);
}

TEST(Rocker, ClickFlipsWheelMovesTowardsAnEnd) {
  Rig rig;
  controls::Rocker rocker(NOISE_COLOUR);
  attach(rocker, NOISE_COLOR_L1);
  EXPECT_EQ(rocker.display(rig.model).value, 0.0f);
  EXPECT_EQ(rocker.display(rig.model).positions, 2);

  // A positive delta moves towards the first position, where it already is.
  const auto before = rig.logged();
  rig.wheel(rocker, 1);
  rig.wheel(rocker, 0);
  EXPECT_EQ(rig.logged(), before) << "no gesture";
  EXPECT_EQ(rig.undo_steps(), 0u);

  // Only the sign of the delta counts. A step of -1 goes to the second position, and -3 from there
  // has nowhere to go and adds no undo step.
  rig.wheel(rocker, -1);
  EXPECT_EQ(rig.model.get(NOISE_COLOUR), 1.0f);
  rig.wheel(rocker, -3);
  EXPECT_EQ(rig.undo_steps(), 1u) << "already at the far end";

  rig.click(rocker);
  EXPECT_EQ(rig.model.get(NOISE_COLOUR), 0.0f);
  rig.click(rocker, NONE, 2);
  EXPECT_EQ(rig.model.get(NOISE_COLOUR), 1.0f) << "a double click flips as well";
  EXPECT_EQ(rocker.display(rig.model).value, 1.0f);
  // The wheel step, the click and the double click make three steps; the second wheel event made
  // none.
  EXPECT_EQ(rig.undo_steps(), 3u);
  rig.click(rocker, META);
  EXPECT_EQ(rig.model.get(NOISE_COLOUR), 0.0f) << "the reset modifier goes to the default";
  ASSERT_TRUE(rig.model.undo());
  EXPECT_EQ(rig.model.get(NOISE_COLOUR), 1.0f);
}

// The cutoff fader of layer 1 on its faceplate control (824, 129, 18, 82): cap 10.8 long,
// 71.2 of travel.
struct Tuned : ::testing::Test {
  void SetUp() override {
    attach(fader, CUTOFF_L1);
    // The switch is set as the host, so the undo count stays at 0. The cutoff keeps its default of
    // 1000 Hz, which lies above the tuned range, and several tests rely on that.
    rig.host_set(TUNED, 1);
  }
  float cutoff() const { return rig.model.get(CUTOFF); }
  // The pointer y whose cap centre is at a tuned position.
  static float y_at(float position) { return 129 + 5.4f + (1 - position) * 71.2f; }

  Rig rig;
  controls::CutoffFader fader{CUTOFF, TUNED};
};

TEST_F(Tuned, ShowsTheNotesFromC0ToC4) {
  EXPECT_EQ(fader.params().size(), 2u);
  EXPECT_EQ(fader.params()[0], CUTOFF);
  EXPECT_EQ(fader.params()[1], TUNED);
  EXPECT_EQ(fader.display(rig.model).value, 1.0f) << "1000 Hz is above C4";
  // The row's minimum, C0 to the float's precision: the cap at the bottom.
  rig.host_set(CUTOFF, 16.3516f);
  EXPECT_NEAR(fader.display(rig.model).value, 0.0f, 1e-6f);
  // Four octaves fill the travel, and 65.4064 Hz is two octaves above C0, so the cap stands at 2 /
  // 4 = 0.5. Equal intervals take equal distances, whatever they are in Hz.
  rig.host_set(CUTOFF, 65.4064f);
  EXPECT_NEAR(fader.display(rig.model).value, 0.5f, 1e-5f);
  // With the switch off, the display must be the one an ordinary fader on the same row gives.
  rig.host_set(TUNED, 0);
  EXPECT_EQ(fader.display(rig.model), quillframe_model::binding::ParamFader(CUTOFF, 0.1f, 0.01f)
                                          .display(rig.model));
}

TEST_F(Tuned, WheelAndJumpLandOnSemitones) {
  // The step starts from the shown position, C4, and not from the stored 1000 Hz. One semitone
  // under C4, 261.6256 Hz, is 246.9417 Hz; stepping from 1000 would have given about 944.
  rig.wheel(fader, -1);
  EXPECT_NEAR(cutoff(), 246.9417f, 1e-3f) << "B3, one semitone under the top";
  EXPECT_EQ(rig.undo_steps(), 1u);
  rig.wheel(fader, 0);
  EXPECT_EQ(rig.undo_steps(), 1u);

  // The cap is near the top after the wheel step, about 1.5 below its highest place, so a press at
  // the middle misses it and arms a jump to that point. The click then carries it out as a
  // separate undo step.
  rig.press(fader, {833, y_at(0.5f)});
  EXPECT_NEAR(cutoff(), 246.9417f, 1e-3f) << "the press only arms the jump";
  rig.click(fader);
  EXPECT_NEAR(cutoff(), 65.4064f, 1e-3f) << "C2";
  EXPECT_EQ(rig.undo_steps(), 2u);
}

TEST_F(Tuned, PressOnTheCapThenClickChangesNothing) {
  rig.press(fader, {833, y_at(0.3f)});  // arms a jump ...
  rig.press(fader, {833, y_at(1.0f)});  // ... which a press on the cap forgets
  const auto before = rig.logged();
  rig.click(fader);
  // An unchanged log also shows that the value was not pulled down to C4, although the cap stands
  // there while the row holds 1000 Hz.
  EXPECT_EQ(rig.logged(), before);
  EXPECT_EQ(cutoff(), 1000.0f);

  rig.press(fader, {833, y_at(0.0f)}, PointerButton::secondary());
  rig.click(fader);
  EXPECT_EQ(cutoff(), 1000.0f) << "another button arms nothing";
  rig.click(fader, META);
  EXPECT_EQ(cutoff(), 1000.0f) << "reset to the default, where it is";
  rig.press(fader, {833, y_at(0.0f)});
  rig.click(fader, NONE, 2);
  EXPECT_EQ(cutoff(), 1000.0f) << "a double click resets instead of jumping";
}

TEST_F(Tuned, DragBegunTunedStaysOnSemitones) {
  // The mode is taken when the drag starts. Switching the row off in the middle must not change
  // what the moves after it mean.
  rig.send(fader, ControlEvent::DragStart{NONE, {833, y_at(1.0f)}});
  rig.host_set(TUNED, 0);
  // A quarter of the travel down: twelve semitones under C4.
  rig.send(fader, ControlEvent::DragMove{NONE, 0, 17.8f, {833, 150}});
  EXPECT_NEAR(cutoff(), 130.8128f, 1e-3f) << "C3";
  // Fine: a tenth as far, still on a whole semitone (C3 + 1).
  rig.send(fader, ControlEvent::DragMove{SHIFT, 0, -17.8f / 12 * 10, {833, 150}});
  EXPECT_NEAR(cutoff(), 138.5913f, 1e-3f) << "C#3";
  rig.send(fader, ControlEvent::DragEnd{std::nullopt, NONE});
  // Both moves belong to one gesture, so undo takes the drag back as a whole. An idle gesture
  // afterwards means that the end of the drag closed it.
  EXPECT_EQ(rig.undo_steps(), 1u);
  EXPECT_EQ(rig.model.gesture(CUTOFF).state, quillframe_model::model::GestureState::idle);

  // Tuned is off now: the wheel moves a hundredth of the range, not a semitone.
  const float normalised = rig.model.get_normalized(CUTOFF);
  rig.wheel(fader, 1);
  EXPECT_NEAR(rig.model.get_normalized(CUTOFF), normalised + 0.01f, 1e-6f);
}

TEST(HeaderBindings, LayerTwoSwitchAndTooltips) {
  Rig rig;
  auto layer2 = controls::layer2_switch();
  ASSERT_EQ(layer2->params().size(), 1u);
  EXPECT_EQ(layer2->params()[0], LAYER2);
  EXPECT_EQ(layer2->display(rig.model).value, 0.0f);
  // The switch acts on the click, which comes after the press. Acting on both would flip it twice
  // and leave it where it was.
  rig.send(*layer2, ControlEvent::Press{NONE, {970, 60}, PointerButton::primary()});
  EXPECT_EQ(rig.model.get(LAYER2), 0.0f) << "a press alone does nothing";
  rig.click(*layer2);
  EXPECT_EQ(rig.model.get(LAYER2), 1.0f);
  EXPECT_EQ(layer2->display(rig.model).value, 1.0f);
  rig.click(*layer2);
  EXPECT_EQ(rig.model.get(LAYER2), 0.0f);
  EXPECT_EQ(rig.undo_steps(), 2u);

  auto copy = controls::copy_button();
  auto reset = controls::reset_button();
  EXPECT_EQ(copy->describe(rig.model), "Copy Layer 1 onto Layer 2");
  EXPECT_EQ(reset->describe(rig.model), "Reset the layer to the factory sound");
  // The button drives no row, so it has no value to show and its display stays at 0.
  EXPECT_TRUE(copy->params().empty());
  EXPECT_EQ(copy->display(rig.model).value, 0.0f) << "never lit";
  // The layer is counted from 0 here, while the tooltip counts from 1: argument 0 speaks of Layer
  // 1, and 1 of Layer 2.
  EXPECT_EQ(controls::random_command(0).describe(rig.model),
            "Random: a new sound on Layer 1; Layer 2 and FX stay");
  EXPECT_EQ(controls::random_command(1).describe(rig.model),
            "Random: a new sound on Layer 2; Layer 1 and FX stay");
}

}  // namespace
