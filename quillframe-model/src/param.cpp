/*
 * Describes one parameter and converts its value between plain units, the 0 to 1 travel of a
 * control, and text. normalize and denormalize are inverse to each other within the range, apart
 * from rounding, and both pick the same curve from the taper, falling back to a straight line when
 * the taper's midpoint does not fit. Values read from travel or text go through clamp, which also
 * rounds discrete params to whole positions. Text accepts labels as well as numbers.
 */
#include "quillframe-model/param.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "quillframe-core/num.h"
#include "quillframe-model/text.h"

namespace quillframe_model::param {

namespace {

// Limits to 0..1; NaN counts as the bottom of the travel.
float unit_interval(float n) {
  if (std::isnan(n)) return 0.0f;
  return std::fmin(std::fmax(n, 0.0f), 1.0f);
}

// Strict order keeps the logarithms of both halves defined and their divisors above zero.
bool two_halves_log(const ParamSpec& p) {
  return p.min > 0.0f && p.min < p.taper.mid && p.taper.mid < p.max;
}

// The single-curve form n = ln(v / k + 1) / (2 ln r) passes (0, 0), (0.5, mid), (1, max).
struct Curve {
  float r;
  float k;
  float two_ln_r;
};

std::optional<Curve> single_curve(const ParamSpec& p) {
  const float mid = p.taper.mid;
  // The midpoint must lie below half of max, so that r is above 1; at r = 1 the divisor below
  // would be zero and the logarithm too.
  if (!(mid > 0.0f && 2.0f * mid < p.max)) return std::nullopt;
  // With max 100 and mid 10, r is 9 and k is 1.25: at n = 0.5 the curve gives 1.25 * (9 - 1) = 10,
  // at n = 1 it gives 1.25 * (81 - 1) = 100.
  const float r = p.max / mid - 1.0f;
  return Curve{r, mid / (r - 1.0f), 2.0f * std::log(r)};
}

float linear_normalize(const ParamSpec& p, float v) {
  return unit_interval((v - p.min) / (p.max - p.min));
}

constexpr std::array<std::string_view, 2> TOGGLE_LABELS{"Off", "On"};

// Reads an optionally signed run of digits and points as a decimal number ("1.", ".5",
// "-.5"); none for an empty run, a lone sign or point, or more than one point.
std::optional<float> read_decimal(std::string_view s) {
  std::string_view body = s;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) body.remove_prefix(1);
  const auto points = std::count(body.begin(), body.end(), '.');
  if (body.size() == static_cast<std::size_t>(points) || points > 1) return std::nullopt;
  return text::read_float(s);
}

}  // namespace

ParamSpec ParamSpec::continuous(std::string name, float min, float max, float default_value,
                                Taper taper, std::string unit, std::uint8_t precision) {
  ParamSpec p;
  p.kind = ParamKind::continuous;
  p.taper = taper;
  p.name = std::move(name);
  p.unit = std::move(unit);
  p.min = min;
  p.max = max;
  p.default_value = default_value;
  p.precision = precision;
  return p;
}

ParamSpec ParamSpec::stepped(std::string name, std::vector<std::string> labels,
                             float default_value) {
  ParamSpec p;
  p.kind = ParamKind::stepped;
  // Values are label positions counted from 0, so three labels give a top value of 2.
  p.max = labels.empty() ? 0.0f : static_cast<float>(labels.size() - 1);
  p.labels = std::move(labels);
  p.name = std::move(name);
  p.default_value = default_value;
  return p;
}

ParamSpec ParamSpec::toggle(std::string name, float default_value) {
  ParamSpec p;
  p.kind = ParamKind::toggle;
  p.name = std::move(name);
  p.default_value = default_value;
  return p;
}

// Returns a reference to the same object, so a chain started on a temporary must be moved into a
// ParamSpec within that expression.
ParamSpec&& ParamSpec::with_id(std::uint32_t n) && {
  id = n;
  return std::move(*this);
}

ParamSpec&& ParamSpec::hidden() && {
  automatable = false;
  return std::move(*this);
}

std::size_t ParamSpec::label_count() const {
  switch (kind) {
    case ParamKind::stepped: return labels.size();
    case ParamKind::toggle: return 2;
    case ParamKind::continuous: return 0;
  }
  return 0;
}

std::string_view ParamSpec::label(std::size_t position) const {
  // A toggle without exactly two labels of its own shows Off and On. A position past the end
  // throws.
  if (kind == ParamKind::toggle && labels.size() != 2) return TOGGLE_LABELS.at(position);
  return labels.at(position);
}

float ParamSpec::clamp(float v) const {
  // Not-a-number passes through, since fmax would turn it into min; callers that must not store it
  // check for it themselves.
  if (std::isnan(v)) return v;
  v = std::fmin(std::fmax(v, min), max);
  return discrete() ? quillframe_core::round_half_away(v) : v;
}

float ParamSpec::normalize(float v) const {
  // Written as a negation so that an empty, reversed or not-a-number range gives 0 instead of a
  // division by zero.
  if (!(max - min > 0.0f)) return 0.0f;
  v = clamp(v);
  switch (taper.kind) {
    case TaperKind::linear:
    case TaperKind::bipolar: break;
    case TaperKind::log: {
      if (two_halves_log(*this)) {
        const float mid = taper.mid;
        // Each half of the travel is logarithmic by itself and they meet at mid. With min 20, mid
        // 1000 and max 20000, about 141 sits at 0.25, as it is the geometric mean of 20 and 1000.
        if (v <= mid) return 0.5f * std::log(v / min) / std::log(mid / min);
        return 0.5f + 0.5f * std::log(v / mid) / std::log(max / mid);
      }
      // Serves ranges that start at 0, where a pure logarithm has no value. The limit also catches
      // values below zero.
      if (const auto c = single_curve(*this)) {
        return unit_interval(std::log(v / c->k + 1.0f) / c->two_ln_r);
      }
      break;
    }
    case TaperKind::skew: {
      const auto c = single_curve(*this);
      if (!c || !(max > 0.0f)) break;
      // The curve is mirrored around zero, each sign getting half of the travel. With max 100 and
      // mid 10 the curve puts 10 at 0.5, so t is 0.25: 10 lands at 0.75 and -10 at 0.25.
      const float t = 0.5f * unit_interval(std::log(std::fabs(v) / c->k + 1.0f) / c->two_ln_r);
      return v < 0.0f ? 0.5f - t : 0.5f + t;
    }
  }
  return linear_normalize(*this, v);
}

float ParamSpec::denormalize(float n) const {
  n = unit_interval(n);
  float v = min + (max - min) * n;
  switch (taper.kind) {
    case TaperKind::linear:
    case TaperKind::bipolar: break;
    case TaperKind::log: {
      if (two_halves_log(*this)) {
        const float mid = taper.mid;
        // The inverse of the two halves: with min 20 and mid 1000, n = 0.25 gives 20 * 50^0.5,
        // about 141.
        v = n <= 0.5f ? min * std::pow(mid / min, 2.0f * n)
                      : mid * std::pow(max / mid, 2.0f * n - 1.0f);
      } else if (const auto c = single_curve(*this)) {
        v = c->k * (std::exp(c->two_ln_r * n) - 1.0f);
      }
      break;
    }
    case TaperKind::skew: {
      const auto c = single_curve(*this);
      if (!c || !(max > 0.0f)) break;
      // Distance from the centre of the travel, 0 in the middle and 1 at both ends, which undoes
      // the mirroring in normalize.
      const float u = std::fabs(2.0f * n - 1.0f);
      float t = c->k * (std::exp(c->two_ln_r * u) - 1.0f);
      t = std::isnan(t) ? max : std::fmin(t, max);
      v = n < 0.5f ? -t : t;
      break;
    }
  }
  // The curves ignore min or can overshoot through rounding, so the range is enforced last.
  return clamp(v);
}

std::string ParamSpec::format(float v) const {
  if (discrete()) {
    // Limited first, so a value beyond the last position shows the last label. With no label
    // there, the position is printed as a number.
    const auto position = quillframe_core::round_to<std::size_t>(clamp(v));
    if (position < label_count()) return std::string(label(position));
  }
  float number = v;
  if (display) {
    // A display conversion sees only values within the range; without one, a continuous value is
    // printed as given, even outside it.
    float inner = std::isnan(v) ? v : std::fmin(std::fmax(v, min), max);
    if (discrete()) inner = quillframe_core::round_half_away(inner);
    number = display->to_display(inner);
  }
  std::string out = text::fixed(number, precision);
  if (!unit.empty()) {
    out += ' ';
    out += unit;
  }
  return out;
}

std::optional<float> ParamSpec::parse(std::string_view input) const {
  if (discrete()) {
    const std::string_view trimmed = text::trim(input);
    // Labels are tried before numbers, so if position 2 is labelled "8", typing 8 gives 2, not 8.
    for (std::size_t i = 0; i < label_count(); ++i) {
      if (text::equal_ignoring_ascii_case(trimmed, label(i))) return static_cast<float>(i);
    }
  }

  const std::string_view s = text::trim_start(input);
  std::size_t end = 0;
  if (end < s.size() && (s[end] == '+' || s[end] == '-')) ++end;
  while (end < s.size() && ((s[end] >= '0' && s[end] <= '9') || s[end] == '.')) ++end;
  // Only the leading number is read: "12.5 dB" gives 12.5, and "1e3" gives 1 because the exponent
  // is left out.
  const std::string_view prefix = s.substr(0, end);

  std::optional<float> number = read_decimal(prefix);
  if (!number || !std::isfinite(*number)) {
    // Infinity makes sense only where a display conversion can map it back to a plain value, so
    // "-inf dB" is refused without one.
    if (!display) return std::nullopt;
    const std::string_view rest = s.substr(end);
    if (rest.size() < 3 || !text::equal_ignoring_ascii_case(rest.substr(0, 3), "inf")) {
      return std::nullopt;
    }
    if (prefix.empty() || prefix == "+") number = std::numeric_limits<float>::infinity();
    else if (prefix == "-") number = -std::numeric_limits<float>::infinity();
    else return std::nullopt;
  }

  float value = *number;
  // On a discrete param the number is already the position.
  if (display && !discrete()) {
    value = display->from_display(value);
    if (!std::isfinite(value)) return std::nullopt;
  }
  // Numbers outside the range are limited, not refused: 7 in a range of 0 to 1 gives 1.
  return clamp(value);
}

}  // namespace quillframe_model::param
