#pragma once
// Strict UTF-8 decoding of one scalar value at a time: overlong forms, surrogates and
// values above U+10FFFF are invalid. Allocates nothing.

#include <cstddef>
#include <string_view>

namespace quillframe_core::utf8 {

struct Decoded {
  char32_t scalar = 0;    // U+FFFD when invalid
  std::size_t length = 0;  // bytes consumed; at least 1 unless at the end
  bool valid = false;
};

// Decodes the scalar starting at byte `pos`. An invalid sequence consumes its maximal
// invalid prefix (at least one byte), so a loop over a text always advances.
Decoded decode(std::string_view text, std::size_t pos);

}  // namespace quillframe_core::utf8
