#include "qel7t-engine/qel_core_app/param_desc.h"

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
      return unit.empty() ? fixed(value, 3) : with_unit(fixed(value, 2), unit);
    case ParamKind::stepped: {
      char buf[24];
      const auto r = std::to_chars(buf, buf + sizeof buf, quillframe_core::round_to<std::int64_t>(value));
      return with_unit(std::string(buf, r.ptr), unit);
    }
    case ParamKind::toggle:
      return value >= 0.5f ? "On" : "Off";
    case ParamKind::choice: {
      if (labels.empty()) return {};
      const std::int64_t i = quillframe_core::round_to<std::int64_t>(value);
      const std::size_t last = labels.size() - 1;
      const std::size_t pos = i < 0 ? 0 : static_cast<std::uint64_t>(i) > last ? last : static_cast<std::size_t>(i);
      return std::string(labels[pos]);
    }
  }
  return {};
}

}  // namespace qel7t_engine::qel_core_app
