#pragma once
// The file system calls by which the preset store brings a preset's text to the disk and
// then gives it its name, and by which its listings look at an entry of a directory one by
// one. They sit apart so that a test can watch them: a name must never reach the disk
// before the text it names, or a power cut leaves an empty preset, and a listing of a
// hundred thousand presets must not look at each of them.
// Every call blocks on the file system; the preset store makes them on the main thread and
// on its own writer thread, so an override must be safe to call from both.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

namespace quillframe_host_native::files {

class Disk {
 public:
  virtual ~Disk() = default;

  // write(2) of the open file: the bytes written, or -1 with errno.
  virtual ssize_t write(int file, const void* data, std::size_t size);
  // Waits until the open file's data and size are on the disk: 0, or -1 with errno.
  virtual int flush(int file);
  // Waits until everything written to the file system that holds the open file or
  // directory is on the disk: 0, or -1 with errno.
  virtual int flush_file_system(int any);
  // Renames `from` to `to` in the open directory: over whatever is at `to` when `replace`,
  // else only while `to` is free (EEXIST when not). 0 or errno's value.
  virtual int rename(int directory, const char* from, const char* to, bool replace);
  // fstatat(2) of the entry `name` of the open directory, following a link only when
  // `follow`: 0, or -1 with errno.
  virtual int look_at(int directory, const char* name, struct stat& info, bool follow);
};

// The calls as they are, for every store but a test's.
Disk& system_disk();

}  // namespace quillframe_host_native::files
