/*
 * Formats a parameter's value as text, choosing decimals, unit, on/off wording or a label by the
 * parameter's kind.
 */
#include "qel7t-engine/qel_core_app/param_desc.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

#include "quillframe-core/num.h"

namespace qel7t_engine::qel_core_app {

namespace {

// Fixed decimals, locale-free. 64 characters hold any float with three decimals.
std::string fixed(float value, int decimals) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  return std::string(buf, r.ptr);
}

std::string with_unit(std::string number, std::string_view unit) {
  if (unit.empty()) return number;
  number += ' ';
  number += unit;
  return number;
}

}  // namespace

std::string ParamDesc::display(float value) const {
  switch (kind) {
    case ParamKind::linear:
    case ParamKind::skewed:
    case ParamKind::skewed_bipolar:
      // Without a unit the value gets three decimals, with one it gets two: 0.5 becomes "0.500" or
      // "0.50 dB".
      return unit.empty() ? fixed(value, 3) : with_unit(fixed(value, 2), unit);
    case ParamKind::stepped: {
      // A 64-bit integer takes at most 20 characters, sign included.
      char buf[24];
      const std::int64_t whole = quillframe_core::round_to<std::int64_t>(value);
      const auto r = std::to_chars(buf, buf + sizeof buf, whole);
      return with_unit(std::string(buf, r.ptr), unit);
    }
    case ParamKind::toggle:
      return value >= 0.5f ? "On" : "Off";
    case ParamKind::choice: {
      if (labels.empty()) return {};
      const std::int64_t i = quillframe_core::round_to<std::int64_t>(value);
      const std::size_t last = labels.size() - 1;
      // Negative indices must go before the cast, which would wrap them to huge values and pick
      // the last label. With three labels, -1 gives the first and 7 the third.
      if (i < 0) return std::string(labels[0]);
      return std::string(labels[std::min(static_cast<std::size_t>(i), last)]);
    }
  }
  return {};
}

}  // namespace qel7t_engine::qel_core_app
