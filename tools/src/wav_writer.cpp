/*
 * Writes a stereo float WAV file and puts it at the target path only once it is complete. create
 * opens a temporary in the target's folder and hands libsndfile callbacks that work on it, write
 * appends frames, and commit, the last call, closes, syncs and renames it over the target. The
 * state sits in one heap-allocated File, which the callbacks reach through their user pointer. A
 * Writer dropped before a successful commit removes its temporary, so an earlier target stays as
 * it was.
 */
#include "tools/wav_writer.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace tools::wav {

using quillframe_core::fail;

// The open temporary. libsndfile writes through our own calls, so a failed write keeps
// the system's reason.
struct Writer::File {
  std::filesystem::path target;
  std::filesystem::path temporary;
  int fd = -1;
  int error = 0;  // errno of the first failed call
  SNDFILE* sound = nullptr;

  // sf_close goes first because it still writes through the callbacks and needs fd open. A
  // non-empty temporary means no rename has happened yet.
  ~File() {
    if (sound) sf_close(sound);
    if (fd >= 0) ::close(fd);
    if (!temporary.empty()) ::unlink(temporary.c_str());
  }

  static File& of(void* user) { return *static_cast<File*>(user); }

  static sf_count_t length(void* user) {
    struct stat info {};
    return ::fstat(of(user).fd, &info) == 0 ? info.st_size : -1;
  }
  static sf_count_t seek(sf_count_t offset, int whence, void* user) {
    const off_t at = ::lseek(of(user).fd, offset, whence);
    if (at < 0 && of(user).error == 0) of(user).error = errno;
    return at;
  }
  static sf_count_t read(void* buffer, sf_count_t count, void* user) {
    const ssize_t got = ::read(of(user).fd, buffer, static_cast<std::size_t>(count));
    return got < 0 ? 0 : got;
  }
  static sf_count_t write(const void* data, sf_count_t count, void* user) {
    File& file = of(user);
    const auto* bytes = static_cast<const char*>(data);
    sf_count_t done = 0;
    while (done < count) {
      const ssize_t wrote = ::write(file.fd, bytes + done, static_cast<std::size_t>(count - done));
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote <= 0) {
        // A return of 0 sets no errno, so it counts as a full disk.
        if (file.error == 0) file.error = wrote < 0 ? errno : ENOSPC;
        break;
      }
      done += wrote;
    }
    return done;
  }
  static sf_count_t tell(void* user) { return ::lseek(of(user).fd, 0, SEEK_CUR); }
};

Writer::Writer(std::unique_ptr<File> file) : file_(std::move(file)) {}
Writer::Writer(Writer&&) noexcept = default;
Writer& Writer::operator=(Writer&&) noexcept = default;
Writer::~Writer() = default;

quillframe_core::Result<Writer> Writer::create(const std::filesystem::path& target, int rate) {
  auto file = std::make_unique<File>();
  file->target = target;
  const std::string stem = "." + target.filename().string() + "." + std::to_string(::getpid()) + ".";
  for (int n = 0; file->fd < 0 && n < 100; ++n) {
    const auto temporary = target.parent_path() / (stem + std::to_string(n) + ".tmp");
    // O_EXCL makes a taken name fail with EEXIST, which moves on to the next number; another error
    // ends the search.
    file->fd = ::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (file->fd >= 0) file->temporary = temporary;
    else if (errno != EEXIST) break;
  }
  if (file->fd < 0) return fail("cannot write " + target.string() + ": " + std::strerror(errno));

  static SF_VIRTUAL_IO calls{&File::length, &File::seek, &File::read, &File::write, &File::tell};
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 2;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  // libsndfile keeps this raw pointer. Moving the Writer later moves the unique_ptr but not the
  // File, so the pointer stays valid.
  file->sound = sf_open_virtual(&calls, SFM_WRITE, &info, file.get());
  Writer writer(std::move(file));
  if (!writer.file_->sound) return writer.failure();
  return writer;
}

// The first errno wins over libsndfile's text, which is less exact about a failed system call.
quillframe_core::Error Writer::failure() {
  const std::string why = file_->error != 0 ? std::strerror(file_->error) : sf_strerror(file_->sound);
  return fail("cannot write " + file_->target.string() + ": " + why);
}

quillframe_core::Result<void> Writer::write(const float* interleaved, std::size_t frames) {
  const auto count = static_cast<sf_count_t>(frames);
  if (sf_writef_float(file_->sound, interleaved, count) != count) return failure();
  return {};
}

quillframe_core::Result<void> Writer::commit() {
  // Closing writes the header's sizes.
  const int closed = sf_close(file_->sound);
  file_->sound = nullptr;
  if (closed != 0 || file_->error != 0) {
    // The handle is gone by now, so the text comes from the code sf_close returned.
    if (file_->error == 0) return fail("cannot write " + file_->target.string() + ": " + sf_error_number(closed));
    return failure();
  }
  // A full disk may only show here.
  int error = ::fsync(file_->fd) != 0 ? errno : 0;
  if (::close(file_->fd) != 0 && error == 0) error = errno;
  // Cleared even when close failed, so that the destructor does not close the number again.
  file_->fd = -1;
  if (error != 0) {
    file_->error = error;
    return failure();
  }
  if (::rename(file_->temporary.c_str(), file_->target.c_str()) != 0) {
    file_->error = errno;
    return failure();
  }
  // The name now belongs to the target; an empty path keeps the destructor from unlinking.
  file_->temporary.clear();
  return {};
}

}  // namespace tools::wav
