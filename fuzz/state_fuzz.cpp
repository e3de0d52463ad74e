// The saved-state decoder on arbitrary bytes: no crash, no undefined behaviour, no
// allocation beyond what the blob's size allows, what it accepts survives a write and a
// read, and the blob read from a host stream, only as far as its fields reach, decodes
// as the whole blob does.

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

// The bytes served to the stream reader, a few at a time to cross every field boundary.
struct Source {
  std::span<const std::uint8_t> blob;
  std::size_t at = 0;

  static std::int64_t read(const clap_istream* in, void* buffer, std::uint64_t asked) {
    auto& self = *static_cast<Source*>(in->ctx);
    const std::size_t n = std::min<std::size_t>({asked, 7, self.blob.size() - self.at});
    std::copy_n(self.blob.begin() + static_cast<std::ptrdiff_t>(self.at), n, static_cast<std::uint8_t*>(buffer));
    self.at += n;
    return static_cast<std::int64_t>(n);
  }
};

bool same(const state::DecodedState& a, const state::DecodedState& b) {
  const auto same_value = [](const auto& x, const auto& y) {
    return x.first == y.first && std::bit_cast<std::uint32_t>(x.second) == std::bit_cast<std::uint32_t>(y.second);
  };
  return std::equal(a.values.begin(), a.values.end(), b.values.begin(), b.values.end(), same_value) &&
         a.ui == b.ui && a.zoom == b.zoom;
}

void check_streamed(std::span<const std::uint8_t> blob,
                    const state::DecodeResult<state::DecodedState>& whole) {
  Source source{blob};
  const clap_istream stream{&source, &Source::read};
  const auto bytes = state::read_blob(&stream);
  require(bytes.ok(), "a memory stream failed");
  require(bytes->size() <= blob.size() &&
              std::equal(bytes->begin(), bytes->end(), blob.begin()),
          "the stream reader kept other bytes than the stream's");
  const auto streamed = state::decode(*bytes, ids());
  require(streamed.ok() == whole.ok(), "streamed and whole blob differ in being taken");
  if (whole.ok()) {
    require(same(*streamed, *whole), "streamed and whole blob decode apart");
  } else {
    require(streamed.error() == whole.error(), "streamed and whole blob refused apart");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> blob(data, size);
  const auto decoded = state::decode(blob, ids());
  if (decoded) check_decoded(decoded.value());
  if (size <= state::MAX_BLOB_BYTES) check_streamed(blob, decoded);
  // The UI part alone, so that the fuzzer need not build a header to reach it.
  (void)state::decode_ui(blob, 0);
  return 0;
}
