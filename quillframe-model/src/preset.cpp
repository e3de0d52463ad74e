/*
 * Saves presets as `key = value` lines, reads such text back, and fits the stored values to a
 * parameter table. Values travel as pairs of param id and number: capture builds the pairs from a
 * table, to_text writes them, parse reads them without a table, and values_for matches ids to
 * rows, so rows may change order between writing and reading. Ranges and unknown ids are therefore
 * dealt with in values_for, not in parse. The version check works apart from this, on the product
 * and version strings alone.
 */
#include "quillframe-model/preset.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "quillframe-model/text.h"

namespace quillframe_model::preset {

using quillframe_core::fail;
using quillframe_core::Result;

namespace {

// parse compares against this number, while to_text has the 1 spelled out in its header text, so
// the two must change together.
constexpr std::uint32_t FORMAT = 1;

// Rows of a table by id, for one pass over a preset's pairs.
class RowsById {
 public:
  explicit RowsById(std::span<const ParamSpec> table) {
    rows_.reserve(table.size());
    for (std::size_t row = 0; row < table.size(); ++row) rows_.emplace_back(table[row].id, row);
    // Equal ids keep table order, so find returns the first row with the id: ids 7, 3, 7 become
    // (3, 1), (7, 0), (7, 2), and find(7) gives row 0.
    std::stable_sort(rows_.begin(), rows_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
  }

  std::optional<std::size_t> find(std::uint32_t id) const {
    const auto it = std::lower_bound(rows_.begin(), rows_.end(), id,
                                     [](const auto& pair, std::uint32_t key) { return pair.first < key; });
    if (it == rows_.end() || it->first != id) return std::nullopt;
    return it->second;
  }

 private:
  std::vector<std::pair<std::uint32_t, std::size_t>> rows_;
};

void write_field(std::string& out, std::string_view key, const std::optional<std::string>& value) {
  if (!value) return;
  const std::string line = one_line(*value);
  if (line.empty()) return;
  out.append(key).append(" = ").append(line).append("\n");
}

std::string line_error(std::size_t line, std::string_view what) {
  return "line " + std::to_string(line) + ": " + std::string(what);
}

std::string quoted(std::string_view s) { return "\"" + std::string(s) + "\""; }

std::optional<std::string> non_empty(std::string_view s) {
  if (s.empty()) return std::nullopt;
  return std::string(s);
}

}  // namespace

std::string one_line(std::string_view input) {
  // Pieces between line breaks are trimmed, empty ones dropped and the rest joined by one space:
  // "a\r\n b" becomes "a b". Without this, a break inside a comment would start a new line that
  // parse takes for a key.
  std::string out;
  while (true) {
    const auto cut = input.find_first_of("\r\n");
    const std::string_view piece = text::trim(input.substr(0, cut));
    if (!piece.empty()) {
      if (!out.empty()) out += ' ';
      out.append(piece);
    }
    if (cut == std::string_view::npos) break;
    input.remove_prefix(cut + 1);
  }
  return out;
}

std::string Preset::to_text(std::span<const ParamSpec> table) const {
  const RowsById rows(table);
  std::string out = "# quillframe preset\nformat = 1\n";
  write_field(out, "product", product);
  write_field(out, "version", version);
  // Written even when blank, because parse refuses text that has no name line.
  out.append("name = ").append(one_line(name)).append("\n");
  write_field(out, "category", category);
  write_field(out, "author", author);
  write_field(out, "comment", comment);
  for (const auto& [id, value] : values) {
    out.append("p").append(std::to_string(id)).append(" = ").append(text::shortest(value));
    // The note after '#' is for people; parse cuts it off before reading the number. A value whose
    // id has no row is still written, just without a note.
    if (const auto row = rows.find(id)) {
      const ParamSpec& spec = table[*row];
      out.append("  # ").append(spec.name);
      if (spec.discrete()) out.append(": ").append(spec.format(value));
    }
    out += '\n';
  }
  return out;
}

Result<Preset> Preset::parse(std::string_view input) {
  if (input.size() > MAX_TEXT_BYTES) return fail("the preset is larger than 1 MiB");
  if (!text::valid_utf8(input)) return fail("the preset is not UTF-8 text");

  Preset preset;
  bool named = false;
  std::size_t number = 0;
  while (!input.empty()) {
    // Counts blank and comment lines too, so an error names the line as an editor shows it.
    ++number;
    const std::string_view line = text::take_line(input);

    // For "name = A # 1" content is "name = A", while whole below is "A # 1". Numbers are taken
    // from content, so the notes to_text adds do not reach them.
    const std::string_view content = text::trim(line.substr(0, line.find('#')));
    if (content.empty()) continue;
    const auto equals = content.find('=');
    if (equals == std::string_view::npos) {
      return fail(line_error(number, "expected `key = value`, found " + quoted(content)));
    }
    const std::string_view key = text::trim(content.substr(0, equals));
    const std::string_view value = text::trim(content.substr(equals + 1));
    // Text values run to the end of the line: a '#' belongs to a name.
    const std::string_view whole = text::trim(line.substr(line.find('=') + 1));

    if (key == "format") {
      // Text that is no number gives an empty optional, which also differs from FORMAT and is
      // refused here.
      if (text::parse_u32(value) != FORMAT) {
        return fail(line_error(number, "preset format " + quoted(value) +
                                           " is not supported (this build reads format " +
                                           std::to_string(FORMAT) + ")"));
      }
    } else if (key == "name") {
      preset.name = std::string(whole);
      named = true;
    } else if (key == "product") {
      preset.product = non_empty(whole);
    } else if (key == "version") {
      preset.version = non_empty(whole);
    } else if (key == "category") {
      preset.category = std::string(whole);
    } else if (key == "author") {
      preset.author = std::string(whole);
    } else if (key == "comment") {
      preset.comment = std::string(whole);
    } else if (const auto id = key.starts_with('p') ? text::parse_u32(key.substr(1)) : std::nullopt) {
      const auto v = text::read_float(value);
      if (!v) return fail(line_error(number, quoted(value) + " is not a number"));
      // Pairs are kept as read, with repeats, infinities and NaN; values_for settles them.
      preset.values.emplace_back(*id, *v);
    } else {
      return fail(line_error(number, "unknown key " + quoted(key) +
                                         " (expected `format`, `product`, `version`, `name`, "
                                         "`category`, `author`, `comment` or `p<id>`)"));
    }
  }
  if (!named) return fail("no `name = ...` line");
  return preset;
}

Preset Preset::capture(std::string name, std::span<const ParamSpec> table,
                       std::span<const float> values) {
  Preset preset;
  preset.name = std::move(name);
  // Rows and values pair up by position, so the shorter span sets the count.
  const std::size_t n = std::min(table.size(), values.size());
  preset.values.reserve(n);
  for (std::size_t row = 0; row < n; ++row) preset.values.emplace_back(table[row].id, values[row]);
  return preset;
}

std::vector<float> Preset::values_for(std::span<const ParamSpec> table) const {
  const RowsById rows(table);
  std::vector<float> out(table.size());
  std::vector<bool> taken(table.size(), false);
  for (std::size_t row = 0; row < table.size(); ++row) out[row] = table[row].default_value;
  for (const auto& [id, value] : values) {
    const auto row = rows.find(id);
    // The first pair for an id wins: with p3 = 0.2 and then p3 = 0.9, the row gets 0.2.
    if (!row || taken[*row]) continue;
    // Marked before the NaN test, so a NaN leaves the default in place and still blocks later
    // pairs for the same row.
    taken[*row] = true;
    if (!std::isnan(value)) out[*row] = table[*row].clamp(value);
  }
  return out;
}

// Returns the reason for refusing a preset, or nullopt when it is accepted. A missing or blank
// product is not held against it.
std::optional<std::string> AppVersion::accepts(const std::optional<std::string>& product,
                                               const std::optional<std::string>& version) const {
  if (product) {
    const std::string_view theirs = text::trim(*product);
    if (!theirs.empty() && !text::equal_ignoring_ascii_case(theirs, name)) {
      return "it is a " + std::string(theirs) + " preset, not " + std::string(name);
    }
  }
  std::string_view theirs = version ? text::trim(*version) : std::string_view{};
  // A preset without a version counts as 0.1.0, so only a 0.1.x build takes it.
  if (theirs.empty()) theirs = "0.1.0";
  const auto their_numbers = major_minor(theirs);
  if (!their_numbers) {
    return "its version \u201c" + std::string(theirs) + "\u201d isn't major.minor.patch";
  }
  const auto ours = major_minor(this->version);
  // The patch number plays no part: 1.4.2 and 1.4.9 match, 1.4.2 and 1.5.0 do not.
  if (!ours || *ours != *their_numbers) {
    const auto [major, minor] = ours.value_or(std::pair<std::uint64_t, std::uint64_t>{0, 0});
    return "it was made by " + std::string(name) + " " + std::string(theirs) + "; this is " +
           std::string(this->version) + ", which reads " + std::to_string(major) + "." +
           std::to_string(minor) + ".x";
  }
  return std::nullopt;
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> major_minor(std::string_view version) {
  std::string_view s = text::trim(version);
  std::uint64_t runs[3] = {};
  for (int i = 0; i < 3; ++i) {
    if (i > 0) {
      // Three numbers are required, so "1.2" ends here at the third round with nothing left to
      // read.
      if (s.empty() || (s[0] != '.' && s[0] != '+' && s[0] != '-')) return std::nullopt;
      s.remove_prefix(1);
    }
    std::size_t digits = 0;
    while (digits < s.size() && s[digits] >= '0' && s[digits] <= '9') ++digits;
    if (digits == 0) return std::nullopt;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + digits, runs[i]);
    // A run of digits too large for 64 bits makes the whole version unreadable.
    if (ec != std::errc{}) return std::nullopt;
    s.remove_prefix(digits);
  }
  // A suffix needs a separator: "1.2.3-rc" gives {1, 2}, while "1.2.3rc" gives nullopt.
  if (!s.empty() && s[0] != '.' && s[0] != '+' && s[0] != '-') return std::nullopt;
  return std::pair{runs[0], runs[1]};
}

}  // namespace quillframe_model::preset
