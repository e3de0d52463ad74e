#pragma once
// Tempo subdivisions that a synced rate steps through, longest first.

#include <array>
#include <string_view>

namespace qel7t_engine::qel_core_utils::sync {

struct Subdivision {
  std::string_view label;
  // Quarter notes; dotted values are 1.5 times the plain one, triplets two thirds.
  float beats;
};

inline constexpr std::array<Subdivision, 18> SUBDIVISIONS{{
    {"1/1", 4.0f},     {"1/1.", 6.0f},      {"1/1T", 8.0f / 3.0f},
    {"1/2", 2.0f},     {"1/2.", 3.0f},      {"1/2T", 4.0f / 3.0f},
    {"1/4", 1.0f},     {"1/4.", 1.5f},      {"1/4T", 2.0f / 3.0f},
    {"1/8", 0.5f},     {"1/8.", 0.75f},     {"1/8T", 1.0f / 3.0f},
    {"1/16", 0.25f},   {"1/16.", 0.375f},   {"1/16T", 1.0f / 6.0f},
    {"1/32", 0.125f},  {"1/32.", 0.1875f},  {"1/32T", 1.0f / 12.0f},
}};

}  // namespace qel7t_engine::qel_core_utils::sync
