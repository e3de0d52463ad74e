/*
 * Tests the drawing layer by drawing into small pixmaps and reading the pixels back, from buffers
 * and views through fills, paths, strokes and images to PNG and resampling. Pixels hold
 * premultiplied colour, so half-transparent red reads as (128, 0, 0, 128). Fully covered and
 * untouched pixels are mostly compared exactly, while anti-aliased ones get a tolerance or a
 * bound. Several tests hand their picture to dump_if_failed at the end. The helpers make, fill_all
 * and solid serve the tests throughout, including the one after the unnamed namespace.
 */
#include "quillframe-core/draw.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

#include "pixel_dump.h"

namespace {

using namespace quillframe_core::draw;
using quillframe_core::geom::Rect;
using quillframe_core::geom::Transform;

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float INF = std::numeric_limits<float>::infinity();

Pixmap make(std::uint32_t w, std::uint32_t h) {
  auto p = Pixmap::create(w, h);
  EXPECT_TRUE(p.ok());
  return std::move(p.value());
}

void fill_all(Pixmap& p, Rgba8 v) {
  for (std::uint32_t y = 0; y < p.height(); ++y)
    for (std::uint32_t x = 0; x < p.width(); ++x) p.set_pixel(x, y, v);
}

// Leaves the other fields of Paint at their defaults; a test that needs another blend or no
// anti-aliasing changes the returned copy.
Paint solid(Color c) {
  Paint p;
  p.color = c;
  return p;
}

TEST(Pixmap, SizeLimitsAndViews) {
  EXPECT_FALSE(Pixmap::create(0, 5).ok());
  EXPECT_FALSE(Pixmap::create(5, 0).ok());
  EXPECT_FALSE(Pixmap::create(MAX_PIXMAP_SIDE + 1, 1).ok());
  // The width is fine here and the height alone is far over the limit, so the refusal must come
  // from the size check, with its own message.
  const auto huge = Pixmap::create(1, 4'000'000'000u);
  ASSERT_FALSE(huge.ok());
  EXPECT_NE(huge.error().find("too large"), std::string::npos) << huge.error();
  EXPECT_TRUE(Pixmap::create(MAX_PIXMAP_SIDE, 1).ok());
  EXPECT_FALSE(Pixmap::create_for_overwrite(0, 5).ok());
  EXPECT_FALSE(Pixmap::create_for_overwrite(1, 4'000'000'000u).ok());
  EXPECT_TRUE(Pixmap::create_for_overwrite(MAX_PIXMAP_SIDE, 1).ok());

  // 24 bytes hold exactly 3 x 2 pixels of 4 bytes, while 3 x 3 would need 36. The alignment is
  // asked for because a view refuses a misaligned buffer.
  alignas(4) std::uint8_t bytes[4 * 3 * 2] = {};
  EXPECT_TRUE(PixmapView::over(bytes, 3, 2).ok());
  EXPECT_FALSE(PixmapView::over(bytes, 3, 3).ok());                   // too few bytes
  // 20 bytes are just enough for 5 pixels, so only the odd address can be the reason for the
  // refusal.
  EXPECT_FALSE(PixmapView::over({bytes + 1, 20}, 5, 1).ok());         // misaligned
  EXPECT_FALSE(ConstPixmapView::over({bytes, 0}, 0, 0).ok());          // empty
}

// A created pixmap is transparent, also where the memory of a freed one is reused.
TEST(Pixmap, CreatedPixmapsAreTransparent) {
  for (int round = 0; round < 4; ++round) {
    Pixmap p = Pixmap::create(64, 32).value();
    const auto bytes = p.bytes();
    EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; }))
        << "round " << round;
    // Dirties the buffer before it is freed: if the next round gets the same memory and it was not
    // cleared, the check above finds 0xa5.
    std::fill(bytes.begin(), bytes.end(), std::uint8_t{0xa5});
  }
}

TEST(Pixmap, ChannelsStayCoherentWithDrawing) {
  alignas(4) std::uint8_t bytes[4 * 4 * 4] = {};
  PixmapView view = PixmapView::over(bytes, 4, 4).value();
  fill_path(view, *Path::rect({0, 0, 4, 4}), solid(Color::rgba8(255, 0, 0)), {});
  EXPECT_EQ(bytes[CHANNEL_R], 255);
  EXPECT_EQ(bytes[CHANNEL_G], 0);
  EXPECT_EQ(bytes[CHANNEL_B], 0);
  EXPECT_EQ(bytes[CHANNEL_A], 255);

  // Bytes written directly are what the next draw blends with.
  std::uint8_t* px = bytes + (1 * 4 + 2) * 4;
  // px points at pixel (2, 1), at byte (1 x 4 + 2) x 4 = 24. The constants give each channel's
  // place, so the test does not depend on the byte order.
  px[CHANNEL_R] = 0;
  px[CHANNEL_G] = 0;
  px[CHANNEL_B] = 200;
  px[CHANNEL_A] = 200;
  EXPECT_EQ(view.pixel(2, 1), (Rgba8{0, 0, 200, 200}));
  fill_path(view, *Path::rect({0, 0, 4, 4}), solid(Color::rgba8(0, 255, 0, 0)), {});
  EXPECT_EQ(view.pixel(2, 1), (Rgba8{0, 0, 200, 200}));  // alpha 0 paints nothing
  fill_path(view, *Path::rect({2, 1, 1, 1}), solid(Color::rgba8(0, 255, 0, 255)), {});
  EXPECT_EQ(view.pixel(2, 1), (Rgba8{0, 255, 0, 255}));
  // The neighbour keeps the first red, so the one-pixel rect did not spill over.
  EXPECT_EQ(view.pixel(1, 1), (Rgba8{255, 0, 0, 255}));
}

TEST(Fill, InteriorExactEdgesAntiAliased) {
  Pixmap p = make(16, 16);
  fill_path(p.view(), *Path::rect({2.5f, 2.5f, 10, 10}), solid(Color::rgba8(200, 100, 50)), {});
  // The rect runs from 2.5 to 12.5, so pixels 3 to 11 are fully covered and must have the exact
  // colour, while 2 and 12 are half covered.
  for (std::uint32_t y = 3; y < 12; ++y) {
    for (std::uint32_t x = 3; x < 12; ++x) {
      ASSERT_EQ(p.pixel(x, y), (Rgba8{200, 100, 50, 255})) << x << "," << y;
    }
  }
  EXPECT_NEAR(p.pixel(2, 6).a, 128, 20);   // half a pixel covered
  EXPECT_NEAR(p.pixel(12, 6).a, 128, 20);
  EXPECT_NEAR(p.pixel(6, 12).a, 128, 20);
  EXPECT_NEAR(p.pixel(2, 2).a, 64, 20);    // a quarter
  // Pixel 1 ends at 2, before the rect begins at 2.5, so it must stay transparent.
  EXPECT_EQ(p.pixel(1, 6), (Rgba8{}));
  EXPECT_EQ(p.pixel(13, 13), (Rgba8{}));
  pixel_test::dump_if_failed(p.view(), "fill_interior");
}

TEST(Fill, WithoutAntiAliasingEveryPixelIsInOrOut) {
  Pixmap p = make(16, 16);
  Paint paint = solid(Color::rgba8(10, 20, 30));
  paint.anti_alias = false;
  fill_path(p.view(), *Path::circle(8, 8, 5.3f), paint, {});
  int inked = 0;
  for (std::uint32_t y = 0; y < 16; ++y) {
    for (std::uint32_t x = 0; x < 16; ++x) {
      const Rgba8 v = p.pixel(x, y);
      // No third value is allowed: a partly covered pixel must come out either empty or in full
      // colour.
      EXPECT_TRUE(v == (Rgba8{}) || v == (Rgba8{10, 20, 30, 255})) << x << "," << y;
      inked += v.a != 0;
    }
  }
  EXPECT_NEAR(inked, 88, 8);  // pi x 5.3^2
  pixel_test::dump_if_failed(p.view(), "fill_aliased");
}

TEST(Fill, SourceReplacesOnlyUnderThePath) {
  Pixmap p = make(8, 8);
  fill_all(p, {0, 0, 200, 255});
  Paint paint = solid({1.0f, 0.0f, 0.0f, 0.5f});
  paint.blend = Blend::Source;
  fill_path(p.view(), *Path::rect({2, 2, 3, 3}), paint, {});
  // Blending over the blue would have left an alpha of 255 and some blue; Source writes the
  // premultiplied colour as it is, alpha included.
  EXPECT_EQ(p.pixel(3, 3), (Rgba8{128, 0, 0, 128}));  // replaced, not blended
  EXPECT_EQ(p.pixel(1, 3), (Rgba8{0, 0, 200, 255}));
  EXPECT_EQ(p.pixel(5, 5), (Rgba8{0, 0, 200, 255}));
}

TEST(Fill, ColoursAreQuantisedTo8Bits) {
  struct Case {
    Color color;
    Rgba8 want;
  };
  // The expected bytes are the channel times alpha times 255, rounded: 0.5 gives 127.5 and so 128,
  // and 0.2 gives 51. In the second case alpha 0.5 halves the red as well.
  const Case cases[] = {
      {{0.5f, 0.5f, 0.5f, 1.0f}, {128, 128, 128, 255}},
      {{1.0f, 0.0f, 0.0f, 0.5f}, {128, 0, 0, 128}},
      {{0.2f, 0.4f, 0.6f, 1.0f}, {51, 102, 153, 255}},
      {{1.7f, -3.0f, NaN, 1.0f}, {255, 0, 0, 255}},  // clamped; NaN as 0
  };
  for (const Case& c : cases) {
    Pixmap p = make(4, 4);
    fill_path(p.view(), *Path::rect({0, 0, 4, 4}), solid(c.color), {});
    EXPECT_EQ(p.pixel(1, 1), c.want) << c.color.r << " " << c.color.g << " " << c.color.a;
  }
}

TEST(Path, RefusedShapesAndCoordinates) {
  // Builds a path with the given steps and tells whether finish returned nothing. The builder
  // takes bad input without complaint; the refusal shows only at the end.
  const auto refused = [](auto build) {
    PathBuilder b;
    build(b);
    return !std::move(b).finish().has_value();
  };
  EXPECT_TRUE(refused([](PathBuilder&) {}));
  EXPECT_TRUE(refused([](PathBuilder& b) { b.move_to(1, 1); }));
  EXPECT_TRUE(refused([](PathBuilder& b) { b.move_to(1, 1); b.close(); }));
  EXPECT_TRUE(refused([](PathBuilder& b) { b.move_to(1, 1); b.line_to(NaN, 3); }));
  EXPECT_TRUE(refused([](PathBuilder& b) { b.move_to(INF, 1); b.line_to(2, 3); }));
  // Finite coordinates are refused too when they are too large, here 1e7 and below -1e8 for a
  // curve's control point.
  EXPECT_TRUE(refused([](PathBuilder& b) { b.move_to(0, 0); b.line_to(1e7f, 3); }));
  EXPECT_TRUE(refused([](PathBuilder& b) { b.move_to(0, 0); b.quad_to(0, -1e8f, 5, 5); }));
  // One bad shape refuses the whole path, although the first rect alone would be accepted.
  EXPECT_TRUE(refused([](PathBuilder& b) { b.push_rect({0, 0, 5, 5}); b.push_rect({0, 0, 0, 5}); }));
  for (const Rect r : {Rect{0, 0, 0, 5}, Rect{0, 0, 5, 0}, Rect{0, 0, -1, 5}, Rect{0, 0, 5, NaN},
                       Rect{NaN, 0, 5, 5}, Rect{0, 0, INF, 5}}) {
    EXPECT_FALSE(Path::rect(r).has_value()) << r.x << " " << r.w << " " << r.h;
  }
  for (const float r : {0.0f, -2.0f, NaN, INF}) {
    EXPECT_FALSE(Path::circle(5, 5, r).has_value()) << r;
  }
  EXPECT_FALSE(Path::circle(NaN, 5, 2).has_value());
}

TEST(Path, ZeroWidthOpenStrokeIsAccepted) {
  PathBuilder b;
  b.move_to(5.5f, 1);
  b.line_to(5.5f, 9);
  const auto path = std::move(b).finish();
  ASSERT_TRUE(path.has_value());
  // Bounds of width 0 are valid for a path made of lines, unlike for Path::rect, which refuses an
  // empty rect.
  EXPECT_EQ(path->bounds(), (Rect{5.5f, 1, 0, 8}));
  Pixmap p = make(12, 12);
  stroke_path(p.view(), *path, solid(Color::rgba8(255, 255, 255)), {1.0f}, {});
  EXPECT_EQ(p.pixel(5, 4), (Rgba8{255, 255, 255, 255}));
  EXPECT_EQ(p.pixel(4, 4), (Rgba8{}));
  // The same path filled encloses no area.
  Pixmap q = make(12, 12);
  fill_path(q.view(), *path, solid(Color::rgba8(255, 255, 255)), {});
  EXPECT_EQ(q.pixel(5, 4), (Rgba8{}));
  pixel_test::dump_if_failed(p.view(), "stroke_vertical");
}

TEST(Path, QuadraticIsRaisedExactlyToACubic) {
  PathBuilder b;
  b.move_to(0, 0);
  b.quad_to(30, 60, 90, 0);
  const auto path = std::move(b).finish();
  ASSERT_TRUE(path.has_value());
  ASSERT_EQ(path->verbs(), (std::vector<Path::Verb>{Path::Verb::Move, Path::Verb::Cubic}));
  const auto& pts = path->points();
  // The cubic's control points lie two thirds of the way from each end to the quadratic's: from
  // (0, 0) to (30, 60) that is (20, 40), and from (90, 0) it is (50, 40).
  EXPECT_FLOAT_EQ(pts[1].x, 20.0f);
  EXPECT_FLOAT_EQ(pts[1].y, 40.0f);
  EXPECT_FLOAT_EQ(pts[2].x, 50.0f);
  EXPECT_FLOAT_EQ(pts[2].y, 40.0f);
  EXPECT_FLOAT_EQ(pts[3].x, 90.0f);
}

TEST(Draw, UnusableTransformsAndStrokesDrawNothing) {
  const Path path = *Path::rect({1, 1, 6, 6});
  const Paint paint = solid(Color::rgba8(255, 255, 255));
  const Transform transforms[] = {
      {0, 0, 0, 0, 0, 0},         // singular
      {1, 0, 0, 1, NaN, 0},       // not finite
      {1e7f, 0, 0, 1e7f, 0, 0},   // leaves the rasteriser's range
  };
  for (const Transform& t : transforms) {
    Pixmap p = make(8, 8);
    // Fill and stroke share one pixmap, so a single non-zero byte shows that either of them drew.
    fill_path(p.view(), path, paint, t);
    stroke_path(p.view(), path, paint, {1.0f}, t);
    for (const std::uint8_t byte : p.bytes()) ASSERT_EQ(byte, 0) << t.a << " " << t.e;
  }
  // A stroke needs a width above 0. NaN must be refused as well, though a test for width <= 0
  // would let it through.
  for (const float width : {0.0f, -1.0f, NaN}) {
    Pixmap p = make(8, 8);
    stroke_path(p.view(), path, paint, {width}, {});
    for (const std::uint8_t byte : p.bytes()) ASSERT_EQ(byte, 0) << width;
  }
}

TEST(Stroke, MiterJoinIsCutAtLimitFour) {
  // Two arms meeting at 20 degrees need a miter ratio of 1 / sin(10°) = 5.76 > 4: bevelled.
  // A full miter would reach 2 / sin(10°) = 11.5 px above the apex at (30, 20).
  const auto arms = [](float half_angle_deg) {
    const float a = half_angle_deg * 3.14159265f / 180.0f;
    PathBuilder b;
    // Both arms hang down from the apex, 40 long, each tilted by the half angle, so arms(10) meet
    // at 20 degrees.
    b.move_to(30 - 40 * std::sin(a), 20 + 40 * std::cos(a));
    b.line_to(30, 20);
    b.line_to(30 + 40 * std::sin(a), 20 + 40 * std::cos(a));
    return *std::move(b).finish();
  };
  const Stroke miter{4.0f, LineCap::Butt, LineJoin::Miter};
  Pixmap sharp = make(60, 64);
  stroke_path(sharp.view(), arms(10.0f), solid(Color::rgba8(255, 255, 255)), miter, {});
  // The bevel's corners lie at 20 - 2 sin(10°) = 19.65, so row 19 may be touched slightly and the
  // check ends at row 18. A full miter would have filled several of these rows.
  for (std::uint32_t y = 0; y < 19; ++y) {
    EXPECT_EQ(sharp.pixel(30, y).a, 0) << y;
  }
  EXPECT_EQ(sharp.pixel(30, 22).a, 255);
  pixel_test::dump_if_failed(sharp.view(), "miter_20deg");

  // A right angle (ratio 1.41) keeps its miter: the tip reaches (30, 20 - 2√2 = 17.17).
  Pixmap right = make(60, 64);
  stroke_path(right.view(), arms(45.0f), solid(Color::rgba8(255, 255, 255)), miter, {});
  EXPECT_EQ(right.pixel(30, 19).a, 255);
  // The tip at 17.17 covers about a third of this pixel, roughly 88 of 255, so 40 leaves room for
  // rounding. Row 16 lies wholly above the tip.
  EXPECT_GT(right.pixel(30, 17).a, 40);
  EXPECT_EQ(right.pixel(30, 16).a, 0);
  pixel_test::dump_if_failed(right.view(), "miter_90deg");
}

TEST(Stroke, RoundCapsReachBeyondTheEnds) {
  PathBuilder b;
  b.move_to(4, 8);
  b.line_to(12, 8);
  const Path path = *std::move(b).finish();
  Pixmap butt = make(16, 16), round = make(16, 16);
  stroke_path(butt.view(), path, solid(Color::rgba8(255, 255, 255)), {4.0f, LineCap::Butt}, {});
  stroke_path(round.view(), path, solid(Color::rgba8(255, 255, 255)), {4.0f, LineCap::Round}, {});
  EXPECT_EQ(butt.pixel(3, 7).a, 0);
  // The cap is a half disc of radius 2 about (4, 8). The farthest corner of this pixel is 1.41
  // from that centre, so it is fully covered, while the butt end stops at x = 4.
  EXPECT_EQ(round.pixel(3, 7).a, 255);
  EXPECT_EQ(butt.pixel(8, 7), round.pixel(8, 7));
}

Pixmap image_4x4() {
  Pixmap img = make(4, 4);
  for (std::uint32_t y = 0; y < 4; ++y) {
    for (std::uint32_t x = 0; x < 4; ++x) {
      // Alpha rises from 100 to 220 by column and blue from 0 to 30 by row, so no two pixels are
      // equal and a shifted copy shows. No channel exceeds alpha, as premultiplied pixels require.
      const auto a = static_cast<std::uint8_t>(100 + 40 * x);
      img.set_pixel(x, y, {a, static_cast<std::uint8_t>(a / 2), static_cast<std::uint8_t>(10 * y), a});
    }
  }
  return img;
}

TEST(DrawPixmap, SourceChangesOnlyTheImageArea) {
  const Pixmap img = image_4x4();
  Pixmap p = make(12, 12);
  fill_all(p, {10, 20, 30, 255});
  draw_pixmap(p.view(), 5, 3, img.view(), {1.0f, Blend::Source}, {});
  for (std::uint32_t y = 0; y < 12; ++y) {
    for (std::uint32_t x = 0; x < 12; ++x) {
      const bool inside = x >= 5 && x < 9 && y >= 3 && y < 7;
      // The image is partly transparent, so the comparison also shows that its alpha replaces the
      // old one instead of blending.
      const Rgba8 want = inside ? img.pixel(x - 5, y - 3) : Rgba8{10, 20, 30, 255};
      EXPECT_EQ(p.pixel(x, y), want) << x << "," << y;
    }
  }
  pixel_test::dump_if_failed(p.view(), "draw_source");

  // Scaled onto fractional pixels: pixels beyond the covered area's edge pixels stay.
  Pixmap q = make(16, 16);
  fill_all(q, {10, 20, 30, 255});
  draw_pixmap(q.view(), 0, 0, img.view(), {1.0f, Blend::Source}, {1.3f, 0, 0, 1.3f, 3.2f, 4.6f});
  for (std::uint32_t y = 0; y < 16; ++y) {
    for (std::uint32_t x = 0; x < 16; ++x) {
      // The scaled image covers 3.2 to 8.4 across and 4.6 to 9.8 down, so it touches pixels 3 to 8
      // and 4 to 9; the rest must keep the background.
      if (x < 3 || x > 8 || y < 4 || y > 9) {
        EXPECT_EQ(q.pixel(x, y), (Rgba8{10, 20, 30, 255})) << x << "," << y;
      }
    }
  }
  EXPECT_NE(q.pixel(5, 7), (Rgba8{10, 20, 30, 255}));
  pixel_test::dump_if_failed(q.view(), "draw_source_scaled");
}

TEST(DrawPixmap, SourceOverBlendsAndOpacityScales) {
  Pixmap img = make(2, 2);
  fill_all(img, {0, 0, 128, 128});  // half-transparent blue
  Pixmap p = make(4, 4);
  fill_all(p, {200, 0, 0, 255});
  draw_pixmap(p.view(), 0, 0, img.view(), {}, {});
  const Rgba8 over = p.pixel(0, 0);
  // The red beneath keeps the share 1 - 128/255: 200 x 0.498 = 99.6. Blue arrives already
  // premultiplied and is added as it is.
  EXPECT_NEAR(over.r, 100, 1);
  EXPECT_EQ(over.b, 128);
  EXPECT_EQ(over.a, 255);
  EXPECT_EQ(p.pixel(3, 3), (Rgba8{200, 0, 0, 255}));

  Pixmap q = make(4, 4);
  Pixmap opaque = make(2, 2);
  fill_all(opaque, {0, 255, 0, 255});
  draw_pixmap(q.view(), 1, 1, opaque.view(), {0.5f}, {});
  // Opacity scales the colour and alpha together, and the target is transparent, so both become
  // about 127.5.
  EXPECT_NEAR(q.pixel(1, 1).g, 128, 1);
  EXPECT_NEAR(q.pixel(1, 1).a, 128, 1);
  EXPECT_EQ(q.pixel(0, 0), (Rgba8{}));
}

TEST(DrawPixmap, PadSpreadKeepsAScaledOpaqueImageOpaqueToItsEdges) {
  Pixmap img = make(8, 8);
  for (std::uint32_t y = 0; y < 8; ++y)
    for (std::uint32_t x = 0; x < 8; ++x)
      img.set_pixel(x, y, {static_cast<std::uint8_t>(30 * x), static_cast<std::uint8_t>(30 * y), 90, 255});
  for (const Filter filter : {Filter::Bilinear, Filter::Bicubic}) {
    Pixmap p = make(12, 12);
    draw_pixmap(p.view(), 0, 0, img.view(), {1.0f, Blend::SourceOver, filter, Spread::Pad},
                Transform::scale(1.25f, 1.25f));
    for (std::uint32_t y = 0; y < 12; ++y) {
      for (std::uint32_t x = 0; x < 12; ++x) {
        // 8 pixels scaled by 1.25 end exactly at 10, on a pixel border, so there is no partly
        // covered edge: alpha is 255 up to pixel 9 and 0 after it.
        EXPECT_EQ(p.pixel(x, y).a, x < 10 && y < 10 ? 255 : 0) << x << "," << y;
      }
    }
    pixel_test::dump_if_failed(p.view(), filter == Filter::Bilinear ? "pad_bilinear" : "pad_bicubic");
  }
  // Without pad the filter fades the edges: what pad spread is for.
  Pixmap none = make(12, 12);
  draw_pixmap(none.view(), 0, 0, img.view(), {}, Transform::scale(1.25f, 1.25f));
  EXPECT_LT(none.pixel(0, 5).a, 255);
}

TEST(Fill, ImagePatternWithPadSpread) {
  const Pixmap img = image_4x4();
  Pixmap p = make(10, 10);
  Paint paint;
  // The pattern's transform places image pixel (0, 0) at (2, 2), so target pixel (3, 3) shows
  // image pixel (1, 1). The image ends at x = 6, and (8, 3) repeats its last column.
  paint.pattern = Pattern{img.view(), Transform::translate(2, 2)};
  // The rect reaches beyond the image: pad repeats its edge pixels there.
  fill_path(p.view(), *Path::rect({2, 2, 7, 4}), paint, {});
  EXPECT_EQ(p.pixel(3, 3), img.pixel(1, 1));
  EXPECT_EQ(p.pixel(8, 3), img.pixel(3, 1));
  EXPECT_EQ(p.pixel(1, 3), (Rgba8{}));
  // Pad fills only what the path covers: the rect ends at y = 6, so this row stays empty.
  EXPECT_EQ(p.pixel(3, 6), (Rgba8{}));
  pixel_test::dump_if_failed(p.view(), "pattern_pad");
}

TEST(Png, RoundTrip) {
  Pixmap p = make(5, 3);
  p.set_pixel(0, 0, {255, 0, 0, 255});
  p.set_pixel(1, 0, {0, 128, 0, 128});  // channel equal to alpha survives un-premultiplying
  p.set_pixel(2, 1, {7, 7, 7, 255});
  p.set_pixel(4, 2, {0, 0, 0, 255});
  const auto png = encode_png(p.view());
  ASSERT_TRUE(png.ok()) << png.error();
  const auto back = Pixmap::decode_png(*png);
  ASSERT_TRUE(back.ok()) << back.error();
  ASSERT_EQ(back->width(), 5u);
  ASSERT_EQ(back->height(), 3u);
  // Compares whole buffers, so the pixels never set must also come back fully transparent.
  EXPECT_TRUE(std::equal(p.bytes().begin(), p.bytes().end(), back->bytes().begin()));

  // An opaque image is stored without alpha; it must decode opaque.
  Pixmap opaque = make(3, 2);
  fill_all(opaque, {1, 2, 3, 255});
  const auto back2 = Pixmap::decode_png(*encode_png(opaque.view()));
  ASSERT_TRUE(back2.ok()) << back2.error();
  EXPECT_EQ(back2->pixel(2, 1), (Rgba8{1, 2, 3, 255}));
}

TEST(Png, CorruptInputGivesTheDecodersMessage) {
  const std::uint8_t junk[] = {'n', 'o', 't', ' ', 'p', 'n', 'g', 0, 1, 2, 3, 4, 5, 6, 7, 8};
  const auto bad = Pixmap::decode_png(junk);
  ASSERT_FALSE(bad.ok());
  // rfind with position 0 can match only at the start, so this checks for a prefix. The size check
  // after it demands that the decoder's own text follows.
  EXPECT_EQ(bad.error().rfind("PNG won't decode: ", 0), 0u) << bad.error();
  EXPECT_GT(bad.error().size(), std::string("PNG won't decode: ").size());

  Pixmap p = make(16, 16);
  auto png = encode_png(p.view()).value();
  // Half a file begins like a valid PNG and breaks off later, so the decoder fails after the
  // signature, unlike with the junk above.
  png.resize(png.size() / 2);
  const auto cut = Pixmap::decode_png(png);
  ASSERT_FALSE(cut.ok());
  EXPECT_EQ(cut.error().rfind("PNG won't decode: ", 0), 0u) << cut.error();
  EXPECT_FALSE(Pixmap::decode_png({}).ok());
}

}  // namespace

// Sampling positions are fixed-point, fitted to where a draw lies: a resample made in
// bands or in part must still land every sample where the whole resample does.
TEST(ResampleArea, BandsAndPartsEqualTheWholeResample) {
  struct Case {
    std::uint32_t sw, sh, w, h;
  };
  // Three cases shrink and one enlarges. The target heights are rounded, so the vertical scale
  // differs slightly from the horizontal one: 1325 / 1590 is 0.8333, but 733 / 879 is 0.8339.
  for (const Case c : {Case{1590, 879, 1325, 733}, Case{1060, 586, 795, 440},
                       Case{1060, 586, 1325, 733}, Case{2120, 1172, 1590, 879}}) {
    SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh << " to " << c.w << "x" << c.h);
    Pixmap img = make(c.sw, c.sh);
    std::uint32_t seed = 12345;
    for (std::uint32_t y = 0; y < c.sh; ++y) {
      for (std::uint32_t x = 0; x < c.sw; ++x) {
        // A simple generator whose unsigned overflow wraps, so the picture is the same on each
        // run. Noise has strong steps between neighbours, which makes a slightly shifted sample
        // change the result.
        seed = seed * 1664525u + 1013904223u;
        const auto v = static_cast<std::uint8_t>(seed >> 24);
        img.set_pixel(x, y, {v, static_cast<std::uint8_t>(255 - v), static_cast<std::uint8_t>(x), 255});
      }
    }
    Pixmap whole = make(c.w, c.h);
    // The reference: one bicubic draw with pad over the whole target, which resample_area has to
    // match byte for byte.
    draw_pixmap(whole.view(), 0, 0, img.view(), {1.0f, Blend::Source, Filter::Bicubic, Spread::Pad},
                Transform::scale(static_cast<float>(c.w) / static_cast<float>(c.sw),
                                 static_cast<float>(c.h) / static_cast<float>(c.sh)));
    Pixmap bands = make(c.w, c.h);
    const auto w = static_cast<std::int32_t>(c.w), h = static_cast<std::int32_t>(c.h);
    // The last band reaches past the bottom when 7 does not divide the height: for 733 it starts
    // at 728 and would end at 735, so the call has to clip it.
    for (std::int32_t y = 0; y < h; y += 7) resample_area(bands.view(), img.view(), {0, y, w, 7});
    EXPECT_TRUE(std::equal(whole.bytes().begin(), whole.bytes().end(), bands.bytes().begin()));

    // A part off the centre: only it (and a pixel mirrored about the centre at two of its
    // corners) is written.
    Pixmap part = make(c.w, c.h);
    // For 1325 x 733 this is (26, 122, 1272, 596): 122 rows are free above it but only 15 below,
    // which puts it off the centre.
    const quillframe_core::geom::PixelRect area{w / 50, h / 6, w - w / 25, h * 5 / 6 - h / 50};
    resample_area(part.view(), img.view(), area);
    std::size_t written_outside = 0;
    for (std::int32_t y = 0; y < h; ++y) {
      for (std::int32_t x = 0; x < w; ++x) {
        const auto got = part.pixel(std::uint32_t(x), std::uint32_t(y));
        const bool in = x >= area.x && x < area.x + area.w && y >= area.y && y < area.y + area.h;
        if (in) {
          ASSERT_EQ(got, whole.pixel(std::uint32_t(x), std::uint32_t(y))) << x << "," << y;
        } else if (got.a != 0) {
          // The pixmap started transparent and the image is opaque, so a non-zero alpha means that
          // the pixel was written.
          ++written_outside;
        }
      }
    }
    EXPECT_LE(written_outside, 2u);
  }
}
