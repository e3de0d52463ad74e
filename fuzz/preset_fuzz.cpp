// The preset text reader on arbitrary bytes: no crash, no undefined behaviour, and a
// preset it reads is written and read again to the same fields.

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quillframe-model/preset.h"

namespace {

using quillframe_model::param::ParamSpec;
using quillframe_model::param::Taper;
using quillframe_model::preset::one_line;
using quillframe_model::preset::Preset;

void require(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "preset_fuzz: %s\n", what);
  std::abort();
}

// One row of each kind, so the writer's comments take every path.
const std::vector<ParamSpec>& table() {
  static const std::vector<ParamSpec> rows = [] {
    std::vector<ParamSpec> r;
    r.push_back(ParamSpec::stepped("Wave", {"Sine", "Triangle", "Saw", "Pulse"}, 2).with_id(0));
    r.push_back(ParamSpec::continuous("Cutoff", 20, 20000, 1000, Taper::log(1000), "Hz", 0).with_id(1));
    r.push_back(ParamSpec::toggle("Split", 0).with_id(2));
    r.push_back(ParamSpec::continuous("Pan", -1, 1, 0, Taper::bipolar(), "", 2).with_id(19));
    return r;
  }();
  return rows;
}

// The writer keeps texts on one line and leaves out empty optional fields.
std::optional<std::string> written(const std::optional<std::string>& field) {
  if (!field) return std::nullopt;
  std::string line = one_line(*field);
  if (line.empty()) return std::nullopt;
  return line;
}

// Bit for bit, except that every NaN is written as NaN and reads back as one.
bool same_value(float a, float b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto first = Preset::parse(text);
  if (!first) return 0;

  const std::string out = first->to_text(table());
  const auto second = Preset::parse(out);
  require(second.ok(), "written preset does not read");
  require(second->name == one_line(first->name), "name changed");
  require(second->product == written(first->product), "product changed");
  require(second->version == written(first->version), "version changed");
  require(second->category == written(first->category), "category changed");
  require(second->author == written(first->author), "author changed");
  require(second->comment == written(first->comment), "comment changed");
  require(second->values.size() == first->values.size(), "values lost");
  for (std::size_t i = 0; i < first->values.size(); ++i) {
    require(second->values[i].first == first->values[i].first, "id changed");
    require(same_value(second->values[i].second, first->values[i].second), "value changed");
  }
  // Once written, the text is stable.
  require(second->to_text(table()) == out, "writing is not stable");
  return 0;
}
