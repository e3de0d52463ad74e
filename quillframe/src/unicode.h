#pragma once
// The few Unicode services the naming rules need, over ICU.

#include <string>
#include <string_view>

namespace quillframe::presets::unicode {

// Without Unicode White_Space at either end. Trimming stops at ill-formed UTF-8.
std::string_view trim(std::string_view text);

// Full Unicode lower case (root locale); ill-formed bytes pass through unchanged.
std::string lower(std::string_view text);

}  // namespace quillframe::presets::unicode
