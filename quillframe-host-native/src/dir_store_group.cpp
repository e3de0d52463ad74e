// A group of new presets written at once, on the store's writer thread: every text to a
// temporary of its own, one flush of the file system for all, then each temporary renamed
// to its name, and the directories named into flushed.

#include <algorithm>
#include <cerrno>
#include <map>
#include <set>

#include "dir_store_writer.h"
#include "preset_files.h"
#include "quillframe-host-native/presets.h"
#include "quillframe/text_file.h"

namespace quillframe_host_native::presets {

using namespace preset_files;
using quillframe::files::FileDescriptor;
using quillframe::presets::NewPresetText;
using quillframe_core::fail;

namespace {

// One preset of the group on its way.
struct GroupEntry {
  enum class Stage {
    answered,  // `result` is its outcome
    written,   // its text waits in `temp` for its name
    named,     // its name waits for its directory's flush
  };
  Stage stage = Stage::answered;
  Result<void> result;
  PresetPath path;                  // valid, from `written` on
  const fs::path* dir = nullptr;    // its directory, opened once for the group
  int directory = -1;
  Temporary temp;

  void answer(Result<void> outcome) {
    stage = Stage::answered;
    result = std::move(outcome);
  }
  // The temporary goes, and the preset is not there at all.
  void drop(Result<void> outcome, int error = 0) {
    drop_temporary(directory, temp, error);
    answer(std::move(outcome));
  }
  // After a rename: named, or the failure it met.
  void named_or(int error) {
    if (error == 0) {
      stage = Stage::named;
    } else if (error == EEXIST) {
      answer(fail(quillframe::presets::preset_exists_message(path)));
    } else {
      answer(path_error(*dir / fs::path(preset_file_name(path.name)), error));
    }
  }
};

std::vector<Result<void>> results_of(std::vector<GroupEntry>& entries) {
  std::vector<Result<void>> results;
  results.reserve(entries.size());
  for (GroupEntry& entry : entries) results.push_back(std::move(entry.result));
  return results;
}

}  // namespace

std::vector<Result<void>> DirStore::write_group(std::span<NewPresetText> presets, const std::atomic<bool>& stop) {
  std::vector<GroupEntry> entries(presets.size());
  if (auto root = canonical_root(); !root) {
    for (GroupEntry& entry : entries) entry.answer(fail(root.error()));
    return results_of(entries);
  }
  // The group's directories, each checked and opened once.
  std::map<fs::path, Result<FileDescriptor>> opened;
  int any_directory = -1;
  for (std::size_t i = 0; i < presets.size(); ++i) {
    GroupEntry& entry = entries[i];
    if (stop.load(std::memory_order_relaxed)) {
      // Nothing waiting to be named is: its temporaries go, and no preset is half there. A
      // preset written alone into a new folder is named already and keeps its answer.
      for (GroupEntry& other : entries) {
        if (other.stage == GroupEntry::Stage::written) other.drop(fail(std::string(STOPPED)));
      }
      for (std::size_t j = i; j < presets.size(); ++j) entries[j].answer(fail(std::string(STOPPED)));
      return results_of(entries);
    }
    auto valid = quillframe::presets::valid_path(presets[i].path);
    if (!valid) {
      entry.answer(fail(valid.error()));
      continue;
    }
    if (auto storable = quillframe::presets::storable_text(presets[i].text); !storable) {
      entry.answer(storable);
      continue;
    }
    const fs::path dir = directory(*valid);
    if (valid->folder && !entry_exists(dir)) {
      // The folder is made, and removed again when the write fails, by the single write,
      // or found under a name equal in plain form; it and its name are flushed now.
      entry.answer(write_new(*valid, presets[i].text));
      if (!entry.result) continue;
      const auto held = find(*valid);
      if (auto flushed = flush_directory(held ? directory(*held) : dir); !flushed) entry.answer(fail(flushed.error()));
      if (auto flushed = flush_directory(root_); entry.result && !flushed) entry.answer(fail(flushed.error()));
      continue;
    }
    auto at = opened.find(dir);
    if (at == opened.end()) at = opened.emplace(dir, open_for_writing(dir, *valid)).first;
    if (!at->second) {
      entry.answer(fail(at->second.error()));
      continue;
    }
    entry.directory = at->second->get();
    entry.dir = &at->first;
    clear_stale_temporaries_of(entry.directory, dir, valid->name);
    int error = write_temporary(*disk_, entry.directory, valid->name, presets[i].text, entry.temp);
    if (error == 0) error = close_temporary(entry.directory, entry.temp);
    if (error != 0) {
      entry.answer(path_error(dir / fs::path(entry.temp.name), error));
      continue;
    }
    entry.path = std::move(*valid);
    entry.stage = GroupEntry::Stage::written;
    any_directory = entry.directory;
  }
  if (any_directory < 0) return results_of(entries);
  // Every text reaches the disk before any name does, so a power cut leaves each preset
  // whole or not there at all. One flush of the file system costs about what one file's
  // flush does, each of which waits for the disk.
  if (disk_->flush_file_system(any_directory) != 0) {
    const int error = errno;
    for (GroupEntry& entry : entries) {
      if (entry.stage == GroupEntry::Stage::written) {
        entry.drop(path_error(*entry.dir / fs::path(entry.temp.name), error), error);
      }
    }
    return results_of(entries);
  }
  for (std::size_t i = 0; i < entries.size(); ++i) {
    GroupEntry& entry = entries[i];
    if (entry.stage != GroupEntry::Stage::written) continue;
    const std::string target = preset_file_name(entry.path.name);
    const int error = disk_->rename(entry.directory, entry.temp.name.c_str(), target.c_str(), false);
    // Left for the numbers below.
    if (error == EEXIST && presets[i].numbered_from) continue;
    entry.named_or(error == 0 ? 0 : drop_temporary(entry.directory, entry.temp, error));
  }
  // Another import of the same library at once takes the same names: a text already on
  // the disk takes the next free number rather than being written again, after the
  // group's own names, which it must not take.
  for (std::size_t i = 0; i < entries.size(); ++i) {
    GroupEntry& entry = entries[i];
    if (entry.stage != GroupEntry::Stage::written) continue;
    const std::string& base = *presets[i].numbered_from;
    std::size_t& next = numbered_[entry.dir->native() + '/' + base].next;
    auto [error, name] = name_numbered(*disk_, entry.directory, base, next, entry.temp);
    if (error == 0) presets[i].path.name = std::move(name);
    entry.named_or(error);
  }
  // The names themselves reach the disk before the group answers: left to the file
  // system's own schedule, a power cut seconds after an import's end would lose them. A
  // folder made for the import is a name in the preset folder too.
  std::set<const fs::path*> named_into;
  for (const GroupEntry& entry : entries) {
    if (entry.stage == GroupEntry::Stage::named) named_into.insert(entry.dir);
  }
  std::map<const fs::path*, Result<void>> flushed;
  for (const fs::path* dir : named_into) flushed.emplace(dir, flush_directory(*dir));
  const bool into_folder = std::any_of(named_into.begin(), named_into.end(), [&](const fs::path* dir) { return *dir != root_; });
  const Result<void> root_flushed = into_folder ? flush_directory(root_) : Result<void>{};
  for (GroupEntry& entry : entries) {
    if (entry.stage != GroupEntry::Stage::named) continue;
    const Result<void>& own = flushed.at(entry.dir);
    if (!own) {
      entry.answer(fail(own.error()));
    } else if (*entry.dir != root_ && !root_flushed) {
      entry.answer(fail(root_flushed.error()));
    } else {
      entry.answer({});
    }
  }
  return results_of(entries);
}

}  // namespace quillframe_host_native::presets
