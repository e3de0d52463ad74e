#pragma once
// Preset libraries: every user preset of a store, with its folder tree, in one text file
// that moves a whole collection between machines (a ".presetbank" file).
//
//   # quillframe preset library
//   library = 1
//   product = qel-7t
//   version = 0.1.4
//
//   [Pad]                  a preset in the root; its preset text follows unchanged
//   # quillframe preset
//   ...
//
//   [Bass/Sub]             a preset in the folder "Bass"
//   ...
//
//   [Keys/]                a folder without presets
//
// Lines end with "\n" ("\r\n" is read too). Before the first section, and after a folder
// line or "[]", lines are "key = value" with "#" comments; a line that starts with "[" and
// ends with "]" is a header wherever it stands. A preset's own text is parsed only when it
// is imported, so one broken preset never spoils the rest.
//
// Main thread only; everything here allocates, and the store calls may do file I/O. A
// large library is imported through `ImportRun`, a few milliseconds at a time.

#include <chrono>
#include <cstddef>
#include <deque>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "quillframe-core/result.h"
#include "quillframe-model/preset.h"
#include "quillframe/presets.h"

namespace quillframe::library {

using quillframe::presets::PresetPath;
using quillframe::presets::PresetStore;
using quillframe_core::Result;
using quillframe_model::preset::AppVersion;

inline constexpr std::string_view HEADER = "# quillframe preset library";
// The format version this build reads and writes.
inline constexpr std::uint32_t FORMAT = 1;
// No library larger than this is written; importers refuse larger files.
inline constexpr std::size_t MAX_LIBRARY_BYTES = std::size_t{64} << 20;

// A parsed library file.
struct Library {
  std::vector<std::string> folders;                          // declared by "[F/]", file order
  std::vector<std::pair<PresetPath, std::string>> entries;   // one per preset, file order
  std::optional<std::string> product;
  std::optional<std::string> version;

  friend bool operator==(const Library&, const Library&) = default;
};

// What an import did.
struct LibraryImport {
  // How many reasons are kept: a library of millions of broken entries must not keep a
  // text for each.
  static constexpr std::size_t MAX_REASONS = 100;

  std::vector<std::string> skipped;  // the reasons of the first presets or folders left out
  std::size_t imported = 0;          // presets written
  std::size_t numbered = 0;          // of those, written under a numbered name
  std::size_t more_skipped = 0;      // presets or folders left out beyond those reasons

  // Keeps the reason while there is room, else counts it.
  void skip(std::string reason);
  std::size_t skipped_count() const { return skipped.size() + more_skipped; }
  // For the status line: "Imported 3 presets (2 renamed, 1 skipped: <first reason>)".
  std::string summary() const;
};

// A written library.
struct LibraryExport {
  std::string text;
  std::size_t count = 0;            // presets written
  std::vector<PresetPath> unread;   // presets listed by the store that could not be read
};

// True when the first line that is not blank is exactly HEADER.
bool is_library(std::string_view text);

// The library, or the first problem (naming its line).
Result<Library> parse_library(std::string_view text);

// Reads a library text one folder header or preset section at a time, by the rules of
// `parse_library`, keeping nothing but the section at hand. The text must outlive it.
class LibraryReader {
 public:
  // `partial`: a megabyte or so was read without reaching the next header or section's
  // end; the next call goes on from there.
  enum class Met { folder, preset, end, partial };

  // A section over `keep` bytes is read through but its text is not kept (`oversized`).
  explicit LibraryReader(std::string_view text, std::size_t keep = SIZE_MAX) : rest_(text), keep_(keep) {}

  // On to the next folder header or preset section, or to the end; a key line that breaks
  // the rules fails with its message. At the end, `versioned` tells whether a library line
  // was met.
  Result<Met> next();
  // After `folder`: the folder as written. After `preset`: the section's path and text.
  std::string_view folder() const { return folder_; }
  PresetPath path() const;
  std::string text() const;
  // After `preset`: the section was longer than the reader keeps; its text is empty.
  bool oversized() const { return oversized_; }

  bool versioned() const { return versioned_; }
  const std::optional<std::string>& product() const { return product_; }
  const std::optional<std::string>& version() const { return version_; }

 private:
  std::string_view rest_;
  std::size_t number_ = 0;
  std::optional<std::string_view> waiting_;  // a header read while closing a section
  std::string_view folder_;
  std::optional<std::string_view> section_;  // the open section's header
  std::vector<std::string_view> lines_;
  std::size_t keep_;
  std::size_t kept_ = 0;  // bytes of the open section
  bool oversized_ = false;
  bool partial_ = false;  // the last call stopped inside what it was reading
  bool versioned_ = false;
  std::optional<std::string> product_;
  std::optional<std::string> version_;
};

// Every preset of the store, folder by folder in the store's order. The identity (both
// lines or neither) names the program that wrote it. Fails, writing nothing, when the text
// would grow past MAX_LIBRARY_BYTES.
Result<LibraryExport> export_library(const PresetStore& store, const std::optional<AppVersion>& identity);

// One folder of an import's working list: its name (none for the root) and its presets'
// names in lower case, the names an imported preset must not take.
struct ImportFolder {
  std::optional<std::string> name;
  std::unordered_set<std::string> taken;
  // For each name that was numbered here (lower case), the number it took: the numbers
  // below it are all taken, so the next search starts there.
  std::unordered_map<std::string, std::size_t> numbered;
};

// An import's working list of folders, found by their lower-case names.
struct ImportFolders {
  std::vector<ImportFolder> list;
  std::unordered_map<std::string, std::size_t> by_name;  // named folders, lower case
  std::optional<std::size_t> root;
  // The folder of `list` whose presets the listing gives now.
  std::size_t filling = 0;

  // The store's folders and their presets; a root, empty, when the store lists none.
  static ImportFolders of(const PresetStore& store);
  // The same built one entry of the store's listing at a time: false once the listing
  // ended and the list is complete.
  bool take(quillframe::presets::PresetLister& lister);
  std::size_t add(ImportFolder folder);
};

// The index in `folders` of the root (no name) or of the folder of that name, ignoring
// case; a folder found nowhere is added to the store and to `folders`. Fails with the
// naming rules' or the store's message.
Result<std::size_t> folder_index(PresetStore& store, ImportFolders& folders, std::optional<std::string_view> name);

// A library entry on its way into the store: checked and given a free name, its write
// waiting for the others of its group; or left out, with its reason, in its place in the
// order.
struct ImportEntry {
  std::string shown;                   // its path as the library gives it, for a reason
  std::optional<std::string> refused;  // why it is left out
  std::size_t folder = 0;              // in the import's folders
  std::string name;                    // the valid name
  std::string chosen;                  // the free name it is written under
  std::string text;
  std::size_t taken_meanwhile = 0;     // names of its own that another writer took first

  ImportEntry& refuse(std::string why) {
    refused = std::move(why);
    return *this;
  }
};

// How many entries an import writes as one group: their texts reach the disk together,
// so the wait for the disk is paid once for all of them.
inline constexpr std::size_t IMPORT_GROUP = 256;

// Checks one section (its name, its text, the identity) and finds its folder, made when
// missing, and a free name there, which it takes in `folders`; the first step that fails
// is its reason.
ImportEntry prepare_entry(PresetStore& store, ImportFolders& folders, const std::optional<AppVersion>& identity,
                          const PresetPath& path, std::string preset_text);
// A library merged into the store in steps, so that no import holds the main thread however
// large the library: each `step` works until its deadline and returns. Nothing stored is
// replaced, neither what was there nor what another writer stores meanwhile: a preset whose
// name is taken in its folder (ignoring case) is written as "Name 2", "Name 3", ... With an
// identity, each preset's own product and version must be accepted. Every preset or folder
// left out adds its reason; the import goes on.
//
// The text is first read through whole (a line error, or the library's own product or
// version refused, stops it before anything is written), then the store is listed, then
// the declared folders are made and the presets written through the store's
// `write_new_apart`: a step hands a group over and looks for the answer in a later step,
// never waiting for the disk. A name another writer takes meanwhile is numbered on by the
// store where it can; where it can't, the preset comes back and goes again with a later
// group. It ends once the store answered for every group. Its memory is the text, the
// store's listing, two groups and a bounded list of reasons; nothing is kept per preset of
// the library.
class ImportRun {
 public:
  using Clock = std::chrono::steady_clock;

  ImportRun(std::string text, std::optional<AppVersion> identity);

  // Works until `until`, at least one line, folder or preset, and answers whether more
  // remains; returns sooner when all that is left is to wait for the store (`waiting`).
  // The store is touched only once the text was read through (`checked`).
  bool step(PresetStore& store, Clock::time_point until);
  // Reads the text on until `until` without any store; true once it was read through.
  bool check(Clock::time_point until);

  bool checked() const { return stage_ != Stage::checking; }
  bool finished() const { return stage_ == Stage::finished; }
  // The last step stopped early: nothing more can be done until the store answers.
  bool waiting() const { return waiting_; }
  // Why the library as a whole was refused; none while it is fine.
  const std::optional<std::string>& refusal() const { return refusal_; }
  // Presets handled (written or left out) and presets in the library (known once checked).
  std::size_t done() const { return done_; }
  std::size_t total() const { return total_; }
  const LibraryImport& result() const { return result_; }

 private:
  enum class Stage { checking, listing, folders, presets, finished };

  // One unit of work of the stage; false when the stage is over.
  bool check_one();
  bool folder_one(PresetStore& store);
  bool preset_one(PresetStore& store);
  // Gives the ready entries to the store as one group.
  void hand_over(PresetStore& store);
  // Records the first group handed over once the store answered for it; false while
  // there is none or it is not answered yet.
  bool settle_one();

  // A group in the store's hands, with its entries (their texts lent to the group).
  struct Writing {
    std::shared_ptr<quillframe::presets::NewPresetsWrite> group;  // none when all were refused
    std::vector<ImportEntry> entries;
  };
  // Groups in the store's hands at most: one written while the next waits.
  static constexpr std::size_t MAX_WRITING = 2;

  std::unique_ptr<const std::string> text_;  // held apart, so the reader's view survives a move
  std::optional<AppVersion> identity_;
  Stage stage_ = Stage::checking;
  LibraryReader reader_;
  std::optional<std::string> refusal_;
  std::unique_ptr<quillframe::presets::PresetLister> lister_;
  std::optional<ImportFolders> folders_;
  std::vector<ImportEntry> pending_;  // handed over when full, or to an idle store
  std::deque<Writing> writing_;       // in the order handed over
  bool read_ = false;                 // every section is prepared
  bool waiting_ = false;
  std::size_t done_ = 0;
  std::size_t total_ = 0;
  LibraryImport result_;
};

}  // namespace quillframe::library
