#pragma once
// The product's value texts, as tooltips show them, and the position of a choice label.
// Main thread (the texts allocate).

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace qel7t::controls {

// The text of row `row` (0 to 184) at the model's plain values `values` (one per row):
// the engine's own text, with the tempo division of a synced rate, and three of the
// product's: a glide on a stack of voices in milliseconds ("45 ms (stack)"), a pan as
// "L50", "C" or "R25", and a tuned cutoff as its note name ("C4"). Higher rows give the
// empty text. A row past `values` throws std::out_of_range.
std::string display_text(std::span<const float> values, std::uint32_t row);

// The 0-based position of `label` among the row's choice labels (a toggle's own pair, or
// "Off" and "On"). A label the row lacks throws std::logic_error
// `param "<name>" has no position "<label>" (["…", …])`.
float position(std::uint32_t row, std::string_view label);

}  // namespace qel7t::controls
