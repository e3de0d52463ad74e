#include "preset_files.h"

#include <fcntl.h>
#include <sys/random.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <system_error>

#include "directory_entries.h"
#include "quillframe/presets.h"
#include "quillframe/text_file.h"

namespace quillframe_host_native::presets::preset_files {

using quillframe::files::FileDescriptor;
using quillframe_host_native::files::Disk;
using quillframe_host_native::files::system_disk;

quillframe_core::Error path_error(const fs::path& path, int error) {
  return quillframe_core::fail(quillframe::presets::display_path(path) + ": " + std::generic_category().message(error));
}

quillframe_core::Error path_error(const fs::path& path, const std::error_code& error) {
  return quillframe_core::fail(quillframe::presets::display_path(path) + ": " + error.message());
}

bool entry_exists(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

namespace {

// The preset file NAME.preset is written as .NAME.preset.XXXXXXXX.tmp, the X a random
// token drawn per write: writers in other processes never share a temporary.
constexpr std::string_view TEMP_SUFFIX = ".tmp";
constexpr std::size_t TOKEN_LENGTH = 8;
constexpr std::string_view TOKEN_CHARACTERS = "0123456789abcdefghijklmnopqrstuvwxyz";
static_assert(1 + quillframe::presets::MAX_PRESET_NAME_BYTES + 1 + EXTENSION.size() + 1 + TOKEN_LENGTH +
                  TEMP_SUFFIX.size() <= 255,
              "the temporary of the longest preset name must fit a file name");
// Tokens already taken are drawn again; this many in a row means something else is wrong.
constexpr int MAX_TOKEN_DRAWS = 100;
// A write takes well under a second; a temporary untouched this long belongs to a writer
// that stopped (a crash, a power cut). Younger ones may still be in progress.
constexpr time_t STALE_SECONDS = 60 * 60;

std::uint64_t random_bits() {
  std::uint64_t bits = 0;
  if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof bits)) return bits;
  // No entropy yet (early boot): a weaker token will do, the exclusive create still keeps
  // writers apart.
  static std::atomic<std::uint64_t> counter{0};
  timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return (static_cast<std::uint64_t>(::getpid()) << 40) ^ static_cast<std::uint64_t>(now.tv_nsec) ^
         (static_cast<std::uint64_t>(now.tv_sec) << 20) ^ counter.fetch_add(0x9E3779B97F4A7C15);
}

std::string temporary_name(std::string_view name) {
  std::string temp = "." + preset_file_name(name) + ".";
  std::uint64_t bits = random_bits();
  for (std::size_t i = 0; i < TOKEN_LENGTH; ++i, bits /= TOKEN_CHARACTERS.size()) {
    temp += TOKEN_CHARACTERS[bits % TOKEN_CHARACTERS.size()];
  }
  return temp + std::string(TEMP_SUFFIX);
}

// Whether `name` in the directory is still the file open as `mine`.
bool still_ours(int directory, const std::string& name, const struct stat& mine) {
  struct stat now {};
  return ::fstatat(directory, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
         now.st_dev == mine.st_dev && now.st_ino == mine.st_ino;
}

}  // namespace

std::string preset_file_name(std::string_view name) {
  return std::string(name) + "." + std::string(EXTENSION);
}

bool is_temporary_of(std::string_view entry, std::string_view name) {
  const std::string prefix = "." + preset_file_name(name) + ".";
  if (!entry.starts_with(prefix) || !entry.ends_with(TEMP_SUFFIX)) return false;
  if (entry.size() == prefix.size() + TEMP_SUFFIX.size() - 1) return true;  // ".NAME.preset.tmp"
  if (entry.size() != prefix.size() + TOKEN_LENGTH + TEMP_SUFFIX.size()) return false;
  const std::string_view token = entry.substr(prefix.size(), TOKEN_LENGTH);
  return token.find_first_not_of(TOKEN_CHARACTERS) == std::string_view::npos;
}

std::vector<std::string> entry_names(int directory) {
  std::vector<std::string> names;
  // Names only: the entries are never looked at.
  DirectoryEntries entries(directory, system_disk());
  while (const auto entry = entries.next()) names.emplace_back(entry->name);
  return names;
}

bool is_any_temporary(std::string_view entry) {
  const std::string marker = "." + std::string(EXTENSION) + ".";
  const std::size_t at = entry.rfind(marker);
  return entry.starts_with('.') && at != std::string_view::npos && at >= 1 &&
         is_temporary_of(entry, entry.substr(1, at - 1));
}

bool clear_if_stale(int directory, const std::string& entry, time_t now) {
  struct stat info {};
  if (::fstatat(directory, entry.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return true;
  if (!S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode)) return false;
  return now - info.st_mtim.tv_sec > STALE_SECONDS && ::unlinkat(directory, entry.c_str(), 0) == 0;
}

time_t wall_seconds() {
  timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return now.tv_sec;
}

void clear_stale_temporaries(int directory) {
  const time_t now = wall_seconds();
  for (const std::string& entry : entry_names(directory)) {
    if (is_any_temporary(entry)) clear_if_stale(directory, entry, now);
  }
}


int drop_temporary(int directory, Temporary& temp, int error) {
  temp.file = FileDescriptor(-1);
  if (still_ours(directory, temp.name, temp.mine)) ::unlinkat(directory, temp.name.c_str(), 0);
  return error;
}

int write_temporary(Disk& disk, int directory, std::string_view name, std::string_view text, Temporary& temp) {
  for (int draw = 0; draw < MAX_TOKEN_DRAWS && temp.file.get() < 0; ++draw) {
    temp.name = temporary_name(name);
    // Made exclusively and never through a link, so nothing else can be written through it.
    temp.file = FileDescriptor(::openat(directory, temp.name.c_str(),
                                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (temp.file.get() < 0 && errno != EEXIST) break;
  }
  if (temp.file.get() < 0) return errno;
  if (::fstat(temp.file.get(), &temp.mine) != 0) return drop_temporary(directory, temp, errno);
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t wrote = disk.write(temp.file.get(), text.data() + done, text.size() - done);
    if (wrote >= 0) {
      done += static_cast<std::size_t>(wrote);
    } else if (errno != EINTR) {
      return drop_temporary(directory, temp, errno);
    }
  }
  return 0;
}

int close_temporary(int directory, Temporary& temp) {
  if (temp.file.close() != 0) return drop_temporary(directory, temp, errno);
  // Removed under us: the rename would fail, or take another file that came at the name.
  if (!still_ours(directory, temp.name, temp.mine)) return ENOENT;
  return 0;
}

int name_temporary(Disk& disk, int directory, std::string_view name, Temporary& temp, bool replace) {
  const std::string target = preset_file_name(name);
  const int error = disk.rename(directory, temp.name.c_str(), target.c_str(), replace);
  return error == 0 ? 0 : drop_temporary(directory, temp, error);
}

namespace {

// After this many numbers in a row that are taken, something else is wrong.
constexpr std::size_t MAX_NUMBERS_TRIED = 10000;

}  // namespace

std::pair<int, std::string> name_numbered(Disk& disk, int directory, std::string_view base, std::size_t& next,
                                          Temporary& temp) {
  for (std::size_t tried = 0; tried < MAX_NUMBERS_TRIED; ++tried, ++next) {
    std::string name = quillframe::presets::numbered_name(base, next);
    const std::string target = preset_file_name(name);
    const int error = disk.rename(directory, temp.name.c_str(), target.c_str(), false);
    if (error == 0) return {0, std::move(name)};
    if (error != EEXIST) return {drop_temporary(directory, temp, error), {}};
  }
  return {drop_temporary(directory, temp, EEXIST), {}};
}

std::pair<int, fs::path> write_and_replace(Disk& disk, int directory, const fs::path& dir, std::string_view name,
                                           std::string_view text, bool replace) {
  Temporary temp;
  int error = write_temporary(disk, directory, name, text, temp);
  if (error == 0 && disk.flush(temp.file.get()) != 0) error = drop_temporary(directory, temp, errno);
  if (error == 0) error = close_temporary(directory, temp);
  if (error != 0) return {error, dir / fs::path(temp.name)};
  if (const int failed = name_temporary(disk, directory, name, temp, replace); failed != 0) {
    return {failed, dir / fs::path(preset_file_name(name))};
  }
  return {0, {}};
}

FileDescriptor open_directory(const fs::path& dir, bool folder) {
  return FileDescriptor(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (folder ? O_NOFOLLOW : 0)));
}

}  // namespace quillframe_host_native::presets::preset_files
