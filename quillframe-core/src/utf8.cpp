#include "quillframe-core/utf8.h"

#include <cstdint>

namespace quillframe_core::utf8 {

Decoded decode(std::string_view text, std::size_t pos) {
  if (pos >= text.size()) return {};
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t lead = byte(pos);
  if (lead < 0x80) return {lead, 1, true};

  std::size_t need = 0;
  char32_t value = 0;
  // The valid range of the second byte narrows for E0, ED, F0 and F4: this rules out
  // overlong forms, surrogates and values above U+10FFFF in one check.
  std::uint8_t lo = 0x80, hi = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    value = lead & 0x0F;
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    value = lead & 0x07;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    return {U'\uFFFD', 1, false};
  }

  for (std::size_t k = 1; k <= need; ++k) {
    if (pos + k >= text.size()) return {U'\uFFFD', k, false};
    const std::uint8_t b = byte(pos + k);
    const bool ok = k == 1 ? (b >= lo && b <= hi) : (b >= 0x80 && b <= 0xBF);
    if (!ok) return {U'\uFFFD', k, false};
    value = (value << 6) | (b & 0x3F);
  }
  return {value, need + 1, true};
}

}  // namespace quillframe_core::utf8
