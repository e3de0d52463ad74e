// The dimming conditions over the product's parameter table, and the wrapper that dims
// a binding: its rows, its look, and that it still edits.

#include "qel7t/controls/dimming.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "qel7t/controls/bindings.h"
#include "qel7t/params.h"
#include "quillframe-model/param_bindings.h"

namespace {

namespace controls = qel7t::controls;
using quillframe_model::log::Source;
using quillframe_model::model::Model;

// Checks dimming in two stages. Conditions are first run alone against a plain vector holding one
// clamped default per entry of PARAMS, so a row number is also an index into that vector. Bindings
// wrapped by dim are then run over a real Model, where the condition reads its rows from the model
// and edits pass through to the wrapped binding. The row numbers are written out by hand, so
// inserting or moving a parameter means updating them here.
std::vector<float> defaults() {
  std::vector<float> values;
  for (const auto& spec : qel7t::PARAMS) values.push_back(spec.clamp(spec.default_value));
  return values;
}

TEST(Dimming, ConditionsReadTheirLayersRows) {
  struct Case {
    const char* name;
    std::function<controls::Condition()> make;
    std::vector<std::uint32_t> rows;
  };
  // Layer 2's patch rows sit 75 above layer 1's: sync_slave goes from 15 to 90, and stack_phase
  // from 6 and 13 to 81 and 88. The layer 2 and split rows belong to neither layer, so those
  // conditions take no layer argument.
  const Case cases[] = {
      {"sync_slave 0", [] { return controls::sync_slave(0); }, {15}},
      {"sync_slave 1", [] { return controls::sync_slave(1); }, {90}},
      {"filter_notch 1", [] { return controls::filter_notch(1); }, {97}},
      {"free_run 0", [] { return controls::free_run(0); }, {47}},
      {"legato_poly 1", [] { return controls::legato_poly(1); }, {127}},
      {"stack_phase 0", [] { return controls::stack_phase(0); }, {6, 13}},
      {"stack_phase 1", [] { return controls::stack_phase(1); }, {81, 88}},
      {"unless_fm 1", [] { return controls::unless_fm(1); }, {90}},
      {"layer2_off", [] { return controls::layer2_off(); }, {377}},
      {"split_off", [] { return controls::split_off(); }, {377, 378}},
  };
  // Vectors compare in order, so a condition returning 13 before 6 would fail even though it reads
  // the right rows.
  for (const Case& c : cases) EXPECT_EQ(c.make().rows, c.rows) << c.name;
}

TEST(Dimming, ConditionsHoldInTheirSettings) {
  struct Case {
    const char* name;
    std::function<controls::Condition()> make;
    // Rows that differ from the defaults; an empty list tests the condition at the defaults
    // themselves.
    std::vector<std::pair<std::uint32_t, float>> settings;
    bool dimmed;
  };
  // Choice rows hold the index of the chosen label, so FM is 2. The cases on both sides of a value
  // catch a threshold used in place of equality: unless_fm must hold at 0, 1, 3 and 4 but not at
  // 2. stack_phase needs both of its rows on, while split_off holds as soon as either of its rows
  // is off.
  const Case cases[] = {
      // Cross Mod: Off, Sync, FM, Ring 1, Ring 2.
      {"osc 1 free with Cross Mod Off", [] { return controls::sync_slave(0); }, {{15, 0}}, false},
      {"osc 1 free with Sync", [] { return controls::sync_slave(0); }, {{15, 1}}, true},
      {"osc 1 free with FM", [] { return controls::sync_slave(0); }, {{15, 2}}, false},
      {"layer 2 reads its own row", [] { return controls::sync_slave(1); }, {{15, 1}}, false},
      {"layer 2 with Sync", [] { return controls::sync_slave(1); }, {{90, 1}}, true},
      {"amount with Off", [] { return controls::unless_fm(0); }, {{15, 0}}, true},
      {"amount with Sync", [] { return controls::unless_fm(0); }, {{15, 1}}, true},
      {"amount with FM", [] { return controls::unless_fm(0); }, {{15, 2}}, false},
      {"amount with Ring 1", [] { return controls::unless_fm(0); }, {{15, 3}}, true},
      {"amount with Ring 2", [] { return controls::unless_fm(0); }, {{15, 4}}, true},
      {"slope with LP", [] { return controls::filter_notch(0); }, {{22, 0}}, false},
      {"slope with BP", [] { return controls::filter_notch(0); }, {{22, 2}}, false},
      {"slope with Notch", [] { return controls::filter_notch(0); }, {{22, 3}}, true},
      {"LFO 1 delay, not free", [] { return controls::free_run(0); }, {{47, 0}}, false},
      {"LFO 1 delay, free", [] { return controls::free_run(0); }, {{47, 1}}, true},
      {"legato, Poly", [] { return controls::legato_poly(0); }, {{52, 0}}, true},
      {"legato, Solo", [] { return controls::legato_poly(0); }, {{52, 1}}, false},
      {"phase, neither free", [] { return controls::stack_phase(0); }, {}, false},
      {"phase, osc 1 free", [] { return controls::stack_phase(0); }, {{6, 1}}, false},
      {"phase, osc 2 free", [] { return controls::stack_phase(0); }, {{13, 1}}, false},
      {"phase, both free", [] { return controls::stack_phase(0); }, {{6, 1}, {13, 1}}, true},
      {"layer 2 off", [] { return controls::layer2_off(); }, {}, true},
      {"layer 2 on", [] { return controls::layer2_off(); }, {{377, 1}}, false},
      {"split point, layer 2 off", [] { return controls::split_off(); }, {{378, 1}}, true},
      {"split point, split off", [] { return controls::split_off(); }, {{377, 1}}, true},
      {"split point, both on", [] { return controls::split_off(); }, {{377, 1}, {378, 1}}, false},
  };
  for (const Case& c : cases) {
    // Each case starts from fresh defaults, so a setting from one case cannot leak into the next.
    auto values = defaults();
    for (const auto& [row, v] : c.settings) values[row] = v;
    EXPECT_EQ(c.make().test(values), c.dimmed) << c.name;
  }
}

// The wrapper lists the condition's rows after its own, dims only the look, and passes
// every event on: a click on a dimmed switch flips it as one undo step.
TEST(Dimming, DimmedSwitchStillFlips) {
  Model model(qel7t::PARAMS);
  // The toggle drives row 6 and the condition reads row 15, so the two row lists share nothing and
  // their order can be checked.
  auto binding = controls::dim(
      controls::shown(quillframe_model::binding::ParamToggle(6), 6), controls::sync_slave(0));
  ASSERT_EQ(binding->params().size(), 2u);
  EXPECT_EQ(binding->params()[0], 6u);
  EXPECT_EQ(binding->params()[1], 15u);
  EXPECT_FALSE(binding->display(model).dimmed);
  {
    // The inner scope ends the host's edit before the display is read again. The undo stack later
    // holds just one step, the click, so this change by the host adds none.
    auto host = model.edit(Source::host);
    host.set(15, 1);
  }
  const auto dimmed = binding->display(model);
  EXPECT_TRUE(dimmed.dimmed);
  // The position count and the tooltip still come from the wrapped toggle; the wrapper must not
  // lose them when it marks the look as dimmed.
  EXPECT_EQ(dimmed.positions, 2);
  EXPECT_EQ(binding->describe(model), "L1 Osc 1 Free  Off");

  // This edit stays open to the end of the test, so the checks below see the new value and the
  // undo step while it is still alive.
  auto edit = model.edit(Source::editor);
  binding->on_event(quillframe_core::gesture::ControlEvent::Click{{}, 1}, edit);
  EXPECT_EQ(model.get(6), 1.0f);
  EXPECT_EQ(binding->display(model).value, 1.0f);
  EXPECT_EQ(model.undo_stack().size(), 1u);
  ASSERT_TRUE(model.undo());
  EXPECT_EQ(model.get(6), 0.0f);
}

// A condition row the binding already lists is not listed twice.
TEST(Dimming, SharedRowsListedOnce) {
  auto binding = controls::dim(controls::layer2_switch(), controls::split_off());
  // The switch already lists 377 and the condition reads 377 and 378, so plain appending would
  // give at least three rows.
  ASSERT_EQ(binding->params().size(), 2u);
  EXPECT_EQ(binding->params()[0], 377u);
  EXPECT_EQ(binding->params()[1], 378u);
}

}  // namespace
