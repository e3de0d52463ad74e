#include "quillframe/library.h"

#include <algorithm>

#include "quillframe-model/text.h"
#include "quillframe/text_file.h"
#include "unicode.h"

namespace quillframe::library {

using quillframe_core::fail;
using quillframe_model::preset::Preset;
namespace text = quillframe_model::text;

namespace {

std::string line_error(std::size_t number, const std::string& what) {
  return "line " + std::to_string(number) + ": " + what;
}

std::string quoted(std::string_view s) { return "\"" + std::string(s) + "\""; }

std::string curly(std::string_view s) { return "\u201c" + std::string(s) + "\u201d"; }

// The line's section header text, between the brackets; none when it is no header.
std::optional<std::string_view> header_of(std::string_view line) {
  while (!line.empty() && text::is_space(line.back())) line.remove_suffix(1);
  if (line.size() < 2 || line.front() != '[' || line.back() != ']') return std::nullopt;
  return line.substr(1, line.size() - 2);
}

// The section's lines as one preset text: outer line breaks dropped, one "\n" after.
std::string section_text(const std::vector<std::string_view>& lines) {
  std::string joined;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) joined += '\n';
    joined += lines[i];
  }
  const auto is_break = [](char c) { return c == '\n' || c == '\r'; };
  const auto first = std::find_if_not(joined.begin(), joined.end(), is_break);
  const auto last = std::find_if_not(joined.rbegin(), joined.rend(), is_break).base();
  std::string out = first < last ? std::string(first, last) : std::string();
  out += '\n';
  return out;
}

std::string not_a_library() { return "not a preset library (its first line isn't " + quoted(HEADER) + ")"; }

constexpr std::string_view NOT_VERSIONED = "no `library = ...` line";

// How much text one call of the reader goes through at most (and a line more).
constexpr std::size_t READ_PER_CALL = std::size_t{1} << 20;
// A stepped import keeps no section this long: no store takes a preset even half as long,
// so it is left out without joining or parsing its text in one step.
constexpr std::size_t KEEP_SECTION = 2 * presets::MAX_TEXT_FILE;

}  // namespace

bool is_library(std::string_view input) {
  while (!input.empty()) {
    const std::string_view line = text::trim(text::take_line(input));
    if (!line.empty()) return line == HEADER;
  }
  return false;
}

Result<LibraryReader::Met> LibraryReader::next() {
  if (!std::exchange(partial_, false)) {
    lines_.clear();
    section_.reset();
    kept_ = 0;
    oversized_ = false;
  }
  const std::size_t rest_at_start = rest_.size();
  for (;;) {
    std::optional<std::string_view> header = std::exchange(waiting_, std::nullopt);
    std::string_view line;
    if (!header) {
      if (rest_.empty()) return section_ ? Met::preset : Met::end;
      // A long section (or a long run of comments) is read across several calls.
      if (rest_at_start - rest_.size() >= READ_PER_CALL) {
        partial_ = true;
        return Met::partial;
      }
      ++number_;
      line = text::take_line(rest_);
      header = header_of(line);
    }
    if (header) {
      if (section_) {
        waiting_ = header;
        return Met::preset;
      }
      const auto slash = header->find('/');
      const std::string_view name = slash == std::string_view::npos ? *header : header->substr(slash + 1);
      if (!name.empty()) {
        section_ = header;
      } else if (slash != std::string_view::npos) {
        folder_ = header->substr(0, slash);
        return Met::folder;
      }
      continue;
    }
    if (section_) {
      kept_ += line.size() + 1;
      if (kept_ > keep_) {
        oversized_ = true;
        lines_.clear();
      } else {
        lines_.push_back(line);
      }
      continue;
    }

    const std::string_view content = text::trim(line.substr(0, line.find('#')));
    if (content.empty()) continue;
    const auto equals = content.find('=');
    const std::string_view key = text::trim(content.substr(0, equals));
    if (equals == std::string_view::npos || (key != "library" && key != "product" && key != "version")) {
      return fail(line_error(number_, "expected `library = " + std::to_string(FORMAT) +
                                          "` or a `[folder/name]` section, found " + quoted(content)));
    }
    const std::string_view value = text::trim(content.substr(equals + 1));
    if (key == "library") {
      if (text::parse_u32(value) != FORMAT) {
        return fail(line_error(number_, "preset library version " + quoted(value) +
                                            " is not supported (this build reads version " +
                                            std::to_string(FORMAT) + ")"));
      }
      versioned_ = true;
    } else if (key == "product") {
      product_ = std::string(value);
    } else {
      version_ = std::string(value);
    }
  }
}

PresetPath LibraryReader::path() const {
  const std::string_view header = section_.value_or(std::string_view());
  const auto slash = header.find('/');
  if (slash == std::string_view::npos) return PresetPath(std::nullopt, std::string(header));
  return PresetPath(std::string(header.substr(0, slash)), std::string(header.substr(slash + 1)));
}

std::string LibraryReader::text() const { return section_text(lines_); }

Result<Library> parse_library(std::string_view input) {
  if (!is_library(input)) return fail(not_a_library());
  Library library;
  LibraryReader reader(input);
  for (;;) {
    auto met = reader.next();
    if (!met) return fail(met.error());
    if (*met == LibraryReader::Met::end) break;
    if (*met == LibraryReader::Met::partial) continue;
    if (*met == LibraryReader::Met::folder) {
      library.folders.emplace_back(reader.folder());
    } else {
      library.entries.emplace_back(reader.path(), reader.text());
    }
  }
  if (!reader.versioned()) return fail(std::string(NOT_VERSIONED));
  library.product = reader.product();
  library.version = reader.version();
  return library;
}

Result<LibraryExport> export_library(const PresetStore& store, const std::optional<AppVersion>& identity) {
  LibraryExport out;
  out.text = std::string(HEADER) + "\nlibrary = " + std::to_string(FORMAT) + "\n";
  if (identity) {
    out.text += "product = " + std::string(identity->name) + "\nversion = " + std::string(identity->version) + "\n";
  }
  for (const auto& folder : store.tree()) {
    std::size_t written = 0;
    for (const auto& name : folder.presets) {
      const PresetPath path(folder.name, name);
      auto preset = store.read(path);
      if (!preset) {
        out.unread.push_back(path);
        continue;
      }
      std::string_view body = *preset;
      while (!body.empty() && text::is_space(body.back())) body.remove_suffix(1);
      out.text += "\n[" + path.text() + "]\n";
      out.text += body;
      out.text += '\n';
      ++written;
      if (out.text.size() > MAX_LIBRARY_BYTES) {
        return fail("the presets come to more than the 64 MiB a library may hold");
      }
    }
    // A folder whose presets were all unreadable is still kept as a folder.
    if (written == 0 && folder.name) out.text += "\n[" + *folder.name + "/]\n";
    out.count += written;
  }
  return out;
}

ImportFolders ImportFolders::of(const PresetStore& store) {
  ImportFolders folders;
  const auto lister = store.lister();
  while (folders.take(*lister)) {
  }
  return folders;
}

bool ImportFolders::take(quillframe::presets::PresetLister& lister) {
  using Met = quillframe::presets::PresetLister::Met;
  switch (lister.next()) {
    case Met::folder:
      add(ImportFolder{lister.folder(), {}, {}});
      return true;
    case Met::preset:
      // Presets come folder by folder, in the order the folders were met.
      while (filling < list.size() && list[filling].name != lister.folder()) ++filling;
      if (filling < list.size()) list[filling].taken.insert(presets::unicode::lower(lister.name()));
      return true;
    case Met::other:
      return true;
    case Met::end:
      break;
  }
  if (!root) add(ImportFolder{});
  return false;
}

std::size_t ImportFolders::add(ImportFolder folder) {
  const std::size_t index = list.size();
  if (folder.name) {
    by_name.try_emplace(presets::unicode::lower(*folder.name), index);
  } else if (!root) {
    root = index;
  }
  list.push_back(std::move(folder));
  return index;
}

Result<std::size_t> folder_index(PresetStore& store, ImportFolders& folders, std::optional<std::string_view> name) {
  if (!name) {
    if (folders.root) return *folders.root;
    return folders.add(ImportFolder{});
  }
  auto valid = presets::valid_folder_name(*name);
  if (!valid) return fail(valid.error());
  if (const auto found = folders.by_name.find(presets::unicode::lower(*valid)); found != folders.by_name.end()) {
    return found->second;
  }
  // A folder another writer made meanwhile is as good; its presets are never replaced.
  if (auto added = store.add_folder(*valid); !added && added.error() != presets::folder_exists_message(*valid)) {
    return fail(added.error());
  }
  return folders.add(ImportFolder{std::move(*valid), {}, {}});
}

namespace {

// After this many names in a row that the store refuses as taken though the listing had
// them free, something else is wrong.
constexpr std::size_t MAX_TAKEN_MEANWHILE = 10000;

// The name an entry takes in the folder: its own, else the first free "Name N".
std::string free_name(ImportFolder& folder, const std::string& name) {
  const std::string lowered = presets::unicode::lower(name);
  if (!folder.taken.contains(lowered)) return name;
  std::size_t& n = folder.numbered.try_emplace(lowered, 2).first->second;
  for (;; ++n) {
    std::string chosen = presets::numbered_name(name, n);
    if (!folder.taken.contains(presets::unicode::lower(chosen))) return chosen;
  }
}

std::optional<std::string_view> folder_of(const PresetPath& path) {
  return path.folder ? std::optional<std::string_view>(*path.folder) : std::nullopt;
}

}  // namespace

ImportEntry prepare_entry(PresetStore& store, ImportFolders& folders, const std::optional<AppVersion>& identity,
                          const PresetPath& path, std::string preset_text) {
  ImportEntry entry;
  entry.shown = path.text();
  auto name = presets::valid_name(path.name);
  if (!name) return entry.refuse(name.error());
  auto preset = Preset::parse(preset_text);
  if (!preset) return entry.refuse(preset.error());
  if (identity) {
    if (auto refusal = identity->accepts(preset->product, preset->version)) return entry.refuse(*refusal);
  }
  auto index = folder_index(store, folders, folder_of(path));
  if (!index) return entry.refuse(index.error());
  ImportFolder& folder = folders.list[*index];
  entry.folder = *index;
  entry.chosen = free_name(folder, *name);
  // Taken from here on, so that a later entry of the same name is numbered past it.
  folder.taken.insert(presets::unicode::lower(entry.chosen));
  entry.name = std::move(*name);
  entry.text = std::move(preset_text);
  return entry;
}

namespace {

// Records the outcome of each entry of a group, in order, from `written` (one for each entry
// not refused). An entry whose name another writer took meanwhile takes the next free one
// and goes to `again`, to be written with a later group.
void settle(ImportFolders& folders, std::vector<ImportEntry>& entries, std::span<const Result<void>> written,
            LibraryImport& result, std::vector<ImportEntry>& again) {
  std::size_t at = 0;
  for (ImportEntry& entry : entries) {
    const auto skip = [&](const std::string& why) { result.skip(curly(entry.shown) + ": " + why); };
    if (entry.refused) {
      skip(*entry.refused);
      continue;
    }
    const Result<void>& outcome = written[at++];
    if (outcome) {
      ++result.imported;
      if (entry.chosen != entry.name) ++result.numbered;
      // A number the store gave is taken too.
      folders.list[entry.folder].taken.insert(presets::unicode::lower(entry.chosen));
      continue;
    }
    ImportFolder& folder = folders.list[entry.folder];
    if (outcome.error() != presets::preset_exists_message(PresetPath(folder.name, entry.chosen)) ||
        ++entry.taken_meanwhile == MAX_TAKEN_MEANWHILE) {
      skip(outcome.error());
      continue;
    }
    entry.chosen = free_name(folder, entry.name);
    folder.taken.insert(presets::unicode::lower(entry.chosen));
    again.push_back(std::move(entry));
  }
}

}  // namespace

ImportRun::ImportRun(std::string text, std::optional<AppVersion> identity)
    : text_(std::make_unique<const std::string>(std::move(text))),
      identity_(std::move(identity)),
      reader_(*text_, KEEP_SECTION) {
  if (!is_library(*text_)) {
    refusal_ = not_a_library();
    stage_ = Stage::finished;
  }
}

bool ImportRun::check(Clock::time_point until) {
  while (stage_ == Stage::checking) {
    if (!check_one()) {
      if (!refusal_) {
        stage_ = Stage::listing;
        reader_ = LibraryReader(*text_, KEEP_SECTION);
      } else {
        stage_ = Stage::finished;
      }
      break;
    }
    if (Clock::now() >= until) break;
  }
  return checked();
}

bool ImportRun::check_one() {
  auto met = reader_.next();
  if (!met) {
    refusal_ = met.error();
    return false;
  }
  if (*met == LibraryReader::Met::preset) ++total_;
  if (*met != LibraryReader::Met::end) return true;
  if (!reader_.versioned()) {
    refusal_ = std::string(NOT_VERSIONED);
  } else if (identity_) {
    refusal_ = identity_->accepts(reader_.product(), reader_.version());
  }
  return false;
}

bool ImportRun::step(PresetStore& store, Clock::time_point until) {
  waiting_ = false;
  if (!checked()) {
    check(until);
    if (Clock::now() >= until) return !finished();
  }
  while (!finished()) {
    if (stage_ == Stage::listing) {
      // A store of many thousands of presets is listed across steps too.
      if (!lister_) {
        lister_ = store.lister();
        folders_.emplace();
      }
      if (!folders_->take(*lister_)) {
        lister_.reset();
        stage_ = Stage::folders;
      }
    } else if (stage_ == Stage::folders) {
      if (!folder_one(store)) {
        stage_ = Stage::presets;
        reader_ = LibraryReader(*text_, KEEP_SECTION);
      }
    } else if (settle_one()) {
    } else if (pending_.size() >= IMPORT_GROUP || (read_ && !pending_.empty())) {
      // The store writes a group while the next one is made ready, and no more.
      if (writing_.size() >= MAX_WRITING) {
        waiting_ = true;
        break;
      }
      hand_over(store);
    } else if (!read_) {
      read_ = !preset_one(store);
    } else if (writing_.empty()) {
      stage_ = Stage::finished;
      folders_.reset();
    } else {
      waiting_ = true;
      break;
    }
    if (Clock::now() >= until) break;
  }
  // What is ready goes to an idle store at once, so a step never keeps it back.
  if (!pending_.empty() && writing_.empty()) hand_over(store);
  return !finished();
}

void ImportRun::hand_over(PresetStore& store) {
  std::vector<presets::NewPresetText> group;
  group.reserve(pending_.size());
  for (ImportEntry& entry : pending_) {
    if (entry.refused) continue;
    // A name another writer takes meanwhile is numbered on by the store: the text is not
    // written again.
    group.push_back({PresetPath(folders_->list[entry.folder].name, entry.chosen), std::move(entry.text), entry.name});
  }
  writing_.push_back({group.empty() ? nullptr : store.write_new_apart(std::move(group)), std::move(pending_)});
  pending_.clear();
}

bool ImportRun::settle_one() {
  if (writing_.empty()) return false;
  Writing& first = writing_.front();
  if (first.group && !first.group->done()) return false;
  std::span<const Result<void>> results;
  if (first.group) {
    // The names the store gave, and the texts for the entries that must be written again
    // under another name.
    std::size_t at = 0;
    for (ImportEntry& entry : first.entries) {
      if (entry.refused) continue;
      presets::NewPresetText& written = first.group->presets[at++];
      entry.chosen = std::move(written.path.name);
      entry.text = std::move(written.text);
    }
    results = first.group->results;
  }
  settle(*folders_, first.entries, results, result_, pending_);
  writing_.pop_front();
  return true;
}

bool ImportRun::folder_one(PresetStore& store) {
  // The text was read through once already: the walk meets no error now.
  auto met = reader_.next();
  if (!met || *met == LibraryReader::Met::end) return false;
  if (*met == LibraryReader::Met::folder) {
    if (auto index = folder_index(store, *folders_, reader_.folder()); !index) {
      result_.skip("folder " + curly(reader_.folder()) + ": " + index.error());
    }
  }
  return true;
}

bool ImportRun::preset_one(PresetStore& store) {
  auto met = reader_.next();
  if (!met || *met == LibraryReader::Met::end) return false;
  if (*met == LibraryReader::Met::preset) {
    if (reader_.oversized()) {
      // No store takes it; its text is not even kept.
      ImportEntry entry;
      entry.shown = reader_.path().text();
      pending_.push_back(std::move(entry.refuse(std::string(presets::PRESET_TOO_LARGE))));
    } else {
      pending_.push_back(prepare_entry(store, *folders_, identity_, reader_.path(), reader_.text()));
    }
    ++done_;
  }
  return true;
}

void LibraryImport::skip(std::string reason) {
  if (skipped.size() < MAX_REASONS) {
    skipped.push_back(std::move(reason));
  } else {
    ++more_skipped;
  }
}

std::string LibraryImport::summary() const {
  std::string out = "Imported " + std::to_string(imported) + " preset" + (imported == 1 ? "" : "s");
  std::vector<std::string> parts;
  if (numbered != 0) parts.push_back(std::to_string(numbered) + " renamed");
  if (!skipped.empty()) parts.push_back(std::to_string(skipped_count()) + " skipped: " + skipped.front());
  if (!parts.empty()) {
    out += " (";
    for (std::size_t i = 0; i < parts.size(); ++i) out += (i > 0 ? ", " : "") + parts[i];
    out += ")";
  }
  return out;
}

}  // namespace quillframe::library
