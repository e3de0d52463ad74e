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

// Whether a checked name is given back in the form new names are stored in (NFC) or in the
// form it came in, which is how a store reaches an entry it already holds.
enum class Form { stored, as_given };

// One message template for presets and folders: `kind` is "preset" or "folder".
Result<std::string> check_name(std::string_view text, std::string_view kind, std::size_t max_bytes, Form form) {
  std::string trimmed(unicode::trim(text));
  if (trimmed.empty()) return fail("a " + std::string(kind) + " needs a name");
  // Checked, measured and compared in NFC, so that look-alike spellings of one name are one.
  const std::string normal = unicode::nfc(trimmed);
  if (form == Form::stored) trimmed = normal;

  bool refused = normal.front() == '.';
  const auto length = static_cast<std::int32_t>(normal.size());
  for (std::int32_t i = 0; i < length && !refused;) {
    UChar32 c;
    U8_NEXT(normal.data(), i, length, c);
    // Ill-formed UTF-8 could never be listed again, so it can't name anything either.
    refused = c < 0 || c == '/' || c == '\\' || c == ':' || c < 32 || (c >= 127 && c <= 159);
  }
  if (refused) return fail(cannot_be(trimmed, kind, "no / \\ : or leading dot"));
  // Well-formed from here. A line break inside would split the name over two lines wherever
  // it is shown, and a name of nothing visible can't be told from an empty one.
  if (unicode::holds_line_break(normal)) return fail(cannot_be(trimmed, kind, "no line breaks"));
  if (!unicode::shows_anything(normal)) return fail(cannot_be(trimmed, kind, "it has nothing visible"));
  // Zero-width spaces make two names that look the same; direction controls make one look
  // like another ("exe.evil" shown for "evil.exe").
  if (unicode::holds_hiding_control(normal)) {
    return fail(cannot_be(trimmed, kind, "no zero-width spaces or text direction controls"));
  }
  // A longer name could be accepted here and then never be written as a file.
  if (trimmed.size() > max_bytes) {
    return fail("a " + std::string(kind) + " name can't be longer than " + std::to_string(max_bytes) +
                " bytes");
  }
  return trimmed;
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
  return check_name(text, "preset", MAX_PRESET_NAME_BYTES, Form::stored);
}

Result<std::string> checked_name(std::string_view text) {
  return check_name(text, "preset", MAX_PRESET_NAME_BYTES, Form::as_given);
}

namespace {

Result<std::string> folder_name(std::string_view text, Form form) {
  auto name = check_name(text, "folder", MAX_FOLDER_NAME_BYTES, form);
  if (name && ascii_equal_ignoring_case(*name, ROOT_NAME)) {
    return fail("\"" + *name + "\" is the root's name; choose another");
  }
  return name;
}

}  // namespace

Result<std::string> valid_folder_name(std::string_view text) { return folder_name(text, Form::stored); }

Result<std::string> checked_folder_name(std::string_view text) { return folder_name(text, Form::as_given); }

Result<PresetPath> valid_path(const PresetPath& path) {
  std::optional<std::string> folder;
  if (path.folder) {
    auto checked = checked_folder_name(*path.folder);
    if (!checked) return fail(checked.error());
    folder = std::move(*checked);
  }
  auto name = checked_name(path.name);
  if (!name) return fail(name.error());
  return PresetPath(std::move(folder), std::move(*name));
}

std::string normal_form(std::string_view name) { return unicode::nfc(name); }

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
