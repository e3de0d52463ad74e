#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "quillframe/presets.h"
#include "unicode.h"

namespace quillframe::presets {

using quillframe_core::fail;

namespace {

// "\"NAME\" can't be a preset name (why)".
std::string cannot_be(std::string_view name, std::string_view kind, std::string_view why) {
  return "\"" + std::string(name) + "\" can't be a " + std::string(kind) + " name (" + std::string(why) + ")";
}

// Whether a checked name is given back in the form new names are stored in (plain) or in
// the form it came in, which is how a store reaches an entry it already holds.
enum class Form { stored, as_given };

constexpr std::string_view SEPARATORS = "no / \\ : or leading dot";

// Why a character can't stand in a name, or none when it can.
std::optional<std::string_view> refusal(UChar32 c) {
  // Ill-formed UTF-8 could never be listed again, so it can't name anything either.
  if (c < 0 || c == '/' || c == '\\' || c == ':') return SEPARATORS;
  // A line break would split the name over two lines wherever it is shown.
  if (c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == 0x85 || c == 0x2028 || c == 0x2029) {
    return "no line breaks";
  }
  if (c == '\t') return "no tabs";
  if (c < 32 || (c >= 127 && c <= 159)) return "no control characters";
  return std::nullopt;
}

// The first reason a character of the text can't stand in a name.
std::optional<std::string_view> refusal(std::string_view text) {
  const auto length = static_cast<std::int32_t>(text.size());
  for (std::int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(text.data(), i, length, c);
    if (auto why = refusal(c)) return why;
  }
  return std::nullopt;
}

// One message template for presets and folders: `kind` is "preset" or "folder".
Result<std::string> check_name(std::string_view text, std::string_view kind, std::size_t max_bytes, Form form) {
  const std::string given(unicode::trim(text));
  if (given.empty()) return fail("a " + std::string(kind) + " needs a name");
  if (auto why = refusal(given)) return fail(cannot_be(given, kind, *why));
  // Checked, measured and compared in the plain form, so that names that look the same are one.
  std::string normal = unicode::plain(given);
  if (normal.starts_with('.')) return fail(cannot_be(given, kind, SEPARATORS));
  // A name of nothing visible can't be told from an empty one.
  if (!unicode::shows_anything(normal)) return fail(cannot_be(given, kind, "it has nothing visible"));
  // Zero-width spaces make two names that look the same; direction controls make one look
  // like another ("exe.evil" shown for "evil.exe"). Refused, where other characters that do
  // not show are dropped, so that the user learns why the name is not taken as typed.
  if (unicode::holds_hiding_control(given)) {
    return fail(cannot_be(given, kind, "no zero-width spaces or text direction controls"));
  }
  std::string name = form == Form::stored ? std::move(normal) : given;
  // A longer name could be accepted here and then never be written as a file.
  if (name.size() > max_bytes) {
    return fail("a " + std::string(kind) + " name can't be longer than " + std::to_string(max_bytes) +
                " bytes");
  }
  return name;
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

std::string normal_form(std::string_view name) { return unicode::plain(name); }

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
