#pragma once
// A preset's file in its directory, and the hidden temporary each write goes through: the
// text is written to a new temporary beside the preset, brought to the disk, and only then
// renamed to the preset's name, so that a reader never sees half a preset and a power cut
// never leaves a name without its text. Temporaries left behind by a writer that stopped
// are found and cleared here too. Every call blocks on the file system; any thread.

#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "quillframe-core/result.h"
#include "quillframe-host-native/disk.h"
#include "quillframe/file_descriptor.h"

namespace quillframe_host_native::presets::preset_files {

namespace fs = std::filesystem;

inline constexpr std::string_view EXTENSION = "preset";

// "NAME.preset".
std::string preset_file_name(std::string_view name);

// The failure "PATH: reason".
quillframe_core::Error path_error(const fs::path& path, int error);
quillframe_core::Error path_error(const fs::path& path, const std::error_code& error);

// Anything at the path, a symbolic link itself included.
bool entry_exists(const fs::path& path);

// The preset's directory, open. A folder is opened without following a link: a link, to
// elsewhere or back into the preset folder, is never a folder of the store.
quillframe::files::FileDescriptor open_directory(const fs::path& dir, bool folder);

// Every entry name of the open directory; none when it cannot be listed.
std::vector<std::string> entry_names(int directory);

// A temporary of the preset `name`: ours, or the one fixed name of older builds.
bool is_temporary_of(std::string_view entry, std::string_view name);
// Whether the entry is a temporary of a preset, whichever.
bool is_any_temporary(std::string_view entry);
// Removes the entry when it is a temporary left behind long ago; a writer still busy with
// one keeps it. True when it went (or was already gone).
bool clear_if_stale(int directory, const std::string& entry, time_t now);
// The wall clock's seconds, as file times give them.
time_t wall_seconds();
// Removes every stale temporary of the directory.
void clear_stale_temporaries(int directory);

// A preset's text in a new hidden temporary beside it, not yet named.
struct Temporary {
  std::string name;
  quillframe::files::FileDescriptor file{-1};  // open until closed, before the rename
  struct stat mine {};
};

// Removes the temporary, unless another file took its name meanwhile; gives `error`.
int drop_temporary(int directory, Temporary& temp, int error);
// Writes the whole text to a new temporary of the preset `name` in the directory, left
// open. On failure gives errno's value and leaves no file behind.
int write_temporary(files::Disk& disk, int directory, std::string_view name, std::string_view text, Temporary& temp);
// Closes the written temporary, which reports a delayed write error, and makes sure it is
// still ours; else removes it. Gives 0 or errno's value.
int close_temporary(int directory, Temporary& temp);
// Renames exactly the closed temporary, whose text is on the disk, to the preset `name`:
// over it when `replace`, else only while the name is free (EEXIST when not). On failure
// removes the temporary and gives errno's value.
int name_temporary(files::Disk& disk, int directory, std::string_view name, Temporary& temp, bool replace);
// Renames exactly the closed temporary, whose text is on the disk, to the first free
// `numbered_name(base, N)` with N from `next` on, and leaves `next` at the number it took
// (those below are all taken); gives that name. On failure removes the temporary and gives
// errno's value.
std::pair<int, std::string> name_numbered(files::Disk& disk, int directory, std::string_view base, std::size_t& next,
                                          Temporary& temp);
// Writes the whole text to a new temporary of the preset `name` in the directory, waits
// for it to reach the disk and renames exactly that file to the preset (see
// `name_temporary`). On failure gives errno's value and the path it concerns, and leaves
// no file of its own behind; it never removes another's.
std::pair<int, fs::path> write_and_replace(files::Disk& disk, int directory, const fs::path& dir,
                                           std::string_view name, std::string_view text, bool replace);

}  // namespace quillframe_host_native::presets::preset_files
