/*
 * Checks a shared value whose uses are guarded at run time: many reads may overlap, but a change
 * excludes every other use. Handles are copies onto one value and one set of marks, and a use
 * lasts as long as its guard. The try calls return an empty optional on a clash, while the plain
 * calls throw.
 */
#include "quillframe-core/shared.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

namespace {

using quillframe_core::shared::InUse;
using quillframe_core::shared::Shared;

using Cell = Shared<std::string>;

// The first argument is the name that appears in the in-use message, the second the starting
// value.
Cell make_cell() { return quillframe_core::shared::make<std::string>("test cell", "start"); }

TEST(Shared, ChangeIsExclusive) {
  Cell cell = make_cell();
  {
    // The result is an optional guard, so one star reaches the guard and the second the value.
    auto change = cell.try_change();
    ASSERT_TRUE(change);
    **change = "changed";
    EXPECT_TRUE(cell.in_use());
    EXPECT_TRUE(cell.changing());
    EXPECT_FALSE(cell.try_change());
    EXPECT_FALSE(cell.try_read());
  }
  EXPECT_FALSE(cell.in_use());
  auto read = cell.try_read();
  ASSERT_TRUE(read);
  EXPECT_EQ(**read, "changed");
}

TEST(Shared, ReadsOverlapAndKeepChangesOut) {
  Cell cell = make_cell();
  {
    auto first = cell.try_read();
    ASSERT_TRUE(first);
    {
      auto second = cell.try_read();
      ASSERT_TRUE(second);
      // The inner read ends with this block, yet the outer one alone still keeps changes out.
      EXPECT_FALSE(cell.try_change());
    }
    EXPECT_TRUE(cell.in_use());
    EXPECT_FALSE(cell.changing());
    EXPECT_FALSE(cell.try_change());
  }
  EXPECT_TRUE(cell.try_change());
}

TEST(Shared, CopiesShareTheValueAndTheMarks) {
  Cell adapter = make_cell();
  Cell window = adapter;
  EXPECT_TRUE(window.same(adapter));
  EXPECT_FALSE(window.same(make_cell()));
  auto change = window.try_change();
  ASSERT_TRUE(change);
  EXPECT_FALSE(adapter.try_change());
  EXPECT_FALSE(adapter.try_read());
  // Ends the change explicitly, since the guard would otherwise last to the end of the test and
  // block the read.
  change.reset();
  auto read = adapter.try_read();
  ASSERT_TRUE(read);
  EXPECT_FALSE(window.try_change());
}

TEST(Shared, AMovedGuardReleasesOnce) {
  Cell cell = make_cell();
  std::optional<Cell::ReadGuard> outer;
  {
    auto a = cell.try_read();
    auto b = cell.try_read();
    ASSERT_TRUE(a && b);
    outer.emplace(std::move(*b));
  }
  // One read is left, in outer. If the moved-from guard had released as well, the count would be
  // zero and this change would succeed.
  EXPECT_FALSE(cell.try_change());
  outer.reset();
  EXPECT_TRUE(cell.try_change());

  // Assigning over a guard releases the use it held.
  auto a = cell.try_read();
  auto b = cell.try_read();
  ASSERT_TRUE(a && b);
  *a = std::move(*b);
  // The moved-from guard has nothing to release, so the read now held by a still blocks the
  // change.
  b.reset();
  EXPECT_FALSE(cell.try_change());
  a.reset();
  EXPECT_TRUE(cell.try_change());
}

TEST(Shared, AGuardKeepsTheValueAfterTheLastHandle) {
  std::optional<Cell::ChangeGuard> change;
  {
    Cell cell = make_cell();
    // The guard outlives the only handle here, so it must itself keep the value alive for the
    // write below.
    change = cell.try_change();
  }
  ASSERT_TRUE(change);
  **change = "kept";
  EXPECT_EQ(**change, "kept");
}

// Clashes that are programming faults throw the in-use message, and the refused use
// leaves the marks as they were.
TEST(Shared, ClashesThrowTheInUseMessage) {
  struct Case {
    const char* name;
    bool hold_change;  // else a read is held
    bool want_change;
    bool throws;
  };
  const Case cases[] = {
      {"read during read", false, false, false},
      {"change during read", false, true, true},
      {"read during change", true, false, true},
      {"change during change", true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Cell cell = make_cell();
    std::optional<Cell::ChangeGuard> held_change;
    std::optional<Cell::ReadGuard> held_read;
    if (c.hold_change) {
      held_change.emplace(cell.change());
    } else {
      held_read.emplace(cell.read());
    }
    try {
      // A guard granted here is discarded and released at once, so afterwards only the held use
      // remains.
      if (c.want_change) {
        (void)cell.change();
      } else {
        (void)cell.read();
      }
      EXPECT_FALSE(c.throws);
    } catch (const InUse& e) {
      EXPECT_TRUE(c.throws);
      EXPECT_STREQ(e.what(), "test cell is already in use");
      // Compiles only if InUse derives from std::logic_error, which handlers of developer stops
      // catch.
      const std::logic_error& as_logic = e;
      (void)as_logic;
    }
    EXPECT_EQ(cell.changing(), c.hold_change);
    // Only one of the two guards is set; resetting the empty one does nothing.
    held_change.reset();
    held_read.reset();
    EXPECT_FALSE(cell.in_use());
  }
}

TEST(Shared, NeedsAValue) {
  // A null value is refused at construction, so a handle built this way has a value to guard.
  EXPECT_THROW(Cell(nullptr, "test cell"), std::invalid_argument);
}

}  // namespace
