/*
 * Pins the faceplate's control table, skins and page layout to expected numbers, then checks the
 * rules that tie them together. Lookups by id index CONTROLS directly, which holds because the
 * first test requires each id to equal its position. Ids run in blocks: 0 to 9 for the header,
 * then one block for each of the three pages. Helpers find controls and parameters by name, test
 * rectangles for overlap and run hit tests with one page shown. The last test compares the
 * captions and marks in the row tables with the parameter labels.
 */
#include "qel7t/faceplate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "qel7t/faceplate/table.h"
#include "qel7t/params.h"

namespace {

using namespace qel7t::faceplate;
using quillframe_core::geom::Rect;
using quillframe_core::layout::ControlId;
using quillframe_core::layout::Kind;
using quillframe_core::layout::PageRef;

// The area the pages fill, in layout units: x from 10 to 1050 and y from 88 to 576. The header
// lies above it.
constexpr Rect REGION{10, 88, 1040, 488};

// Runs a hit test with the given page shown in the single page group, and unwraps the id so that
// expectations can be plain numbers.
std::optional<std::uint16_t> hit(std::uint16_t page, float x, float y) {
  const std::array<std::uint16_t, 1> shown{page};
  const auto id = LAYOUT.hit_test_shown(shown, x, y);
  if (!id) return std::nullopt;
  return id->value;
}

// An unknown name records a failure and falls back to the first control, so the reference stays
// valid and the calling test carries on.
const Control& named(std::string_view name) {
  for (const Control& c : CONTROLS) {
    if (c.name == name) return c;
  }
  ADD_FAILURE() << "no control " << name;
  return CONTROLS[0];
}

// The largest frame of a skin: what a skinned control's rect must measure.
std::pair<float, float> largest_frame(const Skin& skin) {
  float w = 0, h = 0;
  // Width and height are maximised separately. A fader with 18 by 82 frames and 18 by 10.8 caps
  // measures 18 by 82.
  for (const Image& f : skin.frames) {
    w = std::max(w, f.width);
    h = std::max(h, f.height);
  }
  return {w, h};
}

// A control without a page belongs to the header and is visible beside any page; two paged
// controls meet only on the same page.
bool shown_together(const Control& a, const Control& b) {
  return !a.page || !b.page || *a.page == *b.page;
}

// The comparisons are strict, so rectangles that only touch do not overlap: one ending at x = 30
// and one starting at x = 30 are fine.
bool overlap(const Rect& a, const Rect& b) {
  return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

// Looks a parameter up by its display name, such as "L1 Filter Mode". Like named, it records a
// failure and returns the first entry when nothing matches.
const quillframe_model::param::ParamSpec& param(const std::string& name) {
  for (const auto& p : qel7t::PARAMS) {
    if (p.name == name) return p;
  }
  ADD_FAILURE() << "no parameter " << name;
  return qel7t::PARAMS[0];
}

std::vector<std::string> labels_of(const quillframe_model::param::ParamSpec& p) {
  return {p.labels.begin(), p.labels.end()};
}

TEST(Faceplate, LayoutHoldsTheControlsAndOnePageGroup) {
  EXPECT_EQ(LAYOUT.controls.size(), 240u);
  // Comparing the pointers shows that the layout views the CONTROLS table itself, not a copy with
  // equal contents.
  EXPECT_EQ(LAYOUT.controls.data(), CONTROLS.data());
  EXPECT_EQ(LAYOUT.w, 1060.0f);
  EXPECT_EQ(LAYOUT.h, 586.0f);
  ASSERT_EQ(LAYOUT.page_groups.size(), 1u);
  const PageGroup& main = LAYOUT.page_groups[0];
  EXPECT_EQ(main.name, "main");
  EXPECT_EQ(main.region, REGION);
  ASSERT_EQ(main.pages.size(), 3u);
  // A page image has the size of the whole faceplate, 1060 by 586, and not that of the 1040 by 488
  // region.
  for (const Image& page : main.pages) {
    EXPECT_EQ(page.width, 1060.0f);
    EXPECT_EQ(page.height, 586.0f);
  }
  EXPECT_EQ(FACEPLATE.width, 1060.0f);
  EXPECT_EQ(FACEPLATE.height, 586.0f);
  // The other tests rely on this when they write CONTROLS[id].
  for (std::size_t i = 0; i < CONTROLS.size(); ++i) EXPECT_EQ(CONTROLS[i].id.value, i);
}

TEST(Faceplate, SkinsHaveTheirNamesFramesAndSizes) {
  struct Want {
    const Skin* skin;
    const char* name;
    std::size_t frames;
    float w, h;       // frames 0 and 1 (every frame but fader caps)
    float cap_h;      // fader caps, frames 2 and 3
    float period;
  };
  const std::array<Want, 16> wants = {{
      {&skins::FADER_18X82, "fader_18x82", 4, 18, 82, 10.8f, 0},
      {&skins::FADER_18X110, "fader_18x110", 4, 18, 110, 10.8f, 0},
      {&skins::FADER_20X136, "fader_20x136", 4, 20, 136, 12, 0},
      {&skins::FADER_24X130, "fader_24x130", 4, 24, 130, 14.4f, 0},
      {&skins::FADER_24X146, "fader_24x146", 4, 24, 146, 14.4f, 0},
      {&skins::SWITCH_16X16, "switch_16x16", 2, 16, 16, 0, 0},
      {&skins::SWITCH_17X17, "switch_17x17", 2, 17, 17, 0, 0},
      {&skins::ROCKER_23_3X36, "rocker_23_3x36", 2, 23.3f, 36, 0, 0},
      {&skins::ROCKER_36X23_3, "rocker_36x23_3", 2, 36, 23.3f, 0, 0},
      {&skins::TAB_FX, "tab_fx", 2, 92, 18, 0, 0},
      {&skins::TAB_L1, "tab_l1", 2, 92, 18, 0, 0},
      {&skins::TAB_L2, "tab_l2", 2, 92, 18, 0, 0},
      {&skins::KNOB_36, "knob_36", 9, 36, 36, 0, 15},
      {&skins::KNOB_48, "knob_48", 9, 48, 48, 0, 15},
      {&skins::WAVE_LFO, "wave_lfo", 9, 40, 40, 0, 15},
      {&skins::WAVE_OSC, "wave_osc", 9, 40, 40, 0, 15},
  }};
  std::size_t frames = 0;
  for (std::size_t i = 0; i < wants.size(); ++i) {
    const Want& w = wants[i];
    SCOPED_TRACE(w.name);
    // The list above is in the order of skins::ALL, so this fixes the order as well as the
    // addresses.
    EXPECT_EQ(skins::ALL[i], w.skin);
    EXPECT_EQ(w.skin->name, w.name);
    EXPECT_EQ(w.skin->sweep, 270.0f);
    EXPECT_EQ(w.skin->period, w.period);
    ASSERT_EQ(w.skin->frames.size(), w.frames);
    for (std::size_t f = 0; f < w.frames; ++f) {
      // Only fader skins set cap_h. For fader_18x82, frames 0 and 1 are 82 high and frames 2 and 3
      // are 10.8; a knob has cap_h 0, so its nine frames all use h.
      const bool cap = w.cap_h > 0 && f >= 2;
      EXPECT_EQ(w.skin->frames[f].width, w.w) << f;
      EXPECT_EQ(w.skin->frames[f].height, cap ? w.cap_h : w.h) << f;
    }
    frames += w.frames;
  }
  // Five faders of 4 frames, seven switches, rockers and tabs of 2, and four knobs and wave skins
  // of 9: 20 + 14 + 36 = 70.
  EXPECT_EQ(frames, 70u);
}

// The ten header controls come first in the table, so a position in the list below is also the
// control's id.
TEST(Faceplate, HeaderControlsAsListed) {
  struct Want {
    const char* name;
    Kind kind;
    const Skin* skin;
    Rect rect;
  };
  const std::array<Want, 10> wants = {{
      {"program", Kind::Preset, nullptr, {19, 52, 204.6f, 18}},
      {"browse", Kind::Action, nullptr, {229.7f, 52, 66.2f, 18}},
      {"save", Kind::Action, nullptr, {301.9f, 52, 47.3f, 18}},
      {"save_as", Kind::Action, nullptr, {355.3f, 52, 65.9f, 18}},
      {"copy_layer", Kind::Action, nullptr, {427.1f, 52, 94.2f, 18}},
      {"reset_layer", Kind::Action, nullptr, {527.3f, 52, 80, 18}},
      {"main_0", Kind::Tab, &skins::TAB_L1, {667, 52, 92, 18}},
      {"main_1", Kind::Tab, &skins::TAB_L2, {765, 52, 92, 18}},
      {"main_2", Kind::Tab, &skins::TAB_FX, {863, 52, 92, 18}},
      {"layer2_on", Kind::Button, &skins::SWITCH_17X17, {966, 52.5f, 17, 17}},
  }};
  for (std::size_t i = 0; i < wants.size(); ++i) {
    const Control& c = CONTROLS[i];
    SCOPED_TRACE(wants[i].name);
    EXPECT_EQ(c.name, wants[i].name);
    EXPECT_EQ(c.kind.tag, wants[i].kind);
    EXPECT_EQ(c.skin, wants[i].skin);
    EXPECT_EQ(c.rect, wants[i].rect);
    EXPECT_FALSE(c.page.has_value());
    // The header must end above the pages: a button at y = 52 with height 18 ends at 70, short of
    // 88.
    EXPECT_LT(c.rect.y + c.rect.h, REGION.y);
  }
}

// Spot checks by id, mostly at the ends of control blocks and where the kind or skin changes, so
// that an inserted or reordered row shows up here.
TEST(Faceplate, ControlsTheTableFixesByIdAndRect) {
  struct Want {
    std::uint16_t id;
    const char* name;
    Kind kind;
    const Skin* skin;
    // Left empty where only the identity is checked; a skinned control's size is still covered by
    // the largest-frame test.
    std::optional<Rect> rect;
  };
  const std::vector<Want> wants = {
      {10, "scope_l1", Kind::Scope, nullptr, Rect{584.7f, 417.9f, 320, 50}},
      {11, "layer_l1", Kind::Meter, nullptr, Rect{962.2f, 443.4f, 12, 104}},
      {12, "matrix_l1", Kind::Action, nullptr, Rect{439.5f, 552, 90.8f, 18}},
      {13, "random_l1", Kind::Action, nullptr, Rect{16, 552, 62, 18}},
      {14, "osc1_wave_l1", Kind::Knob, &skins::WAVE_OSC, {}},
      {15, "osc1_octave_l1", Kind::Fader, &skins::FADER_18X82, Rect{103.4f, 129, 18, 82}},
      {19, "osc1_free_run_l1", Kind::Button, &skins::SWITCH_17X17, {}},
      {30, "noise_color_l1", Kind::Toggle, &skins::ROCKER_23_3X36, {}},
      {31, "filter_mode_l1_0", Kind::Radio, &skins::SWITCH_17X17, {}},
      {41, "drive_l1", Kind::Fader, &skins::FADER_18X82, Rect{965, 129, 18, 82}},
      {42, "lfo1_shape_l1", Kind::Knob, &skins::WAVE_LFO, {}},
      {66, "stack_width_l1_5", Kind::Radio, &skins::SWITCH_17X17, {}},
      {67, "voice_mode_l1", Kind::Toggle, &skins::ROCKER_36X23_3, {}},
      {80, "cross_mod_type_l1_4", Kind::Radio, &skins::SWITCH_17X17, {}},
      {82, "layer_level_l1", Kind::Fader, &skins::FADER_18X110, Rect{980.2f, 440.4f, 18, 110}},
      {85, "arp_on_l1", Kind::Button, &skins::SWITCH_16X16, {}},
      {98, "arp_swing_l1", Kind::Knob, &skins::KNOB_36, {}},
      {99, "scope_l2", Kind::Scope, nullptr, Rect{584.7f, 417.9f, 320, 50}},
      {102, "random_l2", Kind::Action, nullptr, Rect{16, 552, 62, 18}},
      {103, "lfo2_link", Kind::Button, &skins::SWITCH_17X17, Rect{349.9f, 364, 17, 17}},
      {104, "osc1_wave_l2", Kind::Knob, &skins::WAVE_OSC, {}},
      {188, "arp_swing_l2", Kind::Knob, &skins::KNOB_36, {}},
      {189, "mixer_l1", Kind::Meter, nullptr, {}},
      {194, "master", Kind::Meter, nullptr, {}},
      {195, "split_point", Kind::Fader, &skins::FADER_20X136, {}},
      {196, "split", Kind::Button, &skins::SWITCH_17X17, {}},
      {204, "layer_mute_l2", Kind::Button, &skins::SWITCH_17X17, {}},
      {205, "dynamics_on", Kind::Button, &skins::SWITCH_16X16, {}},
      {211, "dynamics_drive", Kind::Knob, &skins::KNOB_48, {}},
      {212, "dynamics_mix", Kind::Fader, &skins::FADER_24X146, {}},
      {216, "quality_0", Kind::Radio, &skins::SWITCH_17X17, {}},
      {217, "quality_1", Kind::Radio, &skins::SWITCH_17X17, {}},
      {218, "limiter_on", Kind::Button, &skins::SWITCH_17X17, {}},
      {223, "phaser_stereo", Kind::Fader, &skins::FADER_24X130, {}},
      {231, "delay_sync", Kind::Button, &skins::SWITCH_17X17, {}},
      {234, "delay_pingpong", Kind::Button, &skins::SWITCH_17X17, {}},
      {239, "reverb_mix", Kind::Fader, &skins::FADER_24X130, {}},
  };
  for (const Want& w : wants) {
    const Control& c = CONTROLS[w.id];
    SCOPED_TRACE(w.name);
    EXPECT_EQ(c.name, w.name);
    EXPECT_EQ(c.kind.tag, w.kind);
    EXPECT_EQ(c.skin, w.skin);
    if (w.rect) {
      EXPECT_EQ(c.rect, *w.rect);
    }
  }
}

TEST(Faceplate, TellingRowsOfThePages) {
  // Oscillator and filter faders in one row, LFO and envelope faders in a second.
  for (std::uint16_t id : {15, 16, 17, 18, 21, 22, 23, 24, 26, 27, 28, 29, 36, 37, 39, 40, 41}) {
    EXPECT_EQ(CONTROLS[id].rect.y, 129.0f) << CONTROLS[id].name;
  }
  for (std::uint16_t id : {43, 45, 46, 49, 51, 52, 53, 54, 56, 57, 58, 59}) {
    EXPECT_EQ(CONTROLS[id].rect.y, 281.0f) << CONTROLS[id].name;
  }
  // These controls do not share one top edge, so only the upper limit of their block is checked.
  for (std::uint16_t id = 61; id <= 81; ++id) {
    EXPECT_GE(CONTROLS[id].rect.y, 433.0f) << CONTROLS[id].name;
  }
  for (std::uint16_t id = 85; id <= 98; ++id) {
    EXPECT_GE(CONTROLS[id].rect.y, 488.0f) << CONTROLS[id].name;
    // The lower edge stops at 572, 4 units above the bottom of the page region at 576.
    EXPECT_LE(CONTROLS[id].rect.y + CONTROLS[id].rect.h, 572.0f) << CONTROLS[id].name;
  }
  for (std::uint16_t id : {197, 201, 212, 213, 214, 215}) {
    EXPECT_EQ(CONTROLS[id].rect.y, 146.0f) << CONTROLS[id].name;
  }
  // Meters with the same top and height line up as one bank, from y = 151 to y = 287.
  for (std::uint16_t id = 189; id <= 194; ++id) {
    EXPECT_EQ(CONTROLS[id].rect.y, 151.0f) << CONTROLS[id].name;
    EXPECT_EQ(CONTROLS[id].rect.h, 136.0f) << CONTROLS[id].name;
  }
  for (std::uint16_t id : {219, 225, 229, 235}) {
    EXPECT_EQ(CONTROLS[id].rect.y, 342.0f) << CONTROLS[id].name;
  }
  for (std::uint16_t id : {220, 221, 222, 223, 224, 226, 227, 228, 232, 236, 237, 238, 239}) {
    EXPECT_EQ(CONTROLS[id].rect.y, 402.0f) << CONTROLS[id].name;
  }
  // These two sit 3.5 units higher than the row at 402, so they are checked by name and left out
  // of the list above.
  EXPECT_EQ(named("delay_time").rect.y, 398.5f);
  EXPECT_EQ(named("delay_mix").rect.y, 398.5f);
}

// Tallies the table twice, by kind and by page. Both tallies must add up to the 240 controls, so a
// control that changes kind or page upsets two counts.
TEST(Faceplate, CountsByKindAndByPage) {
  std::map<Kind, int> kinds;
  std::map<int, int> pages;  // -1: header
  for (const Control& c : CONTROLS) {
    ++kinds[c.kind.tag];
    ++pages[c.page ? c.page->page : -1];
    if (c.page) {
      EXPECT_EQ(c.page->group, 0) << c.name;
    }
  }
  const std::map<Kind, int> want_kinds = {
      {Kind::Fader, 92}, {Kind::Radio, 56}, {Kind::Button, 31}, {Kind::Knob, 28},
      {Kind::Toggle, 10}, {Kind::Action, 9}, {Kind::Meter, 8},  {Kind::Tab, 3},
      {Kind::Scope, 2},  {Kind::Preset, 1}};
  // Comparing whole maps also fails on a kind that is not expected at all, which looking up single
  // counts would miss.
  EXPECT_EQ(kinds, want_kinds);
  const std::map<int, int> want_pages = {{-1, 10}, {0, 89}, {1, 90}, {2, 51}};
  EXPECT_EQ(pages, want_pages);
  // The page blocks are contiguous: 89 ids on page 0, 90 on page 1 and 51 on page 2.
  for (std::uint16_t id = 10; id <= 98; ++id) EXPECT_EQ(CONTROLS[id].page, (PageRef{0, 0}));
  for (std::uint16_t id = 99; id <= 188; ++id) EXPECT_EQ(CONTROLS[id].page, (PageRef{0, 1}));
  for (std::uint16_t id = 189; id <= 239; ++id) EXPECT_EQ(CONTROLS[id].page, (PageRef{0, 2}));
}

TEST(Faceplate, GroupsAndPayloads) {
  for (const Control& c : CONTROLS) {
    SCOPED_TRACE(std::string(c.name));
    switch (c.kind.tag) {
      // A radio's payload is its position in the group and ends its name: filter_mode_l1_0 is
      // group filter_mode_l1 with payload 0.
      case Kind::Radio: {
        const std::string want = std::string(c.group) + "_" + std::to_string(c.kind.payload);
        EXPECT_EQ(c.name, want);
        break;
      }
      // A tab carries the name of the page group it switches, and its payload is the page it
      // opens.
      case Kind::Tab:
        EXPECT_EQ(c.group, "main");
        EXPECT_EQ(c.name, "main_" + std::to_string(c.kind.payload));
        break;
      // Other kinds must leave both fields at their neutral values, so a stray group or payload in
      // the table fails here.
      default:
        EXPECT_EQ(c.group, "");
        EXPECT_EQ(c.kind.payload, 0);
    }
  }
}

// The bounds are inclusive: a control may touch the edge of the region but not cross it. Header
// controls have no page and are skipped.
TEST(Faceplate, PageControlsLieInsideTheRegion) {
  for (const Control& c : CONTROLS) {
    if (!c.page) continue;
    SCOPED_TRACE(std::string(c.name));
    EXPECT_GE(c.rect.x, REGION.x);
    EXPECT_GE(c.rect.y, REGION.y);
    EXPECT_LE(c.rect.x + c.rect.w, REGION.x + REGION.w);
    EXPECT_LE(c.rect.y + c.rect.h, REGION.y + REGION.h);
  }
}

// Sizes are compared exactly, so a control that takes another skin needs a new rect as well.
TEST(Faceplate, SkinnedRectsMeasureTheirLargestFrame) {
  for (const Control& c : CONTROLS) {
    if (!c.skin) continue;
    SCOPED_TRACE(std::string(c.name));
    const auto [w, h] = largest_frame(*c.skin);
    EXPECT_EQ(c.rect.w, w);
    EXPECT_EQ(c.rect.h, h);
  }
}

// The two layer pages must match in place, kind and skin, with only the suffix in name and group
// changed.
TEST(Faceplate, LayerTwoRepeatsLayerOne) {
  const auto swap_suffix = [](std::string_view s) {
    std::string out(s);
    const auto at = out.find("_l1");
    // Text without the suffix comes back unchanged, so the empty group of a control that is not a
    // radio still compares equal.
    if (at != std::string::npos) out.replace(at, 3, "_l2");
    return out;
  };
  for (std::uint16_t id = 10; id <= 98; ++id) {
    const Control& one = CONTROLS[id];
    // Ids 10 to 13 map to 99 to 102. Id 103 is lfo2_link, which layer 1 does not have, so from id
    // 14 on the distance is 90: 14 maps to 104 and 98 to 188.
    const Control& two = CONTROLS[id + (id <= 13 ? 89 : 90)];
    SCOPED_TRACE(std::string(one.name));
    EXPECT_EQ(two.name, swap_suffix(one.name));
    EXPECT_EQ(two.group, swap_suffix(one.group));
    EXPECT_EQ(two.rect, one.rect);
    EXPECT_EQ(two.kind, one.kind);
    EXPECT_EQ(two.skin, one.skin);
  }
}

TEST(Faceplate, NoTwoControlsShownTogetherOverlap) {
  for (std::size_t i = 0; i < CONTROLS.size(); ++i) {
    // Starting at i + 1 visits each pair once and never compares a control with itself.
    for (std::size_t j = i + 1; j < CONTROLS.size(); ++j) {
      const Control& a = CONTROLS[i];
      const Control& b = CONTROLS[j];
      // The layers use the same rects on different pages, as scope_l1 and scope_l2 do, so pairs
      // that are never visible together have to be left out.
      if (shown_together(a, b)) {
        EXPECT_FALSE(overlap(a.rect, b.rect)) << a.name << " and " << b.name;
      }
    }
  }
}

TEST(Faceplate, RadioGroupsAndTabs) {
  // Reduces the returned controls to their ids. The order is kept, so the expectations also fix
  // the order of the members.
  const auto ids = [](const std::vector<const Control*>& list) {
    std::vector<std::uint16_t> out;
    for (const Control* c : list) out.push_back(c->id.value);
    return out;
  };
  EXPECT_EQ(ids(LAYOUT.radio_group("filter_mode_l1")), (std::vector<std::uint16_t>{31, 32, 33, 34}));
  EXPECT_EQ(ids(LAYOUT.radio_group("quality")), (std::vector<std::uint16_t>{216, 217}));
  EXPECT_EQ(ids(LAYOUT.radio_group("filter_mode_l2")),
            (std::vector<std::uint16_t>{121, 122, 123, 124}));
  EXPECT_EQ(ids(LAYOUT.tabs(0)), (std::vector<std::uint16_t>{6, 7, 8}));
  // Tab ids 6, 7 and 8 open pages 0, 1 and 2.
  for (std::uint16_t page = 0; page < 3; ++page) EXPECT_EQ(CONTROLS[6 + page].kind.payload, page);
}

TEST(Faceplate, HitTests) {
  // The point lies inside matrix_l1, which spans x 439.5 to 530.3 and y 552 to 570. Page 1 has its
  // twin there, id 12 + 89 = 101, and page 2 has no control at that spot.
  EXPECT_EQ(hit(0, 450, 560), std::optional<std::uint16_t>(12));
  EXPECT_EQ(hit(1, 450, 560), std::optional<std::uint16_t>(101));
  EXPECT_EQ(hit(2, 450, 560), std::nullopt);
  // The header answers on every page.
  for (std::uint16_t page = 0; page < 3; ++page) {
    // The point is inside main_0, which spans x 667 to 759 and y 52 to 70.
    EXPECT_EQ(hit(page, 700, 60), std::optional<std::uint16_t>(6));
  }
  // Scopes and meters are never hit, on the page that shows them.
  for (const Control& c : CONTROLS) {
    if (c.kind.tag != Kind::Scope && c.kind.tag != Kind::Meter) continue;
    // The page is read without a check because every scope and meter belongs to one. The centre is
    // the point most surely inside the rect.
    const auto got = hit(c.page->page, c.rect.x + c.rect.w / 2, c.rect.y + c.rect.h / 2);
    EXPECT_NE(got, std::optional<std::uint16_t>(c.id.value)) << c.name;
  }
}

// What the artwork prints beside radios, rockers and wave knobs is the parameter's own
// labels, and every radio group has as many members as its parameter has positions.
TEST(Faceplate, PrintedLabelsAreTheParametersLabels) {
  namespace t = table;
  struct Group {
    std::string_view rows;  // "layers" or "fx"
    std::string_view group_or_name;
    const char* param;  // without the layer prefix for layer rows
  };
  const std::vector<Group> radios = {
      {"layers", "filter_mode", "Filter Mode"}, {"layers", "stack_width", "Width"},
      {"layers", "stack_distrib", "Distrib"},   {"layers", "cross_mod_type", "Cross Mod"},
      {"layers", "arp_mode", "Arp Mode"},       {"layers", "arp_octaves", "Arp Octaves"},
      {"fx", "quality", "Quality"},
  };
  for (const Group& g : radios) {
    // Layer rows run twice and fx rows once. Layer 2 of filter_mode gives group filter_mode_l2 and
    // parameter "L2 Filter Mode"; quality keeps its bare names.
    for (int layer = 1; layer <= (g.rows == "fx" ? 1 : 2); ++layer) {
      const std::string suffix = g.rows == "fx" ? "" : "_l" + std::to_string(layer);
      const std::string prefix = g.rows == "fx" ? "" : "L" + std::to_string(layer) + " ";
      const std::string group = std::string(g.group_or_name) + suffix;
      SCOPED_TRACE(group);
      const auto members = LAYOUT.radio_group(group);
      const auto& p = param(prefix + g.param);
      ASSERT_EQ(members.size(), p.labels.size());
      std::vector<std::string> printed;
      // Going through the members on the outside collects captions in group order, whatever order
      // the rows have. A member without a row, or with two, changes the list's length and fails
      // the comparison.
      for (const Control* m : members) {
        for (auto rows : {std::span<const t::Row>(t::LAYER1), std::span<const t::Row>(t::LAYER2),
                          std::span<const t::Row>(t::FX)}) {
          for (const t::Row& r : rows) {
            if (r.name == m->name) printed.emplace_back(r.caption);
          }
        }
      }
      EXPECT_EQ(printed, labels_of(p));
    }
  }
  const std::vector<std::pair<std::string_view, const char*>> marked = {
      {"osc1_wave", "Osc 1 Wave"},   {"osc2_wave", "Osc 2 Wave"},   {"lfo1_shape", "LFO 1 Shape"},
      {"lfo2_shape", "LFO 2 Shape"}, {"noise_color", "Noise Colour"}, {"filter_slope", "Filter Slope"},
      {"env1_shape", "Env 1 Shape"}, {"env2_shape", "Env 2 Shape"}, {"voice_mode", "Voice"},
  };
  for (const auto& [name, p] : marked) {
    for (int layer = 1; layer <= 2; ++layer) {
      const std::string full = std::string(name) + "_l" + std::to_string(layer);
      SCOPED_TRACE(full);
      const auto& rows = layer == 1 ? t::LAYER1 : t::LAYER2;
      const auto row = std::find_if(rows.begin(), rows.end(),
                                    [&](const t::Row& r) { return r.name == full; });
      // Stops the test before row is dereferenced below.
      ASSERT_NE(row, rows.end());
      std::vector<std::string> printed;
      // Unused mark slots are empty strings and are skipped, so the remaining marks can be
      // compared one to one with the labels.
      for (std::string_view m : row->marks) {
        if (!m.empty()) printed.emplace_back(m);
      }
      EXPECT_EQ(printed, labels_of(param("L" + std::to_string(layer) + " " + p)));
    }
  }
}

}  // namespace
