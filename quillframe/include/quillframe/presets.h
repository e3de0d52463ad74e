#pragma once
// User preset storage: the store interface, preset addresses and the naming rules.
//
// A store holds one level of folders: the root (shown as "Uncategorised") and named
// folders, each holding preset texts by name. Every operation runs on the main thread
// and may allocate; the directory store also does file I/O. Failures a user can cause
// come back as message texts, ready to show as a status message.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quillframe-core/result.h"

namespace quillframe::presets {

using quillframe_core::Result;

// Where a preset lives: a folder (none for the root) and a name.
struct PresetPath {
  std::optional<std::string> folder;
  std::string name;

  PresetPath() = default;
  PresetPath(std::optional<std::string> folder_, std::string name_)
      : folder(std::move(folder_)), name(std::move(name_)) {}

  // "Name" for the root, "Folder/Name" otherwise.
  std::string text() const;

  friend bool operator==(const PresetPath&, const PresetPath&) = default;
};

// One folder of a store's listing.
struct Folder {
  std::optional<std::string> name;   // none for the root
  std::vector<std::string> presets;  // in name order

  friend bool operator==(const Folder&, const Folder&) = default;
};

// The root's display name; no folder may take it.
inline constexpr std::string_view ROOT_NAME = "Uncategorised";

// The longest names, in bytes of UTF-8, so that every accepted name can be a file name:
// a file name holds at most 255 bytes, and the directory store's hidden temporary
// (".NAME.preset.XXXXXXXX.tmp") adds 21 bytes to a preset's name.
inline constexpr std::size_t MAX_PRESET_NAME_BYTES = 234;
inline constexpr std::size_t MAX_FOLDER_NAME_BYTES = 255;

// The trimmed name in its plain form (`normal_form`), the form every new name is stored in,
// or why it can't name a preset. The rules and the length limit apply to that form.
Result<std::string> valid_name(std::string_view text);
// The trimmed folder name in its plain form, or why it can't name a folder.
Result<std::string> valid_folder_name(std::string_view text);
// As valid_name and valid_folder_name, but the trimmed name keeps the form it came in: how a
// store reaches a preset or folder it already holds, which may have been written with
// decomposed accents or characters that do not show by another program.
Result<std::string> checked_name(std::string_view text);
Result<std::string> checked_folder_name(std::string_view text);
// The path with its folder and name trimmed and checked (in the form given, as a store
// addresses what it holds), or the first reason it is refused.
Result<PresetPath> valid_path(const PresetPath& path);

// The name as names are compared: every Unicode space and blank braille as a space, without
// the characters that do not show and that no script or emoji needs there (default-ignorable
// code points such as the soft hyphen, joiners between letters they don't reshape, a
// combining mark with nothing to sit on), trimmed, in Normalization Form C.
// Two names equal in it are one name, however their accents are encoded and whatever
// invisible characters they hold; a store holds at most one of them.
std::string normal_form(std::string_view name);

// "Name N", the name a new preset takes when its own is taken; a name too long to take the
// number is shortened so that the whole is still a preset name.
std::string numbered_name(std::string_view name, std::size_t n);

// Name order: full Unicode lower case of the normal forms compared bytewise, ties broken by the
// unchanged texts. Stable.
void sort_names(std::vector<std::string>& names);

// True for ".preset" and ".presetbank" file names, in any letter case.
bool is_import_file(std::string_view file_name);

// Messages that every store gives alike.
std::string no_preset_message(const PresetPath& path);       // no preset "P"
std::string preset_exists_message(const PresetPath& path);   // a preset called "P" already exists
std::string no_folder_message(std::string_view name);        // no folder "F"
std::string folder_exists_message(std::string_view name);    // a folder called "F" already exists

class PresetStore;

// A store's listing read one entry at a time, so that a store of many thousands of presets
// can be listed across several short steps: first every folder, the root then the named
// folders in the order of `tree`, so that a browser shows them all before any preset;
// then the presets folder by folder in that order, each folder's in no particular order.
// Each `next` does a bounded amount of work (a directory entry or so). What it lists is
// what `tree` would list at the time each folder is read. It holds no reference to its
// store.
class PresetLister {
 public:
  enum class Met { folder, preset, other, end };

  virtual ~PresetLister() = default;
  // On by one entry: a folder, a preset, an entry that is neither (a file the store does
  // not list), or the end.
  virtual Met next() = 0;
  // After `folder`, the folder met (none for the root); after `preset`, the preset's folder
  // and name.
  virtual const std::optional<std::string>& folder() const = 0;
  virtual const std::string& name() const = 0;
};

// A group of new presets that a store writes apart from the thread that hands it over
// (`PresetStore::write_new_apart`), so that the caller never waits for the disk.
struct NewPresetText {
  PresetPath path;
  std::string text;
  // When set, a name that another writer takes meanwhile is no failure: the preset takes
  // the first free `numbered_name(*numbered_from, N)` instead, and `path` says which. Its
  // text is not written twice.
  std::optional<std::string> numbered_from = std::nullopt;
};

class NewPresetsWrite {
 public:
  explicit NewPresetsWrite(std::vector<NewPresetText> presets_) : presets(std::move(presets_)) {}

  // Never waits. Once true, `results` holds one outcome per preset in their order, as
  // `write_new` gives them, each preset's `path` where it was written, and what was named
  // is on the disk; until then neither member may be touched by the caller.
  bool done() const { return done_.load(std::memory_order_acquire); }
  // The store's last word on the group.
  void finish() { done_.store(true, std::memory_order_release); }

  std::vector<NewPresetText> presets;
  std::vector<Result<void>> results;

 private:
  std::atomic<bool> done_{false};
};

// Moves the text at `from` to `to` through read, write and remove; refuses to replace
// an existing preset.
Result<void> relocate(PresetStore& store, const PresetPath& from, const PresetPath& to);

// A store of user presets. The read-only operations are const (tree, read, problem,
// exists); every other one may change the store. An operation never calls back into the
// editor.
class PresetStore {
 public:
  virtual ~PresetStore() = default;

  // The root first, then the named folders in name order; presets in name order.
  virtual std::vector<Folder> tree() const = 0;
  // The listing of `tree` a piece at a time. Default: `tree` taken whole now.
  virtual std::unique_ptr<PresetLister> lister() const;
  // The named folders of `tree` in its order, without their presets: what a folder menu
  // needs, at the cost of the folders alone. Default: from `tree`.
  virtual std::vector<std::string> folders() const;
  // One folder's presets (none: the root) as `tree` lists them; empty when `tree` lists no
  // such folder. Costs that folder alone. Default: from `tree`.
  virtual std::vector<std::string> presets_in(const std::optional<std::string>& folder) const;
  // The preset's text; none when there is none or the path is not valid here.
  virtual std::optional<std::string> read(const PresetPath& path) const = 0;
  // Creates or replaces the preset.
  virtual Result<void> write(const PresetPath& path, std::string_view text) = 0;
  virtual Result<void> remove(const PresetPath& path) = 0;
  virtual Result<void> add_folder(std::string_view name) = 0;
  virtual Result<void> rename_folder(std::string_view old_name, std::string_view new_name) = 0;
  // Removes the folder together with its presets; a store may keep a folder that holds
  // more than it lists, and then fails saying so.
  virtual Result<void> remove_folder(std::string_view name) = 0;

  // A problem of the store as a whole. Default: none.
  virtual std::optional<std::string> problem() const;
  // A count that moves whenever what `tree` lists may have changed, so a lister can keep
  // what it read until then; none when the store cannot tell. Default: none.
  virtual std::optional<std::uint64_t> generation() const;
  // Default: `read` gives a text.
  virtual bool exists(const PresetPath& path) const;
  // Where the store holds the preset the path names: the path as it stands, or the one
  // whose folder and name equal its own in Normalization Form C (written with decomposed
  // accents by another program, say); none when it holds neither. Default: the path when
  // `exists`.
  virtual std::optional<PresetPath> find(const PresetPath& path) const;
  // Default: `relocate` to the same folder under the trimmed new name.
  virtual Result<void> rename(const PresetPath& path, std::string_view new_name);
  // Default: `relocate` into the trimmed target folder (none = the root), same name.
  virtual Result<void> move_to(const PresetPath& path, std::optional<std::string_view> target);
  // Adds "New Folder", or "New Folder N" with the first N free both in the listing
  // (ignoring case) and in the store itself, and gives its name.
  virtual Result<std::string> create_folder();
  // Writes a new preset only while its name is free: a preset already there, or one that
  // another writer puts there meanwhile, is never replaced, and the write fails with
  // `preset_exists_message`. Default: `exists`, then `write` (a store no other writer
  // shares).
  virtual Result<void> write_new(const PresetPath& path, std::string_view text);
  // Writes each preset as `write_new` does, one result per preset in their order. A store
  // may do it on a thread of its own and answer later (the caller polls `done`), and may
  // bring all of their texts to the disk together before any of them takes its name, which
  // costs far less than one wait for each. Default: `write_new` of each in turn now,
  // answered at once.
  virtual std::shared_ptr<NewPresetsWrite> write_new_apart(std::vector<NewPresetText> presets);
};

}  // namespace quillframe::presets
