/*
 * Reads files under a size limit, either whole or in slices, and checks that text is UTF-8. Both
 * ways open through open_file_at and take bytes through read_some, which enforces the limit again
 * while reading. TextFileReader keeps the text so far and the offset up to which it has been
 * checked, so a slice may end inside a character. Failures come back as results whose messages
 * show the path through display_path. Separate checks cover preset text before storing and
 * parsing.
 */
#include "quillframe/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unicode/utf8.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <system_error>
#include <utility>

#include "quillframe/file_descriptor.h"

namespace quillframe::presets {

using quillframe_core::fail;

namespace {

std::string error_text(int error) { return std::generic_category().message(error); }

using quillframe::files::FileDescriptor;

// "1 MiB", "64 KiB" or "100 bytes".
std::string size_text(std::size_t bytes) {
  // Only exact multiples get a larger unit: 65536 gives "64 KiB", but 1536 stays "1536 bytes".
  // Zero is kept out because it divides evenly and would read "0 MiB".
  if (bytes != 0 && bytes % (1 << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  if (bytes != 0 && bytes % (1 << 10) == 0) return std::to_string(bytes >> 10) + " KiB";
  return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

std::string failure(const std::filesystem::path& path, const std::string& why) {
  return display_path(path) + ": " + why;
}

std::string too_large(const std::filesystem::path& path, std::size_t limit) {
  return failure(path, "the file is larger than " + size_text(limit));
}

// The file opened for reading with its size, or why not. Only a regular file is opened,
// and without blocking.
quillframe_core::Result<std::pair<FileDescriptor, std::size_t>> open_file_at(int directory,
                                                                             const std::filesystem::path& name,
                                                                             const std::filesystem::path& path,
                                                                             std::size_t limit) {
  const auto fail_with = [&](const std::string& why) { return fail(failure(path, why)); };

  // Looked at before opening, so that no device is ever opened.
  struct stat info {};
  // A relative name is resolved against directory, while path serves only for messages. The flag 0
  // follows symbolic links, so a link to a regular file is accepted.
  if (::fstatat(directory, name.c_str(), &info, 0) != 0) return fail_with(error_text(errno));
  if (!S_ISREG(info.st_mode)) return fail_with("not a regular file");
  if (static_cast<std::uint64_t>(info.st_size) > limit) return fail(too_large(path, limit));

  // The file may have been swapped since: no blocking open, and look again at what opened.
  FileDescriptor file(::openat(directory, name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (file.get() < 0) return fail_with(error_text(errno));
  if (::fstat(file.get(), &info) != 0) return fail_with(error_text(errno));
  if (!S_ISREG(info.st_mode)) return fail_with("not a regular file");
  // The size is only a hint for reserving memory. A file that grew past the limit since the first
  // look is held to the limit here and refused by read_some.
  const auto size = static_cast<std::size_t>(info.st_size) <= limit ? static_cast<std::size_t>(info.st_size) : limit;
  return std::pair{std::move(file), size};
}

// Appends up to `bytes` of the file to `text`: true at the end of the file.
quillframe_core::Result<bool> read_some(int file, const std::filesystem::path& path, std::size_t limit,
                                        std::size_t bytes, std::string& text) {
  // False means that `bytes` were taken, not that more follow: a 10-byte file read with 10 gives
  // false, and the next call gives true. The text must not exceed the limit on entry, or the
  // subtraction below would wrap. With limit 100 and 90 bytes held, a read of 20 fails, while a
  // file of exactly 100 passes.
  char buffer[16384];
  for (std::size_t taken = 0; taken < bytes;) {
    const ssize_t got = ::read(file, buffer, std::min(sizeof buffer, bytes - taken));
    if (got < 0) {
      // A signal interrupted the call before it read anything, so it is simply repeated.
      if (errno == EINTR) continue;
      return fail(failure(path, error_text(errno)));
    }
    if (got == 0) return true;
    // The file may have grown since it was looked at.
    if (static_cast<std::size_t>(got) > limit - text.size()) return fail(too_large(path, limit));
    text.append(buffer, static_cast<std::size_t>(got));
    taken += static_cast<std::size_t>(got);
  }
  return false;
}

quillframe_core::Result<std::string> read_file_at(int directory, const std::filesystem::path& name,
                                                  const std::filesystem::path& path, std::size_t limit) {
  auto opened = open_file_at(directory, name, path, limit);
  if (!opened) return fail(opened.error());
  std::string text;
  text.reserve(opened->second);
  for (;;) {
    auto done = read_some(opened->first.get(), path, limit, SIZE_MAX, text);
    if (!done) return fail(done.error());
    if (*done) return text;
  }
}

// How far `text` from `from` is whole, well-formed UTF-8 sequences; none at the first
// ill-formed one. A sequence cut short by the end of `text` counts as ill-formed only at
// the end of the file.
std::optional<std::size_t> utf8_up_to(std::string_view text, std::size_t from, bool at_end) {
  // ICU's offsets are 32-bit; texts here are far below that, longer ones are refused.
  if (text.size() > INT32_MAX) return std::nullopt;
  // The offset `from` must be the start of a sequence, as returned by an earlier call or 0.
  const auto length = static_cast<std::int32_t>(text.size());
  for (auto i = static_cast<std::int32_t>(from); i < length;) {
    const std::int32_t start = i;
    UChar32 c;
    U8_NEXT(text.data(), i, length, c);
    if (c < 0) {
      // Fewer than four bytes remain, so this may be a sequence still arriving. For "a" followed
      // by e2 82 the result is 1, and the next call starts there again once ac has come. A wrong
      // byte this near the end is also held over and refused later.
      if (!at_end && length - start < U8_MAX_LENGTH) return static_cast<std::size_t>(start);
      return std::nullopt;
    }
  }
  return text.size();
}

}  // namespace

std::size_t import_limit(const std::filesystem::path& path) {
  std::string extension = path.extension().string();
  // Only ASCII letters are lowered, so the result does not depend on the locale and ".PRESETBANK"
  // matches too.
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; });
  return extension == ".presetbank" ? MAX_LIBRARY_FILE : MAX_TEXT_FILE;
}

quillframe_core::Result<std::string> read_text_file(const std::filesystem::path& path, std::size_t limit) {
  return read_text_file_at(AT_FDCWD, path, path, limit);
}

quillframe_core::Result<std::string> read_text_file_at(int directory, const std::filesystem::path& name,
                                                       const std::filesystem::path& shown, std::size_t limit) {
  auto text = read_file_at(directory, name, shown, limit);
  // A read error is passed on unchanged; only text that was read is checked.
  if (text && !is_utf8(*text)) return fail(display_path(shown) + ": the file is not UTF-8 text");
  return text;
}

quillframe_core::Result<std::string> read_binary_file(const std::filesystem::path& path, std::size_t limit) {
  return read_file_at(AT_FDCWD, path, path, limit);
}

bool is_utf8(std::string_view text) { return utf8_up_to(text, 0, true).has_value(); }

TextFileReader::TextFileReader(FileDescriptor file, std::filesystem::path shown, std::size_t limit)
    : file_(std::move(file)), shown_(std::move(shown)), limit_(limit) {}

quillframe_core::Result<TextFileReader> TextFileReader::open(const std::filesystem::path& path, std::size_t limit) {
  auto opened = open_file_at(AT_FDCWD, path, path, limit);
  if (!opened) return fail(opened.error());
  TextFileReader reader(std::move(opened->first), path, limit);
  reader.text_.reserve(opened->second);
  return reader;
}

// Call until it gives true: only then is an unfinished sequence at the end of the file refused.
// Each call checks from checked_, so just the few bytes held over are looked at twice.
quillframe_core::Result<bool> TextFileReader::read(std::size_t bytes) {
  auto done = read_some(file_.get(), shown_, limit_, bytes, text_);
  if (!done) return fail(done.error());
  const auto checked = utf8_up_to(text_, checked_, *done);
  if (!checked) return fail(failure(shown_, "the file is not UTF-8 text"));
  checked_ = *checked;
  return *done;
}

quillframe_core::Result<void> storable_text(std::string_view text) {
  // The cheap size test comes first, so oversized text is never scanned.
  if (text.size() > MAX_TEXT_FILE) return fail(std::string(PRESET_TOO_LARGE));
  if (!is_utf8(text)) return fail("the preset is not UTF-8 text");
  return {};
}

quillframe_core::Result<quillframe_model::preset::Preset> parse_stored_preset(std::string_view text) {
  const auto is_blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  // Empty text passes this test as well, since all_of holds for an empty range. A NUL is not
  // blank, so a file of nothing but NULs gets the message below instead.
  if (std::all_of(text.begin(), text.end(), is_blank)) return fail("the file is empty");
  if (text.find('\0') != std::string_view::npos) return fail("the file is cut short");
  return quillframe_model::preset::Preset::parse(text);
}

// File names may hold arbitrary bytes, so ill-formed ones are swapped for a fixed three-byte mark
// and the rest is copied as it is. The result is for messages, not for opening: different names
// can look the same. One bad byte between "a" and "b" gives five bytes, more than were reserved.
std::string display_path(const std::filesystem::path& path) {
  const std::string& bytes = path.native();
  const auto length = static_cast<std::int32_t>(std::min<std::size_t>(bytes.size(), INT32_MAX));
  std::string out;
  out.reserve(bytes.size());
  for (std::int32_t i = 0; i < length;) {
    const std::int32_t start = i;
    UChar32 c;
    U8_NEXT(bytes.data(), i, length, c);
    if (c < 0) {
      out += "\xEF\xBF\xBD";
    } else {
      out.append(bytes, static_cast<std::size_t>(start), static_cast<std::size_t>(i - start));
    }
  }
  return out;
}

}  // namespace quillframe::presets
