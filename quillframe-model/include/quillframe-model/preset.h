#pragma once
// Presets as plain text: the writer, the reader, full value sets, and the product and
// version test of imports. Main thread only; pure apart from allocation.
//
//   # quillframe preset
//   format = 1
//   name = Filter Envelope Bass
//   p0 = 2  # L1 Osc 1 Wave: Saw
//
// Preset text comes from files and drops: the reader treats it as untrusted, refusing
// texts over MAX_TEXT_BYTES and text that is not UTF-8, and never trusts an id.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quillframe-core/result.h"
#include "quillframe-model/param.h"

namespace quillframe_model::preset {

using quillframe_model::param::ParamSpec;

inline constexpr std::size_t MAX_TEXT_BYTES = std::size_t{1} << 20;

struct Preset {
  std::string name;
  std::vector<std::pair<std::uint32_t, float>> values;  // (id, plain value), file order
  std::optional<std::string> product;
  std::optional<std::string> version;
  std::optional<std::string> category;
  std::optional<std::string> author;
  std::optional<std::string> comment;

  std::string to_text(std::span<const ParamSpec> table) const;
  // The first problem as a message naming its line; no partial preset.
  static quillframe_core::Result<Preset> parse(std::string_view text);
  // One pair per row in table order, as many as both lists have.
  static Preset capture(std::string name, std::span<const ParamSpec> table,
                        std::span<const float> values);
  // One plain value per row: the first pair for the row's id, clamped (and rounded for
  // discrete rows); the default where there is none or it is not a number.
  std::vector<float> values_for(std::span<const ParamSpec> table) const;

  friend bool operator==(const Preset&, const Preset&) = default;
};

// A compiled-in preset.
struct FactoryPreset {
  std::string_view category;
  std::string_view name;
  std::string_view text;
};

// The running product, against which imports are tested.
struct AppVersion {
  std::string_view name;
  std::string_view version;

  // None when a preset of that product and version may be loaded, else why not.
  std::optional<std::string> accepts(const std::optional<std::string>& product,
                                     const std::optional<std::string>& version) const;
};

// Line breaks become single blanks; pieces trimmed, empty ones dropped.
std::string one_line(std::string_view text);

// Major and minor of "1.2.3" (separators ".", "+", "-"; anything after a further
// separator ignored).
std::optional<std::pair<std::uint64_t, std::uint64_t>> major_minor(std::string_view version);

}  // namespace quillframe_model::preset
