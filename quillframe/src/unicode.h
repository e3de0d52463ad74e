#pragma once
// The few Unicode services the naming rules need, over ICU.

#include <cstddef>
#include <string>
#include <string_view>

namespace quillframe::presets::unicode {

// Without Unicode White_Space at either end. Trimming stops at ill-formed UTF-8.
std::string_view trim(std::string_view text);

// True when the well-formed text holds a line or paragraph separator (U+2028, U+2029).
bool holds_line_break(std::string_view text);

// True when the well-formed text holds a character that is neither white space nor ignored
// in display (zero-width spaces and joiners, format controls, variation selectors, fillers).
bool shows_anything(std::string_view text);

// The longest start of the text, at most `max_bytes` long, that ends between two whole
// characters as a reader sees them (grapheme clusters), or between two code points when no
// such end is found; the whole text when it fits.
std::string_view head(std::string_view text, std::size_t max_bytes);

// Full Unicode lower case (root locale); ill-formed bytes pass through unchanged.
std::string lower(std::string_view text);

}  // namespace quillframe::presets::unicode
