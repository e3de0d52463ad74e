/*
 * Pins the number stream behind seeds, so that a seed keeps giving the same name and values. Many
 * expected results come from a copy of the generator made before the call, named twin: it is
 * stepped by hand, its outputs are turned into the expected result, and equal states afterwards
 * prove how many outputs the call used. Fixed constants cover the generator itself, the seed text
 * and the word lists. The seed draw works on a bare state and a last category, both passed by
 * reference and updated in place.
 */
#include "quillframe/random.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <regex>
#include <string>
#include <vector>

namespace {

using namespace quillframe::random;
using quillframe_model::param::ParamSpec;
using quillframe_model::param::Taper;

TEST(Rng, StepsXorshiftStarAndNeverHoldsZero) {
  // From 1 the right shifts by 12 and 27 contribute nothing and the left shift by 25 sets bit 25,
  // so the state becomes 0x2000001; the output is that state times a constant, modulo 2^64. From 0
  // the shifts would give 0 for ever, so a zero start is replaced by 1.
  Rng one(1);
  EXPECT_EQ(one.next(), 0x47E4CE4B896CDD1Dull);
  EXPECT_EQ(one.state(), 0x2000001ull);
  EXPECT_EQ(Rng(0).state(), 1u);
  // The fraction is the output's top 24 bits.
  EXPECT_EQ(fraction_of(0xFFFFFF0000000000ull), 1.0f - 0x1p-24f);
  // Bits below the top 24 are ignored, and the top bit alone is 2^23 / 2^24 = 0.5.
  EXPECT_EQ(fraction_of(0x000000FFFFFFFFFFull), 0.0f);
  EXPECT_EQ(fraction_of(0x8000000000000000ull), 0.5f);
}

TEST(Seed, GeneratorIsTheFinaliserOfTheSeed) {
  // The seed's value is mixed before use, and Rng::mixed of the same number must start the same
  // stream.
  EXPECT_EQ(Seed{0}.rng().state(), 0xE220A8397B1DCDAFull);
  EXPECT_EQ(Rng::mixed(0).state(), 0xE220A8397B1DCDAFull);
  EXPECT_NE(Seed{1}.rng().state(), Seed{0}.rng().state());
}

TEST(Seed, ShowsFiveCrockfordCharactersOfTheLow25Bits) {
  // Each character carries five bits, highest first: 32 is 1 × 32 + 0 and shows 00010, and
  // 0x1000000 is 16 × 2^20 and shows G0000. Bits 25 and above do not show, so 0x2000000 reads like
  // 0.
  const struct {
    std::uint32_t seed;
    const char* text;
  } cases[] = {
      {0, "00000"},          {10, "0000A"},           {0x1FFFFFF, "ZZZZZ"},
      {0x3FFFFFF, "ZZZZZ"},  {0xFFFFFFFF, "ZZZZZ"},   {32, "00010"},
      {0x1000000, "G0000"},  {18, "0000J"},           {31, "0000Z"},  // no I, L, O or U
      {0x2000000, "00000"},
  };
  for (const auto& c : cases) EXPECT_EQ(Seed{c.seed}.text(), c.text) << c.seed;
}

TEST(Pick, ZeroWeightsAndTheFallbackToTheLastPositivePair) {
  Rng rng(0x5EED);
  for (int i = 0; i < 1000; ++i) {
    // With no positive weight at all the last pair is given; as soon as one weight is positive, a
    // zero-weight pair is not chosen, whether it stands before or after.
    EXPECT_EQ(rng.pick<float>({{1.0f, 0.0f}, {2.0f, 0.0f}}), 2.0f);
    EXPECT_EQ(rng.pick<float>({{1.0f, 1.0f}, {2.0f, 0.0f}}), 1.0f);
    EXPECT_EQ(rng.pick<float>({{1.0f, 0.0f}, {2.0f, 1.0f}, {3.0f, 0.0f}}), 2.0f);
  }
  EXPECT_THROW(rng.pick(std::span<const Weighted<float>>{}), std::invalid_argument);
}

TEST(Pick, TwoWayChoiceFollowsTheFractionAndDrawsOnce) {
  // pick [(a, p), (b, q)] gives a exactly when p > u × (p + q).
  Rng rng(0xC0FFEE);
  int firsts = 0;
  for (int i = 0; i < 2000; ++i) {
    Rng twin = rng;
    const float u = twin.fraction();
    const int got = rng.pick<int>({{0, 4.0f}, {1, 1.0f}});
    // A fraction of 0.5 gives 2.5, below 4, so the first value; 0.9 gives 4.5, so the second. The
    // comparison is strict, which sends a tie to the second.
    EXPECT_EQ(got, 4.0f > u * 5.0f ? 0 : 1);
    EXPECT_EQ(rng.state(), twin.state());
    firsts += got == 0;
  }
  // 2000 × 4/5 = 1600 firsts are expected with a standard deviation near 18, so the margin is
  // about five deviations.
  EXPECT_NEAR(firsts, 1600, 90);
}

TEST(Names, TwoStepsGiveAdjectiveAndNoun) {
  Rng rng = Seed{7}.rng();
  for (int i = 0; i < 200; ++i) {
    Rng twin = rng;
    // The adjective is drawn before the noun: swapping the two draws would rename seeds although
    // both lists stayed the same.
    const std::uint64_t a = twin.next();
    const std::uint64_t n = twin.next();
    const std::string expected =
        std::string(names::adjectives()[a % 824]) + " " + std::string(names::nouns()[n % 193]);
    EXPECT_EQ(names::name(rng), expected);
    EXPECT_EQ(rng.state(), twin.state());
  }
}

// A later edit of either list changes the name of every seed: the fingerprints make it
// a deliberate change.
std::uint64_t fingerprint(std::span<const std::string_view> words) {
  std::uint64_t h = 0xCBF29CE484222325ull;
  for (std::string_view w : words) {
    // The newline closes each word, so a letter moved from one word to its neighbour changes the
    // hash even though the joined letters stay the same.
    for (char c : std::string(w) + "\n") {
      h ^= static_cast<std::uint8_t>(c);
      h *= 0x100000001B3ull;
    }
  }
  return h;
}

TEST(Names, WordListsAreFixed) {
  const struct {
    std::span<const std::string_view> words;
    std::size_t count;
    std::vector<std::string_view> first, last;
    std::uint64_t fingerprint;
  } lists[] = {
      {names::adjectives(), 824, {"Absent", "Abstruse", "Acerb", "Achy", "Acrid"},
       {"Young", "Yummy", "Zany", "Zealous", "Zesty"}, 0x168627EE2266B95Bull},
      {names::nouns(), 193, {"Apron", "Armchair", "Artichoke", "Attic", "Bagel"},
       {"Walnut", "Whisk", "Windmill", "Wok", "Zipper"}, 0x6D2356DABF61281Bull},
  };
  const std::regex word("[A-Z][a-z]{2,8}");
  for (const auto& list : lists) {
    // Fatal on a mismatch, because the tail check below indexes the list by count.
    ASSERT_EQ(list.words.size(), list.count);
    for (std::size_t i = 0; i < list.words.size(); ++i) {
      EXPECT_TRUE(std::regex_match(std::string(list.words[i]), word)) << list.words[i];
      // Strict order also rules out a word listed twice.
      if (i > 0) {
        EXPECT_LT(list.words[i - 1], list.words[i]) << "not strictly ascending";
      }
    }
    for (std::size_t i = 0; i < 5; ++i) {
      EXPECT_EQ(list.words[i], list.first[i]);
      EXPECT_EQ(list.words[list.count - 5 + i], list.last[i]);
    }
    EXPECT_EQ(fingerprint(list.words), list.fingerprint) << list.words.front();
  }
}

TEST(GenericValue, OneStepPerRowThroughTheRowsKind) {
  const std::vector<ParamSpec> rows{
      ParamSpec::continuous("Cutoff", 20.0f, 20000.0f, 1000.0f, Taper::log(1000.0f), "Hz", 1),
      ParamSpec::continuous("Level", -1.0f, 1.0f, 0.0f, Taper::linear(), "", 2),
      ParamSpec::stepped("Wave", {"Sine", "Triangle", "Saw", "Pulse", "Noise"}, 2.0f),
      ParamSpec::toggle("On", 0.0f),
  };
  for (std::uint32_t seed = 0; seed < 300; ++seed) {
    Rng rng = Seed{seed}.rng();
    Rng twin = rng;
    // Rows take one output each in table order, so a row inserted in the middle would shift the
    // draws of those after it. Stepped and toggle rows use the whole output modulo their number of
    // choices: an output of 7 gives 7 % 5 = 2 and 7 % 2 = 1.
    const std::vector<float> values = generic_values(rows, rng);
    ASSERT_EQ(values.size(), rows.size());
    EXPECT_EQ(values[0], rows[0].denormalize(fraction_of(twin.next())));
    EXPECT_EQ(values[1], rows[1].denormalize(fraction_of(twin.next())));
    EXPECT_EQ(values[2], static_cast<float>(twin.next() % 5));
    EXPECT_EQ(values[3], static_cast<float>(twin.next() % 2));
    EXPECT_EQ(rng.state(), twin.state());
  }
}

// The Random command's seed draw, with a hook that gives category 3 for every seed.
TEST(DrawSeed, RedrawsARepeatedCategoryExactlyWhenTheThirdFractionIsLow) {
  const SeedCategory always_three = [](Seed) { return std::uint64_t{3}; };
  int redrawn = 0;
  for (std::uint64_t start = 0; start < 500; ++start) {
    // The expected draw, done by hand: the state is mixed into a generator whose first output
    // becomes the new state and whose second gives the seed in its low 25 bits. The third decides
    // on a redraw and the fourth is the replacement.
    Rng twin = Rng::mixed(start * 0x9E3779B97F4A7C15ull);
    const std::uint64_t first = twin.next();
    const std::uint32_t second = static_cast<std::uint32_t>(twin.next() & 0x1FFFFFF);
    const bool redraw = twin.fraction() < 0.5f;
    const std::uint32_t fourth = static_cast<std::uint32_t>(twin.next() & 0x1FFFFFF);

    std::uint64_t state = start * 0x9E3779B97F4A7C15ull;
    std::optional<std::uint64_t> last = 3;
    // The hook's answer equals the last category for any seed, so here the fraction alone decides
    // between the second and fourth outputs.
    EXPECT_EQ(draw_seed(state, last, &always_three).value, redraw ? fourth : second);
    EXPECT_EQ(state, first);
    EXPECT_EQ(last, 3u);
    redrawn += redraw;

    // Another category last time: no third draw, the seed stands and is recorded.
    state = start * 0x9E3779B97F4A7C15ull;
    last = 4;
    EXPECT_EQ(draw_seed(state, last, &always_three).value, second);
    EXPECT_EQ(last, 3u);
    // No category recorded yet: the same.
    state = start * 0x9E3779B97F4A7C15ull;
    last.reset();
    EXPECT_EQ(draw_seed(state, last, &always_three).value, second);
    EXPECT_EQ(last, 3u);

    // Without a hook two outputs are drawn and nothing is recorded.
    state = start * 0x9E3779B97F4A7C15ull;
    last = 3;
    EXPECT_EQ(draw_seed(state, last, nullptr).value, second);
    EXPECT_EQ(state, first);
    EXPECT_EQ(last, 3u);
    last.reset();
    draw_seed(state, last, nullptr);
    EXPECT_FALSE(last);
  }
  // About 250 of 500 are expected with a deviation near 11, so these bounds lie more than four
  // deviations out.
  EXPECT_GT(redrawn, 200);
  EXPECT_LT(redrawn, 300);
}

TEST(DrawSeed, RecordsTheCategoryOfTheFinalSeed) {
  // Category = seed mod 11: a redraw records the new seed's category.
  const SeedCategory by_value = [](Seed s) { return std::uint64_t{s.value % 11}; };
  for (std::uint64_t start = 1; start < 300; ++start) {
    std::uint64_t state = start;
    std::optional<std::uint64_t> last;
    const Seed a = draw_seed(state, last, &by_value);
    EXPECT_EQ(last, a.value % 11);
    // The first call had no category to repeat; this one may redraw, and must then record the
    // category of the seed it returns, not of the one it dropped.
    const Seed b = draw_seed(state, last, &by_value);
    EXPECT_EQ(last, b.value % 11);
  }
}

TEST(DrawSeed, EqualStatesDrawEqualSeeds) {
  const SeedCategory by_value = [](Seed s) { return std::uint64_t{s.value % 11}; };
  // Two separate copies with separate last categories: had the draw kept anything outside its
  // arguments, the sequences could part.
  std::uint64_t a = 0x4087'4000'0000'0000ull, b = a;
  std::optional<std::uint64_t> last_a, last_b;
  for (int i = 0; i < 50; ++i)
    EXPECT_EQ(draw_seed(a, last_a, &by_value), draw_seed(b, last_b, &by_value));
}

}  // namespace
