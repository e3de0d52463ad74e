#include "quillframe/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unicode/utf8.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <system_error>

#include "quillframe/file_descriptor.h"

namespace quillframe::presets {

using quillframe_core::fail;

namespace {

std::string error_text(int error) { return std::generic_category().message(error); }

using quillframe::files::FileDescriptor;

std::string too_large(const std::filesystem::path& path) {
  return display_path(path) + ": the file is larger than 1 MiB";
}

}  // namespace

quillframe_core::Result<std::string> read_text_file(const std::filesystem::path& path) {
  return read_text_file_at(AT_FDCWD, path, path);
}

quillframe_core::Result<std::string> read_text_file_at(int directory, const std::filesystem::path& name,
                                                       const std::filesystem::path& path) {
  const auto fail_with = [&](const std::string& why) { return fail(display_path(path) + ": " + why); };

  // Looked at before opening, so that no device is ever opened.
  struct stat info {};
  if (::fstatat(directory, name.c_str(), &info, 0) != 0) return fail_with(error_text(errno));
  if (!S_ISREG(info.st_mode)) return fail_with("not a regular file");
  if (static_cast<std::uint64_t>(info.st_size) > MAX_TEXT_FILE) return fail(too_large(path));

  // The file may have been swapped since: no blocking open, and look again at what opened.
  FileDescriptor file(::openat(directory, name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (file.get() < 0) return fail_with(error_text(errno));
  if (::fstat(file.get(), &info) != 0) return fail_with(error_text(errno));
  if (!S_ISREG(info.st_mode)) return fail_with("not a regular file");

  std::string text;
  char buffer[16384];
  for (;;) {
    const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail_with(error_text(errno));
    }
    if (got == 0) break;
    // The file may have grown since it was looked at.
    if (text.size() + static_cast<std::size_t>(got) > MAX_TEXT_FILE) return fail(too_large(path));
    text.append(buffer, static_cast<std::size_t>(got));
  }
  if (!is_utf8(text)) return fail_with("the file is not UTF-8 text");
  return text;
}

bool is_utf8(std::string_view text) {
  const auto length = static_cast<std::int64_t>(text.size());
  // ICU's offsets are 32-bit; texts here are far below that, longer ones are refused.
  if (length > INT32_MAX) return false;
  for (std::int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(text.data(), i, static_cast<std::int32_t>(length), c);
    if (c < 0) return false;
  }
  return true;
}

quillframe_core::Result<void> storable_text(std::string_view text) {
  if (text.size() > MAX_TEXT_FILE) return fail("the preset is larger than 1 MiB");
  if (!is_utf8(text)) return fail("the preset is not UTF-8 text");
  return {};
}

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
