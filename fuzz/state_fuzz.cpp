// The saved-state decoder on arbitrary bytes: no crash, no undefined behaviour, no
// allocation beyond what the blob's size allows, and what it accepts survives a write
// and a read.

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

#include "quillframe-clap/state.h"
#include "quillframe-host-native/zoom.h"

namespace {

using quillframe_clap::params::ParamIds;
using quillframe_model::param::ParamSpec;
namespace state = quillframe_clap::state;

void require(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "state_fuzz: %s\n", what);
  std::abort();
}

// Ids that are not the rows' indices, one of them the product table's last.
const std::vector<ParamSpec>& table() {
  static const std::vector<ParamSpec> rows = [] {
    std::vector<ParamSpec> r;
    r.push_back(ParamSpec::toggle("A", 0).with_id(0));
    r.push_back(ParamSpec::toggle("B", 0).with_id(1));
    r.push_back(ParamSpec::toggle("C", 0).with_id(7));
    r.push_back(ParamSpec::toggle("D", 0).with_id(394));
    return r;
  }();
  return rows;
}

const ParamIds& ids() {
  static const ParamIds index = ParamIds::create(table()).value();
  return index;
}

bool is_step(float z) {
  const auto& steps = quillframe_host_native::zoom::ZOOM_STEPS;
  return std::find(steps.begin(), steps.end(), z) != steps.end();
}

void check_decoded(const state::DecodedState& decoded) {
  for (const auto& [row, value] : decoded.values) require(row < table().size(), "row out of range");
  require(!decoded.zoom || is_step(*decoded.zoom), "zoom not a step");

  // Written again, one value per row (the last entry for a row wins) and read back.
  std::vector<float> values(table().size(), 0.0f);
  for (const auto& [row, value] : decoded.values) values[row] = value;
  const float zoom = decoded.zoom.value_or(1.0f);
  const auto blob = state::encode(table(), values, decoded.ui, zoom);
  const auto again = state::decode(blob, ids());
  require(again.ok(), "a written blob does not read");
  require(again->values.size() == table().size(), "written blob lost rows");
  for (std::size_t row = 0; row < table().size(); ++row) {
    require(again->values[row].first == row, "rows out of order");
    require(std::bit_cast<std::uint32_t>(again->values[row].second) ==
                std::bit_cast<std::uint32_t>(values[row]),
            "value changed");
  }
  require(again->zoom == zoom, "zoom changed");
  // Replacement characters may push a text past the limit; within it texts survive.
  const bool short_texts = std::all_of(decoded.ui.begin(), decoded.ui.end(), [](const auto& p) {
    return p.first.size() <= state::MAX_TEXT_BYTES && p.second.size() <= state::MAX_TEXT_BYTES;
  });
  if (short_texts) require(again->ui == decoded.ui, "UI texts changed");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> blob(data, size);
  if (const auto decoded = state::decode(blob, ids())) check_decoded(decoded.value());
  // The UI part alone, so that the fuzzer need not build a header to reach it.
  (void)state::decode_ui(blob, 0);
  return 0;
}
