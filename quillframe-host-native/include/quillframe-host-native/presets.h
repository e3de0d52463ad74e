#pragma once
// User presets as files in the preset folder under the user's home folder:
//
//   $HOME/Library/Audio/Presets/<vendor>/<product>/NAME.preset          (the root)
//   $HOME/Library/Audio/Presets/<vendor>/<product>/FOLDER/NAME.preset   (one folder level)
//
// Each file holds one preset text, UTF-8. Deeper folders, other files and names the
// naming rules refuse are ignored. A write goes through a hidden temporary of its own,
// .NAME.preset.XXXXXXXX.tmp in the same folder (XXXXXXXX drawn per write, the file made
// exclusively), flushed to disk and then renamed over the preset: a reader never sees
// half a preset, a failed write leaves the old one intact, a power cut never leaves a
// preset's name without its text (the file system may commit a rename long before the
// data), and writers in several processes never touch each other's temporaries. A save replaces a preset that was there
// when it began; a new preset, a rename and a move take a name only while it is free, so
// that one host never puts a preset in the place of one another host just made there. A
// temporary untouched for an hour is left from a writer that stopped and is cleared by
// the next write of that preset (the store lists a folder's temporaries at most once a
// minute, so a write never lists a whole folder).
//
// No preset or folder is cached: every operation looks at the disk afresh, so other
// programs' changes show at the next `tree`. The folder is made by the first write,
// folder creation or containment test, never by construction or by reads. Every path that an operation
// changes is checked to lie inside the preset folder (symbolic links resolved), and a
// folder that is a symbolic link is no folder of the store for any operation, reads
// included. Main thread only; every operation does blocking file I/O and allocates, but
// for `write_new_apart`, whose groups a thread of the store's own writes.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "quillframe-host-native/disk.h"
#include "quillframe/file_descriptor.h"
#include "quillframe/presets.h"

namespace quillframe_host_native::presets {

using quillframe::presets::Folder;
using quillframe::presets::PresetPath;
using quillframe_core::Result;

class FolderTimes;

class DirStore final : public quillframe::presets::PresetStore {
 public:
  // The store under $HOME/Library/Audio/Presets/<vendor>/<product>; none when HOME is
  // not set (or is empty or relative). Creates nothing. Its writes go through `disk`,
  // which must outlive it.
  static std::optional<DirStore> default_for(std::string_view vendor, std::string_view product,
                                             files::Disk& disk = files::system_disk());

  // Never fails: unreadable folders list no presets.
  std::vector<Folder> tree() const override;
  // The same listing, a directory entry per step: every folder is met once the preset
  // folder's entries have been read, before its presets.
  std::unique_ptr<quillframe::presets::PresetLister> lister() const override;
  // The preset folder's own entries only.
  std::vector<std::string> folders() const override;
  // That folder's entries only.
  std::vector<std::string> presets_in(const std::optional<std::string>& folder) const override;
  // None when the path is not valid, its folder is a symbolic link, the file is missing
  // or unreadable, not a regular file, over 1 MiB or not UTF-8. A preset or folder held
  // under a name equal in plain form (see `find`) is read when the path's own file is missing.
  std::optional<std::string> read(const PresetPath& path) const override;
  // Creates the preset folder, and the preset's folder, when missing; a folder or preset
  // held under a name equal in plain form is written into or over under the name it has. A new
  // preset whose name another host takes meanwhile fails with "a preset called ... already
  // exists".
  Result<void> write(const PresetPath& path, std::string_view text) override;
  // As `write`, but never over a preset: the file takes the name only while it is free.
  Result<void> write_new(const PresetPath& path, std::string_view text) override;
  // As `write_new` for each, on a thread of the store's own, started by the first group;
  // the groups are written in the order given. Every text of a group is written, then the
  // file system is flushed once, before any of them is renamed to its name: one wait for
  // the disk for all; the directories named into are flushed before the group is answered.
  // A preset with `numbered_from` whose name another writer took meanwhile takes the next
  // free number as its text stands. The store's end never waits: its thread stops between
  // two presets of the group at hand (or once that group's names are on the disk), leaving
  // no half-written preset, and groups not begun are answered as stopped. The thread may
  // outlive the store until `end_closed_writers`.
  std::shared_ptr<quillframe::presets::NewPresetsWrite> write_new_apart(
      std::vector<quillframe::presets::NewPresetText> presets) override;
  Result<void> remove(const PresetPath& path) override;
  // Refuses a name equal in plain form to a folder the store lists.
  Result<void> add_folder(std::string_view name) override;
  // A change of letter case only, or of the name to its plain form, is allowed, but never
  // replaces another folder nor takes a name equal to another's in plain form.
  Result<void> rename_folder(std::string_view old_name, std::string_view new_name) override;
  // Removes the folder's listed presets and stale temporaries, then the folder when that
  // emptied it; anything else (other files, deeper folders, presets under names the rules
  // refuse) is kept with the folder, which fails with "\"F\" still holds other files; they
  // were kept". Refuses every name the folder rules refuse, so it can never remove the
  // preset folder.
  Result<void> remove_folder(std::string_view name) override;
  // True when `find` finds the preset.
  bool exists(const PresetPath& path) const override;
  // The path itself when anything is at the preset's file name, readable or not, in a
  // folder that is not a symbolic link; else a listed preset (in a listed folder) whose
  // name equals the path's in plain form. Lists at most the preset folder and the one folder.
  std::optional<PresetPath> find(const PresetPath& path) const override;
  // Renames the file in place; a change of letter case only never replaces another
  // preset, and no new name may equal another preset's in plain form.
  Result<void> rename(const PresetPath& path, std::string_view new_name) override;
  // Moves the file into an existing folder (none = the root); never creates a folder.
  Result<void> move_to(const PresetPath& path, std::optional<std::string_view> target) override;
  // Moves when the modification time of the preset folder or of one of its folders
  // moves: files and folders coming, going or renamed, by this store or another program.
  // Costs one stat for the preset folder and one for each folder the last `lister` found
  // there; it never reads a directory, and the folders' own times count from that listing on.
  std::optional<std::uint64_t> generation() const override;

 private:
  class Writer;

  DirStore(std::filesystem::path root, files::Disk& disk);

  // Makes the preset folder with its parents and gives its canonical path.
  Result<std::filesystem::path> canonical_root() const;
  Result<void> ensure_within(const std::filesystem::path& path) const;
  // The folder's directory: present, a directory itself (not a link to one), inside.
  Result<std::filesystem::path> existing_folder(std::string_view name) const;
  std::filesystem::path directory(const PresetPath& path) const;
  std::filesystem::path file(const PresetPath& path) const;
  // `read` of exactly that valid, trimmed path.
  std::optional<std::string> read_at(const PresetPath& valid) const;
  // Rename or move of the file between two valid, trimmed paths.
  Result<void> move_file(const PresetPath& from, const PresetPath& to);
  Result<void> store_file(const PresetPath& path, std::string_view text, bool may_replace);
  // The preset's existing directory, checked to lie inside and opened for its writes.
  Result<quillframe::files::FileDescriptor> open_for_writing(const std::filesystem::path& dir,
                                                            const PresetPath& valid) const;
  // The write itself, into the preset's existing directory, of a valid, trimmed path.
  Result<void> store_in(const std::filesystem::path& dir, const PresetPath& valid, std::string_view text,
                        bool may_replace);
  // A group of `write_new_apart`, on the writer's thread, stopping before the next preset
  // once `stop` is set.
  std::vector<Result<void>> write_group(std::span<quillframe::presets::NewPresetText> presets,
                                        const std::atomic<bool>& stop);
  // Waits until the directory's entries are on the disk.
  Result<void> flush_directory(const std::filesystem::path& dir);
  // Removes the preset's temporaries that a writer left behind long ago, found in a
  // listing of the directory kept for a minute.
  void clear_stale_temporaries_of(int opened, const std::filesystem::path& dir, std::string_view name);

  // The hidden temporaries last seen in one directory, and when it was listed.
  struct Leftovers {
    std::optional<std::chrono::steady_clock::time_point> listed;
    std::vector<std::string> names;
  };
  static constexpr std::chrono::seconds RELIST_AFTER{60};

  std::filesystem::path root_;  // as built from HOME, not canonical
  files::Disk* disk_;

  // What `generation` looks at, handed the folders by the store's listers.
  std::shared_ptr<FolderTimes> times_;
  std::map<std::string, Leftovers> leftovers_;  // by directory
  // The number a preset of `write_new_apart` whose name was taken meanwhile is numbered on
  // from, by directory and name: those below it are taken.
  struct Numbered {
    std::size_t next = 2;
  };
  std::map<std::string, Numbered> numbered_;
  std::shared_ptr<Writer> writer_;  // shared by copies; the last one's end stops it
};

// Waits until the writer threads of every store that ended have ended too: a store's end
// leaves a wait for the disk under way to its thread, which must not outlive the module.
// For the module's end; any thread.
void end_closed_writers();

}  // namespace quillframe_host_native::presets
