/*
 * Draws repeatable random values: weighted picks, seeds with their five-character text, and
 * parameter values. Everything comes from an Rng or a stored state, so the number and order of
 * draws decide each later result.
 */
#include "quillframe/random.h"

#include <stdexcept>

namespace quillframe::random {

using quillframe_model::param::ParamSpec;

Rng Rng::mixed(std::uint64_t state) {
  std::uint64_t z = state + 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  z = z ^ (z >> 31);
  return Rng(z);
}

std::size_t Rng::pick_index(std::size_t count,
                            quillframe_core::FunctionRef<float(std::size_t)> weight) {
  if (count == 0) throw std::invalid_argument("a pick needs at least one pair");
  // Negative zero is the exact identity of float addition; starting from 0.0f would lose the sign
  // of a sum of negative zeros.
  float sum = -0.0f;
  for (std::size_t i = 0; i < count; ++i) sum = sum + weight(i);
  float target = fraction() * sum;
  for (std::size_t i = 0; i < count; ++i) {
    const float w = weight(i);
    if (target < w) return i;
    target = target - w;
  }
  // Rounding can leave the target at or past the last weight.
  for (std::size_t i = count; i-- > 0;)
    if (weight(i) > 0.0f) return i;
  return count - 1;
}

std::string Seed::text() const {
  static constexpr char ALPHABET[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
  std::string out(5, '0');
  // Takes five bits per character, highest first: value 33 gives 0, 0, 0, 1, 1, so "00011".
  for (int i = 0; i < 5; ++i) out[static_cast<std::size_t>(i)] = ALPHABET[(value >> (20 - 5 * i)) & 31u];
  return out;
}

Seed draw_seed(std::uint64_t& random_state, std::optional<std::uint64_t>& last_category,
               const SeedCategory* seed_category) {
  Rng rng = Rng::mixed(random_state);
  random_state = rng.next();
  Seed seed{static_cast<std::uint32_t>(rng.next() & Seed::MASK)};
  if (seed_category == nullptr || !*seed_category) return seed;
  // A repeated category is redrawn about half the time, and just once, so the second seed may
  // repeat it too.
  if (last_category && *last_category == (*seed_category)(seed) && rng.fraction() < 0.5f)
    seed = Seed{static_cast<std::uint32_t>(rng.next() & Seed::MASK)};
  last_category = (*seed_category)(seed);
  return seed;
}

float generic_value(const ParamSpec& row, Rng& rng) {
  // One draw is taken whichever branch follows, so a row's kind doesn't shift the values of later
  // rows.
  const std::uint64_t output = rng.next();
  const std::size_t labels = row.discrete() ? row.label_count() : 0;
  if (labels == 0) return row.denormalize(fraction_of(output));
  // With 3 labels, an output of 7 gives min + 1.
  return row.clamp(row.min + static_cast<float>(output % labels));
}

std::vector<float> generic_values(std::span<const ParamSpec> rows, Rng& rng) {
  std::vector<float> out;
  out.reserve(rows.size());
  for (const ParamSpec& row : rows) out.push_back(generic_value(row, rng));
  return out;
}

}  // namespace quillframe::random
