/*
 * Draws widgets into small transparent pixmaps and probes single pixels chosen to lie on one part
 * each, such as the ring, cap or pointer. The vector widgets are checked for exact colours and for
 * staying inside their rect. The sprite widgets use synthetic skins with a colour for each frame,
 * so a probed pixel tells which frame was drawn. Most tests are tables of states, where the values
 * next to a threshold matter most.
 */
#include "quillframe-core/widgets.h"

#include <gtest/gtest.h>

#include <cmath>

#include "pixel_dump.h"
#include "quillframe-core/shapes.h"
#include "quillframe-core/sprites.h"
#include "quillframe-core/widget_for.h"
#include "synthetic_skin.h"
#include "stops.h"

namespace {

using namespace quillframe_core::widget;
using quillframe_core::draw::Pixmap;
using quillframe_core::draw::Rgba8;
using quillframe_core::geom::Rect;
using quillframe_core::geom::Transform;
using quillframe_core::raster::SkinCache;
using synthetic::frame_color;

constexpr Rgba8 CLEAR{0, 0, 0, 0};
constexpr Rgba8 ACCENT{255, 154, 46, 255};

Pixmap blank(std::uint32_t w, std::uint32_t h) { return Pixmap::create(w, h).value(); }

TEST(RoundedRect, RadiusClampsToHalfTheShorterSide) {
  // The radius of 100 is cut to 5, half the width of 10, so the path starts at x = 5.
  const auto path = rounded_rect({0, 0, 10, 40}, 100.0f);
  ASSERT_TRUE(path);
  // Starts at (x + r, y) with r = w / 2, and every point stays in the rect.
  EXPECT_EQ(path->points().front().x, 5.0f);
  EXPECT_EQ(path->bounds(), (Rect{0, 0, 10, 40}));
  // A NaN radius still gives a path, but a rect with a zero or NaN width gives none.
  EXPECT_TRUE(rounded_rect({0, 0, 10, 40}, NAN));
  EXPECT_FALSE(rounded_rect({0, 0, 0, 40}, 2.0f));
  EXPECT_FALSE(rounded_rect({0, 0, NAN, 40}, 2.0f));
}

TEST(KnobArc, SegmentsOfAboutThreeDevicePixels) {
  // 90 degrees at radius 100 and scale 2: 314 device pixels, 105 segments.
  EXPECT_EQ(Knob::arc({0, 0}, 100, 0, 90, 2)->verbs().size(), 106u);
  // The count of verbs is one more than the segments, for the move to the start: 2 segments make
  // 3.
  EXPECT_EQ(Knob::arc({0, 0}, 1, 0, 1, 1)->verbs().size(), 3u);       // at least 2
  // 270 degrees at radius 1000 and scale 8 are about 37700 device pixels, or some 12600 segments
  // of 3, so the limit of 512 applies.
  EXPECT_EQ(Knob::arc({0, 0}, 1000, -135, 135, 8)->verbs().size(), 513u);  // at most 512
  // Angles run clockwise from 12 o'clock and y grows downward, so around (10, 10) with radius 5
  // the arc goes from (15, 10) to (10, 15).
  const auto p = Knob::arc({10, 10}, 5, 90, 180, 1);
  EXPECT_NEAR(p->points().front().x, 15.0f, 1e-5f);  // 90 degrees: 3 o'clock
  EXPECT_NEAR(p->points().back().y, 15.0f, 1e-5f);   // 180 degrees: 6 o'clock, below
}

TEST(Knob, RingBodyAndPointerAtScaleTwo) {
  const Rect rect{0, 0, 40, 40};
  const Transform t = Transform::scale(2, 2);
  struct Case {
    const char* name;
    ControlState state;
    Rgba8 ring, body, pointer;
  };
  // Value 1 with origin 0 lights the whole ring; with the origin at the value the lit arc has no
  // length and the bare track shows. Hovering lightens the body, and pressing also turns the
  // pointer to the accent colour.
  const Case cases[] = {
      {"plain", {.value = 1.0f, .origin = 0.0f}, ACCENT, {38, 38, 42, 255}, {236, 236, 236, 255}},
      {"hovered", {.value = 1.0f, .origin = 0.0f, .hovered = true}, ACCENT, {52, 52, 58, 255},
       {236, 236, 236, 255}},
      {"pressed", {.value = 1.0f, .origin = 0.0f, .pressed = true}, ACCENT, {52, 52, 58, 255}, ACCENT},
      {"origin at value", {.value = 1.0f, .origin = 1.0f}, {70, 70, 74, 255}, {38, 38, 42, 255},
       {236, 236, 236, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pixmap p = blank(80, 80);
    Knob().draw(p.view(), rect, t, c.state);
    // Device pixel (75, 40) is (37.5, 20) in the control's units: on the ring at 3 o'clock.
    EXPECT_EQ(p.pixel(75, 40), c.ring);
    EXPECT_EQ(p.pixel(40, 76), CLEAR) << "the gap at the bottom";
    EXPECT_EQ(p.pixel(28, 40), c.body);
    EXPECT_EQ(p.pixel(49, 49), c.pointer) << "value 1 points down-right";
    if (HasFailure()) pixel_test::write_png(pixel_test::viewable(p.view(), 4).view(), "knob");
  }
}

TEST(Knob, BipolarArcRunsFromOriginToValue) {
  // origin 0.5, value 0.25: the arc from -67.5 to 0 degrees, upper left.
  Pixmap p = blank(80, 80);
  // The angle is -135 + 270 * value, so the origin 0.5 is at 0 degrees and the value 0.25 at
  // -67.5. The arc must also work when the value lies below the origin.
  Knob().draw(p.view(), {0, 0, 40, 40}, Transform::scale(2, 2), {.value = 0.25f, .origin = 0.5f});
  EXPECT_EQ(p.pixel(40, 5), ACCENT);                            // 12 o'clock
  EXPECT_EQ(p.pixel(75, 40), (Rgba8{70, 70, 74, 255}));         // 3 o'clock: track only
  EXPECT_EQ(p.pixel(5, 40), (Rgba8{70, 70, 74, 255}));          // 9 o'clock: below -67.5
}

TEST(Lamp, OnOverLitOverOff) {
  struct Case {
    ControlState state;
    Rgba8 want;
  };
  // From 0.5 on the lamp is lit, and then hovering does not change the colour. Off, hovered and
  // pressed share one lighter grey.
  const Case cases[] = {
      {{.value = 0.0f}, {70, 70, 76, 255}},
      {{.value = 0.0f, .hovered = true}, {88, 88, 96, 255}},
      {{.value = 0.0f, .pressed = true}, {88, 88, 96, 255}},
      {{.value = 0.5f, .hovered = true}, ACCENT},
      {{.value = 1.0f}, ACCENT},
  };
  for (const Case& c : cases) {
    Pixmap p = blank(20, 20);
    Lamp().draw(p.view(), {0, 0, 20, 20}, {}, c.state);
    EXPECT_EQ(p.pixel(10, 10), c.want);
    // 12 % of 20 is 2.4, so the pixel at 1 is outside the lamp.
    EXPECT_EQ(p.pixel(1, 1), CLEAR) << "inset by 12 %";
  }
}

TEST(Bat, ThreePositionsShowTheDotWithinAQuarterOfTheMiddle) {
  constexpr Rgba8 LEVER{236, 236, 236, 255};
  struct Case {
    float value;
    Rgba8 above, below;
  };
  // 0.74 is 0.24 from the middle and still shows the dot; 0.75 is exactly a quarter away and
  // already throws the lever up.
  const Case cases[] = {
      {0.5f, CLEAR, CLEAR},
      {0.74f, CLEAR, CLEAR},
      {0.75f, LEVER, CLEAR},
      {0.2f, CLEAR, LEVER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    Pixmap p = blank(40, 40);
    Bat().draw(p.view(), {0, 0, 40, 40}, {}, {.value = c.value, .positions = 3});
    // The centre is painted in each position, so the pixels above and below are what tell the
    // positions apart.
    EXPECT_EQ(p.pixel(20, 20), LEVER);
    EXPECT_EQ(p.pixel(20, 6), c.above);
    EXPECT_EQ(p.pixel(20, 33), c.below);
  }
}

TEST(Push, IdleChangesNoByte) {
  Pixmap p = blank(30, 20);
  for (std::uint32_t y = 0; y < 20; ++y) {
    // Each pixel in a row or column differs and the largest factors, 29 * 8 = 232 and 19 * 12 =
    // 228, fit in a byte, so a stray write is unlikely to match what was there.
    for (std::uint32_t x = 0; x < 30; ++x) p.set_pixel(x, y, {std::uint8_t(x * 8), std::uint8_t(y * 12), 9, 255});
  }
  const auto before = std::vector(p.bytes().begin(), p.bytes().end());
  Push().draw(p.view(), {0, 0, 30, 20}, {}, {.value = 1.0f, .focused = true, .selected = true});
  EXPECT_TRUE(std::equal(before.begin(), before.end(), p.bytes().begin()));
  Push().draw(p.view(), {0, 0, 30, 20}, {}, {.pressed = true});
  // (15 * 8, 10 * 12, 9) is what the pattern put at this pixel, so a press must have painted over
  // it.
  EXPECT_NE(p.pixel(15, 10), (Rgba8{120, 120, 9, 255}));
}

TEST(VectorWidgets, StayWithinTheirDeviceRect) {
  // Every vector widget at every kind of state, at odd scales: nothing lands outside the
  // control's device rect, the pixels a change of the control damages.
  const Rect tall{3.3f, 2.7f, 18.0f, 36.0f};
  const Rect wide{3.3f, 2.7f, 36.0f, 18.0f};  // tabs and fields are wider than high
  // The order matters: the loop below gives the wide rect to index 5 and up, which are Field, Push
  // and Tab. A new widget has to go on the right side of that border.
  std::vector<std::unique_ptr<Widget>> widgets;
  widgets.push_back(std::make_unique<Knob>());
  widgets.push_back(std::make_unique<Fader>());
  widgets.push_back(std::make_unique<Selector>());
  widgets.push_back(std::make_unique<Bat>());
  widgets.push_back(std::make_unique<Lamp>());
  widgets.push_back(std::make_unique<Field>());
  widgets.push_back(std::make_unique<Push>());
  widgets.push_back(std::make_unique<Tab>());
  for (const float s : {0.5f, 1.0f, 1.5f, 2.0f, 3.0f, 4.0f, 8.0f}) {
    for (std::size_t k = 0; k < widgets.size(); ++k) {
      const Rect rect = k >= 5 ? wide : tall;
      const auto dev = rect.to_physical(s);
      for (const float v : {0.0f, 0.5f, 1.0f}) {
        Pixmap p = blank(static_cast<std::uint32_t>(std::ceil(30 * s)), static_cast<std::uint32_t>(std::ceil(45 * s)));
        widgets[k]->draw(p.view(), rect, Transform::scale(s, s),
                         {.value = v, .positions = 3, .hovered = true, .pressed = true, .selected = true});
        for (std::uint32_t y = 0; y < p.height(); ++y) {
          for (std::uint32_t x = 0; x < p.width(); ++x) {
            const bool near = int(x) >= dev.x && int(x) < dev.x + dev.w && int(y) >= dev.y &&
                              int(y) < dev.y + dev.h;
            if (!near) {
              // An ASSERT, so that one stray pixel ends the test instead of reporting thousands of
              // them.
              ASSERT_EQ(p.pixel(x, y).a, 0) << "widget " << k << " scale " << s << " at " << x << "," << y;
            }
          }
        }
      }
    }
  }
}

// Frame choice, drawn: which frame's colour shows at a probe pixel.
TEST(SpriteWidgets, FrameChoice) {
  synthetic::Skins make;
  const auto& knob9 = make.make({{20, 20, true}, {20, 20}, {20, 20}, {20, 20}, {20, 20}, {20, 20}, {20, 20}, {20, 20}, {20, 20}}, 270.0f, 15.0f);
  const auto& strip5 = make.make({{20, 20}, {20, 20}, {20, 20}, {20, 20}, {20, 20}});
  const auto& knob2 = make.make({{20, 20}, {20, 20, true}});
  const auto& switch2 = make.make({{20, 20}, {20, 20}});
  const auto& switch3 = make.make({{20, 20}, {20, 20}, {20, 20}});
  const auto& tab2 = make.make({{20, 20}, {20, 20}});
  const auto& tab4 = make.make({{20, 20}, {20, 20}, {20, 20}, {20, 20}});
  SkinCache cache;
  using quillframe_core::layout::ControlKind;
  using quillframe_core::layout::Kind;
  // The control is local to the lambda, so the widget is drawn after the control is gone. Skins
  // and cache live in the test and outlast each widget.
  const auto widget = [&](const quillframe_core::layout::Skin& skin, Kind kind) {
    quillframe_core::layout::Control c;
    c.rect = {0, 0, 20, 20};
    c.name = "probe";
    c.skin = &skin;
    c.kind = {kind, 0};
    return widget_for(c, cache);
  };
  // Eight frames share the period of 15 degrees, 1.875 degrees each, and the nearest one is taken.
  // 7.5 degrees is 4 steps, frame 1 + 4 = 5, in either direction. 14 degrees is 7.47 steps, frame
  // 8; 14.5 is 7.73, which rounds to 8 and wraps to frame 1.
  const float half = 7.5f / 270.0f;  // half a period of 15 degrees as a value offset
  struct Case {
    const char* name;
    const quillframe_core::layout::Skin* skin;
    Kind kind;
    ControlState state;
    // The frame expected at the corner and at the centre. They differ where one frame is drawn
    // over another and leaves the corner open, as with the nine-frame and two-frame knobs.
    std::size_t corner, centre;
  };
  // A filmstrip takes the nearest of its frames: with five, 0.62 * 4 = 2.48 gives 2 and 0.63 * 4 =
  // 2.52 gives 3, and values past 1 stop at the last. Switches follow the same rule. A tab of four
  // shows frame 2 * selected + lit; a tab of two looks at selected alone.
  const Case cases[] = {
      {"knob middle", &knob9, Kind::Knob, {.value = 0.5f}, 1, 0},
      {"knob half a period", &knob9, Kind::Knob, {.value = 0.5f + half}, 5, 0},
      {"knob half a period back", &knob9, Kind::Knob, {.value = 0.5f - half}, 5, 0},
      {"knob a full period", &knob9, Kind::Knob, {.value = 0.5f + 2 * half}, 1, 0},
      {"knob wraps near a period", &knob9, Kind::Knob, {.value = 0.5f + 14.5f / 270.0f}, 1, 0},
      {"knob 14 degrees", &knob9, Kind::Knob, {.value = 0.5f + 14.0f / 270.0f}, 8, 0},
      {"filmstrip 0", &strip5, Kind::Knob, {.value = 0.0f}, 0, 0},
      {"filmstrip 0.62", &strip5, Kind::Knob, {.value = 0.62f}, 2, 2},
      {"filmstrip 0.63", &strip5, Kind::Knob, {.value = 0.63f}, 3, 3},
      {"filmstrip past 1", &strip5, Kind::Knob, {.value = 7.0f}, 4, 4},
      {"two-frame knob", &knob2, Kind::Knob, {.value = 0.8f}, 0, 1},
      {"switch 0.49", &switch2, Kind::Toggle, {.value = 0.49f}, 0, 0},
      {"switch 0.5", &switch2, Kind::Button, {.value = 0.5f}, 1, 1},
      {"three-frame switch 0.49", &switch3, Kind::Radio, {.value = 0.49f}, 1, 1},
      {"three-frame switch 0.75", &switch3, Kind::Toggle, {.value = 0.75f}, 2, 2},
      {"tab of 2 selected", &tab2, Kind::Tab, {.value = 0.0f, .selected = true}, 1, 1},
      {"tab of 2 lit", &tab2, Kind::Tab, {.value = 1.0f}, 0, 0},
      {"tab of 4 selected lit", &tab4, Kind::Tab, {.value = 1.0f, .selected = true}, 3, 3},
      {"tab of 4 selected", &tab4, Kind::Tab, {.value = 0.0f, .selected = true}, 2, 2},
      {"tab of 4 lit", &tab4, Kind::Tab, {.value = 1.0f}, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pixmap p = blank(20, 20);
    widget(*c.skin, c.kind)->draw(p.view(), {0, 0, 20, 20}, {}, c.state);
    EXPECT_EQ(p.pixel(2, 2), frame_color(c.corner));
    EXPECT_EQ(p.pixel(10, 10), frame_color(c.centre));
  }
}

TEST(SpriteFader, FourFramesAreTrackLitTrackCapAndDimmedCap) {
  synthetic::Skins make;
  const auto& four = make.make({{20, 80}, {20, 80}, {20, 12}, {20, 12}});
  const auto& three = make.make({{20, 80}, {20, 80}, {20, 12}});
  SkinCache cache;
  // L = 12, travel 68: at 0.5 the cap covers 34..46 and the lit track starts at 40.
  struct Case {
    const char* name;
    const quillframe_core::layout::Skin* skin;
    SpriteFader::Mode mode;
    bool dimmed;
    std::size_t above, cap, below;
  };
  // With four frames, dimming swaps the cap for frame 3 and drops the lit track, so frame 0 shows
  // below the cap too. With three frames there is no dimmed cap and the flag changes nothing.
  const Case cases[] = {
      {"four", &four, SpriteFader::Mode::Fader, false, 0, 2, 1},
      {"four dimmed", &four, SpriteFader::Mode::Fader, true, 0, 3, 0},
      {"four-frame selector dimmed", &four, SpriteFader::Mode::Selector, true, 0, 3, 0},
      {"three dimmed", &three, SpriteFader::Mode::Fader, true, 0, 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SpriteFader fader(cache.get(*c.skin), c.mode);
    Pixmap p = blank(20, 80);
    fader.draw(p.view(), {0, 0, 20, 80}, {}, {.value = 0.5f, .dimmed = c.dimmed});
    EXPECT_EQ(p.pixel(10, 20), frame_color(c.above));
    // Row 36 is inside the cap's 34..46; the probes at 20 and 70 are well clear of it on both
    // sides.
    EXPECT_EQ(p.pixel(10, 36), frame_color(c.cap));
    EXPECT_EQ(p.pixel(10, 70), frame_color(c.below));
    // Depends on the skin alone, not on whether this case is dimmed.
    EXPECT_EQ(fader.draws_dimmed(), c.skin->frames.size() == 4);
  }
}

TEST(WidgetFor, StopsOnASkinWithTooFewFrames) {
  synthetic::Skins make;
  const auto& one = make.make({{20, 20}});
  SkinCache cache;
  quillframe_core::layout::Control c;
  c.name = "osc_wave";
  c.skin = &one;
  c.kind = {quillframe_core::layout::Kind::Knob, 0};
  // One frame is too few for a knob; the message has to name the control and the skin so that the
  // layout can be corrected.
  expect_stop([&] { (void)widget_for(c, cache); },
              "control \"osc_wave\" has skin \"synthetic\" with 1 frames");
  c.kind = {quillframe_core::layout::Kind::Fader, 0};
  // The same skin is accepted for a fader, so the minimum depends on the kind of control.
  EXPECT_TRUE(widget_for(c, cache));
}

}  // namespace
