#pragma once
// One parameter row: kind, range, default, taper and the value texts.
//
// Plain values are in the row's own unit (Hz, s, a label position); normalised values
// run 0..1 along a control's travel. Every part of the plug-in reads the product's rows
// through clamp, normalize, denormalize, format and parse. clamp, normalize and
// denormalize never allocate and are safe on any thread; format and parse allocate.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillframe_model::param {

enum class ParamKind : std::uint8_t { continuous, stepped, toggle };

enum class TaperKind : std::uint8_t { linear = 0, bipolar = 1, log = 2, skew = 3 };

// log puts `mid` at half travel; skew is symmetric about 0 with 0 at half travel and
// +-mid at a quarter and three quarters. bipolar maps like linear but tells the knob to
// draw its arc from the middle.
struct Taper {
  TaperKind kind = TaperKind::linear;
  float mid = 0.0f;

  static constexpr Taper linear() { return {TaperKind::linear, 0.0f}; }
  static constexpr Taper bipolar() { return {TaperKind::bipolar, 0.0f}; }
  static constexpr Taper log(float mid) { return {TaperKind::log, mid}; }
  static constexpr Taper skew(float mid) { return {TaperKind::skew, mid}; }
};

// A conversion between the stored plain value and the number shown.
struct Display {
  float (*to_display)(float) = nullptr;
  float (*from_display)(float) = nullptr;
};

inline constexpr std::uint32_t INVALID_ID = 0xFFFFFFFFu;

struct ParamSpec {
  ParamKind kind = ParamKind::continuous;
  // Stepped: one label per position. Toggle: empty ("Off"/"On") or its own pair.
  std::vector<std::string> labels;
  Taper taper;
  std::string name;
  std::string unit;
  std::optional<Display> display;
  float min = 0.0f;
  float max = 1.0f;
  float default_value = 0.0f;
  std::uint32_t id = INVALID_ID;
  bool automatable = true;
  std::uint8_t precision = 0;

  // Builders for table rows.
  static ParamSpec continuous(std::string name, float min, float max, float default_value,
                              Taper taper, std::string unit, std::uint8_t precision);
  static ParamSpec stepped(std::string name, std::vector<std::string> labels,
                           float default_value);
  static ParamSpec toggle(std::string name, float default_value);
  ParamSpec&& with_id(std::uint32_t n) &&;
  ParamSpec&& hidden() &&;

  bool discrete() const { return kind != ParamKind::continuous; }
  // Labels a discrete value can show: a stepped row's list; 2 for a toggle.
  std::size_t label_count() const;
  std::string_view label(std::size_t position) const;

  // Limits to [min, max]; stepped and toggle values are rounded half away from zero.
  // NaN stays NaN.
  float clamp(float v) const;
  float normalize(float v) const;
  // Clamped and rounded like clamp.
  float denormalize(float n) const;
  // The label of a discrete value, else the number with `precision` decimals and unit.
  std::string format(float v) const;
  // A label (ASCII case and outer blanks ignored) or a leading decimal number; none when
  // the text cannot be read.
  std::optional<float> parse(std::string_view text) const;
};

}  // namespace quillframe_model::param
