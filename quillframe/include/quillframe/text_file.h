#pragma once
// Reading a preset or library file from disk, and showing paths in messages.
// Main thread; these block on file I/O and allocate.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "quillframe-core/result.h"
#include "quillframe-model/preset.h"
#include "quillframe/file_descriptor.h"

namespace quillframe::presets {

// The largest preset file. One preset is a few tens of kilobytes.
inline constexpr std::size_t MAX_TEXT_FILE = 1 << 20;
// The largest library file, many presets in one.
inline constexpr std::size_t MAX_LIBRARY_FILE = 64 << 20;

// How much of a file chosen or dropped for import is read: a library (".presetbank", any
// letter case) up to MAX_LIBRARY_FILE, anything else up to MAX_TEXT_FILE.
std::size_t import_limit(const std::filesystem::path& path);

// The whole file as UTF-8 text. Only a regular file (symbolic links followed) is opened,
// and without blocking, so a FIFO or a device never stalls the editor; a file over `limit`
// bytes ("{path}: the file is larger than 1 MiB") or not valid UTF-8 is refused, and the
// read stops at the limit however much the file grows meanwhile. Messages read
// "{path}: {why}".
quillframe_core::Result<std::string> read_text_file(const std::filesystem::path& path, std::size_t limit);
// The same for `name` inside the open directory `directory` (a descriptor), so the folder
// cannot be swapped between checking it and reading; messages show `shown`.
quillframe_core::Result<std::string> read_text_file_at(int directory, const std::filesystem::path& name,
                                                       const std::filesystem::path& shown, std::size_t limit);
// A file read as by `read_text_file` a piece at a time, each piece checked as it comes, so
// that a large file (or several) never holds the main thread in one call. A file that is
// not UTF-8 is refused at the first piece that shows it.
class TextFileReader {
 public:
  // Opens the file with `read_text_file`'s guards and messages; reads nothing yet.
  static quillframe_core::Result<TextFileReader> open(const std::filesystem::path& path, std::size_t limit);

  // Reads and checks up to `bytes` more bytes: true once the whole file is read and checked.
  quillframe_core::Result<bool> read(std::size_t bytes);
  // The text, once `read` gave true.
  std::string take() { return std::move(text_); }

 private:
  TextFileReader(quillframe::files::FileDescriptor file, std::filesystem::path shown, std::size_t limit);

  quillframe::files::FileDescriptor file_;
  std::filesystem::path shown_;
  std::size_t limit_;
  std::string text_;
  std::size_t checked_ = 0;  // bytes of `text_` known to be whole UTF-8 sequences
};

// The same guards for a file that is not text: its bytes, unchecked.
quillframe_core::Result<std::string> read_binary_file(const std::filesystem::path& path, std::size_t limit);

// True when `text` is well-formed UTF-8.
bool is_utf8(std::string_view text);

// Why a preset text over MAX_TEXT_FILE is refused.
inline constexpr std::string_view PRESET_TOO_LARGE = "the preset is larger than 1 MiB";

// Refuses, before anything is stored, a preset text that reading would refuse later:
// over MAX_TEXT_FILE bytes or not UTF-8. A store that took it would list a preset that
// can never be opened, and lose the one it replaced.
quillframe_core::Result<void> storable_text(std::string_view text);

// A preset read back from the store, refused when it is what a write that never reached the
// disk leaves behind: nothing at all ("the file is empty"), or zero bytes standing in for
// data whose size reached the disk before it did ("the file is cut short"). A text without
// a final line break is read as it is: people write presets by hand. Otherwise
// `Preset::parse`.
quillframe_core::Result<quillframe_model::preset::Preset> parse_stored_preset(std::string_view text);

// A path as text for messages, ill-formed UTF-8 replaced by U+FFFD.
std::string display_path(const std::filesystem::path& path);

}  // namespace quillframe::presets
