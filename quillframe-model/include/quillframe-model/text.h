#pragma once
// Locale-independent text helpers shared by value texts and preset text.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillframe_model::text {

constexpr char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }
constexpr bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Same byte length and equal bytes once ASCII letters are folded to lower case.
constexpr bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

std::string_view trim_start(std::string_view s);
std::string_view trim(std::string_view s);

// Takes the first line off `rest`: up to a line feed (dropped, with a carriage return
// just before it) or to the end of the text.
std::string_view take_line(std::string_view& rest);

// Fixed notation with exactly `precision` decimals, correctly rounded (ties to even);
// infinities as inf and -inf, not-a-number as NaN.
std::string fixed(float v, int precision);

// The shortest decimal that reads back as the same float, without exponent; -0 for
// negative zero, inf, -inf, NaN.
std::string shortest(float v);

// An optional "+" and decimal digits fitting 32 bits.
std::optional<std::uint32_t> parse_u32(std::string_view s);

bool valid_utf8(std::string_view s);

}  // namespace quillframe_model::text

namespace quillframe_model::text {

// A whole text as a decimal float: optional sign, digits with an optional point, an
// optional exponent; inf, infinity and nan in any ASCII case. Out-of-range magnitudes
// read as infinity or zero, as a float would hold them.
std::optional<float> read_float(std::string_view s);

}  // namespace quillframe_model::text
