/*
 * Checks preset text in both directions, the mapping of stored id and value pairs onto a parameter
 * table, and the version rule that decides whether a preset is accepted. to_text writes header
 * lines and one line per pair, taking from the table the names and labels in the trailing
 * comments, and Preset::parse reads the text back without a table. Ranges and defaults come in
 * later, in values_for, so unknown ids and infinite values can live in the text. A parse result is
 * tested with ok() before its value or error is read.
 */
#include "quillframe-model/preset.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

using quillframe_model::param::ParamSpec;
using quillframe_model::param::Taper;
using quillframe_model::preset::AppVersion;
using quillframe_model::preset::major_minor;
using quillframe_model::preset::one_line;
using quillframe_model::preset::Preset;

// A small table whose ids differ from the row indexes.
std::vector<ParamSpec> table() {
  // The ids in row order are 0, 19, 5 and 7, so code that mistakes an id for a row index gives
  // wrong results in the tests below.
  std::vector<ParamSpec> t;
  t.push_back(ParamSpec::stepped("Wave", {"Sine", "Saw", "Pulse"}, 1).with_id(0));
  t.push_back(ParamSpec::continuous("Cutoff", 20, 20000, 1000, Taper::log(800), "Hz", 1).with_id(19));
  t.push_back(ParamSpec::toggle("Free", 0).with_id(5));
  t.push_back(ParamSpec::continuous("Tune", -12, 12, 0, Taper::bipolar(), "st", 2).with_id(7));
  return t;
}

TEST(PresetText, WritesHeaderFieldsAndCommentedValues) {
  Preset p;
  // The inner line break becomes one space and the outer blanks go, because a field has to fit on
  // one line.
  p.name = "  Deep\nBass \r\n";
  p.category = "Bass";
  // A comment made of nothing but blanks is empty once trimmed, so its line is left out of the
  // text.
  p.comment = " \n  ";
  p.product = "qel-7t";
  // Pairs are written in stored order, with duplicates kept: id 7 appears twice. Id 99 has no row
  // and so gets no trailing comment, and negative zero keeps its sign.
  p.values = {{0, 2}, {19, 1000}, {5, 1}, {7, -0.0f}, {99, 0.001f}, {7, 0.160918f}};
  EXPECT_EQ(p.to_text(table()),
            "# quillframe preset\n"
            "format = 1\n"
            "product = qel-7t\n"
            "name = Deep Bass\n"
            "category = Bass\n"
            "p0 = 2  # Wave: Pulse\n"
            "p19 = 1000  # Cutoff\n"
            "p5 = 1  # Free: On\n"
            "p7 = -0  # Tune\n"
            "p99 = 0.001\n"
            "p7 = 0.160918  # Tune\n");
}

TEST(PresetText, WritesShortestValuesAndNonFiniteWords) {
  Preset p;
  // The very small and very large values check that numbers are written in plain decimals, without
  // an exponent.
  p.values = {{1, 180}, {1, 0.8f}, {1, -12}, {1, 1e-7f}, {1, 3e20f},
              {1, std::numeric_limits<float>::infinity()},
              {1, -std::numeric_limits<float>::infinity()},
              {1, std::numeric_limits<float>::quiet_NaN()}};
  // An empty table is allowed and just drops the trailing comments. The name line is written even
  // when empty, because parse refuses text without one.
  EXPECT_EQ(p.to_text({}),
            "# quillframe preset\nformat = 1\nname = \n"
            "p1 = 180\np1 = 0.8\np1 = -12\np1 = 0.0000001\np1 = 300000000000000000000\n"
            "p1 = inf\np1 = -inf\np1 = NaN\n");
}

TEST(PresetText, RoundTrip) {
  Preset p;
  p.name = "Bass #1";
  p.product = "qel-7t";
  p.version = "0.1.4";
  p.category = "Bass";
  p.author = "Tarsen Labs";
  // The equals sign and the # belong to the comment's text and must survive, as must the # in the
  // name. In text fields a # does not start a comment.
  p.comment = "Env 1 sweeps the cutoff = down; # not a comment";
  // The pairs include a repeated id, an id above the signed 32-bit range and the smallest positive
  // float, and all of them must come back exactly.
  p.values = {{0, 2}, {19, 16.3516f}, {5, 0}, {7, -3.25f}, {4000000000u, 0.1f},
              {19, std::numeric_limits<float>::denorm_min()}};
  const auto back = Preset::parse(p.to_text(table()));
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(*back, p);
}

TEST(PresetText, ReadsLooseLayout) {
  // Covers what the reader tolerates: CRLF line ends, a plus sign before the format number or the
  // id, blanks around keys and values, blank and comment lines, a trailing # note after a number,
  // and a last line without a line end.
  const auto q = Preset::parse(
      "format=+1\r\n"
      "name = Bass #1   \r\n"
      "  # a comment line\n"
      "\n"
      "p5=0.5 # note\n"
      "p+6 = 1e-3\n"
      "p7 =  -INF\n"
      "p8 = nan\n"
      "product =\n"
      "version =   \n"
      "comment = a = b\n"
      "p9 = .5");
  ASSERT_TRUE(q.ok()) << q.error();
  EXPECT_EQ(q->name, "Bass #1");
  EXPECT_EQ(q->product, std::nullopt);  // empty counts as absent
  EXPECT_EQ(q->version, std::nullopt);
  // The line is split at its first equals sign, so later ones stay in the value.
  EXPECT_EQ(q->comment, "a = b");
  ASSERT_EQ(q->values.size(), 5u);
  EXPECT_EQ(q->values[0], (std::pair<std::uint32_t, float>{5, 0.5f}));
  EXPECT_EQ(q->values[1], (std::pair<std::uint32_t, float>{6, 0.001f}));
  EXPECT_EQ(q->values[2].second, -std::numeric_limits<float>::infinity());
  EXPECT_TRUE(std::isnan(q->values[3].second));
  EXPECT_EQ(q->values[4], (std::pair<std::uint32_t, float>{9, 0.5f}));
}

// Values beyond a double's range read as a float would hold them.
TEST(PresetText, ValuesFarOutOfRange) {
  // With 400 zeros the digits alone pass a double's limits, so digits and exponent have to be
  // combined before the range is judged. For example, 0.(400 zeros)1e500 is 1e99, still too large
  // for a float, and 1(400 zeros)e-500 is 1e-100, which becomes 0.
  const std::string zeros(400, '0');
  const std::pair<std::string, float> cases[] = {
      {"0." + zeros + "1", 0.0f},
      {"-0." + zeros + "1", -0.0f},
      {"1" + zeros, std::numeric_limits<float>::infinity()},
      {"1e-400", 0.0f},
      {"1e400", std::numeric_limits<float>::infinity()},
      {"0." + zeros + "1e500", std::numeric_limits<float>::infinity()},
      {"1" + zeros + "e-500", 0.0f},
      {"1e-99999999999999999999", 0.0f},
      {"1e99999999999999999999", std::numeric_limits<float>::infinity()},
      // Exponents at the ends of 64 bits, moved further by the digits before them.
      {"10e9223372036854775807", std::numeric_limits<float>::infinity()},
      {"0.01e-9223372036854775807", 0.0f},
      {"0.1e9223372036854775807", std::numeric_limits<float>::infinity()},
      {"1e-9223372036854775807", 0.0f},
      {"1" + zeros + "e9223372036854775807", std::numeric_limits<float>::infinity()},
      {"0." + zeros + "1e-9223372036854775807", 0.0f},
      {"-10e+9223372036854775807", -std::numeric_limits<float>::infinity()},
  };
  for (const auto& [number, expected] : cases) {
    const auto p = Preset::parse("name = x\np1 = " + number);
    ASSERT_TRUE(p.ok()) << p.error();
    EXPECT_EQ(p->values.at(0).second, expected) << number.substr(0, 12);
    // Negative zero equals zero in the comparison above, so the sign is checked separately.
    EXPECT_EQ(std::signbit(p->values.at(0).second), std::signbit(expected)) << number.substr(0, 12);
  }
}

TEST(PresetText, EmptyNameAndMissingFormat) {
  // The name line must be present, but its value may be empty.
  const auto p = Preset::parse("name =\n");
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(p->name, "");
  // The format is compared as a number, so a leading zero does no harm.
  EXPECT_TRUE(Preset::parse("format = 01\nname = x").ok());
}

// One refused input with the complete message expected for it.
struct Refusal {
  std::string text;
  std::string message;
};

TEST(PresetText, RefusalMessages) {
  const std::string keys =
      " (expected `format`, `product`, `version`, `name`, `category`, `author`, `comment` or "
      "`p<id>`)";
  // Line numbers count blank and comment lines too. 4294967297 is 2^32 + 1, which would pass as
  // format 1 if it wrapped to 32 bits, and p4294967296 is one past the largest 32-bit id. A wrong
  // format is reported even where the name line is also absent, so that absence is judged last.
  const Refusal cases[] = {
      {"format = 1\n", "no `name = ...` line"},
      {"", "no `name = ...` line"},
      {"name = a\n\nformat = 2\n", "line 3: preset format \"2\" is not supported (this build reads format 1)"},
      {"format = -1\nname = a", "line 1: preset format \"-1\" is not supported (this build reads format 1)"},
      {"format = 4294967297\n", "line 1: preset format \"4294967297\" is not supported (this build reads format 1)"},
      {"name = a\njust words # x\n", "line 2: expected `key = value`, found \"just words\""},
      {"name = a\n# p1 = 2\nx # = 3\n", "line 3: expected `key = value`, found \"x\""},
      {"name = a\np5 = abc\n", "line 2: \"abc\" is not a number"},
      {"name = a\np5 = \n", "line 2: \"\" is not a number"},
      {"name = a\np5 = 1e\n", "line 2: \"1e\" is not a number"},
      {"name = a\np5 = 0x10\n", "line 2: \"0x10\" is not a number"},
      {"name = a\np5 = nan(1)\n", "line 2: \"nan(1)\" is not a number"},
      {"P5 = 1\n", "line 1: unknown key \"P5\"" + keys},
      {"p = 1\n", "line 1: unknown key \"p\"" + keys},
      {"p-5 = 1\n", "line 1: unknown key \"p-5\"" + keys},
      {"p4294967296 = 1\n", "line 1: unknown key \"p4294967296\"" + keys},
      {"Name = a\n", "line 1: unknown key \"Name\"" + keys},
      {"name = a\n\xC3(\n", "the preset is not UTF-8 text"},
      {"name = \xED\xA0\x80\n", "the preset is not UTF-8 text"},  // a surrogate
      {"name = \xC0\xAF\n", "the preset is not UTF-8 text"},      // overlong
      {"name = \xE2\x82\n", "the preset is not UTF-8 text"},      // cut short
      {"name = a\n" + std::string(std::size_t{1} << 20, '#'), "the preset is larger than 1 MiB"},
  };
  for (const Refusal& c : cases) {
    const auto p = Preset::parse(c.text);
    // This must stop the test on failure, because error() is read next.
    ASSERT_FALSE(p.ok()) << c.text.substr(0, 40);
    EXPECT_EQ(p.error(), c.message);
  }
  // Exactly 1 MiB is still read.
  std::string limit = "name = a\n";
  // Padding with line ends brings the text to exactly 1048576 bytes without adding content, so it
  // tests the size limit alone.
  limit.resize(std::size_t{1} << 20, '\n');
  EXPECT_TRUE(Preset::parse(limit).ok());
}

TEST(PresetValues, FirstPairWinsAndDefaultsFill) {
  Preset p;
  // The pairs are deliberately out of row order, with two ids repeated and one, 1234, that no row
  // has. The result follows the table's order instead.
  p.values = {{19, 500},   {19, 900},    {0, 7},     {5, 0.5f},
              {7, std::numeric_limits<float>::quiet_NaN()}, {7, 3}, {1234, 5}};
  const auto values = p.values_for(table());
  ASSERT_EQ(values.size(), 4u);
  EXPECT_EQ(values[0], 2.0f);     // clamped to the last position
  EXPECT_EQ(values[1], 500.0f);   // first pair for id 19
  EXPECT_EQ(values[2], 1.0f);     // rounded half away from zero
  EXPECT_EQ(values[3], 0.0f);     // a NaN first pair takes the default, later pairs ignored

  Preset empty;
  const auto defaults = empty.values_for(table());
  // A preset without pairs gives each row's own default.
  EXPECT_EQ(defaults, (std::vector<float>{1, 1000, 0, 0}));

  Preset infinite;
  infinite.values = {{19, std::numeric_limits<float>::infinity()},
                     {7, -std::numeric_limits<float>::infinity()}};
  const auto ends = infinite.values_for(table());
  // Infinity is limited to the end of the range on its side, unlike NaN, which takes the default.
  EXPECT_EQ(ends[1], 20000.0f);
  EXPECT_EQ(ends[3], -12.0f);
}

TEST(PresetValues, CaptureTakesOnePairPerRow) {
  const auto t = table();
  // There are five values for four rows, and the surplus 99 is ignored.
  const float model[] = {1, 2000, 1, -3, 99};
  const Preset p = Preset::capture("Mine", t, model);
  EXPECT_EQ(p.name, "Mine");
  EXPECT_EQ(p.values, (std::vector<std::pair<std::uint32_t, float>>{{0, 1}, {19, 2000}, {5, 1}, {7, -3}}));
  EXPECT_FALSE(p.product || p.version || p.category || p.author || p.comment);
  // With fewer values than rows, capture stops at the shorter of the two, leaving the later rows
  // without a pair.
  EXPECT_EQ(Preset::capture("Few", t, std::span(model, 2)).values.size(), 2u);
}

TEST(PresetText, OneLine) {
  EXPECT_EQ(one_line("  a  "), "a");
  // A run of line breaks, of whichever kind, becomes a single space.
  EXPECT_EQ(one_line(" first \r\n\n second\rthird \n"), "first second third");
  EXPECT_EQ(one_line("\n \r\n"), "");
}

TEST(AppVersion, Accepts) {
  const AppVersion app{"qel-7t", "0.1.4"};
  using Opt = std::optional<std::string>;
  struct Case {
    Opt product, version, refusal;
  };
  // The product is compared without regard to case or outer blanks, and an absent or empty one is
  // accepted. Major and minor must both match while the patch is free, so 0.1.9 passes for 0.1.4
  // and 0.2.0 does not. A refusal caused by the version names the application's product when the
  // preset has none.
  const Case cases[] = {
      {{}, {}, {}},
      {"QEL-7T", "0.1.9", {}},
      {"  qel-7t ", " 0.1.0-beta ", {}},
      {"", "", {}},
      {{}, "0.1.4.7", {}},
      {"other", "0.1.4", "it is a other preset, not qel-7t"},
      {"qel-7t", "0.2.0", "it was made by qel-7t 0.2.0; this is 0.1.4, which reads 0.1.x"},
      {{}, "1.1.0", "it was made by qel-7t 1.1.0; this is 0.1.4, which reads 0.1.x"},
      {{}, "0.1", "its version \u201c0.1\u201d isn't major.minor.patch"},
      {{}, "latest", "its version \u201clatest\u201d isn't major.minor.patch"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(app.accepts(c.product, c.version), c.refusal)
        << c.product.value_or("-") << " " << c.version.value_or("-");
  }
  // Without a version a preset counts as 0.1.0.
  const AppVersion newer{"qel-7t", "0.2.0"};
  EXPECT_EQ(newer.accepts({}, {}), "it was made by qel-7t 0.1.0; this is 0.2.0, which reads 0.2.x");
}

TEST(AppVersion, MajorMinor) {
  using MM = std::optional<std::pair<std::uint64_t, std::uint64_t>>;
  // Plus and minus separate the parts as dots do, and parts after the third are ignored. The third
  // part is not returned but must still be a number within 64 bits, so 2^64 there is refused while
  // 2^64 - 1 in the first part is accepted.
  const std::pair<const char*, MM> cases[] = {
      {"1.2.3", MM{{1, 2}}},         {" 1.2.3-beta ", MM{{1, 2}}},   {"1.2.3.4", MM{{1, 2}}},
      {"1+2-3", MM{{1, 2}}},         {"18446744073709551615.0.0", MM{{18446744073709551615u, 0}}},
      {"1.2", std::nullopt},         {"1..3", std::nullopt},         {"1.2.x", std::nullopt},
      {"1.2.3x", std::nullopt},      {"a.b.c", std::nullopt},        {"", std::nullopt},
      {"1.2.18446744073709551616", std::nullopt},                    {"1_2_3", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(major_minor(text), expected) << text;
}

}  // namespace

namespace {

// Every finite float written by the preset writer reads back bit for bit.
TEST(PresetText, ValuesRoundTripBitForBit) {
  // A fixed seed makes a failure repeatable. It must not be zero, because the shift and xor steps
  // below would then give zero for ever.
  std::uint64_t state = 0x9E3779B97F4A7C15u;
  for (int i = 0; i < 20000; ++i) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    const auto bits = static_cast<std::uint32_t>(state);
    float v;
    // Copying the bytes turns the random bits into a float without breaking the aliasing rules.
    std::memcpy(&v, &bits, sizeof v);
    // Infinities and NaN are written as words, and a NaN's bit pattern would not survive that, so
    // they are skipped.
    if (!std::isfinite(v)) continue;
    Preset p;
    p.name = "x";
    p.values = {{1, v}};
    const std::string text = p.to_text({});
    // The search starts at the value line because the header itself contains the letter e.
    ASSERT_EQ(text.substr(text.find("p1 = ")).find_first_of("eE"), std::string::npos) << text;
    const auto back = Preset::parse(text);
    ASSERT_TRUE(back.ok()) << back.error();
    float read = back->values.at(0).second;
    std::uint32_t read_bits;
    std::memcpy(&read_bits, &read, sizeof read);
    // Comparing bits tells negative zero from zero, which comparing floats would not.
    ASSERT_EQ(read_bits, bits) << text;
  }
}

}  // namespace
