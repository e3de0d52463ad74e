#include "quillframe-model/text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace quillframe_model::text {

std::string_view trim_start(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  return s;
}

std::string_view trim(std::string_view s) {
  s = trim_start(s);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

std::string_view take_line(std::string_view& rest) {
  const auto newline = rest.find('\n');
  std::string_view line = rest.substr(0, newline);
  rest.remove_prefix(newline == std::string_view::npos ? rest.size() : newline + 1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

namespace {

std::optional<std::string> non_finite(float v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  return std::nullopt;
}

}  // namespace

std::string fixed(float v, int precision) {
  if (auto s = non_finite(v)) return *s;
  // 39 integer digits at most for a float, plus sign, point and up to 255 decimals.
  char buffer[320];
  const auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, precision);
  if (ec != std::errc{}) return "NaN";  // unreachable with the buffer above
  return std::string(buffer, end);
}

std::string shortest(float v) {
  if (auto s = non_finite(v)) return *s;
  // The shortest round-trip digits come from the scientific form ("d.ddde+XX"); fixed
  // notation is laid out from them, since to_chars' own fixed form of a large float
  // prints its exact value rather than the shortest digits.
  char buffer[32];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::scientific);
  if (ec != std::errc{}) return "NaN";  // unreachable: a float needs at most 15 characters
  const std::string_view sci(buffer, static_cast<std::size_t>(end - buffer));
  const auto e = sci.find('e');
  const bool negative = sci.front() == '-';
  std::string digits;
  for (char c : sci.substr(negative ? 1 : 0, e - (negative ? 1 : 0))) {
    if (c != '.') digits += c;
  }
  int exponent = 0;
  const std::string_view exp_text = sci.substr(e + 1);
  std::from_chars(exp_text.data() + (exp_text.front() == '+' ? 1 : 0), exp_text.data() + exp_text.size(), exponent);

  // The first digit stands for 10^exponent.
  const int point = exponent + 1;  // digits before the decimal point
  std::string out = negative ? "-" : "";
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else if (static_cast<std::size_t>(point) >= digits.size()) {
    out += digits;
    out.append(static_cast<std::size_t>(point) - digits.size(), '0');
  } else {
    out.append(digits, 0, static_cast<std::size_t>(point));
    out += '.';
    out.append(digits, static_cast<std::size_t>(point));
  }
  return out;
}

std::optional<std::uint32_t> parse_u32(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty() || s.front() < '0' || s.front() > '9') return std::nullopt;
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, 10);
  if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return value;
}

bool valid_utf8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* const end = p + s.size();
  while (p < end) {
    const unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    int extra;
    std::uint32_t code;
    std::uint32_t lowest;
    if ((c & 0xE0) == 0xC0) { extra = 1; code = c & 0x1F; lowest = 0x80; }
    else if ((c & 0xF0) == 0xE0) { extra = 2; code = c & 0x0F; lowest = 0x800; }
    else if ((c & 0xF8) == 0xF0) { extra = 3; code = c & 0x07; lowest = 0x10000; }
    else return false;
    if (end - p <= extra) return false;
    for (int i = 1; i <= extra; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
      code = (code << 6) | (p[i] & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    p += extra + 1;
  }
  return true;
}

}  // namespace quillframe_model::text

namespace quillframe_model::text {

namespace {

// For a well-formed decimal too far from 1 for a double: whether its leading digit stands
// below the units place (the value rounds to zero) rather than above it (infinity).
bool decimal_magnitude_below_one(std::string_view s) {
  const auto e = s.find_first_of("eE");
  const std::string_view mantissa = s.substr(0, e);
  const auto point = std::min(mantissa.find('.'), mantissa.size());
  const auto first = mantissa.find_first_not_of("0.");
  if (first == std::string_view::npos) return true;  // all zeros
  // Power of ten of the leading digit, before the exponent.
  long long power = first < point ? static_cast<long long>(point - first) - 1
                                  : -static_cast<long long>(first - point);
  if (e != std::string_view::npos) {
    std::string_view digits = s.substr(e + 1);
    const bool negative = !digits.empty() && digits[0] == '-';
    if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) digits.remove_prefix(1);
    long long exponent = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), exponent);
    // An exponent too long for 64 bits decides alone.
    if (ec == std::errc::result_out_of_range) return negative;
    // Saturates: the digits' own power can push a 64-bit exponent past the range.
    if (__builtin_add_overflow(power, negative ? -exponent : exponent, &power)) return negative;
  }
  return power < 0;
}

}  // namespace

std::optional<float> read_float(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  float value = 0.0f;
  if (equal_ignoring_ascii_case(s, "inf") || equal_ignoring_ascii_case(s, "infinity")) {
    value = std::numeric_limits<float>::infinity();
  } else if (equal_ignoring_ascii_case(s, "nan")) {
    value = std::numeric_limits<float>::quiet_NaN();
  } else {
    if (s.empty() || !((s[0] >= '0' && s[0] <= '9') || s[0] == '.')) return std::nullopt;
    const char* const end = s.data() + s.size();
    const auto [stop, ec] = std::from_chars(s.data(), end, value, std::chars_format::general);
    if (stop != end) return std::nullopt;
    if (ec == std::errc::result_out_of_range) {
      // Past a float's range: the double reading tells overflow from underflow.
      double wide = 0.0;
      const auto [wide_stop, wide_ec] = std::from_chars(s.data(), end, wide, std::chars_format::general);
      if (wide_stop != end) return std::nullopt;
      if (wide_ec == std::errc::result_out_of_range) {
        value = decimal_magnitude_below_one(s) ? 0.0f : std::numeric_limits<float>::infinity();
      } else {
        value = static_cast<float>(wide);
      }
    } else if (ec != std::errc{}) {
      return std::nullopt;
    }
  }
  return negative ? -value : value;
}

}  // namespace quillframe_model::text
