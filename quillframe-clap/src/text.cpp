#include "quillframe-clap/text.h"

#include <charconv>
#include <cstring>

namespace quillframe_clap::text {

void copy_to(std::string_view s, char* out, std::size_t size) {
  if (!out || size == 0) return;
  std::size_t n = s.size() < size - 1 ? s.size() : size - 1;
  // Back off continuation bytes so that the cut lands on a character boundary.
  if (n < s.size()) {
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  }
  std::memcpy(out, s.data(), n);
  out[n] = '\0';
}

std::string number(double v) {
  char buffer[64];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
  return ec == std::errc{} ? std::string(buffer, end) : std::string("?");
}

}  // namespace quillframe_clap::text
