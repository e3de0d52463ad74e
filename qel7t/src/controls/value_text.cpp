/*
 * Turns a parameter row's stored value into the text a control shows, and a label back into the
 * value that selects it. display_text converts through engine_value, gives stack glide, pan and
 * tuned cutoff their own wording, and hands whatever is left to the sync-aware formatter. position
 * goes the other way, searching the labels that candidates returns. Both throw on a row out of
 * range, and neither keeps state between calls.
 */
#include "qel7t/controls/value_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>
#include <vector>

#include "qel7t-engine/params.h"
#include "qel7t-engine/patch_state.h"
#include "qel7t-engine/sync.h"
#include "qel7t/controls/bindings.h"
#include "qel7t/params.h"
#include "quillframe-core/num.h"

namespace qel7t::controls {

namespace {

namespace id = qel7t_engine::params::id;
using qel7t_engine::patch_state::qel_value;
using quillframe_model::param::ParamKind;

// Its labels are the note names "C-1" ... "G9", with C4 at note 60.
constexpr std::uint32_t SPLIT_POINT = setup_row(LayerSetup::SplitPoint);

// A stack of this many voices or more glides in its own time.
constexpr int STACKED = 1;
// The longest stack glide, in seconds, at the glide row's full 0.5 s.
constexpr float STACK_GLIDE_SCALE = 0.15f;

float engine_value(std::span<const float> values, std::uint32_t row) {
  return qel_value(row, values[row]);
}

// The shortest plain decimal that reads back as the same float.
std::string plain_decimal(float v) {
  // Fixed notation never yields an exponent, so 0.00001 stays plain digits, and 64 characters are
  // enough for any float written this way.
  char text[64];
  const auto [end, error] = std::to_chars(text, text + sizeof text, v, std::chars_format::fixed);
  if (error != std::errc{}) return "0";
  return std::string(text, end);
}

std::string pan_text(float v) {
  // Rounding comes before the side is chosen, so -0.004 reads "C" and not "L0", while -0.25 reads
  // "L25".
  const int a = quillframe_core::round_to<int>(std::fabs(v) * 100.0f);
  if (a == 0) return "C";
  return (v < 0.0f ? "L" : "R") + std::to_string(a);
}

std::string note_text(float hz) {
  // The floor keeps zero, negative and NaN input out of the logarithm, since fmax returns its
  // other argument for a NaN. 110 Hz lies two octaves under 440, so it gives 69 - 24 = 45, the
  // index of its label.
  const float note = 12.0f * std::log2(std::fmax(hz, 0.000001f) / 440.0f) + 69.0f;
  const int n = std::clamp(quillframe_core::round_to<int>(note), 12, 60);
  return PARAMS[SPLIT_POINT].labels[static_cast<std::size_t>(n)];
}

// Empty for a continuous parameter, so position throws for one whatever the label.
std::vector<std::string> candidates(const quillframe_model::param::ParamSpec& spec) {
  switch (spec.kind) {
    case ParamKind::stepped:
      return spec.labels;
    case ParamKind::toggle:
      if (spec.labels.empty()) return {"Off", "On"};
      return spec.labels;
    case ParamKind::continuous:
      break;
  }
  return {};
}

// ["LP", "HP"]: the candidates as a developer message lists them.
std::string listed(const std::vector<std::string>& labels) {
  std::string out = "[";
  for (std::size_t i = 0; i < labels.size(); ++i) {
    if (i > 0) out += ", ";
    out += "\"" + labels[i] + "\"";
  }
  return out + "]";
}

}  // namespace

// values must cover the row's whole layer, not just the row itself: portamento also reads
// STACK_WIDTH and cutoff reads CUTOFF_TUNED, both from the same layer.
std::string display_text(std::span<const float> values, std::uint32_t row) {
  if (row >= values.size()) {
    throw std::out_of_range("no value for row " + std::to_string(row));
  }
  if (row < GLOBAL_FIRST) {
    const std::uint32_t layer = row < LAYER_ROWS ? 0 : 1;
    const auto param = qel7t_engine::params::PATCH_PARAMS[row % LAYER_ROWS];
    if (param == id::PORTAMENTO_TIME) {
      const int width = quillframe_core::round_to<int>(
          engine_value(values, row_of(layer, id::STACK_WIDTH)));
      if (width >= STACKED) {
        const float seconds = engine_value(values, row) * STACK_GLIDE_SCALE;
        return plain_decimal(seconds * 1000.0f) + " ms (stack)";
      }
    } else if (param == id::LAYER_PAN) {
      return pan_text(engine_value(values, row));
    } else if (param == id::CUTOFF) {
      if (engine_value(values, row_of(layer, id::CUTOFF_TUNED)) >= 0.5f) {
        return note_text(engine_value(values, row));
      }
    }
  }
  return qel7t_engine::sync::sync_aware_display(values, row, engine_value(values, row));
}

// The match is exact, case included, and the index is the value: "On" for a toggle without labels
// gives 1.0.
float position(std::uint32_t row, std::string_view label) {
  if (row >= PARAMS.size()) throw std::out_of_range("no param " + std::to_string(row));
  const auto& spec = PARAMS[row];
  const auto labels = candidates(spec);
  for (std::size_t i = 0; i < labels.size(); ++i) {
    if (labels[i] == label) return static_cast<float>(i);
  }
  throw std::logic_error("param \"" + spec.name + "\" has no position \"" + std::string(label) +
                         "\" (" + listed(labels) + ")");
}

}  // namespace qel7t::controls
