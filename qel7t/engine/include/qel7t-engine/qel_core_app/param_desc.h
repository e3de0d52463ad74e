#pragma once
// One row of the engine's parameter table: how a value is scaled and shown.
//
// Rows are compiled-in constants; any thread may read them. `display` allocates the text
// it returns (main thread); it writes numbers with std::to_chars, so the text is the
// same under every locale.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace qel7t_engine::qel_core_app {

enum class ParamKind : std::uint8_t {
  linear = 0,
  // `centre` sits at the middle of the travel.
  skewed = 1,
  // Symmetric around 0; +-`centre` sit a quarter from the middle.
  skewed_bipolar = 2,
  // Whole numbers from min to max (may be negative).
  stepped = 3,
  // 0 off, 1 on.
  toggle = 4,
  // Index 0 to max into `labels`.
  choice = 5,
};

struct ParamDesc {
  ParamKind kind = ParamKind::linear;
  // Skewed kinds only; 0 elsewhere.
  float centre = 0.0f;
  // Written after the number; empty for none and for choices.
  std::string_view unit;
  // Choices only: one text per position.
  std::span<const std::string_view> labels;
  std::string_view key;
  std::string_view name;
  float min = 0.0f;
  float max = 1.0f;
  float default_value = 0.0f;

  // The text of an engine value: "1000.00 Hz", "0.800", "-7 st", "On", "Pulse".
  std::string display(float value) const;
};

}  // namespace qel7t_engine::qel_core_app
