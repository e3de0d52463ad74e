/*
 * Checks what each binding's attach answers when it is given a control and a param table, down to
 * the exact wording of the message. The first test runs a list of cases through one loop, each
 * with its own freshly made binding; the second calls the helpers spec_of and control_is directly.
 * The last uses bindings already attached inside a Rig to see what they took from their row and
 * position.
 */
#include <gtest/gtest.h>

#include <functional>

#include "rig.h"

namespace {

using namespace rig;
using namespace binding;
using quillframe_core::layout::Image;
using quillframe_core::layout::Skin;

// The images are blank because only their number matters here: the case with SWITCH3 expects a
// message about 3 frames. The skins refer to this array, so it stands before them and has static
// lifetime.
const std::array<Image, 3> FRAMES{};
const Skin SWITCH3{"switch3", FRAMES};
const Skin SWITCH2{"switch2", std::span<const Image>(FRAMES).first(2)};

// Only radio controls get a group name. The expected texts speak of group "wave" with 3 buttons,
// so the name has to match the group in the rig's LAYOUT.
Control of_kind(ControlKind kind, const Skin* skin = nullptr) {
  Control c = control(0, 0, 20, 20, "c", kind, 0, kind.tag == Kind::Radio ? "wave" : "");
  // Stored as a pointer, so a skin passed in must outlive the control; the ones used here are
  // static.
  c.skin = skin;
  return c;
}

const Control KNOB_C = of_kind({Kind::Knob, 0});
const Control FADER_C = of_kind({Kind::Fader, 0});
const Control TOGGLE_C = of_kind({Kind::Toggle, 0});
const Control BUTTON_C = of_kind({Kind::Button, 0});
const Control ACTION_C = of_kind({Kind::Action, 0});
const Control PRESET_C = of_kind({Kind::Preset, 0});
const Control RADIO_C = of_kind(ControlKind::radio(1));

// A panel button with no params that is never lit, shared by the direct cases and the one that
// wraps it in Described.
std::unique_ptr<Binding> panel() {
  return std::make_unique<PanelButton>(std::vector<std::uint32_t>{},
                                       [](const model::Model&) { return false; });
}

struct AttachCase {
  // A factory rather than a finished binding: the case list is copied out of a braced initializer,
  // which a unique_ptr member would not allow.
  std::function<std::unique_ptr<Binding>()> make;
  Control control;
  std::string expected;  // empty when accepted
};

TEST(Attach, MessagesInTheirOrder) {
  // The count in this text is the size of the rig's table, so adding a row there changes the
  // expected message here and in the spec_of test.
  const std::string NO_ROW = "is bound to param 99 but the param table has only 6 entries";
  // Some cases break two rules at once to pin which one is reported. ParamKnob on param 99 with a
  // toggle control expects the missing row, not the wrong kind; ParamToggle on Cutoff with the
  // 3-frame skin expects the skin message, though Cutoff is no toggle either. Changing the order
  // of checks in an attach fails here even if each message stays the same.
  const std::vector<AttachCase> cases = {
      // Knob and fader: the row, the kind, then toggle rows.
      {[] { return std::make_unique<ParamKnob>(99, 200.0f, 0.1f, 0.01f); }, TOGGLE_C, NO_ROW},
      {[] { return std::make_unique<ParamKnob>(CUTOFF, 200.0f, 0.1f, 0.01f); }, TOGGLE_C,
       "is a toggle but is bound with ParamKnob, which drives knobs. Use the toggle's own "
       "binding"},
      {[] { return std::make_unique<ParamKnob>(SYNC, 200.0f, 0.1f, 0.01f); }, KNOB_C,
       "uses ParamKnob on param \"Sync\", which is discrete (a toggle). ParamKnob needs a "
       "continuous param; use a selector, toggle or radio control for discrete ones"},
      {[] { return std::make_unique<ParamKnob>(MODE, 200.0f, 0.1f, 0.01f); }, KNOB_C, ""},
      {[] { return std::make_unique<ParamFader>(LEVEL, 0.1f, 0.01f); }, KNOB_C,
       "is a knob but is bound with ParamFader, which drives faders. Use the knob's own "
       "binding"},
      {[] { return std::make_unique<ParamFader>(SYNC, 0.1f, 0.01f); }, FADER_C,
       "uses ParamFader on param \"Sync\", which is discrete (a toggle). ParamFader needs a "
       "continuous param; use a selector, toggle or radio control for discrete ones"},
      {[] { return std::make_unique<ParamFader>(99, 0.1f, 0.01f); }, FADER_C, NO_ROW},
      // Toggle: the row, the kind, the skin, then the row's kind.
      {[] { return std::make_unique<ParamToggle>(99); }, KNOB_C, NO_ROW},
      {[] { return std::make_unique<ParamToggle>(SYNC); }, KNOB_C,
       "is a knob but is bound with ParamToggle, which drives toggles and buttons. Use the "
       "knob's own binding"},
      {[] { return std::make_unique<ParamToggle>(CUTOFF); }, of_kind({Kind::Toggle, 0}, &SWITCH3),
       "has skin \"switch3\" of 3 frames, a 3-way switch, but is bound with ParamToggle, which "
       "flips between two. Bind it with ParamSelector to a stepped param"},
      {[] { return std::make_unique<ParamToggle>(CUTOFF); }, BUTTON_C,
       "uses ParamToggle on param \"Cutoff\", which is not a toggle. Make it "
       "ParamSpec::toggle(..)"},
      {[] { return std::make_unique<ParamToggle>(SYNC); }, of_kind({Kind::Toggle, 0}, &SWITCH2),
       ""},
      {[] { return std::make_unique<ParamToggle>(SYNC); }, BUTTON_C, ""},
      // Radio: the row, the kind, then the row against the group of 3 buttons.
      {[] { return std::make_unique<ParamRadio>(99); }, RADIO_C, NO_ROW},
      {[] { return std::make_unique<ParamRadio>(WAVE); }, KNOB_C,
       "is a knob but is bound with ParamRadio, which drives radio buttons "
       "(radio.<group>.<position>). Use the knob's own binding"},
      {[] { return std::make_unique<ParamRadio>(MODE); }, RADIO_C,
       "is in radio group \"wave\", which has 3 buttons, but param \"Mode\" has 4 positions. "
       "Give the param one label per button"},
      {[] { return std::make_unique<ParamRadio>(SYNC); }, RADIO_C,
       "uses ParamRadio on param \"Sync\", which is not stepped. Make it ParamSpec::stepped(..) "
       "with one label per button of group \"wave\""},
      {[] { return std::make_unique<ParamRadio>(WAVE); }, RADIO_C, ""},
      // Request bindings.
      {[] { return std::make_unique<TabButton>(); }, BUTTON_C,
       "is a button but is bound with TabButton, which drives tabs. Use the button's own "
       "binding"},
      {[] { return panel(); }, KNOB_C,
       "is a knob but is bound with PanelButton, which opens a panel from a button or action. "
       "Make it button.<name> or action.<name>"},
      {[] { return panel(); }, ACTION_C, ""},
      {[] { return std::make_unique<PresetButton>(); }, ACTION_C,
       "is a action but is bound with PresetButton, which drives presets. Use the action's own "
       "binding"},
      {[] { return std::make_unique<PresetCommand>(PresetCommandKind::browse); }, PRESET_C,
       "is a preset but is bound with PresetCommand, which drives actions. Use the preset's "
       "own binding"},
      {[] { return std::make_unique<PresetCommand>(PresetCommandKind::save); }, ACTION_C, ""},
      // Display controls.
      {[] { return std::make_unique<Unbound>(); }, KNOB_C,
       "is a knob but is bound with Unbound, which binds only display controls (scope, meter, "
       "canvas). Use the knob's own binding"},
      {[] { return std::make_unique<Unbound>(); }, of_kind({Kind::Scope, 0}), ""},
      {[] { return std::make_unique<Unbound>(); }, of_kind({Kind::Meter, 0}), ""},
      {[] { return std::make_unique<Unbound>(); }, of_kind({Kind::Canvas, 0}), ""},
      // Product functions accept any control; wrappers ask the binding they wrap.
      {[] { return std::make_unique<FnBinding>(std::vector<std::uint32_t>{}, nullptr, nullptr); },
       KNOB_C, ""},
      {[] { return std::make_unique<Described>(panel(), nullptr); }, KNOB_C,
       "is a knob but is bound with PanelButton, which opens a panel from a button or action. "
       "Make it button.<name> or action.<name>"},
      {[] {
         // The control is a fader, so the refusal has to come from the wrapped ParamKnob and pass
         // through the wrapper with its wording unchanged.
         return BindingExt::dimmed_when(std::make_unique<ParamKnob>(CUTOFF, 200.0f, 0.1f, 0.01f),
                                        {}, nullptr);
       },
       FADER_C,
       "is a fader but is bound with ParamKnob, which drives knobs. Use the fader's own "
       "binding"},
  };
  const auto rows = table();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // The checks in the loop do not stop at a failure, and the trace adds the index of the case to
    // each report.
    SCOPED_TRACE(i);
    // The binding is a temporary that is gone after this statement; only the result is looked at
    // afterwards.
    const auto result = cases[i].make()->attach(cases[i].control, rows, LAYOUT);
    // Success is turned into an empty string, so one comparison covers both outcomes, a wrongly
    // refused case prints its message, and error() is read only on failure.
    EXPECT_EQ(result.ok() ? std::string() : result.error(), cases[i].expected);
  }
}

TEST(Attach, SpecOfAndControlIs) {
  const auto rows = table();
  const auto found = spec_of(rows, WAVE);
  // Stops the test here, since the next line reads the value.
  ASSERT_TRUE(found.ok());
  // Compares addresses: spec_of must return a pointer into the caller's table, not to a copy of
  // the row.
  EXPECT_EQ(found.value(), &rows[WAVE]);
  // The first index past the end: with 6 rows the last valid one is 5.
  EXPECT_EQ(spec_of(rows, 6).error(), "is bound to param 6 but the param table has only 6 entries");
  EXPECT_TRUE(control_is("X", KNOB_C, Kind::Knob).ok());
  // The caller's name goes into the message as given, while the kinds are named from the control
  // and from the wanted kind.
  EXPECT_EQ(control_is("X", RADIO_C, Kind::Tab).error(),
            "is a radio but is bound with X, which drives tabs. Use the radio's own binding");
}

TEST(Attach, KnobPositionsComeFromTheRowAndRadiosKeepTheirPosition) {
  Rig r;  // attached in the rig
  // Casting a pointer gives null for another type instead of throwing, which the next check turns
  // into a plain failure.
  const auto* knob = dynamic_cast<ParamKnob*>(&r.controller.binding(STEPPED_KNOB));
  ASSERT_NE(knob, nullptr);
  // No position count is passed in this test; attach took the 4 from the param's row, while the
  // knob below reports 0.
  EXPECT_EQ(knob->positions(), 4);
  EXPECT_EQ(dynamic_cast<ParamKnob*>(&r.controller.binding(KNOB))->positions(), 0);
  // Setting the param to 2 must light the button for position 2 and leave its neighbour dark,
  // which shows that each radio kept its own position.
  r.host_set(WAVE, 2);
  EXPECT_EQ(r.controller.binding(RADIO2).display(r.model).value, 1.0f);
  EXPECT_EQ(r.controller.binding(RADIO1).display(r.model).value, 0.0f);
}

}  // namespace
