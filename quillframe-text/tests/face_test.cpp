/*
 * Checks Face against known numbers of the embedded font and against fonts that fail to load. Bad
 * bytes must throw with the face's id in the message, while a bad path must come back as an error
 * value. Metrics, kerning and advances are compared with values worked out from font units, and
 * one test edits a copy of the font to reach the metrics used when the header gives none.
 */
#include "quillframe-text/face.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "quillframe-text/fonts.h"

namespace {

using quillframe_text::Face;
using quillframe_text::JOST_MEDIUM;

TEST(Fonts, JostMediumIsEmbedded) {
  ASSERT_EQ(JOST_MEDIUM.size(), 61652u);
  // A TrueType file starts with the version 1.0 tag.
  EXPECT_EQ(JOST_MEDIUM[0], 0x00);
  EXPECT_EQ(JOST_MEDIUM[1], 0x01);
  EXPECT_EQ(JOST_MEDIUM[2], 0x00);
  EXPECT_EQ(JOST_MEDIUM[3], 0x00);
}

TEST(Face, BytesThatDoNotParseStopWithTheFaceId) {
  const std::vector<std::uint8_t> junk(100, 0x42);
  try {
    Face face(junk, 7);
    FAIL() << "parsed junk";
  } catch (const std::runtime_error& e) {
    const std::string what = e.what();
    // rfind from position 0 is a prefix test; the next check asks for a reason after it.
    EXPECT_EQ(what.rfind("embedded font 7 won't parse: ", 0), 0u) << what;
    EXPECT_GT(what.size(), std::string("embedded font 7 won't parse: ").size());
  }
}

TEST(Face, ASystemFontThatWontOpenIsAMessage) {
  const auto missing = Face::open("/nonexistent/font.ttf", 0, 3);
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(missing.error().starts_with("font /nonexistent/font.ttf won't open: ")) << missing.error();
}

TEST(Face, LineMetricsFromTheHorizontalHeader) {
  const Face face(JOST_MEDIUM, 0);
  // hhea: ascender 1070, descender -375 at 1000 units per em.
  EXPECT_NEAR(face.line_metrics(40.0f).ascent, 42.8f, 1e-4f);
  EXPECT_NEAR(face.line_metrics(40.0f).descent, -15.0f, 1e-4f);
  EXPECT_NEAR(face.line_metrics(11.0f).ascent, 11.77f, 1e-4f);
}

TEST(Face, LineMetricsWithoutThemAreFractionsOfTheSize) {
  // The same font with the horizontal header's ascender and descender zeroed.
  std::vector<std::uint8_t> bytes(JOST_MEDIUM.begin(), JOST_MEDIUM.end());
  // Font tables are big-endian: the table count is at byte 4, and 16-byte directory entries follow
  // the 12-byte header, with the table's offset at byte 8 of each.
  const auto be16 = [&](std::size_t at) { return (bytes[at] << 8) | bytes[at + 1]; };
  const auto be32 = [&](std::size_t at) {
    return (std::uint32_t(be16(at)) << 16) | std::uint32_t(be16(at + 2));
  };
  bool patched = false;
  for (int i = 0; i < be16(4); ++i) {
    const std::size_t entry = 12 + 16 * std::size_t(i);
    if (std::string(bytes.begin() + entry, bytes.begin() + entry + 4) == "hhea") {
      const std::size_t table = be32(entry + 8);
      // Bytes 4 to 7 of hhea hold the ascender and descender, two bytes each; both must be zero
      // for the face to ignore them.
      std::fill(bytes.begin() + table + 4, bytes.begin() + table + 8, 0);
      patched = true;
    }
  }
  // Without this, a missed table would leave the font unedited and the values below would mean
  // nothing.
  ASSERT_TRUE(patched);
  const Face face(bytes, 3);
  EXPECT_FLOAT_EQ(face.line_metrics(20.0f).ascent, 16.0f);
  EXPECT_FLOAT_EQ(face.line_metrics(20.0f).descent, -4.0f);
}

TEST(Face, PairKerningComesFromPositioningTables) {
  const Face face(JOST_MEDIUM, 0);
  EXPECT_FLOAT_EQ(face.kerning(U'A', U'V'), -4.0f);  // -100 units at 40 px
  EXPECT_FLOAT_EQ(face.kerning(U'A', U'V'), -4.0f);  // cached
  EXPECT_FLOAT_EQ(face.kerning(U'H', U'H'), 0.0f);
  EXPECT_FLOAT_EQ(face.kerning(U'\u4E00', U'A'), 0.0f);  // a missing glyph
  EXPECT_EQ(face.glyph_index(U'\u4E00'), 0u);
  EXPECT_NE(face.glyph_index(U'A'), 0u);
}

TEST(Face, AdvancesAreScaledMetricsNeverRounded) {
  const Face face(JOST_MEDIUM, 0);
  const auto a = face.rasterise(face.glyph_index(U'A'), 40.0f);
  EXPECT_NEAR(a.advance, 27.6f, 1e-4f);
  // About 8.4525 px; an advance rounded to whole pixels would miss it.
  EXPECT_NEAR(face.rasterise(face.glyph_index(U'A'), 12.25f).advance, 27.6f * 12.25f / 40.0f, 1e-5f);
  EXPECT_GT(a.width, 0u);
  EXPECT_EQ(a.coverage.size(), std::size_t{a.width} * a.height);
  // A space has an advance but no ink.
  const auto space = face.rasterise(face.glyph_index(U' '), 40.0f);
  EXPECT_GT(space.advance, 0.0f);
  EXPECT_EQ(space.width * space.height, 0u);
}

}  // namespace
