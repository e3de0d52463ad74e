#pragma once
// The index from CLAP parameter id to table row, and host value events to rows.
// Built once at plug-in init on the main thread; read-only (and so shared) afterwards.

#include <clap/events.h>

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "quillframe-core/result.h"
#include "quillframe-model/param.h"

namespace quillframe_clap::params {

using quillframe_model::param::ParamSpec;

class ParamIds {
 public:
  // Fails when a row has no id or two rows share one; the text names them.
  static quillframe_core::Result<ParamIds> create(std::span<const ParamSpec> table);

  std::optional<std::uint32_t> index(std::uint32_t id) const;

 private:
  std::vector<std::pair<std::uint32_t, std::uint32_t>> by_id_;  // (id, row), sorted
};

struct ParamValue {
  std::uint32_t row;
  float value;  // plain, clamped to the row's range
  friend bool operator==(const ParamValue&, const ParamValue&) = default;
};

// A CLAP_EVENT_PARAM_VALUE of the core space for a known id, as its row and clamped
// value. Cookie, note id, port, channel and key are not looked at. NaN gives none so it
// never reaches the model or the engine; infinities clamp to the range's ends.
// Allocation-free.
std::optional<ParamValue> param_value(const clap_event_header& event, const ParamIds& ids,
                                      std::span<const ParamSpec> table);

}  // namespace quillframe_clap::params
