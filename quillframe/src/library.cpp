#include "quillframe/library.h"

#include <algorithm>

#include "quillframe-model/text.h"
#include "unicode.h"

namespace quillframe::library {

using quillframe_core::fail;
using quillframe_model::preset::Preset;
namespace text = quillframe_model::text;

namespace {

std::string line_error(std::size_t number, const std::string& what) {
  return "line " + std::to_string(number) + ": " + what;
}

std::string quoted(std::string_view s) { return "\"" + std::string(s) + "\""; }

std::string curly(std::string_view s) { return "\u201c" + std::string(s) + "\u201d"; }

// The line's section header text, between the brackets; none when it is no header.
std::optional<std::string_view> header_of(std::string_view line) {
  while (!line.empty() && text::is_space(line.back())) line.remove_suffix(1);
  if (line.size() < 2 || line.front() != '[' || line.back() != ']') return std::nullopt;
  return line.substr(1, line.size() - 2);
}

// The section's lines as one preset text: outer line breaks dropped, one "\n" after.
std::string section_text(const std::vector<std::string_view>& lines) {
  std::string joined;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) joined += '\n';
    joined += lines[i];
  }
  const auto is_break = [](char c) { return c == '\n' || c == '\r'; };
  const auto first = std::find_if_not(joined.begin(), joined.end(), is_break);
  const auto last = std::find_if_not(joined.rbegin(), joined.rend(), is_break).base();
  std::string out = first < last ? std::string(first, last) : std::string();
  out += '\n';
  return out;
}

std::string numbered_name(const std::string& name, std::size_t n) { return name + " " + std::to_string(n); }

}  // namespace

bool is_library(std::string_view input) {
  while (!input.empty()) {
    const std::string_view line = text::trim(text::take_line(input));
    if (!line.empty()) return line == HEADER;
  }
  return false;
}

Result<Library> parse_library(std::string_view input) {
  if (!is_library(input)) {
    return fail("not a preset library (its first line isn't " + quoted(HEADER) + ")");
  }
  Library library;
  bool versioned = false;

  // The open preset section, if any.
  std::optional<PresetPath> section;
  std::vector<std::string_view> lines;
  const auto close_section = [&] {
    if (section) library.entries.emplace_back(std::move(*section), section_text(lines));
    section.reset();
    lines.clear();
  };

  std::size_t number = 0;
  while (!input.empty()) {
    ++number;
    const std::string_view line = text::take_line(input);

    if (const auto header = header_of(line)) {
      close_section();
      const auto slash = header->find('/');
      std::optional<std::string> folder;
      std::string_view name = *header;
      if (slash != std::string_view::npos) {
        folder = std::string(header->substr(0, slash));
        name = header->substr(slash + 1);
      }
      if (!name.empty()) {
        section = PresetPath(std::move(folder), std::string(name));
      } else if (folder) {
        library.folders.push_back(std::move(*folder));
      }
      continue;
    }
    if (section) {
      lines.push_back(line);
      continue;
    }

    const std::string_view content = text::trim(line.substr(0, line.find('#')));
    if (content.empty()) continue;
    const auto equals = content.find('=');
    const std::string_view key = text::trim(content.substr(0, equals));
    if (equals == std::string_view::npos || (key != "library" && key != "product" && key != "version")) {
      return fail(line_error(number, "expected `library = " + std::to_string(FORMAT) +
                                         "` or a `[folder/name]` section, found " + quoted(content)));
    }
    const std::string_view value = text::trim(content.substr(equals + 1));
    if (key == "library") {
      if (text::parse_u32(value) != FORMAT) {
        return fail(line_error(number, "preset library version " + quoted(value) +
                                           " is not supported (this build reads version " +
                                           std::to_string(FORMAT) + ")"));
      }
      versioned = true;
    } else if (key == "product") {
      library.product = std::string(value);
    } else {
      library.version = std::string(value);
    }
  }
  close_section();
  if (!versioned) return fail("no `library = ...` line");
  return library;
}

Result<LibraryExport> export_library(const PresetStore& store, const std::optional<AppVersion>& identity) {
  LibraryExport out;
  out.text = std::string(HEADER) + "\nlibrary = " + std::to_string(FORMAT) + "\n";
  if (identity) {
    out.text += "product = " + std::string(identity->name) + "\nversion = " + std::string(identity->version) + "\n";
  }
  for (const auto& folder : store.tree()) {
    std::size_t written = 0;
    for (const auto& name : folder.presets) {
      const PresetPath path(folder.name, name);
      auto preset = store.read(path);
      if (!preset) {
        out.unread.push_back(path);
        continue;
      }
      std::string_view body = *preset;
      while (!body.empty() && text::is_space(body.back())) body.remove_suffix(1);
      out.text += "\n[" + path.text() + "]\n";
      out.text += body;
      out.text += '\n';
      ++written;
      if (out.text.size() > MAX_LIBRARY_BYTES) {
        return fail("the presets come to more than the 64 MiB a library may hold");
      }
    }
    // A folder whose presets were all unreadable is still kept as a folder.
    if (written == 0 && folder.name) out.text += "\n[" + *folder.name + "/]\n";
    out.count += written;
  }
  return out;
}

Result<std::size_t> folder_index(PresetStore& store, std::vector<ImportFolder>& folders,
                                 std::optional<std::string_view> name) {
  if (!name) {
    const auto root = std::find_if(folders.begin(), folders.end(), [](const ImportFolder& f) { return !f.name; });
    if (root != folders.end()) return static_cast<std::size_t>(root - folders.begin());
    folders.push_back(ImportFolder{std::nullopt, {}});
    return folders.size() - 1;
  }
  auto valid = presets::valid_folder_name(*name);
  if (!valid) return fail(valid.error());
  const std::string lowered = presets::unicode::lower(*valid);
  for (std::size_t i = 0; i < folders.size(); ++i) {
    if (folders[i].name && presets::unicode::lower(*folders[i].name) == lowered) return i;
  }
  if (auto added = store.add_folder(*valid); !added) return fail(added.error());
  folders.push_back(ImportFolder{std::move(*valid), {}});
  return folders.size() - 1;
}

LibraryImport import_library(PresetStore& store, const Library& library,
                             const std::optional<AppVersion>& identity) {
  std::vector<ImportFolder> folders;
  for (const auto& folder : store.tree()) {
    ImportFolder entry{folder.name, {}};
    for (const auto& name : folder.presets) entry.taken.insert(presets::unicode::lower(name));
    folders.push_back(std::move(entry));
  }
  if (std::none_of(folders.begin(), folders.end(), [](const ImportFolder& f) { return !f.name; })) {
    folders.insert(folders.begin(), ImportFolder{std::nullopt, {}});
  }

  LibraryImport result;
  for (const auto& name : library.folders) {
    if (auto index = folder_index(store, folders, name); !index) {
      result.skipped.push_back("folder " + curly(name) + ": " + index.error());
    }
  }

  for (const auto& entry : library.entries) {
    // Named, not a structured binding: clang 14 cannot capture those in the lambda.
    const PresetPath& path = entry.first;
    const std::string& preset_text = entry.second;
    const auto skip = [&](const std::string& why) { result.skipped.push_back(curly(path.text()) + ": " + why); };
    auto name = presets::valid_name(path.name);
    if (!name) {
      skip(name.error());
      continue;
    }
    auto preset = Preset::parse(preset_text);
    if (!preset) {
      skip(preset.error());
      continue;
    }
    if (identity) {
      if (auto refusal = identity->accepts(preset->product, preset->version)) {
        skip(*refusal);
        continue;
      }
    }
    auto index = folder_index(store, folders,
                              path.folder ? std::optional<std::string_view>(*path.folder) : std::nullopt);
    if (!index) {
      skip(index.error());
      continue;
    }
    ImportFolder& folder = folders[*index];
    std::string chosen = *name;
    if (folder.taken.contains(presets::unicode::lower(chosen))) {
      for (std::size_t n = 2;; ++n) {
        chosen = numbered_name(*name, n);
        if (!folder.taken.contains(presets::unicode::lower(chosen))) break;
      }
    }
    if (auto written = store.write(PresetPath(folder.name, chosen), preset_text); !written) {
      skip(written.error());
      continue;
    }
    ++result.imported;
    if (chosen != *name) ++result.numbered;
    folder.taken.insert(presets::unicode::lower(chosen));
  }
  return result;
}

std::string LibraryImport::summary() const {
  std::string out = "Imported " + std::to_string(imported) + " preset" + (imported == 1 ? "" : "s");
  std::vector<std::string> parts;
  if (numbered != 0) parts.push_back(std::to_string(numbered) + " renamed");
  if (!skipped.empty()) parts.push_back(std::to_string(skipped.size()) + " skipped: " + skipped.front());
  if (!parts.empty()) {
    out += " (";
    for (std::size_t i = 0; i < parts.size(); ++i) out += (i > 0 ? ", " : "") + parts[i];
    out += ")";
  }
  return out;
}

}  // namespace quillframe::library
