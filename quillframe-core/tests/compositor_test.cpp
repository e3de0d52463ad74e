/*
 * Tests the compositor on one 300 by 586 layout with nine controls, a page group of three pages
 * and a faceplate without an image. The tests share make, which pairs the layout with vector
 * widgets, and states, which gives the controls one common state. The usual course is a first
 * render, which uses up the damage a new compositor starts with, then some edits, then a look at
 * pending_damage, will_draw or single pixels. The last test makes random edits and compares the
 * incremental picture with a full redraw after each step.
 */
#include "quillframe-core/compositor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <array>
#include <random>
#include <thread>

#include "pixel_dump.h"
#include "quillframe-core/assets.h"
#include "quillframe-core/draw.h"
#include "quillframe-core/shapes.h"
#include "quillframe-core/telemetry.h"
#include "quillframe-core/widget_for.h"
#include "quillframe-core/widgets.h"
#include "synthetic_skin.h"
#include "tiny_png.h"
#include "stops.h"

namespace {

using namespace quillframe_core::compositor;
using quillframe_core::draw::Color;
using quillframe_core::draw::Pixmap;
using quillframe_core::draw::PixmapView;
using quillframe_core::draw::Rgba8;
using quillframe_core::geom::PixelRect;
using quillframe_core::geom::Rect;
using quillframe_core::geom::Transform;
using quillframe_core::layout::Control;
using quillframe_core::layout::ControlId;
using quillframe_core::layout::Image;
using quillframe_core::layout::ImageSource;
using quillframe_core::layout::ImageVariant;
using quillframe_core::layout::Kind;
using quillframe_core::layout::Layout;
using quillframe_core::layout::PageGroup;
using quillframe_core::layout::PageRef;
using quillframe_core::raster::EmbeddedRaster;
using quillframe_core::raster::PAGE_FILL;
using quillframe_core::widget::ControlState;
using quillframe_core::widget::Widget;

constexpr float W = 300.0f;
constexpr float H = 586.0f;  // the badge sits 17.5 above the bottom

// The two pages have plain, different colours, so one pixel tells which page a region shows.
const auto PAGE_A = tiny_png::solid(300, 586, {40, 90, 160, 255});
const auto PAGE_B = tiny_png::solid(300, 586, {150, 60, 70, 255});
const std::array<ImageVariant, 1> PAGE_A_V = {{{1.0f, PAGE_A, {}}}};
const std::array<ImageVariant, 1> PAGE_B_V = {{{1.0f, PAGE_B, {}}}};
const std::array<Image, 3> PAGES = {{{ImageSource::Embedded, PAGE_A_V, W, H},
                                     {ImageSource::Embedded, PAGE_B_V, W, H},
                                     {ImageSource::Embedded, {}, W, H}}};
// The region spans x 10 to 290 and y 200 to 500. Pixel (15, 300), which the tests read for the
// page's colour, lies in it and to the left of the controls.
const std::array<PageGroup, 1> GROUPS = {{{"main", PAGES, {10, 200, 280, 300}}}};
const Image FACEPLATE{ImageSource::Embedded, {}, W, H};  // shows the page fill

// A control's place in this array is the number its ControlId carries in the tests, and
// vector_widgets replaces entries 5 and 6 by index, so inserting or moving a control breaks both.
// Entries 0 and 1 overlap on purpose of the tests' rects, and the fractional positions make edges
// cross pixels. Entries 4 and 5 belong to pages 0 and 1 of the group; the others are not tied to a
// page.
const std::array<Control, 9> CONTROLS = {{
    {{100, 100, 20, 20}, "lamp", nullptr, {Kind::Button, 0}, "", {0}, {}},
    {{110, 110, 20, 20}, "under", nullptr, {Kind::Knob, 0}, "", {1}, {}},
    {{20.3f, 20.7f, 36, 36}, "knob", nullptr, {Kind::Knob, 0}, "", {2}, {}},
    {{60.5f, 12.2f, 18, 82}, "fader", nullptr, {Kind::Fader, 0}, "", {3}, {}},
    {{20, 210, 40, 40}, "page 0 knob", nullptr, {Kind::Knob, 0}, "", {4}, PageRef{0, 0}},
    {{80.25f, 215.5f, 12, 104}, "meter", nullptr, {Kind::Meter, 0}, "", {5}, PageRef{0, 1}},
    {{150.5f, 220.5f, 120, 60}, "scope", nullptr, {Kind::Scope, 0}, "", {6}, {}},
    {{100.5f, 30.5f, 60, 22}, "field", nullptr, {Kind::Dropdown, 0}, "", {7}, {}},
    {{170, 30, 50, 20}, "tab", nullptr, {Kind::Tab, 1}, "main", {8}, {}},
}};
const Layout LAYOUT{CONTROLS, GROUPS, W, H};

// Returns one widget per control, in the order of CONTROLS, which is what with_widgets requires.
std::vector<std::unique_ptr<Widget>> vector_widgets() {
  std::vector<std::unique_ptr<Widget>> out;
  for (const Control& c : CONTROLS) out.push_back(quillframe_core::widget::default_widget(c.kind));
  // A lit meter and a sine in the scope, so their drawing is part of every picture.
  auto meter = std::make_unique<quillframe_core::telemetry::Meter>();
  *meter->levels() = {2, {-10.0f, -20.0f}, {-3.0f, -12.0f}};
  out[5] = std::move(meter);
  auto scope = std::make_unique<quillframe_core::telemetry::Scope>();
  auto& samples = *scope->samples.change();
  // 200 steps of 0.1 radians make a little over three periods, with peaks at 0.8.
  for (int i = 0; i < 200; ++i) samples.push_back(0.8f * std::sin(float(i) * 0.1f));
  out[6] = std::move(scope);
  return out;
}

Compositor make() { return Compositor::with_widgets(LAYOUT, vector_widgets()); }

std::vector<ControlState> states(ControlState s = {}) { return std::vector(CONTROLS.size(), s); }

// A panel: a filled rect, opaque or not.
class Panel final : public Overlay {
 public:
  Panel(Rect r, bool opaque, Color color = Color::rgba8(200, 200, 200)) : r_(r), opaque_(opaque), color_(color) {}
  Rect rect() const override { return r_; }
  void draw(PixmapView target, const Transform& t) override {
    quillframe_core::widget::fill_rounded(target, color_, r_, t);
  }
  // Tells the compositor which area hides what lies beneath. A panel that is not opaque returns
  // nothing, so controls under it must still be drawn.
  std::optional<Rect> opaque() const override {
    return opaque_ ? std::optional<Rect>(r_) : std::nullopt;
  }

 private:
  Rect r_;
  bool opaque_;
  Color color_;
};

TEST(CompositorDamage, Rules) {
  Compositor c = make();
  // A new compositor has the whole frame damaged. This render clears that, so the steps below
  // start from an empty list. The pixmap and the raster are temporaries that live until the call
  // is over; the picture itself is not looked at.
  c.render(Pixmap::create(300, 586)->view(), *std::make_unique<EmbeddedRaster>(FACEPLATE, PAGE_FILL), states());
  struct Step {
    PixelRect add;
    std::vector<PixelRect> after;
  };
  // The steps build on each other: each rect is added to the list the step before left. The sixth
  // is clipped to the 10 by 6 pixels inside the frame. The last is clipped to (0, 0, 190, 190),
  // which swallows the first entry and goes to the end of the list.
  const Step steps[] = {
      {{0, 0, 100, 100}, {{0, 0, 100, 100}}},
      {{10, 10, 5, 5}, {{0, 0, 100, 100}}},  // inside: ignored
      {{-5, -5, 10, 10}, {{0, 0, 100, 100}}},
      {{400, 10, 5, 5}, {{0, 0, 100, 100}}},  // outside the frame
      {{200, 200, 0, 5}, {{0, 0, 100, 100}}},  // empty
      {{290, 580, 50, 50}, {{0, 0, 100, 100}, {290, 580, 10, 6}}},
      {{-10, -10, 200, 200}, {{290, 580, 10, 6}, {0, 0, 190, 190}}},  // replaces what it holds
  };
  for (const Step& s : steps) {
    c.damage(s.add);
    EXPECT_EQ(c.pending_damage(), s.after);
  }
  Compositor d = make();
  d.render(Pixmap::create(300, 586)->view(), *std::make_unique<EmbeddedRaster>(FACEPLATE, PAGE_FILL), states());
  d.damage({-5, -5, 10, 10});
  EXPECT_EQ(d.pending_damage(), (std::vector<PixelRect>{{0, 0, 5, 5}}));
  d.damage({10, 10, 5, 5});
  // The mark holds the number of rects and a hash over them. Each rect packs x, y, width and
  // height 16 bits apart, after clipping, so the first enters as (0, 0, 5, 5). Multiplying by 31
  // between rects makes their order count.
  const std::uint64_t one = 0 ^ (0ull << 16) ^ (5ull << 32) ^ (5ull << 48);
  const std::uint64_t two = 10 ^ (10ull << 16) ^ (5ull << 32) ^ (5ull << 48);
  EXPECT_EQ(d.damage_mark(), (DamageMark{2, one * 31 + two}));
  d.damage_all();
  EXPECT_EQ(d.pending_damage(), (std::vector<PixelRect>{{0, 0, 300, 586}}));
  EXPECT_EQ(make().damage_mark().count, 1u) << "a new compositor damages the whole frame";
}

TEST(CompositorDamage, ControlsUnderAnOpaqueOverlayCostNothing) {
  Compositor c = make();
  c.render(Pixmap::create(300, 586)->view(), *std::make_unique<EmbeddedRaster>(FACEPLATE, PAGE_FILL), states());
  c.push_overlay(std::make_unique<Panel>(Rect{100, 100, 200, 200}, true));
  // Pushing the overlay damages its area; this second render clears that, so only the damage of
  // the controls is seen below.
  c.render(Pixmap::create(300, 586)->view(), *std::make_unique<EmbeddedRaster>(FACEPLATE, PAGE_FILL), states());
  c.damage_control(ControlId{1});  // (110, 110, 20, 20): hidden
  EXPECT_TRUE(c.pending_damage().empty());
  // This control lies within the panel too, but shares its top left corner, where the panel's edge
  // pixels may be see-through, so it is not treated as hidden.
  c.damage_control(ControlId{0});  // (100, 100, 20, 20): at the anti-aliased edge
  EXPECT_EQ(c.pending_damage(), (std::vector<PixelRect>{{100, 100, 20, 20}}));
  // A top overlay that is not opaque hides nothing, and the pop removes the panel that did.
  c.set_top(std::make_unique<Panel>(Rect{0, 0, 50, 50}, false));
  c.pop_overlay();
  c.damage_all();
  c.damage_control(ControlId{1});  // no longer hidden
  EXPECT_TRUE(c.will_draw(ControlId{1}));
}

TEST(CompositorDamage, ControlsOfAPageNotShownCostNothing) {
  Compositor c = make();
  c.render(Pixmap::create(300, 586)->view(), *std::make_unique<EmbeddedRaster>(FACEPLATE, PAGE_FILL), states());
  // Damage to a control on a page that isn't shown is dropped. Its new state is not lost, since
  // showing the page later damages the whole region.
  c.damage_control(ControlId{5});  // the meter of page 1 while page 0 shows
  EXPECT_TRUE(c.pending_damage().empty());
  c.damage_control(ControlId{4});
  EXPECT_EQ(c.pending_damage(), (std::vector<PixelRect>{{20, 210, 40, 40}}));
  c.show_page(0, 1);
  c.render(Pixmap::create(300, 586)->view(), *std::make_unique<EmbeddedRaster>(FACEPLATE, PAGE_FILL), states());
  c.damage_control(ControlId{5});
  EXPECT_TRUE(c.will_draw(ControlId{5}));
}

TEST(CompositorDamage, PrepareMergesDamageUnderOverlays) {
  Compositor c = make();
  c.render(Pixmap::create(300, 586)->view(), *std::make_unique<EmbeddedRaster>(FACEPLATE, PAGE_FILL), states());
  c.damage({10, 10, 5, 5});
  c.damage({40, 40, 5, 5});
  // prepare may merge pending rects but does not clear them; that is left to render.
  c.prepare();
  EXPECT_EQ(c.pending_damage().size(), 2u) << "no overlay: stays apart";

  c.set_top(std::make_unique<Panel>(Rect{0, 0, 30, 30}, false));  // damages (0, 0, 30, 30)
  c.push_overlay(std::make_unique<Panel>(Rect{35, 35, 20, 20}, false));
  // Runs from 50 to 60 and so crosses the panel's lower right corner at 55, which stretches the
  // merged rect to 35 + 25 = 60.
  c.damage({50, 50, 10, 10});
  c.prepare();
  // Under the stack's panel: (35, 35, 20, 20), (40, 40, 5, 5) and (50, 50, 10, 10) merge,
  // the top's rect already holds (10, 10, 5, 5).
  EXPECT_EQ(c.pending_damage(), (std::vector<PixelRect>{{0, 0, 30, 30}, {35, 35, 25, 25}}));
}

TEST(CompositorPages, ShowPage) {
  Compositor c = make();
  c.render(Pixmap::create(300, 586)->view(), *std::make_unique<EmbeddedRaster>(FACEPLATE, PAGE_FILL), states());
  // Page 0 shows from the start, so choosing it again must cost nothing.
  c.show_page(0, 0);
  EXPECT_TRUE(c.pending_damage().empty()) << "the shown page";
  EXPECT_FALSE(c.will_draw(ControlId{5}));
  c.show_page(0, 1);
  // A page change damages the group's region as a whole, not the single controls on it.
  EXPECT_EQ(c.pending_damage(), (std::vector<PixelRect>{{10, 200, 280, 300}}));
  EXPECT_TRUE(c.will_draw(ControlId{5}));
  EXPECT_FALSE(c.will_draw(ControlId{4})) << "its page is no longer shown";
  EXPECT_FALSE(c.will_draw(ControlId{2})) << "meets no damage";
  // The group has pages 0 to 2, so 3 is the first number out of range.
  expect_stop([&] { c.show_page(0, 3); }, "page group main has no page 3");
  expect_stop([] { (void)Compositor::with_widgets(LAYOUT, {}); }, "one widget per control is required");
}

TEST(CompositorRender, StopsOnAWrongTargetOrTooSmallAFaceplate) {
  Compositor c = make();
  EmbeddedRaster face(FACEPLATE, PAGE_FILL);
  // One pixel too narrow is enough to stop: the target must match the frame exactly.
  expect_stop([&] { c.render(Pixmap::create(299, 586)->view(), face, states()); },
              "render target must match Compositor::frame_size()");
  expect_stop(
      [&] { c.render(Pixmap::create(300, 586)->view(), face, std::vector<ControlState>(3)); },
      "one state per control");
  const Image small{ImageSource::Embedded, {}, 100, 100};
  EmbeddedRaster tiny(small, PAGE_FILL);
  expect_stop([&] { c.render(Pixmap::create(300, 586)->view(), tiny, states()); },
              "faceplate raster must cover");
}

TEST(CompositorScale, ClampsToAnAllocatableFrame) {
  Compositor c = make();
  struct Case {
    float scale, want;
    FrameSize frame;
  };
  // The scale is held between 0.25 and 8, and NaN falls back to 1. A height of 586 x 0.25 = 146.5
  // becomes 147 pixels, so the frame has no partial row.
  const Case cases[] = {{2.0f, 2.0f, {600, 1172}},   {NAN, 1.0f, {300, 586}},
                        {100.0f, 8.0f, {2400, 4688}}, {0.0f, 0.25f, {75, 147}},
                        {-3.0f, 0.25f, {75, 147}},    {1.5f, 1.5f, {450, 879}}};
  for (const Case& k : cases) {
    c.set_scale(k.scale);
    EXPECT_EQ(c.scale(), k.want);
    EXPECT_EQ(c.frame_size(), k.frame);
    // No render runs between the cases, yet a single rect of the new size is pending: a change of
    // scale drops rects measured in the old frame.
    EXPECT_EQ(c.pending_damage(), (std::vector<PixelRect>{{0, 0, int(k.frame.width), int(k.frame.height)}}));
  }
}

TEST(CompositorRender, DimmedLampMixesFortyPercentOverWhatLiesBeneath) {
  Compositor c = make();
  Pixmap target = Pixmap::create(300, 586).value();
  EmbeddedRaster face(FACEPLATE, PAGE_FILL);
  auto s = states();
  s[0] = {.value = 1.0f, .dimmed = true};
  c.render(target.view(), face, s);
  // The lamp lies above the page region, so the faceplate's fill is beneath it: a lit red of 255
  // gives 0.4 x 255 + 0.6 x 32 = 121. The overlapping knob's rect starts at this pixel too, but
  // its round shape does not reach the corner.
  EXPECT_EQ(target.pixel(110, 110), (Rgba8{121, 81, 40, 255}));
  EXPECT_EQ(target.pixel(5, 5), (Rgba8{32, 32, 36, 255})) << "the faceplate's fill";
  EXPECT_EQ(target.pixel(15, 300), (Rgba8{40, 90, 160, 255})) << "page 0 in the region";
}

TEST(CompositorRender, RedrawsOnlyTheDamageAndNothingTwice) {
  Compositor c = make();
  c.set_scale(2.0f);
  Pixmap target = Pixmap::create(600, 1172).value();
  EmbeddedRaster face(FACEPLATE, PAGE_FILL);
  const auto s = states({.value = 0.7f, .origin = 0.2f});
  c.render(target.view(), face, s);
  // Magenta stands for "not written": after the next render a pixel that lost it was drawn, and
  // one that kept it was left alone.
  const Rgba8 magenta{255, 0, 255, 255};
  for (std::uint32_t y = 0; y < 1172; ++y) {
    for (std::uint32_t x = 0; x < 600; ++x) target.set_pixel(x, y, magenta);
  }
  // Damage is counted in frame pixels, not layout units, so the rect comes back unchanged at scale
  // 2.
  c.damage({10, 10, 5, 5});
  const auto drawn = c.render(target.view(), face, s);
  EXPECT_EQ(drawn, (std::vector<PixelRect>{{10, 10, 5, 5}}));
  for (std::uint32_t y = 0; y < 1172; ++y) {
    for (std::uint32_t x = 0; x < 600; ++x) {
      const bool in = x >= 10 && x < 15 && y >= 10 && y < 15;
      ASSERT_EQ(target.pixel(x, y) != magenta, in) << x << "," << y;
    }
  }
  const auto bytes = std::vector(target.bytes().begin(), target.bytes().end());
  // The render before used up the damage, so this one must report nothing and leave the bytes as
  // they are.
  EXPECT_TRUE(c.render(target.view(), face, s).empty());
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), target.bytes().begin()));
}

TEST(CompositorBadge, PixelFontInTheBottomLeftCorner) {
  Compositor c = make();
  c.set_scale(2.0f);
  Pixmap target = Pixmap::create(600, 1172).value();
  EmbeddedRaster face(FACEPLATE, PAGE_FILL);
  c.render(target.view(), face, states());
  c.set_badge("0.1.4");
  // At scale 2 the badge starts 17.5 x 2 = 35 pixels above the bottom, at 1172 - 35 = 1137, and
  // ends at 1164, 8 pixels from the bottom as from the left.
  EXPECT_EQ(c.pending_damage(), (std::vector<PixelRect>{{8, 1137, 69, 27}}));
  c.render(target.view(), face, states());
  EXPECT_EQ(target.pixel(42, 1144), (Rgba8{230, 230, 230, 255}));
  EXPECT_NE(target.pixel(40, 1144), (Rgba8{230, 230, 230, 255})) << "the left cell of '1' is dark";
  // Setting the text already shown must not cause a redraw.
  c.set_badge("0.1.4");
  EXPECT_TRUE(c.pending_damage().empty());
  c.set_badge("A/z");  // capitals fold to lower case
  EXPECT_EQ(c.pending_damage().size(), 1u) << "the new badge lies inside the old";
  c.set_badge(std::nullopt);
  // Removing the badge does not touch the target, so a picture written after a failure still shows
  // the last render.
  if (HasFailure()) pixel_test::write_png(target.view(), "badge");
}

TEST(CompositorPages, ProvisionalCropsAreCutAgainOnceTheirAssetArrives) {
  // A fresh thread has an empty asset store of its own.
  std::thread([] {
    // A variant with a name but no bytes: its picture has to come from the asset store. The tables
    // are static so that the layout built on them stays valid throughout the thread.
    static const std::array<ImageVariant, 1> named = {{{1.0f, {}, "page_a"}}};
    static const std::array<Image, 3> pages = {{{ImageSource::Named, named, W, H}, PAGES[1], PAGES[2]}};
    static const std::array<PageGroup, 1> groups = {{{"main", pages, {10, 200, 280, 300}}}};
    static const Layout layout{CONTROLS, groups, W, H};
    auto& store = quillframe_core::assets::STORE;
    Compositor c = Compositor::with_widgets(layout, vector_widgets());
    Pixmap target = Pixmap::create(300, 586).value();
    EmbeddedRaster face(FACEPLATE, PAGE_FILL);
    c.render(target.view(), face, states());
    EXPECT_EQ(target.pixel(15, 300), (Rgba8{32, 32, 36, 255})) << "the fill while the asset is missing";
    // The render itself asks for the missing asset, by leaving its name in the store's list of
    // wanted ones.
    EXPECT_EQ(store.wanted(), (std::vector<std::string>{"page_a"}));
    c.prepare();
    EXPECT_TRUE(c.pending_damage().empty()) << "the store has not moved";
    store.put("page_a", std::make_shared<const std::vector<std::uint8_t>>(PAGE_A));
    store.advance();
    // prepare is where the arrival is noticed: it damages the page region, and the render after it
    // cuts the crop from the real picture.
    c.prepare();
    EXPECT_EQ(c.pending_damage(), (std::vector<PixelRect>{{10, 200, 280, 300}}));
    c.render(target.view(), face, states());
    EXPECT_EQ(target.pixel(15, 300), (Rgba8{40, 90, 160, 255}));
    c.prepare();
    EXPECT_TRUE(c.pending_damage().empty()) << "a crop from loaded bytes is final";
  }).join();
}

// Fills a skin-less layout's states from a seeded generator.
ControlState random_state(std::mt19937& rng) {
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  ControlState s;
  // Each draw from the generator is a statement of its own, which fixes their order and makes a
  // seed repeatable. Adding one in between changes the sequences of the later test.
  s.value = u(rng);
  s.origin = u(rng) < 0.5f ? 0.0f : 0.5f;
  s.positions = static_cast<std::uint16_t>(rng() % 5);
  s.hovered = u(rng) < 0.2f;
  s.pressed = u(rng) < 0.1f;
  s.selected = u(rng) < 0.3f;
  s.dimmed = u(rng) < 0.3f;
  return s;
}

// Magenta where two frames differ, black elsewhere.
Pixmap difference(const Pixmap& a, const Pixmap& b) {
  // Both frames must have the same size, as the loop and the result follow the first one.
  Pixmap out = Pixmap::create(a.width(), a.height()).value();
  for (std::uint32_t y = 0; y < a.height(); ++y) {
    for (std::uint32_t x = 0; x < a.width(); ++x) {
      out.set_pixel(x, y, a.pixel(x, y) == b.pixel(x, y) ? Rgba8{0, 0, 0, 255} : Rgba8{255, 0, 255, 255});
    }
  }
  return out;
}

// Each seed gives another sequence of edits, so other edges cross the damage borders; seeds
// 3 and 5 once showed a scope's trace shaded differently along a row of a partial render.
TEST(CompositorRender, IncrementalRendersEqualAFullRedraw) {
  for (const unsigned seed : {7u, 3u, 5u}) {
    for (const float scale : {0.75f, 1.0f, 1.25f, 1.5f, 2.0f}) {
      SCOPED_TRACE("seed " + std::to_string(seed) + ", scale " + std::to_string(scale));
      std::mt19937 rng(seed);
      Compositor c = make();
      c.set_scale(scale);
      const auto [w, h] = c.frame_size();
      Pixmap target = Pixmap::create(w, h).value();
      Pixmap fresh = Pixmap::create(w, h).value();
      EmbeddedRaster face(FACEPLATE, PAGE_FILL);
      auto s = states();
      c.render(target.view(), face, s);
      for (int step = 0; step < 60; ++step) {
        switch (rng() % 6) {
          case 0:
          case 1: {
            const auto id = static_cast<std::uint16_t>(rng() % CONTROLS.size());
            // State and damage change together. Without the damage the incremental picture would
            // keep the old look and differ from the full redraw.
            s[id] = random_state(rng);
            c.damage_control(ControlId{id});
            break;
          }
          case 2: c.show_page(0, static_cast<std::uint16_t>(rng() % 3)); break;
          case 3:
            if (rng() % 2) {
              const float x = float(rng() % 250), y = float(rng() % 500);
              // Fractional positions put the panel's edges in the middle of pixels at most scales,
              // where blending a pixel twice would show.
              c.push_overlay(std::make_unique<Panel>(Rect{x + 0.3f, y + 0.6f, 40.5f, 30.25f}, rng() % 2 == 0));
            } else {
              // This can come up while no overlay is on the stack, so the empty case is run as
              // well.
              c.pop_overlay();
            }
            break;
          case 4: c.set_badge(rng() % 2 ? std::optional<std::string>("v" + std::to_string(rng() % 1000)) : std::nullopt); break;
          // Positions start at -10 and sizes at 0, so clipped and empty rects occur. The braces
          // fix the order of the four rng calls from left to right.
          case 5: c.damage({int(rng() % w) - 10, int(rng() % h) - 10, int(rng() % 60), int(rng() % 60)}); break;
        }
        c.render(target.view(), face, s);
        // A full redraw covers every pixel, whatever the target held.
        std::fill(fresh.bytes().begin(), fresh.bytes().end(), static_cast<std::uint8_t>(0xa5 + step));
        // Comes after the incremental render, which must see only this step's damage. Rendering
        // into fresh then clears the list for the next step, while target keeps the result of all
        // steps so far.
        c.damage_all();
        c.render(fresh.view(), face, s);
        const bool same = std::equal(target.bytes().begin(), target.bytes().end(), fresh.bytes().begin());
        if (!same) {
          const std::string tag = std::to_string(seed) + "_" + std::to_string(int(scale * 100));
          pixel_test::write_png(target.view(), "incremental_" + tag);
          pixel_test::write_png(fresh.view(), "full_" + tag);
          pixel_test::write_png(difference(target, fresh).view(), "difference_" + tag);
        }
        // Stops the whole test at the first difference, after the three pictures are written, so
        // they show the step where it arose.
        ASSERT_TRUE(same) << "step " << step;
      }
    }
  }
}

}  // namespace
