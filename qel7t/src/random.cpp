/*
 * Turns random draws into one complete synth sound for a single layer. random_sound spends its
 * first draw on the category, hands the generator to build, then draws a name from what follows.
 * build copies the current values, resets the layer's patch, matrix and arp rows to their
 * defaults, runs one recipe on a Sound that holds the vector meanwhile, and ends with safe, which
 * forces limits on the result. One generator runs through all of it, so a draw added to or removed
 * from a recipe also changes the name.
 */
#include "qel7t/random.h"

#include <cmath>
#include <stdexcept>

#include "qel7t-engine/qel_core_utils/sync.h"
#include "qel7t/params.h"
#include "random_sound.h"

namespace qel7t::random {

namespace {

using qel7t_engine::params::PATCH_PARAMS;

void check_rows(std::span<const float> values) {
  if (values.size() != PARAM_COUNT) throw std::logic_error("qel-7t has 395 params");
}

}  // namespace

std::size_t category_of(std::uint64_t output) {
  // The table maps each index to itself.
  return static_cast<std::size_t>(output % CATEGORIES.size());
}

// Finds the category from the seed's first output alone. It agrees with random_sound as long as
// that is given a fresh generator from the same seed.
std::size_t category_of_seed(quillframe::random::Seed seed) {
  Rng rng = seed.rng();
  return category_of(rng.next());
}

RandomSound random_sound(std::size_t layer, Rng& rng, std::span<const float> current,
                         std::span<const float> defaults) {
  const std::size_t category = category_of(rng.next());
  RandomSound sound;
  sound.values = build(category, layer, rng, current, defaults);
  sound.name = quillframe::random::names::name(rng);
  sound.category = std::string(CATEGORIES[category]);
  sound.comment = "Random " + std::string(CATEGORIES[category]);
  return sound;
}

std::vector<float> build(std::size_t category, std::size_t layer, Rng& rng,
                         std::span<const float> current, std::span<const float> defaults) {
  check_rows(current);
  check_rows(defaults);
  if (layer > 1) throw std::logic_error("a layer is 0 or 1");
  // Rows that none of the resets below reach keep the caller's values.
  std::vector<float> values(current.begin(), current.end());

  for (const ParamId p : PATCH_PARAMS) {
    const std::uint64_t row = row_of(layer, p);
    if (row >= values.size()) throw std::logic_error("qel-7t has 395 params");
    values[row] = defaults[row];
  }
  const std::size_t matrix = MATRIX_FIRST + MATRIX_LAYER_ROWS * layer;
  for (std::size_t row = matrix; row < matrix + MATRIX_LAYER_ROWS; ++row) values[row] = defaults[row];
  const std::size_t arp_rows = ARP_FIRST + ARP_ROWS * layer;
  for (std::size_t row = arp_rows; row < arp_rows + ARP_ROWS; ++row) values[row] = defaults[row];

  Sound sound(layer, std::move(values), rng);
  switch (category) {
    case 0: bass(sound); break;
    case 1: pluck(sound); break;
    case 2: brass(sound); break;
    case 3: lead(sound); break;
    case 4: pad(sound); break;
    case 5: keys(sound); break;
    case 6: bell(sound); break;
    case 7: poly(sound); break;
    case 8: fx(sound); break;
    case 9: strings(sound); break;
    case 10: arp(sound); break;
    default: throw std::logic_error("there are 11 random categories");
  }
  // The vector was moved into the Sound, so it has to come back before safe can work on it.
  values = sound.take_values();
  safe(layer, values, category == ARP_CATEGORY);
  return values;
}

void safe(std::size_t layer, std::span<float> values, bool keep_arp) {
  check_rows(values);
  if (layer > 1) throw std::logic_error("a layer is 0 or 1");
  auto at = [&](ParamId p) -> float& { return values[row_of(layer, p)]; };
  const auto l = static_cast<std::uint32_t>(layer);
  auto slot_row = [&](std::uint32_t slot, SlotField field) -> float& { return values[matrix_row(l, slot - 1, field)]; };

  at(id::LAYER_MUTE) = 0.0f;
  // The floor holds only in LP mode: a cutoff of 80 becomes 120 there and stays 80 in other modes.
  if (at(id::FILTER_MODE) == label::LP) at(id::CUTOFF) = std::fmax(at(id::CUTOFF), 120.0f);
  at(id::HPF_CUTOFF) = std::fmin(at(id::HPF_CUTOFF), 600.0f);
  at(id::RESONANCE) = std::fmin(at(id::RESONANCE), 0.75f);
  // Slots count from 1 here but from 0 in matrix_row, hence slot - 1 in the helper. Slot 1 is
  // skipped because it becomes the one active route to Amp just below. Its ScaleBy and ScaleCurve
  // are not touched, so a recipe's velocity scaling survives.
  for (std::uint32_t slot = 2; slot <= MATRIX_SLOTS; ++slot)
    if (slot_row(slot, SlotField::Dest) == row_value(ModDest::Amp)) slot_row(slot, SlotField::On) = 0.0f;
  slot_row(1, SlotField::On) = 1.0f;
  slot_row(1, SlotField::Source) = row_value(ModSource::Env2);
  slot_row(1, SlotField::Dest) = row_value(ModDest::Amp);
  at(*ParamId::slot_depth(0)) = 1.0f;
  if (!keep_arp) values[arp_row(l, ArpField::On)] = 0.0f;
  values[arp_row(l, ArpField::Hold)] = 0.0f;
  if (layer == 1) values[setup_row(LayerSetup::Layer2)] = 1.0f;
}

float synced(ParamId rate, std::string_view label) {
  using qel7t_engine::qel_core_utils::sync::SUBDIVISIONS;
  std::size_t i = 0;
  while (i < SUBDIVISIONS.size() && SUBDIVISIONS[i].label != label) ++i;
  if (i == SUBDIVISIONS.size()) throw std::logic_error("no subdivision \"" + std::string(label) + "\"");
  // Index 17 gives 1, and later entries are held at 1.
  const float t = std::fmin(static_cast<float>(i) / 17.0f, 1.0f);

  const auto& d = qel7t_engine::params::desc(rate);
  using qel7t_engine::qel_core_app::ParamKind;
  const float lo = d.min, hi = d.max, m = d.centre;
  // Two exponential halves meet at the centre when t is 0.5. With lo 1 and centre 4, t = 0.25
  // gives 4^0.5 * 1 = 2. The strict ordering keeps both ratios above 1 and both divisors above
  // zero.
  if (d.kind == ParamKind::skewed && lo > 0.0f && lo < m && m < hi) {
    if (t <= 0.5f) return pow_f(m / lo, 2.0f * t) * lo;
    return pow_f(hi / m, 2.0f * t - 1.0f) * m;
  }
  if (d.kind == ParamKind::linear) return (hi - lo) * t + lo;
  throw std::logic_error("a synced rate has a logarithmic or linear curve");
}

}  // namespace qel7t::random
