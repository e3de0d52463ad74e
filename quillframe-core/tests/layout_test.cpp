#include "quillframe-core/layout.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace {

using namespace quillframe_core::layout;
using quillframe_core::geom::Rect;

constexpr std::array<PageGroup, 3> GROUPS = {{
    {"main", {}, {0, 0, 100, 100}},
    {"fx", {}, {0, 0, 50, 50}},
    {"main", {}, {0, 0, 10, 10}},  // same name as group 0: lookups find the first
}};

// Index: what the control is for in the tests below.
constexpr std::array<Control, 11> CONTROLS = {{
    /* 0 */ {{0, 0, 40, 40}, "knob", nullptr, {Kind::Knob}, "", {0}, std::nullopt},
    /* 1 */ {{20, 20, 40, 40}, "over", nullptr, {Kind::Button}, "", {1}, std::nullopt},
    /* 2 */ {{0, 0, 40, 40}, "meter", nullptr, {Kind::Meter}, "", {2}, std::nullopt},
    /* 3 */ {{100, 0, 10, 10}, "r2", nullptr, ControlKind::radio(2), "wave", {3}, std::nullopt},
    /* 4 */ {{110, 0, 10, 10}, "r0", nullptr, ControlKind::radio(0), "wave", {4}, std::nullopt},
    /* 5 */ {{120, 0, 10, 10}, "r1", nullptr, ControlKind::radio(1), "wave", {5}, std::nullopt},
    /* 6 */ {{130, 0, 10, 10}, "r1b", nullptr, ControlKind::radio(1), "wave", {6}, std::nullopt},
    /* 7 */ {{200, 0, 10, 10}, "tab1", nullptr, ControlKind::tab(1), "fx", {7}, std::nullopt},
    /* 8 */ {{210, 0, 10, 10}, "tab0", nullptr, ControlKind::tab(0), "fx", {8}, std::nullopt},
    /* 9 */ {{300, 0, 10, 10}, "p0", nullptr, {Kind::Toggle}, "", {9}, PageRef{1, 0}},
    /* 10 */ {{300, 0, 10, 10}, "p1", nullptr, {Kind::Toggle}, "", {10}, PageRef{1, 1}},
}};

constexpr Layout LAYOUT{CONTROLS, GROUPS, 400.0f, 100.0f};

std::vector<std::string_view> names(const std::vector<const Control*>& list) {
  std::vector<std::string_view> out;
  for (const Control* c : list) out.push_back(c->name);
  return out;
}

TEST(Layout, KindNamesAndIdText) {
  const std::pair<Kind, std::string_view> cases[] = {
      {Kind::Knob, "knob"},       {Kind::Fader, "fader"},   {Kind::Selector, "selector"},
      {Kind::Toggle, "toggle"},   {Kind::Button, "button"}, {Kind::Dropdown, "dropdown"},
      {Kind::Preset, "preset"},   {Kind::Action, "action"}, {Kind::Scope, "scope"},
      {Kind::Meter, "meter"},     {Kind::Canvas, "canvas"}, {Kind::Radio, "radio"},
      {Kind::Tab, "tab"},
  };
  for (std::uint16_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(static_cast<std::uint16_t>(cases[i].first), i);
    EXPECT_EQ(kind_name(cases[i].first), cases[i].second);
  }
  EXPECT_EQ(to_string(ControlId{7}), "ControlId(7)");
}

TEST(Layout, PageGroupByName) {
  EXPECT_EQ(LAYOUT.page_group("main"), std::optional<std::uint16_t>(0));  // first of two
  EXPECT_EQ(LAYOUT.page_group("fx"), std::optional<std::uint16_t>(1));
  EXPECT_EQ(LAYOUT.page_group("Main"), std::nullopt);
  EXPECT_EQ(LAYOUT.page_group(""), std::nullopt);
}

TEST(Layout, RadioGroupSortsByPositionStably) {
  EXPECT_EQ(names(LAYOUT.radio_group("wave")),
            (std::vector<std::string_view>{"r0", "r1", "r1b", "r2"}));
  EXPECT_TRUE(LAYOUT.radio_group("nothing").empty());
  EXPECT_TRUE(LAYOUT.radio_group("").empty());  // other kinds have empty groups too
}

TEST(Layout, TabsOfAPageGroupInPageOrder) {
  EXPECT_EQ(names(LAYOUT.tabs(1)), (std::vector<std::string_view>{"tab0", "tab1"}));
  EXPECT_TRUE(LAYOUT.tabs(0).empty());
  EXPECT_TRUE(LAYOUT.tabs(3).empty());  // index equal to the number of groups
  EXPECT_TRUE(LAYOUT.tabs(65535).empty());
}

TEST(Layout, HitTestShown) {
  using Pages = std::vector<std::uint16_t>;
  struct Case {
    Pages shown;
    float x, y;
    std::optional<std::uint16_t> want;
  };
  const Case cases[] = {
      {{}, 5, 5, 0},          // the meter lying over the knob never hides it
      {{}, 30, 30, 1},        // of two overlapping controls the later wins
      {{}, 39.9f, 5, 0},      // inside the knob's right edge
      {{}, 40, 5, std::nullopt},  // on the right edge: miss
      {{}, 5, 40, std::nullopt},  // on the bottom edge: miss
      {{}, 60, 30, std::nullopt},
      {{}, 305, 5, 9},            // an empty list shows page 0 of every group
      {{0, 0}, 305, 5, 9},
      {{0, 1}, 305, 5, 10},
      {{0, 2}, 305, 5, std::nullopt},  // neither page shown
      {{1}, 305, 5, 9},                // group beyond the list: page 0
      {{}, std::numeric_limits<float>::quiet_NaN(), 5, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto hit = LAYOUT.hit_test_shown(c.shown, c.x, c.y);
    const std::optional<std::uint16_t> got =
        hit ? std::optional<std::uint16_t>(hit->value) : std::nullopt;
    EXPECT_EQ(got, c.want) << c.x << "," << c.y << " pages " << c.shown.size();
  }
}

}  // namespace
