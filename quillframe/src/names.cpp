#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "quillframe/presets.h"
#include "unicode.h"

namespace quillframe::presets {

using quillframe_core::fail;

namespace {

// "\"NAME\" can't be a preset name (why)".
std::string cannot_be(std::string_view name, std::string_view kind, std::string_view why) {
  return "\"" + std::string(name) + "\" can't be a " + std::string(kind) + " name (" + std::string(why) + ")";
}

// One message template for presets and folders: `kind` is "preset" or "folder".
Result<std::string> check_name(std::string_view text, std::string_view kind, std::size_t max_bytes) {
  const std::string_view trimmed = unicode::trim(text);
  if (trimmed.empty()) return fail("a " + std::string(kind) + " needs a name");

  bool refused = trimmed.front() == '.';
  const auto length = static_cast<std::int32_t>(trimmed.size());
  for (std::int32_t i = 0; i < length && !refused;) {
    UChar32 c;
    U8_NEXT(trimmed.data(), i, length, c);
    // Ill-formed UTF-8 could never be listed again, so it can't name anything either.
    refused = c < 0 || c == '/' || c == '\\' || c == ':' || c < 32 || (c >= 127 && c <= 159);
  }
  if (refused) return fail(cannot_be(trimmed, kind, "no / \\ : or leading dot"));
  // Well-formed from here. A line break inside would split the name over two lines wherever
  // it is shown, and a name of nothing visible can't be told from an empty one.
  if (unicode::holds_line_break(trimmed)) return fail(cannot_be(trimmed, kind, "no line breaks"));
  if (!unicode::shows_anything(trimmed)) return fail(cannot_be(trimmed, kind, "it has nothing visible"));
  // A longer name could be accepted here and then never be written as a file.
  if (trimmed.size() > max_bytes) {
    return fail("a " + std::string(kind) + " name can't be longer than " + std::to_string(max_bytes) +
                " bytes");
  }
  return std::string(trimmed);
}

bool ascii_equal_ignoring_case(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

}  // namespace

std::string PresetPath::text() const { return folder ? *folder + "/" + name : name; }

Result<std::string> valid_name(std::string_view text) {
  return check_name(text, "preset", MAX_PRESET_NAME_BYTES);
}

Result<std::string> valid_folder_name(std::string_view text) {
  auto name = check_name(text, "folder", MAX_FOLDER_NAME_BYTES);
  if (name && ascii_equal_ignoring_case(*name, ROOT_NAME)) {
    return fail("\"" + *name + "\" is the root's name; choose another");
  }
  return name;
}

Result<PresetPath> valid_path(const PresetPath& path) {
  std::optional<std::string> folder;
  if (path.folder) {
    auto checked = valid_folder_name(*path.folder);
    if (!checked) return fail(checked.error());
    folder = std::move(*checked);
  }
  auto name = valid_name(path.name);
  if (!name) return fail(name.error());
  return PresetPath(std::move(folder), std::move(*name));
}

void sort_names(std::vector<std::string>& names) {
  struct Keyed {
    std::string lower;
    std::string name;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(names.size());
  for (auto& name : names) keyed.push_back({unicode::lower(name), std::move(name)});
  std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    if (a.lower != b.lower) return a.lower < b.lower;
    return a.name < b.name;
  });
  for (std::size_t i = 0; i < names.size(); ++i) names[i] = std::move(keyed[i].name);
}

bool is_import_file(std::string_view file_name) {
  const std::string lowered = unicode::lower(file_name);
  return lowered.ends_with(".preset") || lowered.ends_with(".presetbank");
}

std::string no_preset_message(const PresetPath& path) { return "no preset \"" + path.text() + "\""; }

std::string preset_exists_message(const PresetPath& path) {
  return "a preset called \"" + path.text() + "\" already exists";
}

std::string no_folder_message(std::string_view name) {
  return "no folder \"" + std::string(name) + "\"";
}

std::string folder_exists_message(std::string_view name) {
  return "a folder called \"" + std::string(name) + "\" already exists";
}

}  // namespace quillframe::presets
