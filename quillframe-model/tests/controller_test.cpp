#include <gtest/gtest.h>

#include <limits>
#include <utility>
#include <vector>

#include "rig.h"

namespace {

using namespace rig;
using controller::HostState;
using controller::HostValue;

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float INF = std::numeric_limits<float>::infinity();

TEST(HandleHost, OneValueIsAHostSetWithoutUndoOrGesture) {
  Rig r;
  r.controller.handle_host(r.model, HostValue{CUTOFF, 0.25f});
  r.controller.handle_host(r.model, HostValue{CUTOFF, NaN});
  r.controller.handle_host(r.model, HostValue{MODE, 7.4f});  // limited and rounded
  const std::vector<log::Event> expected = {{log::EventKind::set, log::Source::host, CUTOFF, 0.25f},
                                            {log::EventKind::set, log::Source::host, MODE, 3.0f}};
  EXPECT_EQ(r.logged(), expected);
  EXPECT_EQ(r.model.undo_stack().size(), 0u);
  EXPECT_THROW(r.controller.handle_host(r.model, HostValue{6, 0.0f}), std::out_of_range);
}

TEST(HandleHost, WholeStateFromDefaultsOverlaidByUsablePairs) {
  Rig r;
  r.click(140, 110);  // an editor edit: one undo group
  r.host_set(PAN, 0.5f);
  ASSERT_EQ(r.model.undo_stack().size(), 1u);
  ASSERT_TRUE(r.model.undo());  // and one redo group
  r.logged();

  // Repeated row (later wins), not finite, past the table, and rows left to default.
  const std::vector<std::pair<std::uint32_t, float>> pairs = {
      {CUTOFF, 0.2f}, {LEVEL, 0.3f}, {LEVEL, 0.4f}, {MODE, INF}, {PAN, NaN},
      {6, 1.0f},      {99, 1.0f},    {WAVE, 2.0f},  {SYNC, -INF}};
  r.controller.handle_host(r.model, HostState{pairs});

  const std::vector<float> expected = {0.2f, 0.0f, 0.0f, 0.0f, 0.4f, 2.0f};
  EXPECT_EQ(std::vector<float>(r.model.values().begin(), r.model.values().end()), expected);
  for (const log::Event& e : r.logged()) {
    EXPECT_EQ(e.kind, log::EventKind::set);
    EXPECT_EQ(e.source, log::Source::host);
  }
  EXPECT_EQ(r.model.undo_stack().size(), 0u);
  EXPECT_EQ(r.model.undo_stack().redo_size(), 0u);
  EXPECT_FALSE(r.model.redo());
}

TEST(HandleHost, WholeStateDuringADragKeepsTheHostsChangeOutOfUndo) {
  Rig r;
  r.down(120, 40);
  r.move(120, 36);
  ASSERT_EQ(r.model.gesture(CUTOFF).state, model::GestureState::editor);
  const std::vector<std::pair<std::uint32_t, float>> pairs = {{CUTOFF, 0.9f}};
  r.controller.handle_host(r.model, HostState{pairs});
  EXPECT_EQ(r.model.gesture(CUTOFF).begin, 0.9f);
  r.up(120, 36);  // no move since the state: ends where the host put it
  EXPECT_EQ(r.model.get(CUTOFF), 0.9f);
  EXPECT_EQ(r.model.undo_stack().size(), 0u);

  // A move after the host's state goes on from the drag's own value.
  r.time += 1000;
  r.down(120, 40);
  r.move(120, 36);
  r.controller.handle_host(r.model, HostState{pairs});
  r.move(120, 32);
  r.up(120, 32);
  EXPECT_FLOAT_EQ(r.model.get(CUTOFF), 0.94f);  // the drag's 0.92 + 4 / 200
  ASSERT_EQ(r.model.undo_stack().size(), 1u);
  ASSERT_TRUE(r.model.undo());
  EXPECT_EQ(r.model.get(CUTOFF), 0.9f);
}

}  // namespace
