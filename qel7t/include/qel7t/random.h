#pragma once
// The product's random sounds: from a seeded generator, one of eleven categories and a
// complete value set in which only the chosen layer's sound is new.
//
// Reproducible by design: a seed shown to the user and typed back in must give the same
// sound, name and category on every build. So every draw from the generator, its order,
// and the 32-bit float arithmetic on it (operation by operation, no contraction) are
// fixed; the recipes are straight-line code in that order.
//
// Main thread only (the editor's Random command). A build touches nothing but the value
// list it returns. Developer faults (a compiled-in table that contradicts the code, an
// unknown subdivision label) throw std::logic_error.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qel7t-engine/params.h"
#include "quillframe/preset_session.h"
#include "quillframe/random.h"

namespace qel7t::random {

inline constexpr std::array<std::string_view, 11> CATEGORIES{
    "Bass", "Pluck", "Brass", "Lead", "Pad", "Keys", "Bell", "Poly", "FX", "String", "Arp"};
inline constexpr std::size_t ARP_CATEGORY = 10;

// Values (one plain value per product row), name, category and comment "Random {}".
using RandomSound = quillframe::editor::presets::RandomSound;

// The category a generator's next output picks: output mod 11.
std::size_t category_of(std::uint64_t output);
// The category that `random_sound` will build from this seed's generator.
std::size_t category_of_seed(quillframe::random::Seed seed);

// One draw for the category, the layer's sound (`build`), then a random name (two
// draws). `layer` is 0 or 1; `current` and `defaults` hold one value per product row.
RandomSound random_sound(std::size_t layer, quillframe::random::Rng& rng,
                         std::span<const float> current, std::span<const float> defaults);

// The current values with the layer reset to its defaults (its 75 parameters, 96 matrix
// rows and 7 arpeggiator rows), the category's recipe run on it, then `safe`.
std::vector<float> build(std::size_t category, std::size_t layer, quillframe::random::Rng& rng,
                         std::span<const float> current, std::span<const float> defaults);

// Makes a layer playable: unmuted, LP cutoff at least 120 Hz, HPF at most 600 Hz,
// resonance at most 0.75, slot 1 Env 2 -> Amp at depth 1 and no other slot on Amp, the
// arpeggiator off unless kept (Hold always off), and "Layer 2" on for layer 1.
void safe(std::size_t layer, std::span<float> values, bool keep_arp);

// The plain value of rate parameter `rate` at the curve position of a subdivision
// label, i / 17 for the i-th entry of the engine's subdivisions; the engine reads it
// back as that subdivision while the rate's sync switch is on. An unknown label throws
// std::logic_error: no subdivision "label".
float synced(qel7t_engine::params::ParamId rate, std::string_view label);

}  // namespace qel7t::random
