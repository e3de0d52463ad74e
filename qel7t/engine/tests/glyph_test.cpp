/*
 * Checks the text that curve_glyph makes for drawing a curve: x,y points parted by spaces in a box
 * of 100 by 100, with y growing downwards. The tests split that text with pairs and compare chosen
 * points with values worked out by hand. The last test covers indices past the table and reads
 * every number back to prove it lies inside the box.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <string>
#include <vector>

#include "qel7t-engine/qel_core_matrix/glyph.h"

namespace {

using namespace qel7t_engine::qel_core_matrix::glyph;

// A trailing space would give one extra empty entry, so the count of 97 also catches a stray
// separator.
std::vector<std::string> pairs(const std::string& points) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= points.size()) {
    const std::size_t end = points.find(' ', start);
    out.push_back(points.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

TEST(CurveGlyph, LinIsTheDiagonalOf97Points) {
  const CurveGlyph g = curve_glyph(0);
  const auto p = pairs(g.points);
  ASSERT_EQ(p.size(), 97u);
  // The 97 points are 100/96 apart: the second has x 1.04 and y 98.96, printed as 1.0 and 99.0.
  EXPECT_EQ(g.points.substr(0, 19), "0.0,100.0 1.0,99.0 ");
  EXPECT_EQ(p[48], "50.0,50.0");
  EXPECT_EQ(p[96], "100.0,0.0");
  EXPECT_EQ(g.domain_x, 0.0f);
  EXPECT_EQ(g.domain_width, 100.0f);
  EXPECT_EQ(g.index, 0);
  EXPECT_NE(g.points.back(), ' ');
}

TEST(CurveGlyph, BipolarGroupDrawsOverTheRightHalf) {
  const CurveGlyph g = curve_glyph(4);  // "Bipolar Exp"
  const auto p = pairs(g.points);
  ASSERT_EQ(p.size(), 97u);
  EXPECT_EQ(p[0], "50.0,100.0");
  EXPECT_EQ(p[48], "75.0,50.0");  // x 0.5: 2x − 1 = 0
  EXPECT_EQ(p[96], "100.0,0.0");
  EXPECT_EQ(g.domain_x, 50.0f);
  EXPECT_EQ(g.domain_width, 50.0f);
  EXPECT_EQ(g.index, 4);
}

TEST(CurveGlyph, ShapesAndGroupsBendTheLine) {
  struct Case {
    std::uint8_t index;
    std::size_t point;
    const char* want;
  };
  // Point n has input 2n/96 − 1, and output v is drawn at y = 50 − 50v. Log at point 72 gives 50 −
  // 50 · 0.707 = 14.6.
  const Case cases[] = {
      {1, 24, "25.0,62.5"},   // Exp at −0.5: −0.25
      {2, 72, "75.0,14.6"},   // Log at 0.5: √0.5
      {6, 0, "0.0,0.0"},      // Abs at −1: 1
      {6, 48, "50.0,50.0"},
      {9, 0, "0.0,50.0"},     // Unipolar at −1: 0
      {10, 96, "100.0,0.0"},  // Unipolar Exp at 1: 1
      {11, 48, "50.0,14.6"},  // Unipolar Log at 0: √0.5
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pairs(curve_glyph(c.index).points)[c.point], c.want) << "curve " << int(c.index);
  }
}

TEST(CurveGlyph, UnknownIndexDrawsTheLineAndAllTwelveComeInOrder) {
  const CurveGlyph far = curve_glyph(12);
  EXPECT_EQ(far.points, curve_glyph(0).points);
  EXPECT_EQ(far.index, 12);
  EXPECT_EQ(curve_glyph(255).points, curve_glyph(0).points);
  const auto all = curve_glyphs();
  for (std::uint8_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(all[i].index, i);
    EXPECT_EQ(all[i].points, curve_glyph(i).points);
    // Every pair reads back as two numbers inside the box.
    for (const std::string& pair : pairs(all[i].points)) {
      const std::size_t comma = pair.find(',');
      ASSERT_NE(comma, std::string::npos) << pair;
      // from_chars leaves its target alone when it fails, so −1 makes an unreadable number fail
      // the range checks.
      float x = -1, y = -1;
      std::from_chars(pair.data(), pair.data() + comma, x);
      std::from_chars(pair.data() + comma + 1, pair.data() + pair.size(), y);
      EXPECT_GE(x, 0.0f);
      EXPECT_LE(x, 100.0f);
      EXPECT_GE(y, 0.0f) << pair;
      EXPECT_LE(y, 100.0f) << pair;
      // A "-0.0" reads back as zero and passes the range checks; only the text shows its sign.
      EXPECT_EQ(pair.find('-'), std::string::npos) << pair;
    }
  }
}

}  // namespace
