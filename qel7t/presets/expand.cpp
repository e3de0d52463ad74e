// qel7t-factory-presets: reads the factory presets as their differences from the default
// values and writes the C++ source that compiles in their full preset texts.
//
//   qel7t-factory-presets DESIGN OUT.cpp
//
// DESIGN holds, per preset, "preset = NAME", "category = C", "comment = TEXT", then one
// "ROW NAME = VALUE TEXT" line per row that differs from its default; "#" starts a comment
// line. Every value text goes through its row's own reading: a label of a discrete row,
// or a number (with the row's unit, if any) inside a continuous row's range. Any slip
// stops the build with the line it is on.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "qel7t/params.h"
#include "quillframe-model/preset.h"
#include "quillframe-model/text.h"

namespace {

using quillframe_model::param::ParamSpec;
using quillframe_model::preset::Preset;
namespace text = quillframe_model::text;

constexpr std::string_view AUTHOR = "Tarsen Labs";

struct Failure {
  std::string message;
};

// The value a continuous row's text names: a number, then nothing or the row's unit.
std::optional<float> continuous_value(const ParamSpec& row, std::string_view value) {
  std::size_t end = 0;
  if (end < value.size() && (value[end] == '-' || value[end] == '+')) ++end;
  while (end < value.size() && ((value[end] >= '0' && value[end] <= '9') || value[end] == '.')) ++end;
  const std::string_view unit = text::trim(value.substr(end));
  if (!unit.empty() && unit != row.unit) return std::nullopt;
  const auto number = text::read_float(value.substr(0, end));
  if (!number || !(*number >= row.min && *number <= row.max)) return std::nullopt;
  const auto parsed = row.parse(value);
  if (!parsed || *parsed != *number) return std::nullopt;
  return parsed;
}

std::optional<float> value_of(const ParamSpec& row, std::string_view value) {
  if (!row.discrete()) return continuous_value(row, value);
  for (std::size_t i = 0; i < row.label_count(); ++i) {
    if (value == row.label(i)) return row.parse(value);
  }
  return std::nullopt;
}

struct Design {
  Preset preset;
  std::set<std::size_t> rows;
};

std::vector<Preset> read_design(std::string_view input) {
  std::map<std::string_view, std::size_t> by_name;
  for (std::size_t i = 0; i < qel7t::PARAMS.size(); ++i) by_name.emplace(qel7t::PARAMS[i].name, i);

  std::vector<Design> designs;
  std::vector<float> values;
  std::size_t number = 0;
  const auto fail = [&](const std::string& why) { return Failure{"line " + std::to_string(number) + ": " + why}; };
  while (!input.empty()) {
    ++number;
    const std::string_view line = text::trim(text::take_line(input));
    if (line.empty() || line.front() == '#') continue;
    const auto equals = line.find('=');
    if (equals == std::string_view::npos) throw fail("expected `name = value`");
    const std::string_view key = text::trim(line.substr(0, equals));
    const std::string_view value = text::trim(line.substr(equals + 1));
    if (key == "preset") {
      designs.push_back(Design{});
      designs.back().preset.name = std::string(value);
      designs.back().preset.author = std::string(AUTHOR);
      continue;
    }
    if (designs.empty()) throw fail("a `preset = ...` line comes first");
    Design& design = designs.back();
    if (key == "category") {
      design.preset.category = std::string(value);
    } else if (key == "comment") {
      design.preset.comment = std::string(value);
    } else {
      const auto row = by_name.find(key);
      if (row == by_name.end()) throw fail("no row is called \"" + std::string(key) + "\"");
      const ParamSpec& spec = qel7t::PARAMS[row->second];
      const auto v = value_of(spec, value);
      if (!v) throw fail("\"" + std::string(value) + "\" is no value of " + spec.name);
      if (*v == spec.default_value) throw fail(spec.name + " is already " + std::string(value) + " by default");
      if (!design.rows.insert(row->second).second) throw fail(spec.name + " is set twice");
      design.preset.values.emplace_back(row->second, *v);
    }
  }

  std::vector<Preset> presets;
  for (auto& design : designs) {
    const Preset& sparse = design.preset;
    if (!sparse.category || !sparse.comment) throw Failure{sparse.name + ": needs a category and a comment"};
    // Every row, in order: the design's value where it has one, else the default.
    Preset full = sparse;
    full.values.clear();
    for (std::size_t i = 0; i < qel7t::PARAMS.size(); ++i) full.values.emplace_back(qel7t::PARAMS[i].id, qel7t::PARAMS[i].default_value);
    for (const auto& [row, v] : sparse.values) full.values[row].second = v;
    presets.push_back(std::move(full));
  }
  return presets;
}

// A C++ string literal, one source line per text line; bytes outside printable ASCII
// as octal escapes.
std::string literal(std::string_view s) {
  std::string out = "\"";
  for (const char c : s) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n\"\n    \"";
    } else if (byte < 0x20 || byte >= 0x7f) {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\%03o", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  out += '"';
  return out;
}

std::string source(const std::vector<Preset>& presets, std::string_view design_path) {
  std::string out = "// Generated by qel7t-factory-presets from " + std::string(design_path) +
                    "; do not edit.\n#include \"qel7t/factory_presets.h\"\n\nnamespace qel7t {\n\nnamespace {\n\n";
  for (std::size_t i = 0; i < presets.size(); ++i) {
    out += "constexpr char TEXT_" + std::to_string(i) + "[] =\n    " + literal(presets[i].to_text(qel7t::PARAMS)) + ";\n\n";
  }
  out += "}  // namespace\n\nconst std::array<quillframe_model::preset::FactoryPreset, FACTORY_PRESET_COUNT> FACTORY_PRESETS{{\n";
  for (std::size_t i = 0; i < presets.size(); ++i) {
    const std::string t = "TEXT_" + std::to_string(i);
    out += "    {" + literal(*presets[i].category) + ", " + literal(presets[i].name) + ", {" + t + ", sizeof " + t +
           " - 1}},\n";
  }
  out += "}};\n\n}  // namespace qel7t\n";
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: qel7t-factory-presets DESIGN OUT.cpp\n", stderr);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "qel7t-factory-presets: cannot read %s\n", argv[1]);
    return 1;
  }
  const std::string design(std::istreambuf_iterator<char>(in), {});
  try {
    const std::string out = source(read_design(design), std::filesystem::path(argv[1]).filename().string());
    const std::string temporary = std::string(argv[2]) + ".tmp";
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    file << out;
    file.close();
    if (!file || std::rename(temporary.c_str(), argv[2]) != 0) {
      std::fprintf(stderr, "qel7t-factory-presets: cannot write %s\n", argv[2]);
      return 1;
    }
  } catch (const Failure& failure) {
    std::fprintf(stderr, "%s: %s\n", argv[1], failure.message.c_str());
    return 1;
  }
  return 0;
}
