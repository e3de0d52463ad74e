#include "quillframe-text/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <optional>
#include <string>

#include "pixel_dump.h"
#include "quillframe-text/fonts.h"

namespace {

using namespace quillframe_text;
using quillframe_core::draw::Color;
using quillframe_core::draw::Pixmap;
using quillframe_core::draw::PixmapView;
using quillframe_core::draw::Rgba8;
using quillframe_core::geom::Rect;
using quillframe_core::geom::Transform;

class TextTest : public ::testing::Test {
 protected:
  static Pixmap make(std::uint32_t w, std::uint32_t h) { return Pixmap::create(w, h).value(); }

  const Face face{JOST_MEDIUM, 0};
  Text text;
};

TEST(SizeKey, QuarterPixelsHalvesAwayFromZero) {
  EXPECT_EQ(size_key(12.1f), 48u);
  EXPECT_EQ(size_key(12.2f), 49u);
  EXPECT_EQ(size_key(12.125f), 49u);  // 48.5
  EXPECT_EQ(size_key(11.0f), 44u);
  EXPECT_EQ(size_key(std::numeric_limits<float>::quiet_NaN()), 0u);
  EXPECT_EQ(size_key(1e9f), 2048u);  // capped at 512 px
}

TEST(Blend, IntegerCoverageBlend) {
  struct Case {
    Rgba8 dst;
    std::uint8_t w;
    Rgba8 color;
    Rgba8 want;
  };
  const Case cases[] = {
      {{10, 20, 30, 255}, 64, {200, 100, 50, 255}, {57, 40, 35, 255}},
      {{0, 0, 0, 0}, 128, {200, 100, 50, 255}, {100, 50, 25, 128}},
      {{10, 20, 30, 255}, 255, {200, 100, 50, 255}, {200, 100, 50, 255}},  // full: the colour
      {{10, 20, 30, 200}, 200, {0, 0, 0, 0}, {10, 20, 30, 200}},          // alpha 0: unchanged
      {{0, 0, 255, 255}, 255, {128, 0, 0, 128}, {128, 0, 127, 255}},
      {{250, 0, 0, 10}, 255, {0, 0, 0, 0}, {10, 0, 0, 10}},  // colour never exceeds alpha
      {{40, 40, 40, 80}, 1, {255, 255, 255, 255}, {41, 41, 41, 81}},
      {{40, 40, 40, 80}, 0, {255, 255, 255, 255}, {40, 40, 40, 80}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(blend(c.dst, c.w, c.color), c.want) << int(c.w);
  }
}

TEST_F(TextTest, DrawBlendsAnInjectedGlyphExactly) {
  // One row of coverage 0, 64, 128, 255 drawn in an opaque colour over known pixels.
  text.insert({0, U'x', size_key(10.0f)}, GlyphBitmap{1, 2, 4, 1, 6.5f, {0, 64, 128, 255}});
  Pixmap p = make(8, 8);
  p.set_pixel(1, 3, {10, 20, 30, 255});
  p.set_pixel(2, 3, {10, 20, 30, 255});
  const TextStyle style{&face, Color::rgba8(200, 100, 50), 10.0f};
  const float end = text.draw(p.view(), "x", style, {}, 0.0f, 6.0f);
  EXPECT_FLOAT_EQ(end, 6.5f);
  // Top row = baseline - ymin - height = 6 - 2 - 1 = 3; left column = pen + xmin = 1.
  EXPECT_EQ(p.pixel(1, 3), (Rgba8{10, 20, 30, 255}));  // w = 0 leaves it
  EXPECT_EQ(p.pixel(2, 3), (Rgba8{57, 40, 35, 255}));
  EXPECT_EQ(p.pixel(3, 3), (Rgba8{100, 50, 25, 128}));
  EXPECT_EQ(p.pixel(4, 3), (Rgba8{200, 100, 50, 255}));
  EXPECT_EQ(p.pixel(5, 3), (Rgba8{}));
  // Colour conversion: premultiplied, then trunc(v x 255 + 0.5).
  Pixmap q = make(8, 8);
  text.draw(q.view(), "x", {&face, {1.0f, 0.5f, 0.0f, 0.5f}, 10.0f}, {}, 0.0f, 6.0f);
  EXPECT_EQ(q.pixel(4, 3), (Rgba8{128, 64, 0, 128}));
  // Alpha 0 changes nothing.
  Pixmap r = make(8, 8);
  text.draw(r.view(), "x", {&face, {1.0f, 1.0f, 1.0f, 0.0f}, 10.0f}, {}, 0.0f, 6.0f);
  for (const std::uint8_t b : r.bytes()) ASSERT_EQ(b, 0);
}

TEST_F(TextTest, QuarterPixelSizesShareGlyphs) {
  const GlyphBitmap& at_12_1 = text.glyph(face, U'H', 12.1f);
  const GlyphBitmap& at_12 = text.glyph(face, U'H', 12.0f);
  EXPECT_EQ(&at_12_1, &at_12);  // key 48: rasterised at 12.0 px
  EXPECT_EQ(&text.glyph(face, U'H', 12.2f), &text.glyph(face, U'H', 12.25f));
  EXPECT_EQ(&text.glyph(face, U'H', 12.125f), &text.glyph(face, U'H', 12.25f));
  EXPECT_NE(&text.glyph(face, U'H', 12.25f), &at_12);
  EXPECT_EQ(text.cached_glyphs(), 2u);

  // Rasterised at exactly 12.25 px: the ink grows with the square of the size (+4.2 %).
  const auto ink = [](const GlyphBitmap& g) {
    return std::accumulate(g.coverage.begin(), g.coverage.end(), 0.0);
  };
  const double growth = ink(text.glyph(face, U'H', 12.25f)) / ink(at_12) - 1.0;
  EXPECT_GT(growth, 0.02);
  EXPECT_LT(growth, 0.06);
}

TEST_F(TextTest, WidthSumsScaledAdvancesAndKerning) {
  EXPECT_NEAR(text.width(face, "AV", 40.0f, 1.0f), 51.2f, 0.001f);  // 27.6 + 27.6 - 4
  EXPECT_NEAR(text.width(face, "A", 40.0f, 1.0f), 27.6f, 0.001f);
  EXPECT_EQ(text.width(face, "", 40.0f, 1.0f), 0.0f);
  // Doubling the scale changes only the quarter-pixel rounding of the glyph size: 11.1 px
  // is drawn at 11.0, 22.2 at 22.25 (1.1 % larger).
  const float w1 = text.width(face, "Cutoff 440 Hz", 11.1f, 1.0f);
  const float w2 = text.width(face, "Cutoff 440 Hz", 11.1f, 2.0f);
  EXPECT_NEAR(w2, w1, 0.015f * w1);
  EXPECT_NE(w2, w1);
  // Characters the typeface lacks take their width too (a system face's, or the box's).
  EXPECT_EQ(text.width(face, "\xE4\xB8\x80", 20.0f, 1.0f), text.width(face, "\xE4\xB8\x81", 20.0f, 1.0f));
  EXPECT_GT(text.width(face, "\xE4\xB8\x80", 20.0f, 1.0f), 0.0f);
}

TEST_F(TextTest, UnusableSizesDrawAndMeasureNothing) {
  for (const float size : {std::numeric_limits<float>::quiet_NaN(), 0.0f, -3.0f, 1e9f,
                           std::numeric_limits<float>::infinity()}) {
    Pixmap p = make(64, 64);
    const float end = text.draw(p.view(), "Hg", {&face, Color::rgba8(255, 255, 255), size}, {},
                                4.0f, 40.0f);
    for (const std::uint8_t b : p.bytes()) ASSERT_EQ(b, 0) << size;
    EXPECT_EQ(end, 4.0f) << size;
    EXPECT_EQ(text.width(face, "Hg", size, 1.0f), 0.0f) << size;
  }
  EXPECT_EQ(text.cached_glyphs(), 0u);
}

TEST_F(TextTest, ClipAboveTheTextChangesNothing) {
  const TextStyle style{&face, Color::rgba8(240, 240, 240), 14.0f};
  Pixmap full = make(120, 40);
  const float end_full = text.draw(full.view(), "Filter Hg", style, {}, 3.0f, 24.0f);
  Pixmap clipped = make(120, 40);
  // Rows 0..6: above the tallest glyph (baseline 24 - ceil(14) = 10).
  const float end_clip =
      text.draw_clipped(clipped.view(), "Filter Hg", style, {}, 3.0f, 24.0f, Rect{0, 0, 120, 6});
  for (const std::uint8_t b : clipped.bytes()) ASSERT_EQ(b, 0);
  EXPECT_EQ(end_clip, end_full);
  EXPECT_NEAR(end_full, 3.0f + text.width(face, "Filter Hg", 14.0f, 1.0f), 1e-4f);

  // A clip through the text draws exactly the full drawing's pixels inside it.
  Pixmap part = make(120, 40);
  text.draw_clipped(part.view(), "Filter Hg", style, {}, 3.0f, 24.0f, Rect{20.4f, 15.6f, 30, 100});
  for (std::uint32_t y = 0; y < 40; ++y) {
    for (std::uint32_t x = 0; x < 120; ++x) {
      const bool inside = x >= 20 && x < 50 && y >= 16;
      ASSERT_EQ(part.pixel(x, y), inside ? full.pixel(x, y) : Rgba8{}) << x << "," << y;
    }
  }
  pixel_test::dump_if_failed(full.view(), "text_full");
}

TEST_F(TextTest, WorkAreaDrawEqualsTheFullDraw) {
  // Full frame at scale 1.5; the work area starts right of the pen, which sits on a half
  // pixel: 7 x 1.5 = 10.5.
  const Transform frame = Transform::scale(1.5f, 1.5f);
  const TextStyle style{&face, Color::rgba8(255, 154, 46), 11.0f};
  Pixmap full = make(160, 40);
  const float end = text.draw(full.view(), "AVATAR fig 7", style, frame, 7.0f, 17.0f);

  const std::uint32_t x0 = 13, y0 = 5, w = 100, h = 30;
  Pixmap area = make(w, h);
  const Transform shifted{1.5f, 0, 0, 1.5f, -float(x0), -float(y0)};
  const float area_end = text.draw(area.view(), "AVATAR fig 7", style, shifted, 7.0f, 17.0f);
  EXPECT_FLOAT_EQ(area_end, end);
  int inked = 0;
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      ASSERT_EQ(area.pixel(x, y), full.pixel(x + x0, y + y0)) << x << "," << y;
      inked += area.pixel(x, y).a != 0;
    }
  }
  EXPECT_GT(inked, 100);
  pixel_test::dump_if_failed(full.view(), "text_work_area");
}

// Coverage of a glyph, summed.
double ink(const GlyphBitmap& g) {
  return std::accumulate(g.coverage.begin(), g.coverage.end(), 0.0);
}

TEST_F(TextTest, ACharacterNoFaceHasDrawsAsAVisibleBox) {
  Text no_system_faces{Fallback([](char32_t) { return std::optional<FontFile>{}; })};
  struct Case {
    Text* text;
    char32_t c;
    const char* what;
  };
  const Case cases[] = {
      {&no_system_faces, U'\u65E5', "CJK without a system face"},
      {&no_system_faces, U'\U0001F44D', "emoji without a system face"},
      {&text, U'\u0378', "an unassigned character, with the system's faces"},
  };
  const GlyphBitmap box = missing_box(20.0f);
  ASSERT_GT(ink(box), 0.0);
  for (const Case& c : cases) {
    const GlyphBitmap& g = c.text->glyph(face, c.c, 20.0f);
    EXPECT_EQ(g.coverage, box.coverage) << c.what;
    EXPECT_EQ(g.advance, box.advance) << c.what;
    EXPECT_GT(g.advance, 0.0f) << c.what;
  }
  // Drawn among others, it inks the row and moves the pen.
  Pixmap p = make(80, 30);
  const float end = no_system_faces.draw(p.view(), "\xE6\x97\xA5", {&face, Color::rgba8(255, 255, 255), 20.0f},
                                         {}, 4.0f, 24.0f);
  EXPECT_EQ(end, 4.0f + box.advance);
  EXPECT_GT(std::accumulate(p.bytes().begin(), p.bytes().end(), 0.0), 0.0);
}

TEST_F(TextTest, JoinersAndSelectorsDrawNothing) {
  // Between two emoji of a sequence, or after a character whose look they select; the soft
  // hyphen, which the face draws as a hyphen, shows only where a line breaks.
  for (const char32_t c : {U'\u200D', U'\uFE0F', U'\u200F', U'\U000E0067', U'\u00AD'}) {
    const GlyphBitmap& g = text.glyph(face, c, 20.0f);
    EXPECT_EQ(g.advance, 0.0f) << std::hex << std::uint32_t(c);
    EXPECT_EQ(ink(g), 0.0) << std::hex << std::uint32_t(c);
  }
  // Inside a name they leave the letters around them as they are without them, kerning too.
  const TextStyle style{&face, Color::rgba8(255, 255, 255), 20.0f};
  Pixmap plain = make(120, 30);
  const float plain_end = text.draw(plain.view(), "Pad AV", style, {}, 4.0f, 24.0f);
  for (const char* hidden : {"Pa\u00ADd AV", "Pa\u200Dd A\u00ADV", "P\u2060ad A\u200CV"}) {
    Pixmap p = make(120, 30);
    EXPECT_EQ(text.draw(p.view(), hidden, style, {}, 4.0f, 24.0f), plain_end) << hidden;
    EXPECT_TRUE(std::ranges::equal(p.bytes(), plain.bytes())) << hidden;
    EXPECT_EQ(text.width(face, hidden, 20.0f, 1.0f), text.width(face, "Pad AV", 20.0f, 1.0f)) << hidden;
  }
}

TEST_F(TextTest, ACharacterASystemFaceHasIsDrawnFromIt) {
  // The Arabic letter beh: the embedded face lacks it, DejaVu Sans (installed with the
  // build's packages) has it.
  const char32_t beh = U'\u0628';
  ASSERT_EQ(face.glyph_index(beh), 0u);
  const auto file = system_fonts()(beh);
  ASSERT_TRUE(file.has_value()) << "no system face has U+0628";
  const auto system_face = Face::open(file->path, file->index, 7);
  ASSERT_TRUE(system_face.ok()) << system_face.error();
  const GlyphBitmap want = system_face->rasterise(system_face->glyph_index(beh), 20.0f);
  ASSERT_GT(ink(want), 0.0);

  const GlyphBitmap& got = text.glyph(face, beh, 20.0f);
  EXPECT_EQ(got.coverage, want.coverage);
  EXPECT_EQ(got.advance, want.advance);
  EXPECT_NE(got.coverage, missing_box(20.0f).coverage);
}

TEST_F(TextTest, SampleLooksRight) {
  // A picture to look at (written with QEL7T_TEST_PIXELS set): sizes and scales the editor uses.
  Pixmap p = make(400, 150);
  for (std::uint32_t y = 0; y < p.height(); ++y)
    for (std::uint32_t x = 0; x < p.width(); ++x) p.set_pixel(x, y, {32, 32, 36, 255});
  const Color ink = Color::rgba8(237, 237, 237);
  float end = text.draw(p.view(), "qel-7t  Cutoff 440 Hz  AVATAR fi", {&face, ink, 11.0f}, {}, 6, 18);
  EXPECT_GT(end, 100.0f);
  text.draw(p.view(), "Init Bass 01  Uncategorised", {&face, Color::rgba8(255, 154, 46), 11.0f},
            Transform::scale(2.0f, 2.0f), 3, 24);
  text.draw(p.view(), "Jost Medium 24 px: Wave Glide", {&face, ink, 24.0f}, {}, 6, 100);
  text.draw(p.view(), "half-transparent, 12.25 px", {&face, {1, 1, 1, 0.5f}, 12.25f}, {}, 6, 135);
  // Scripts the embedded face lacks, an emoji sequence and an unassigned character.
  text.draw(p.view(), "\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85 \xE6\x97\xA5\xE6\x9C\xAC Pad "
                      "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD \xCD\xB8",
            {&face, ink, 14.0f}, {}, 200, 135);
  pixel_test::dump_if_failed(p.view(), "text_sample");
}

}  // namespace
