#pragma once
// Preset libraries: every user preset of a store, with its folder tree, in one text file
// that moves a whole collection between machines (a ".presetbank" file).
//
//   # quillframe preset library
//   library = 1
//   product = qel-7t
//   version = 0.1.4
//
//   [Pad]                  a preset in the root; its preset text follows unchanged
//   # quillframe preset
//   ...
//
//   [Bass/Sub]             a preset in the folder "Bass"
//   ...
//
//   [Keys/]                a folder without presets
//
// Lines end with "\n" ("\r\n" is read too). Before the first section, and after a folder
// line or "[]", lines are "key = value" with "#" comments; a line that starts with "[" and
// ends with "]" is a header wherever it stands. A preset's own text is parsed only when it
// is imported, so one broken preset never spoils the rest.
//
// Main thread only; everything here allocates, and the store calls may do file I/O.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quillframe-core/result.h"
#include "quillframe-model/preset.h"
#include "quillframe/presets.h"

namespace quillframe::library {

using quillframe::presets::PresetPath;
using quillframe::presets::PresetStore;
using quillframe_core::Result;
using quillframe_model::preset::AppVersion;

inline constexpr std::string_view HEADER = "# quillframe preset library";
// The format version this build reads and writes.
inline constexpr std::uint32_t FORMAT = 1;
// No library larger than this is written; importers refuse larger files.
inline constexpr std::size_t MAX_LIBRARY_BYTES = std::size_t{64} << 20;

// A parsed library file.
struct Library {
  std::vector<std::string> folders;                          // declared by "[F/]", file order
  std::vector<std::pair<PresetPath, std::string>> entries;   // one per preset, file order
  std::optional<std::string> product;
  std::optional<std::string> version;

  friend bool operator==(const Library&, const Library&) = default;
};

// What an import did.
struct LibraryImport {
  std::vector<std::string> skipped;  // one reason per preset or folder left out, in order
  std::size_t imported = 0;          // presets written
  std::size_t numbered = 0;          // of those, written under a numbered name

  // For the status line: "Imported 3 presets (2 renamed, 1 skipped: <first reason>)".
  std::string summary() const;
};

// A written library.
struct LibraryExport {
  std::string text;
  std::size_t count = 0;            // presets written
  std::vector<PresetPath> unread;   // presets listed by the store that could not be read
};

// True when the first line that is not blank is exactly HEADER.
bool is_library(std::string_view text);

// The library, or the first problem (naming its line).
Result<Library> parse_library(std::string_view text);

// Every preset of the store, folder by folder in the store's order. The identity (both
// lines or neither) names the program that wrote it. Fails, writing nothing, when the text
// would grow past MAX_LIBRARY_BYTES.
Result<LibraryExport> export_library(const PresetStore& store, const std::optional<AppVersion>& identity);

// One folder of an import's working list: its name (none for the root) and its presets'
// names in lower case, the names an imported preset must not take.
struct ImportFolder {
  std::optional<std::string> name;
  std::set<std::string, std::less<>> taken;
};

// The index in `folders` of the root (no name) or of the folder of that name, ignoring
// case; a folder found nowhere is added to the store and to `folders`. Fails with the
// naming rules' or the store's message.
Result<std::size_t> folder_index(PresetStore& store, std::vector<ImportFolder>& folders,
                                 std::optional<std::string_view> name);

// Merges the library into the store. Nothing already stored is replaced: a preset whose
// name is taken in its folder (ignoring case) is written as "Name 2", "Name 3", ... With
// an identity, each preset's own product and version must be accepted. Every preset or
// folder left out adds its reason; the import goes on.
LibraryImport import_library(PresetStore& store, const Library& library,
                             const std::optional<AppVersion>& identity);

}  // namespace quillframe::library
