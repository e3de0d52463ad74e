/*
 * Forwards writes, flushes, renames and looks to the system calls, and hands out one instance
 * shared by the whole process. Write, flush and look leave their error in errno, while rename
 * returns the error number itself, 0 on success.
 */
#include "quillframe-host-native/disk.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

#include "quillframe-host-native/rename.h"

namespace quillframe_host_native::files {

ssize_t Disk::write(int file, const void* data, std::size_t size) { return ::write(file, data, size); }

int Disk::flush(int file) { return ::fsync(file); }

// syncfs flushes the whole file system holding the descriptor, so any one open on it will do.
int Disk::flush_file_system(int any) { return ::syncfs(any); }

int Disk::rename(int directory, const char* from, const char* to, bool replace) {
  if (!replace) return rename_without_replacing(directory, from, directory, to);
  return ::renameat(directory, from, directory, to) == 0 ? 0 : errno;
}

int Disk::look_at(int directory, const char* name, struct stat& info, bool follow) {
  return ::fstatat(directory, name, &info, follow ? 0 : AT_SYMLINK_NOFOLLOW);
}

Disk& system_disk() {
  // Never destroyed: a store's writer thread may still be flushing at the process's exit.
  static Disk* const disk = new Disk;
  return *disk;
}

}  // namespace quillframe_host_native::files
