#pragma once
// Reproducible random sounds: the generator, the 25-bit seeds the editor shows as five
// characters, weighted picks, random names and the generic random value of a row.
//
// A seed typed back in must give the same sound and name on every build, so every
// number here is exact: the generator's steps, the mixing of a seed into a state, the
// order of draws and the 32-bit float arithmetic of a pick. The word lists of the names
// are compiled in; changing them changes the name of every seed.
//
// Main thread only (the editor's Random command). Nothing here allocates except the
// texts it returns.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quillframe-core/function_ref.h"
#include "quillframe-model/param.h"
#include "tarsen-dsp/xorshift.h"

namespace quillframe::random {

// The output's top 24 bits as a fraction in [0, 1).
inline float fraction_of(std::uint64_t output) {
  return static_cast<float>(output >> 40) * 0x1p-24f;
}

template <class T>
struct Weighted {
  T value;
  float weight;
};

// Xorshift64*: the state is never 0 (a zero state would stay zero).
class Rng {
 public:
  // A state of 0 becomes 1.
  explicit Rng(std::uint64_t state) : step_{state == 0 ? 1 : state} {}

  // The SplitMix64 finaliser of `state`; a result of 0 becomes 1.
  static Rng mixed(std::uint64_t state);

  std::uint64_t state() const { return step_.state; }
  // One step; the scrambled output.
  std::uint64_t next() { return step_.next(); }
  // One step; the output's fraction.
  float fraction() { return fraction_of(next()); }

  // One step: the first pair whose weight exceeds what is left of fraction × (sum of
  // the weights), subtracting each weight passed; the last pair with a positive
  // weight when none does, and the last pair when no weight is positive. The sum runs
  // left to right from -0.0 in 32-bit floats. `pairs` must not be empty (throws
  // std::invalid_argument).
  template <class T>
  T pick(std::span<const Weighted<T>> pairs) {
    return pairs[pick_index(pairs.size(), [&](std::size_t i) { return pairs[i].weight; })].value;
  }
  template <class T>
  T pick(std::initializer_list<Weighted<T>> pairs) {
    return pick(std::span<const Weighted<T>>(pairs.begin(), pairs.size()));
  }

 private:
  std::size_t pick_index(std::size_t count, quillframe_core::FunctionRef<float(std::size_t)> weight);

  tarsen_dsp::xorshift::Xorshift64Star step_;
};

// A random preset's seed; only its low 25 bits are used.
struct Seed {
  static constexpr std::uint32_t MASK = 0x1FFFFFF;

  std::uint32_t value = 0;

  // The generator of this seed: Rng::mixed of the value.
  Rng rng() const { return Rng::mixed(value); }
  // Five characters of Crockford's Base32, five bits each from bit 24 down; higher
  // bits are not shown.
  std::string text() const;

  friend bool operator==(Seed, Seed) = default;
};

// The product's prediction of the category a seed's sound will have.
using SeedCategory = std::function<std::uint64_t(const Seed&)>;

// Draws the seed of one Random command from the editor's random state, which becomes
// the first output of Rng::mixed (state). The seed is the second output's low 25 bits.
// With a hook, when the previous command recorded the category this seed gives, a
// third output's fraction below 0.5 replaces the seed by a fourth output's low 25 bits
// (whatever its category), and the final seed's category is recorded; without a hook
// nothing is recorded.
Seed draw_seed(std::uint64_t& random_state, std::optional<std::uint64_t>& last_category,
               const SeedCategory* seed_category);

// The random value of one row, one step: the fraction through the row's taper for
// continuous rows and stepped rows without labels; minimum + (output mod n) for a
// stepped row of n labels (n = 2 for a toggle), clamped to the row.
float generic_value(const quillframe_model::param::ParamSpec& row, Rng& rng);
// One step per row, in table order.
std::vector<float> generic_values(std::span<const quillframe_model::param::ParamSpec> rows, Rng& rng);

namespace names {

inline constexpr std::size_t ADJECTIVE_COUNT = 824;
inline constexpr std::size_t NOUN_COUNT = 193;

// The compiled-in word lists, alphabetical.
std::span<const std::string_view> adjectives();
std::span<const std::string_view> nouns();

// "Adjective Noun": adjectives[output mod 824], then nouns[output mod 193] of the next
// output. Always two steps.
std::string name(Rng& rng);

}  // namespace names

}  // namespace quillframe::random
