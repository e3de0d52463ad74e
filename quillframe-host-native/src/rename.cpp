#include "quillframe-host-native/rename.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace quillframe_host_native::files {

namespace {

// The errors of a file system (or kernel) that has no such operation.
bool unsupported(int error) { return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP; }

}  // namespace

int link_and_unlink(int from_dir, const char* from, int to_dir, const char* to) {
  if (::linkat(from_dir, from, to_dir, to, 0) != 0) return errno;
  // Undoing the link on failure could remove a save that replaced it meanwhile: both
  // names stay instead.
  if (::unlinkat(from_dir, from, 0) != 0) return errno;
  return 0;
}

int rename_without_replacing(int from_dir, const char* from, int to_dir, const char* to) {
  if (::renameat2(from_dir, from, to_dir, to, RENAME_NOREPLACE) == 0) return 0;
  if (!unsupported(errno)) return errno;
  const int linked = link_and_unlink(from_dir, from, to_dir, to);
  if (linked != EPERM && !unsupported(linked)) return linked;
  // No hard links either (a FAT file system): the best left is to look first.
  struct stat info {};
  if (::fstatat(to_dir, to, &info, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
  return ::renameat(from_dir, from, to_dir, to) == 0 ? 0 : errno;
}

}  // namespace quillframe_host_native::files
