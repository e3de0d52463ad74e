/*
 * Checks the live displays from installation down to single painted bytes. Most display tests put
 * data straight into an EditorState: capture() stores a scope mirror and counts it, or a test sets
 * the clock and an engine value, then update() takes it in and says whether to redraw, and draw()
 * paints into a Pixmap whose bytes are examined. The order matters, because the trace comes from
 * update() and the raster's points and tables only exist once draw() has run. The painter is held
 * to a slow reference written here, and its two tile kernels to each other. The last test instead
 * drives a whole LiveRig through telemetry and compares incremental frames with full redraws.
 */
#include "qel7t/live.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <limits>
#include <vector>

#include "live_rig.h"
#include "live_trace_kernels.h"
#include "quillframe-core/num.h"
#include "qel7t/live/gr_meter.h"
#include "qel7t/live/layer_scope.h"
#include "qel7t/live/trace_raster.h"
#include "tarsen-dsp/simd_isa.h"

namespace {

using namespace live_rig;
namespace live = qel7t::live;
using quillframe::editor::live::MeterSource;
using quillframe_core::draw::CHANNEL_A;
using quillframe_core::draw::CHANNEL_B;
using quillframe_core::draw::CHANNEL_G;
using quillframe_core::draw::CHANNEL_R;
using quillframe_core::geom::PixelRect;
using quillframe_core::geom::Transform;
using quillframe_core::widget::ControlState;

// A state over the faceplate with the live displays installed; its telemetry stays idle.
struct Installed {
  // Declared before `state` because members are initialised in declaration order and the link in
  // the state's initialiser is constructed from this vector. Swapping the two would hand the link
  // a vector that does not exist yet.
  std::vector<EngineEvent> sent;
  std::unique_ptr<EditorState> state = std::make_unique<EditorState>(
      fp::LAYOUT, qel7t::PARAMS,
      fixture_bindings(ControlId{0xFFFF}, ControlId{0xFFFF}, ControlId{0xFFFF}, ControlId{0xFFFF}, 0),
      std::make_unique<qel7t_test::RecordingLink>(sent));
  Installed() { live::install(*state); }
};

// Returns how many builders are registered for `control`, running each one and expecting its
// widget to be a W. A result of 1 therefore rules out both a missing builder and a second one left
// beside it, while a wrong widget type fails inside the helper.
template <class W>
int builders_of(const EditorState& state, ControlId control) {
  int n = 0;
  for (const auto& [id, build] : state.widget_builders()) {
    if (id != control) continue;
    ++n;
    // Builders take a mutable state. The cast is well defined as long as callers pass a state that
    // was not itself created const, as the tests here do.
    auto made = build(const_cast<EditorState&>(state));
    EXPECT_NE(dynamic_cast<W*>(made.get()), nullptr) << control.value;
  }
  return n;
}

TEST(LiveInstall, EveryMeterReadsItsSourceAndTheGainReductionMeterNone) {
  Installed s;
  struct Case {
    std::uint16_t id;
    std::string_view name;
    // With nullopt the row still requires the right name and a meter entry, but the entry's source
    // is not compared.
    std::optional<MeterSource> source;
  };
  // The ids are used directly as indices into fp::CONTROLS. Layer and mixer meters share a source:
  // layer_l1 and mixer_l1 both read engine pair 0, layer_l2 and mixer_l2 both pair 1.
  const Case cases[] = {
      {11, "layer_l1", MeterSource::engine_pair(0)}, {100, "layer_l2", MeterSource::engine_pair(1)},
      {189, "mixer_l1", MeterSource::engine_pair(0)}, {190, "mixer_l2", MeterSource::engine_pair(1)},
      {191, "dyn_in", MeterSource::engine_pair(2)},   {193, "dyn_out", MeterSource::engine_pair(3)},
      {194, "master", MeterSource::output()},         {192, "dyn_gr", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Ties the number to the name, so a faceplate whose controls were renumbered fails here and
    // does not quietly test another control.
    EXPECT_EQ(fp::CONTROLS[c.id].name, c.name);
    const auto* entry = s.state->live.meter(ControlId{c.id});
    // ASSERT and not EXPECT, since the entry is dereferenced just below.
    ASSERT_NE(entry, nullptr);
    if (c.source) {
      EXPECT_EQ(entry->source, *c.source);
    }
  }
  // The gain-reduction meter is the product's own widget, not a level meter.
  EXPECT_EQ(builders_of<live::GrMeter>(*s.state, live::DYN_GR), 1);
  EXPECT_EQ(fp::CONTROLS[10].name, "scope_l1");
  EXPECT_EQ(fp::CONTROLS[99].name, "scope_l2");
}

TEST(LiveInstall, WritesTheMeterStyleAndReplacesEarlierBuilders) {
  Installed s;
  // Puts a wrong widget on the first scope after Installed has already run install once. The
  // second install must replace it: three builders in total, two scopes and the gain-reduction
  // meter, show that nothing was appended.
  s.state->set_widget(live::SCOPE_L1, [](EditorState&) { return std::make_unique<live::GrMeter>(); });
  live::install(*s.state);
  EXPECT_EQ(s.state->widget_builders().size(), 3u);
  EXPECT_EQ(builders_of<live::LayerScope>(*s.state, live::SCOPE_L1), 1);
  EXPECT_EQ(builders_of<live::LayerScope>(*s.state, live::SCOPE_L2), 1);

  const auto& style = s.state->live.meter_style;
  EXPECT_EQ(style.hold, 1000.0);
  EXPECT_EQ(style.floor, -60.0f);
  EXPECT_EQ(style.top, 0.0f);
  EXPECT_EQ(style.gap, 0.8f);
  EXPECT_EQ(style.segments, 30);
  EXPECT_EQ(style.bar_fall, 20.0f);
  EXPECT_EQ(style.peak_fall, 40.0f);
  EXPECT_EQ(style.unlit_mix, 0.18f);
  // Colours are compared with a tolerance because they are fractions of 255, here 20/255, while
  // the plain settings above must match exactly.
  EXPECT_NEAR(style.background.r, 0.0784314f, 1e-6f);
  EXPECT_EQ(style.stops[0].db, -30.0f);
  EXPECT_EQ(style.stops[1].db, -6.0f);
  EXPECT_EQ(style.stops[2].db, -0.1f);
  EXPECT_NEAR(style.stops[1].color.g, 177.0f / 255.0f, 1e-6f);
  EXPECT_NEAR(style.stops[2].color.r, 226.0f / 255.0f, 1e-6f);
}

TEST(LiveInstall, ALayoutWithoutTheMetersStops) {
  static constexpr quillframe_core::layout::Layout EMPTY{{}, {}, 100, 100};
  std::vector<EngineEvent> sent;
  EditorState state(EMPTY, qel7t::PARAMS, {}, std::make_unique<qel7t_test::RecordingLink>(sent));
  // EXPECT_THROW accepts types derived from std::logic_error too, such as std::out_of_range.
  EXPECT_THROW(live::install(state), std::logic_error);
}

// The rule the table pins down: the result is the first i from 1 up to the limit, and below count,
// where sample i-1 is at or below 0 and sample i is above it. The index returned is that of the
// sample after the crossing, so -0.1 at 9 and 0.2 at 10 give 10.
TEST(FirstRisingCross, FindsTheFirstUpwardCrossingWithinTheLimit) {
  struct Case {
    std::vector<std::pair<std::size_t, float>> set;  // on a list of 384 zeros
    std::size_t count;
    std::size_t limit;
    std::optional<std::size_t> expect;
  };
  const Case cases[] = {
      {{{9, -0.1f}, {10, 0.2f}}, 384, 96, 10},
      {{}, 384, 96, std::nullopt},
      {{{0, 0.5f}}, 384, 96, std::nullopt},           // starts above: no crossing
      {{{1, 0.5f}}, 384, 96, 1},                      // from exactly 0
      {{{96, 0.5f}}, 384, 96, 96},                    // the limit is included
      {{{97, 0.5f}}, 384, 96, std::nullopt},          // past it
      {{{5, -1.0f}, {6, -0.5f}, {7, 0.0f}}, 384, 96, std::nullopt},  // reaching 0 is not rising past it
      {{{3, 0.5f}}, 3, 96, std::nullopt},             // count bounds the reads
      {{{2, 0.5f}}, 3, 96, 2},
      {{{2, 0.5f}}, 1, 96, std::nullopt},
  };
  for (const Case& c : cases) {
    std::vector<float> s(384, 0.0f);
    for (const auto& [i, v] : c.set) s[i] = v;
    EXPECT_EQ(live::first_rising_cross(s, c.count, c.limit), c.expect)
        << c.count << " " << (c.set.empty() ? 0 : c.set.front().first);
  }
  // The list holds two samples although count says 384, so the search must also stop at the end of
  // the list.
  EXPECT_EQ(live::first_rising_cross(std::vector<float>{-1.0f, 1.0f}, 384, 96), 1u);
}

TEST(TraceRaster, MakeGlowSizesItsTablesByTheScale) {
  const live::GlowShape at2 = live::GlowShape::at(2.0f);
  EXPECT_EQ(at2.r, 4);
  EXPECT_EQ(at2.w, 2.5f);
  EXPECT_EQ(at2.b, 64);
  EXPECT_EQ(live::GlowShape::at(1.0f).r, 2);
  EXPECT_EQ(live::GlowShape::at(0.25f).r, 1);  // never below one pixel
  EXPECT_EQ(live::GlowShape::at(0.75f).r, 2);  // 1.5 rounds away from zero

  live::TraceRaster raster;
  raster.make_glow(2.0f);
  EXPECT_TRUE(raster.prepared);
  EXPECT_EQ(raster.scale, 2.0f);
  EXPECT_EQ(raster.fade_half, 12.0f);
  EXPECT_EQ(raster.core, 1.5f);
  // The fade rises from nothing through a half at 3b to whole at 6b.
  ASSERT_EQ(raster.fade.size(), 6u * 64 + 1);
  EXPECT_LT(raster.fade[0], 1e-6f);
  EXPECT_NEAR(raster.fade[3 * 64], 0.5f, 0.01f);
  EXPECT_NEAR(raster.fade[6 * 64], 1.0f, 1e-5f);
  EXPECT_TRUE(std::ranges::is_sorted(raster.fade));
  // The glow is capped at 0.4 on the line, falls away from it and ends where it would
  // round to nothing.
  EXPECT_EQ(raster.glow[0], 0.4f);
  // Sorted when read backwards means that the glow never increases with distance from the line.
  EXPECT_TRUE(std::is_sorted(raster.glow.rbegin(), raster.glow.rend()));
  EXPECT_GE(raster.glow.back() * 255.0f, 0.5f);
  // The glow table has 16 steps per pixel and its last entry lies exactly at the radius, so 225
  // entries would give (225 - 1) / 16 = 14 pixels, inside the bounds checked next.
  EXPECT_EQ(raster.radius, static_cast<float>(raster.glow.size() - 1) / 16.0f);
  EXPECT_GT(raster.radius, 3.0f * 4);
  EXPECT_LT(raster.radius, 3.0f * 4 + 2.5f + 2.0f);
  // Past the tables: no glow, a whole fade; before them, their first entries.
  EXPECT_EQ(raster.glow_at(raster.radius + 1.0f), 0.0f);
  EXPECT_EQ(raster.fade_at(100.0f), 1.0f);
  EXPECT_EQ(raster.fade_at(-3.0f), raster.fade[0]);
  EXPECT_EQ(raster.glow_at(-1.0f), 0.4f);
}

TEST(GrMeter, RisesAtOnceAndFallsAtSixtyDecibelsASecond) {
  Installed s;
  live::GrMeter meter;
  const Rect rect{0, 0, 12, 136};
  Pixmap pixmap = Pixmap::create(12, 136).value();
  // The bar's height in pixels, from its coverage down a middle column.
  const auto bar_height = [&] {
    // Cleared before each draw so that the alpha read below comes from this draw alone and not
    // from a taller bar drawn earlier.
    std::fill(pixmap.bytes().begin(), pixmap.bytes().end(), std::uint8_t{0});
    meter.draw(pixmap.view(), rect, Transform{}, ControlState{});
    float h = 0.0f;
    // A fully covered row adds 1 and the partly covered row at the bar's end adds its fraction. A
    // reduction of 3 dB should give 3 / 20 * 136 = 20.4, that is 20 whole rows and one of 0.4.
    for (std::uint32_t y = 0; y < 136; ++y) h += static_cast<float>(pixmap.pixel(6, y).a) / 255.0f;
    EXPECT_EQ(pixmap.pixel(0, 0).a, 0);  // one point in from each side
    EXPECT_EQ(pixmap.pixel(11, 0).a, 0);
    return h;
  };
  struct Step {
    double now;
    float gain_change;
    float reduction;
    bool redraw;
  };
  // The steps share one meter, so each depends on the one before. The shown reduction is the
  // larger of the new value and the old one less 0.06 dB per millisecond. At 1092 the fall would
  // allow 11.4, so the new 11.99 wins; at 1100 NaN counts as 0 and 8 ms take off 0.48, leaving
  // 11.51.
  const Step steps[] = {
      {1000, 0.0f, 0.0f, false},  // nothing yet
      {1016, -3.0f, 3.0f, true},  // at once
      {1016, -3.0f, 3.0f, false},
      {1041, 0.0f, 1.5f, true},   // 25 ms at 60 dB/s
      {1066, 0.0f, 0.0f, true},   // gone after 50 ms
      {1082, -12.0f, 12.0f, true},
      {1092, -11.99f, 11.99f, false},  // a slightly smaller one is followed, not redrawn
      {1100, std::numeric_limits<float>::quiet_NaN(), 11.51f, true},  // NaN reads as none
      {1200, -30.0f, 30.0f, true},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.now);
    s.state->now = step.now;
    // The values are written by hand, with no telemetry step run. Slot 0 is the one BlockEngine
    // uses for the gain change, and the meter shows it with the sign turned.
    s.state->live.engine_values[0] = step.gain_change;
    EXPECT_EQ(meter.update(*s.state), step.redraw);
    EXPECT_NEAR(meter.reduction(), step.reduction, 1e-4f);
    // 20 dB fills the control, from its top edge down.
    EXPECT_NEAR(bar_height(), std::min(step.reduction / 20.0f, 1.0f) * 136.0f, 0.02f);
    // At zero there is no bar to look at. The smallest other reduction in the table, 1.5 dB, is
    // 10.2 pixels tall, so the top row is wholly covered and must have the exact bar colour.
    if (step.reduction > 0) {
      EXPECT_EQ(pixmap.pixel(6, 0), (quillframe_core::draw::Rgba8{217, 112, 27, 255}));
    }
  }
}

TEST(GrMeter, ASliverGoingAwayIsRedrawn) {
  Installed s;
  live::GrMeter meter;
  s.state->now = 1000;
  // A bar of 0.03 / 20 * 136 = 0.2 pixels. One millisecond later the allowed fall of 0.06 dB is
  // more than it holds, so the reduction stops at exactly 0, and the update must ask for a redraw
  // or the faint row would stay on screen.
  s.state->live.engine_values[0] = -0.03f;
  EXPECT_TRUE(meter.update(*s.state));
  s.state->now = 1001;
  s.state->live.engine_values[0] = 0.0f;
  EXPECT_TRUE(meter.update(*s.state));
  EXPECT_EQ(meter.reduction(), 0.0f);
}

// The live block as the telemetry step leaves it after a capture of `mirror`.
void capture(EditorState& state, const std::vector<float>& mirror) {
  state.live.mirror = mirror;
  // The count is what tells a scope that the mirror is new. Changing the samples without it would
  // leave update() returning false with the old trace.
  ++state.live.captures;
}

// A mirror whose decimated points are `points` (the rest 0).
std::vector<float> mirror_of(std::span<const float> points) {
  std::vector<float> m(4096, 0.0f);
  // A scope reads the newest 1536 of 4096 samples, which start at 2560, and takes the last of each
  // four, hence 2563. Point 383 lands on 4095, the final sample, so more than 384 points would
  // write past the end.
  for (std::size_t k = 0; k < points.size(); ++k) m[2563 + 4 * k] = points[k];
  return m;
}

// The trace painted pixel by pixel over every segment, straight from the definition: the
// painter must give the same bytes while it looks only at the segments and rows in reach.
void paint_reference(const live::TraceRaster& raster, Pixmap& pixmap, const PixelRect& clip,
                     std::int32_t origin_x, std::int32_t origin_y) {
  // The raster must already have been drawn from, as its points and segments are filled by the
  // draw; front() and back() on an empty list are undefined. The points are relative to the
  // origin, while the clip is in pixmap pixels and has to lie inside the pixmap.
  const auto& pts = raster.points;
  const auto toward = [](std::uint8_t p, float c, float k) -> std::uint8_t {
    // Moves a byte the fraction k of the way to c and rounds to the nearest integer. From 0
    // towards 177 with k = 0.4 gives 70.8, stored as 71. Equal bytes depend on keeping this
    // formula and its rounding.
    const float v = static_cast<float>(p) + k * (c - static_cast<float>(p));
    return static_cast<std::uint8_t>(std::clamp(quillframe_core::round_to<int>(v), 0, 255));
  };
  // The argument order matters for NaN: std::max(0.0f, v) returns its first argument when the
  // comparison is false, so NaN becomes 0.
  const auto clamp01 = [](float v) { return std::min(1.0f, std::max(0.0f, v)); };
  for (std::int32_t X = clip.x; X < clip.x + clip.w; ++X) {
    const float px = static_cast<float>(X - origin_x) + 0.5f;
    const float fade = raster.fade_at(px - pts.front().x + raster.fade_half) *
                       raster.fade_at(pts.back().x - px + raster.fade_half);
    // The solid core gets a one-pixel ramp at each end of the trace: a column whose centre is half
    // a pixel outside counts 0, one centred on the end 0.5, and one half a pixel inside 1.
    const float cover = clamp01(px - pts.front().x + 0.5f) * clamp01(pts.back().x - px + 0.5f);
    for (std::int32_t Y = clip.y; Y < clip.y + clip.h; ++Y) {
      const float py = static_cast<float>(Y - origin_y) + 0.5f;
      float d2 = std::numeric_limits<float>::infinity();
      // Keeps the squared distance to the nearest segment only. A pixel near a joint is therefore
      // painted once, where painting segment by segment would darken or brighten it twice.
      for (std::size_t s = 0; s < raster.segments.size(); ++s) {
        const auto& seg = raster.segments[s];
        const float ax = px - pts[s].x;
        const float ay = py - pts[s].y;
        // The position along the segment of the point closest to the pixel. Holding it to 0..1
        // makes the distance past an end run to the end point itself, which rounds the joints.
        const float u = clamp01((ax * seg.dx + ay * seg.dy) * seg.inv);
        const float ex = ax - u * seg.dx;
        const float ey = ay - u * seg.dy;
        d2 = std::min(d2, ex * ex + ey * ey);
      }
      // Written as a negated less-than so that an infinite distance is skipped as well, leaving
      // the pixel's bytes untouched.
      if (!(d2 < raster.radius * raster.radius)) continue;
      const float d = std::sqrt(d2);
      const float g = raster.glow_at(d) * fade;
      // Full strength up to half a pixel inside the core's edge and nothing from half a pixel
      // outside it. With a core of 1.5 that is solid to a distance of 1 and gone at 2.
      const float k = clamp01(raster.core + 0.5f - d) * cover;
      auto p = pixmap.pixel(static_cast<std::uint32_t>(X), static_cast<std::uint32_t>(Y));
      // The glow goes on first and the core over it, each rounded to bytes. Blending both in one
      // step would round once and could differ by one from the painter.
      p = quillframe_core::draw::Rgba8{toward(p.r, 108, g), toward(p.g, 177, g), toward(p.b, 255, g),
                                       toward(p.a, 255, g)};
      p = quillframe_core::draw::Rgba8{toward(p.r, 108, k), toward(p.g, 177, k), toward(p.b, 255, k),
                                       toward(p.a, 255, k)};
      pixmap.set_pixel(static_cast<std::uint32_t>(X), static_cast<std::uint32_t>(Y), p);
    }
  }
}

TEST(TraceRaster, PaintsWhatTheDefinitionGivesOverEverySegment) {
  Installed s;
  struct Case {
    float scale;
    std::vector<float> signal;
  };
  // A steep saw whose period is not a whole number, a gentler one at twice the scale, and a flat
  // negative line with no rising crossing, where the trace takes its fallback length.
  const Case cases[] = {
      {1.0f, saw(384, 24.25f, 1.0f, 3.0f)},
      {2.0f, saw(384, 37.0f, 0.7f, 11.0f)},
      {1.5f, std::vector<float>(384, -0.4f)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scale);
    live::LayerScope scope;
    capture(*s.state, mirror_of(c.signal));
    scope.update(*s.state);
    const Rect rect{3.3f, 2.6f, 100, 50};
    const PixelRect device = rect.to_physical(c.scale);
    Pixmap drawn = Pixmap::create(static_cast<std::uint32_t>(device.x + device.w + 4),
                                  static_cast<std::uint32_t>(device.y + device.h + 4)).value();
    // An uneven background, so that blending over existing content is tested and not just painting
    // on empty pixels. The four spare pixels to the right and below are compared too, which
    // catches paint outside the rectangle.
    for (std::size_t i = 0; i < drawn.bytes().size(); ++i) drawn.bytes()[i] = static_cast<std::uint8_t>(i * 13 % 251);
    Pixmap reference = Pixmap::copy_of(drawn.view());
    // Draw first (which builds the points), then undo the grid the draw painted by
    // painting the reference over a copy of the drawn grid.
    Pixmap grid = Pixmap::copy_of(drawn.view());
    // This scope never gets an update, so it has no trace and paints the grid alone.
    live::LayerScope bare;
    bare.draw(grid.view(), rect, Transform::scale(c.scale, c.scale), ControlState{});
    scope.draw(drawn.view(), rect, Transform::scale(c.scale, c.scale), ControlState{});
    reference = Pixmap::copy_of(grid.view());
    paint_reference(scope.raster(), reference, device, device.x, device.y);
    ASSERT_TRUE(std::ranges::equal(reference.bytes(), drawn.bytes()));
  }
}

TEST(TraceRaster, BothTileKernelsGiveTheSameBytes) {
  // Running the AVX2 kernel on a processor without those instructions would end the whole test
  // program.
  if (!tarsen_dsp::simd::cpu_has_avx2()) GTEST_SKIP() << "no AVX2 on this CPU";
  Installed s;
  live::LayerScope scope;
  capture(*s.state, mirror_of(saw(384, 29.0f, 1.1f, 5.0f)));
  scope.update(*s.state);
  Pixmap pixmap = Pixmap::create(700, 120).value();
  scope.draw(pixmap.view(), {0, 0, 320, 50}, Transform::scale(2.0f, 2.0f), ControlState{});
  const auto& raster = scope.raster();
  std::vector<live::TraceRaster::Candidate> candidates;
  for (std::size_t k = 0; k < raster.segments.size(); ++k) {
    const auto& seg = raster.segments[k];
    // Joins each segment's start point, held in a separate list, with its direction into the
    // single record the kernels read.
    candidates.push_back({raster.points[k].x, raster.points[k].y, seg.dx, seg.dy, seg.inv});
  }
  // The colour is given blue first, the reverse of the Rgba8 order used in paint_reference, and
  // the distance limit is passed squared.
  const live::detail::Brush brush{raster.glow.data(), static_cast<std::uint32_t>(raster.glow.size()),
                                  raster.radius * raster.radius, raster.core, {255, 177, 108, 255}};
  // Tiles inside a wider area of bytes, so bytes past a short tile's edges are seen.
  constexpr std::size_t STRIDE = 16 * 4;
  // The fixed seed makes a failing round number repeatable.
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  for (int i = 0; i < 1500; ++i) {
    std::vector<std::uint8_t> sse(STRIDE * 10);
    for (auto& b : sse) b = static_cast<std::uint8_t>(rng());
    const std::vector<std::uint8_t> before = sse;
    std::vector<std::uint8_t> avx = sse;
    float fade[8];
    float cover[8];
    // Whole, none, or a part of the end factors.
    for (int c = 0; c < 8; ++c) {
      // Every third round has whole fades and every fifth no core at all, so the extreme factors
      // are met exactly and not left to chance.
      fade[c] = i % 3 == 0 ? 1.0f : unit(rng);
      cover[c] = i % 5 == 0 ? 0.0f : unit(rng);
    }
    // The start stays at least 13 below the size and the count is at most 12, so the range never
    // leaves the list. This needs more than 12 candidates; with fewer the unsigned subtraction
    // would wrap.
    const std::size_t lo = rng() % (candidates.size() - 12);
    const std::size_t count = 1 + rng() % 12;
    const auto left = static_cast<float>(rng() % 640);
    const auto top = static_cast<float>(rng() % 100);
    float px[8];
    float py[8];
    // Eight centres are filled in each direction even when the tile is shorter, so a kernel may
    // load whole vectors.
    for (int k = 0; k < 8; ++k) {
      px[k] = left + static_cast<float>(k) + 0.5f;
      py[k] = top + static_cast<float>(k) + 0.5f;
    }
    const auto rows = static_cast<std::int32_t>(1 + rng() % 8);
    const auto columns = static_cast<std::int32_t>(1 + rng() % 8);
    const auto tile = [&](std::vector<std::uint8_t>& bytes) {
      return live::detail::Tile{bytes.data() + STRIDE + 16, STRIDE, rows, columns, px, py, fade, cover,
                                candidates.data() + lo, count};
    };
    live::detail::paint_tile_sse(tile(sse), brush);
    live::detail::paint_tile_avx2(tile(avx), brush);
    ASSERT_EQ(sse, avx) << i;
    // Only one result needs this check, as the two were just found equal.
    for (std::size_t b = 0; b < before.size(); ++b) {
      const std::size_t row = b / STRIDE;
      const std::size_t column = (b % STRIDE) / 4;
      const bool inside = row >= 1 && row < 1 + std::size_t(rows) && column >= 4 && column < 4 + std::size_t(columns);
      if (!inside) {
        ASSERT_EQ(sse[b], before[b]) << i << " byte " << b;
      }
    }
  }
}

TEST(LayerScope, StartsTheTraceAtTheFirstRisingCrossingOfTheFirstQuarter) {
  Installed s;
  live::LayerScope scope;
  std::vector<float> points(384, 0.0f);
  points[9] = -0.1f;
  points[10] = 0.2f;
  points[383] = 0.7f;
  capture(*s.state, mirror_of(points));
  EXPECT_TRUE(scope.update(*s.state));
  // Starting at the crossing at point 10 leaves 384 - 10 = 374 points, running on to the newest
  // one.
  ASSERT_EQ(scope.trace().size(), 374u);
  EXPECT_EQ(scope.trace().front(), 0.2f);
  EXPECT_EQ(scope.trace().back(), 0.7f);

  // Every fourth sample of the newest 1536, the last of each four.
  std::vector<float> mirror(4096);
  // Only the samples that should be picked hold 0.25, so reading one place off would bring in
  // -0.5. These points never cross zero, and the trace is then 288 long, 384 less the quarter of
  // 96 that is searched.
  for (std::size_t i = 0; i < mirror.size(); ++i) mirror[i] = i % 4 == 3 ? 0.25f : -0.5f;
  capture(*s.state, mirror);
  EXPECT_TRUE(scope.update(*s.state));
  EXPECT_EQ(scope.trace().size(), 288u);
  EXPECT_TRUE(std::ranges::all_of(scope.trace(), [](float v) { return v == 0.25f; }));
}

TEST(LayerScope, SilenceDrawsOnceAndAnUnchangedReadNothing) {
  Installed s;
  live::LayerScope scope;
  const Rect rect{4, 3, 60, 50};
  Pixmap pixmap = Pixmap::create(68, 56).value();

  capture(*s.state, std::vector<float>(4096, 0.0f));
  EXPECT_TRUE(scope.update(*s.state));
  EXPECT_EQ(scope.trace().size(), 288u);
  EXPECT_FALSE(scope.update(*s.state));  // no new capture
  capture(*s.state, std::vector<float>(4096, 0.0f));
  // The capture count has moved, but the trace comes out equal to the one held, so no redraw is
  // asked for.
  EXPECT_FALSE(scope.update(*s.state));  // the same trace again

  // The flat line lies on the zero line: its core in the trace colour, the glow fading
  // above and below it.
  scope.draw(pixmap.view(), rect, Transform{}, ControlState{});
  // At scale 1 it sits on the boundary between rows 27 and 28.
  const auto at = [&](std::uint32_t y) { return pixmap.pixel(34, y); };
  // The control starts at 3 and its middle is 25 further down, so the line is at y = 28. Rows 27
  // and 28 have centres half a pixel from it, rows 25 and 30 two and a half, and each pair must
  // match.
  EXPECT_EQ(at(27), at(28));
  EXPECT_GT(at(28).b, 200);
  EXPECT_EQ(at(25), at(30));
  EXPECT_GT(at(30).b, at(32).b);
  EXPECT_GT(at(32).b, 0);
  EXPECT_EQ(at(45).a, 0);

  // A NaN never equals itself: a trace holding one is drawn again.
  std::vector<float> odd(4096, 0.0f);
  // The final sample is also the last trace point. A NaN at an index the scope does not read would
  // leave the trace unchanged.
  odd[4095] = std::numeric_limits<float>::quiet_NaN();
  capture(*s.state, odd);
  EXPECT_TRUE(scope.update(*s.state));
  capture(*s.state, odd);
  EXPECT_TRUE(scope.update(*s.state));
}

TEST(LayerScope, NonFiniteAndHugeValuesPaintOnlyInsideTheControl) {
  Installed s;
  constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
  constexpr float INF = std::numeric_limits<float>::infinity();
  std::vector<float> points(384);
  const float odd[] = {NaN, INF, -INF, 1e30f, -1e30f, 0.3f, -1.3f};
  // Repeats the seven values along the trace, so NaN, infinite, huge and ordinary points become
  // neighbours in its segments.
  for (std::size_t k = 0; k < points.size(); ++k) points[k] = odd[k % std::size(odd)];

  struct Case {
    float scale;
    float tx, ty;
    Rect rect;
  };
  const Case cases[] = {
      {1.0f, 0, 0, {10, 10, 80, 50}},
      {2.0f, 0, 0, {10.3f, 10.6f, 80, 50}},
      {1.5f, -3.5f, 2.25f, {10.3f, 10.6f, 80, 50}},
      {2.0f, -30, -25, {10, 10, 80, 50}},    // hanging off the top left
      {2.0f, 120, 80, {10, 10, 80, 50}},     // hanging off the bottom right
      {4.0f, 0, 0, {10, 10, 2, 2}},          // the smallest control
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scale);
    live::LayerScope scope;
    capture(*s.state, mirror_of(points));
    ASSERT_TRUE(scope.update(*s.state));
    Pixmap pixmap = Pixmap::create(300, 200).value();
    for (std::size_t i = 0; i < pixmap.bytes().size(); ++i) pixmap.bytes()[i] = static_cast<std::uint8_t>(i * 7);
    const Pixmap before = Pixmap::copy_of(pixmap.view());
    scope.draw(pixmap.view(), c.rect, Transform::scale_translate(c.scale, c.tx, c.ty), ControlState{});

    const PixelRect r = c.rect.to_physical(c.scale);
    // The expected box is placed with the offset rounded to whole pixels, halves away from zero:
    // -3.5 moves it by -4 and 2.25 by 2, while its size stays that of the untranslated control.
    const std::int32_t x0 = r.x + static_cast<std::int32_t>(std::round(c.tx));
    const std::int32_t y0 = r.y + static_cast<std::int32_t>(std::round(c.ty));
    int inside_changed = 0;
    for (std::uint32_t y = 0; y < pixmap.height(); ++y) {
      for (std::uint32_t x = 0; x < pixmap.width(); ++x) {
        // Compared as signed numbers because the box can start left of the pixmap: 10 * 2 - 30 is
        // -10, which as an unsigned value would put each pixel outside.
        const bool inside = std::int32_t(x) >= x0 && std::int32_t(x) < x0 + r.w &&
                            std::int32_t(y) >= y0 && std::int32_t(y) < y0 + r.h;
        const bool same = pixmap.pixel(x, y) == before.pixel(x, y);
        if (!inside) {
          ASSERT_TRUE(same) << x << "," << y;
        }
        inside_changed += same ? 0 : 1;
      }
    }
    // Without this the test would also pass if nothing at all were painted.
    EXPECT_GT(inside_changed, 0);
  }
}

TEST(LayerScope, TheGlowTablesAreRebuiltOnlyWhenTheScaleChanges) {
  Installed s;
  live::LayerScope scope;
  capture(*s.state, mirror_of(saw(384, 40.0f, 1.0f)));
  scope.update(*s.state);
  Pixmap pixmap = Pixmap::create(200, 200).value();
  const Rect rect{0, 0, 80, 50};
  scope.draw(pixmap.view(), rect, Transform::scale(1.0f, 1.0f), ControlState{});
  const float* tables = scope.raster().glow.data();
  scope.draw(pixmap.view(), rect, Transform::scale(1.0f, 1.0f), ControlState{});
  // The address is compared only between the two draws at scale 1. The draw at 2 may move the
  // storage, so from there on the scale and fade width are checked and the old pointer is not
  // used.
  EXPECT_EQ(scope.raster().glow.data(), tables);
  EXPECT_EQ(scope.raster().scale, 1.0f);
  scope.draw(pixmap.view(), rect, Transform::scale(2.0f, 2.0f), ControlState{});
  EXPECT_EQ(scope.raster().scale, 2.0f);
  EXPECT_EQ(scope.raster().fade_half, 12.0f);
}

TEST(LayerScope, TheLineIsSeamlessAndItsGlowFadesAtItsEnds) {
  Installed s;
  live::LayerScope scope;
  const Rect rect{0, 0, 320, 50};
  Pixmap pixmap = Pixmap::create(640, 100).value();
  // A flat line at 0.6 (13 points down): the glow six pixels above it grows from the
  // left end and is even along the middle.
  capture(*s.state, std::vector<float>(4096, 0.6f));
  scope.update(*s.state);
  scope.draw(pixmap.view(), rect, Transform::scale(2.0f, 2.0f), ControlState{});
  // The line is at y = 26 here and its core ends two pixels away, so row 20 shows glow without
  // core.
  const auto glow = [&](std::uint32_t x) { return pixmap.pixel(x, 20).b; };
  EXPECT_LT(glow(1), glow(10));
  EXPECT_LT(glow(10), glow(30));
  EXPECT_EQ(glow(200), glow(320));
  // Columns 1 and 638 have their centres 1.5 pixels from the left and right ends, so the two fades
  // must mirror each other.
  EXPECT_EQ(glow(638), glow(1));

  // A saw: every column between the ends holds the solid core somewhere, also where it
  // falls from the top to the bottom.
  std::fill(pixmap.bytes().begin(), pixmap.bytes().end(), std::uint8_t{0});
  capture(*s.state, mirror_of(saw(384, 48.0f, 1.0f, 30.0f)));
  scope.update(*s.state);
  scope.draw(pixmap.view(), rect, Transform::scale(2.0f, 2.0f), ControlState{});
  // Leaves out the three columns at each end, where the core may be only partly covered.
  for (std::uint32_t x = 3; x < 637; ++x) {
    bool core = false;
    // Exact equality with the trace colour needs a core factor of 1, so a thinned or broken line
    // fails even where some colour remains.
    for (std::uint32_t y = 0; y < 100; ++y) core |= pixmap.pixel(x, y) == quillframe_core::draw::Rgba8{108, 177, 255, 255};
    ASSERT_TRUE(core) << x;
  }
}

TEST(LiveDisplays, EveryFrameEqualsAFullRedraw) {
  for (const float scale : {1.0f, 1.5f, 2.0f}) {
    SCOPED_TRACE(scale);
    LiveRig rig(scale);
    for (int step = 0; step < 12; ++step) {
      // Layer 1, then the FX page, then layer 2.
      if (step == 4) rig.show(2);
      if (step == 8) rig.show(1);
      // Steps 4 and 9 are silent, so the trace goes flat right on and just after a page change.
      const float amp = step % 5 == 4 ? 0.0f : 0.3f + 0.05f * static_cast<float>(step);
      rig.feed(block(amp, 7.0f * static_cast<float>(step), -3.0f * static_cast<float>(step % 7),
                     step % 6 < 3 ? 4.0f * static_cast<float>(step % 6) : 0.0f));
      if (step % 3 == 0) rig.tick();  // a tick with nothing new
      rig.render();
      // Even steps are rendered but not compared, so the frame examined at an odd step has at
      // least two incremental renders behind it. The full redraw goes into its own pixmap and does
      // not repair what the rig's pixmap has gathered.
      if (step % 2 == 0) continue;
      const Pixmap full = rig.full_redraw();
      ASSERT_TRUE(std::ranges::equal(full.bytes(), rig.pixmap.bytes())) << "step " << step;
    }
  }
}

}  // namespace
