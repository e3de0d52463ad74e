#pragma once

#include <cstddef>
#include <string>

namespace quillframe::text {

// "2,300": counts in progress texts read at a glance.
inline std::string grouped(std::size_t n) {
  const std::string digits = std::to_string(n);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

}  // namespace quillframe::text
