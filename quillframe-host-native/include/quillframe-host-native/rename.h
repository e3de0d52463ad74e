#pragma once
// Renaming a file onto a name only while that name is free, even against other processes.
// The preset store's renames and moves go through it, so that two hosts renaming onto one
// name, or a save racing a rename, never make one preset take another's place.
// Any thread; blocking file system calls.

namespace quillframe_host_native::files {

// Renames `from` in the open directory `from_dir` to `to` in `to_dir`, unless anything is
// at `to`: then EEXIST and nothing changes. Gives 0 or errno's value. Uses the kernel's
// no-replace rename, else `link_and_unlink` where the file system has no such rename, else
// a rename after a look at the target where it has no hard links either.
int rename_without_replacing(int from_dir, const char* from, int to_dir, const char* to);

// The fallback: a hard link at `to` (which fails when anything is there), then the removal
// of `from`. Meanwhile the file shows under both names. Gives 0 or errno's value; when the
// removal fails the file stays under both.
int link_and_unlink(int from_dir, const char* from, int to_dir, const char* to);

}  // namespace quillframe_host_native::files
