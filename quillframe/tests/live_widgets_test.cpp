/*
 * Checks when the live widgets report a change. Each widget compares a counter in state.live with
 * the one it last saw, and update returns true once for each new value, copying the data across as
 * it does. The tests write to state.live directly, in place of a Live::step.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "quillframe/live_meter.h"
#include "quillframe/live_scope.h"
#include "small_state.h"

namespace {

using quillframe::widget::LiveMeter;
using quillframe::widget::LiveScope;
using quillframe_core::layout::Control;
using quillframe_core::layout::ControlId;
using quillframe_core::layout::Kind;
using quillframe_core::layout::Layout;

const std::array<Control, 3> CONTROLS = {{
    {{10, 10, 12, 104}, "out", nullptr, {Kind::Meter, 0}, "", {0}, {}},
    {{30, 10, 120, 60}, "scope", nullptr, {Kind::Scope, 0}, "", {1}, {}},
    {{160, 10, 12, 104}, "in", nullptr, {Kind::Meter, 0}, "", {2}, {}},
}};
const Layout LAYOUT{CONTROLS, {}, 200, 120};

TEST(LiveMeter, OneChangePerSnapshot) {
  quillframe_test::SmallState small(LAYOUT);
  auto& state = *small.state;
  LiveMeter meter(state, ControlId{2});
  EXPECT_TRUE(meter.update(state)) << "the first look shows the entry";
  EXPECT_FALSE(meter.update(state));

  auto* entry = state.live.meter(ControlId{2});
  ASSERT_NE(entry, nullptr);
  // The fields are channels, bars, then peaks. The counter must be raised after filling them,
  // since the counter is what update looks at.
  entry->snapshot = {2, {-10.0f, -20.0f}, {-3.0f, -12.0f}};
  ++entry->snapshots;
  EXPECT_TRUE(meter.update(state));
  EXPECT_EQ(meter.meter().levels()->channels, 2u);
  EXPECT_EQ(meter.meter().levels()->peak[0], -3.0f);
  EXPECT_FALSE(meter.update(state));

  ++state.live.meter(ControlId{0})->snapshots;  // another meter's snapshot
  EXPECT_FALSE(meter.update(state));

  // Control 1 is a scope, so the live state has no meter entry for it, and even the first look
  // reports nothing.
  LiveMeter not_a_meter(state, ControlId{1});
  EXPECT_FALSE(not_a_meter.update(state)) << "no entry: never a change";
}

TEST(LiveScope, OneChangePerGeneration) {
  quillframe_test::SmallState small(LAYOUT);
  auto& state = *small.state;
  LiveScope scope(state);
  // The first look counts as a change although no trace has been captured yet.
  EXPECT_TRUE(scope.update(state));
  EXPECT_FALSE(scope.update(state));

  state.live.trace = std::vector<float>(1024, 0.25f);
  // Samples replaced without a new generation go unnoticed, so code that writes the trace must
  // raise the counter as well.
  EXPECT_FALSE(scope.update(state)) << "only the generation counts";
  ++state.live.trace_generation;
  EXPECT_TRUE(scope.update(state));
  EXPECT_EQ(scope.scope().samples.read()->size(), 1024u);
  EXPECT_EQ(scope.scope().samples.read()->front(), 0.25f);
  EXPECT_FALSE(scope.update(state));
  // Here trace is the colour from the style, not the samples.
  EXPECT_EQ(scope.scope().trace, state.live.scope_style.trace);
}

}  // namespace
