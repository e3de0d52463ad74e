/*
 * Loads, steps through, saves, imports and randomises the editor's presets. Whatever the source, a
 * sound reaches the model through load_preset, which writes it as one grouped edit and sets the
 * name; its callers then set or clear the place, which it leaves alone. Saving goes the other way,
 * from the model through capture_preset to the store. Imports wait in one batch that step_import
 * advances in small units until a deadline, so the batch lives on between calls until its queue is
 * empty.
 */
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "quillframe/editor_state.h"
#include "grouped.h"
#include "import_batch.h"
#include "quillframe/library.h"
#include "quillframe/preset_actions.h"
#include "quillframe/text_file.h"

namespace quillframe::editor {

namespace log = quillframe_model::log;
namespace model = quillframe_model::model;
using quillframe_bridge::event::EngineEvent;
using quillframe_core::fail;
using quillframe_core::Result;
using quillframe_model::preset::FactoryPreset;
using quillframe_model::preset::Preset;

namespace {

std::string in_quotes(std::string_view text) { return "\u201c" + std::string(text) + "\u201d"; }

// The list that Previous and Next walk, a group at a time: the factory presets in their
// order, then the user presets folder by folder in the store's order (the root first). A
// group's names are read when the walk first reaches it, so a step reads the folders it
// passes through, never the whole store.
class StepGroups {
 public:
  // Keeps references, so the session and the store must outlive the walk. The folder list is read
  // once, and group numbers rest on it: 0 is factory, 1 the user root, and folder i is group 2 +
  // i.
  StepGroups(const presets::PresetSession& session, const ::quillframe::presets::PresetStore& store)
      : session_(session), store_(store), folders_(store.folders()) {
    names_.resize(size());
  }

  std::size_t size() const { return 2 + folders_.size(); }

  // The group of a place, if the walk has one.
  std::optional<std::size_t> group_of(const presets::Place& place) const {
    if (std::holds_alternative<presets::FactoryPlace>(place)) return 0;
    if (std::holds_alternative<presets::UserRoot>(place)) return 1;
    const auto& name = std::get<presets::UserFolder>(place).name;
    const auto found = std::find(folders_.begin(), folders_.end(), name);
    // A folder that the store no longer lists has no group; the step then starts as if there were
    // no current preset.
    if (found == folders_.end()) return std::nullopt;
    return 2 + static_cast<std::size_t>(found - folders_.begin());
  }

  const std::vector<std::string>& names(std::size_t group) {
    auto& names = names_[group];
    // An empty optional means not read yet, while an empty vector is a group that was read and
    // holds nothing, so a group is read once at most. names_ keeps its size after construction, so
    // the returned references stay valid.
    if (!names) {
      names.emplace();
      if (group == 0) {
        for (const FactoryPreset& preset : session_.factory) names->emplace_back(preset.name);
      } else {
        // For group 1 folder gives none, which asks the store for its root.
        names = store_.presets_in(folder(group));
      }
    }
    return *names;
  }

  std::optional<std::string> folder(std::size_t group) const {
    if (group < 2) return std::nullopt;
    return folders_[group - 2];
  }

  // Only factory places depend on the index, since each factory preset brings its own category;
  // for group 0 the index must be in range.
  presets::Place place(std::size_t group, std::size_t index) const {
    if (group == 0) return presets::FactoryPlace{session_.factory[index].category};
    if (group == 1) return presets::UserRoot{};
    return presets::UserFolder{folders_[group - 2]};
  }

 private:
  const presets::PresetSession& session_;
  const ::quillframe::presets::PresetStore& store_;
  std::vector<std::string> folders_;
  std::vector<std::optional<std::vector<std::string>>> names_;
};

}  // namespace

std::optional<presets::PresetSetup> EditorState::preset_setup() const {
  if (!current.store) return std::nullopt;
  return presets::PresetSetup{*current.store, current.factory};
}

void EditorState::load_preset(const Preset& preset) {
  current.random_category.reset();
  current.comment = preset.comment;
  const std::vector<float> values = preset.values_for(model.specs());
  // The order matters: flush, announce the preset load, apply the edits, then flush again while
  // loading is still set. Earlier changes thus go ahead of the load event and the preset's own
  // changes follow it.
  flush_engine();
  link_->send(EngineEvent::make_preset_load());
  sent_ = true;
  current.loading = true;
  {
    // The enclosing braces end this edit before the second flush.
    model::Edit edit = model.edit(log::Source::editor);
    edit.group([&](model::Edit& group) {
      for (std::uint32_t row = 0; row < values.size(); ++row) {
        // Compared bit for bit; a row that keeps its value is not touched and sends nothing.
        if (std::bit_cast<std::uint32_t>(values[row]) == std::bit_cast<std::uint32_t>(model.get(row))) {
          // The bit test differs from == in two cases: -0.0 over 0.0 is written, and a NaN with
          // the same bits is skipped.
          continue;
        }
        group.begin(row);
        group.set(row, values[row]);
        group.end(row);
      }
    });
  }
  flush_engine();
  current.loading = false;
  current.name = preset.name;
  // Cleared after the edits, so a mark made while they were applied does not stay.
  current.modified = false;
}

void EditorState::init_preset() {
  Preset init;
  init.name = "Init";
  load_preset(init);
  // load_preset has just set the name to "Init", so this has to follow it. Without a name and a
  // place, save_preset_in_place asks for a name.
  current.name.reset();
  current.place.reset();
}

// Returns none on success and otherwise a message to show. Reading and parsing come before
// load_preset, so a preset that is gone or broken leaves the current sound as it was.
std::optional<std::string> EditorState::step_preset(bool forward) {
  if (!current.store) return "No presets yet";
  StepGroups groups(current, *current.store);
  const std::size_t n = groups.size();

  // The current entry: the first one of the same place and name.
  std::optional<std::pair<std::size_t, std::size_t>> at;
  if (current.place && current.name) {
    if (const auto group = groups.group_of(*current.place)) {
      const auto& names = groups.names(*group);
      for (std::size_t i = 0; i < names.size(); ++i) {
        // The place test matters for factory presets, where two categories may hold the same name;
        // within a user group the places are all equal.
        if (names[i] == *current.name && groups.place(*group, i) == *current.place) {
          at.emplace(*group, i);
          break;
        }
      }
    }
  }

  // On within the current group, else the nearest group on that holds presets, wrapping
  // round to the current group itself.
  std::optional<std::pair<std::size_t, std::size_t>> to;
  if (at && forward && at->second + 1 < groups.names(at->first).size()) {
    to.emplace(at->first, at->second + 1);
  } else if (at && !forward && at->second > 0) {
    to.emplace(at->first, at->second - 1);
  } else {
    // Adding n keeps the unsigned arithmetic from going below zero. With three groups, going back
    // from group 0 starts at 0 + 3 - 1 = 2 and visits 2, 1, 0; going forward from group 2 starts
    // at 3, which the remainder turns into 0. Without a current entry the walk begins at the first
    // group, or at the last when going back.
    const std::size_t from = at ? (forward ? at->first + 1 : at->first + n - 1) : (forward ? 0 : n - 1);
    for (std::size_t k = 0; k < n && !to; ++k) {
      const std::size_t group = forward ? (from + k) % n : (from + n - k) % n;
      const std::size_t size = groups.names(group).size();
      // Enters a group at its near end: its first preset going forward, its last going back.
      if (size > 0) to.emplace(group, forward ? 0 : size - 1);
    }
  }
  if (!to) return "No presets yet";

  const auto [group, index] = *to;
  const std::string name = groups.names(group)[index];
  // The names of group 0 were built in the order of current.factory, so the same index fits both.
  const FactoryPreset* factory = group == 0 ? &current.factory[index] : nullptr;
  std::optional<std::string> text;
  if (factory) {
    text = std::string(factory->text);
  } else {
    text = current.store->read({groups.folder(group), name});
  }
  if (!text) return in_quotes(name) + " has gone";
  auto preset = factory ? Preset::parse(*text) : ::quillframe::presets::parse_stored_preset(*text);
  if (!preset) return in_quotes(name) + ": " + preset.error();
  // The listed name wins over the one inside the text, because the next step looks up the current
  // entry by its listed name.
  preset->name = name;
  presets::Place place = groups.place(group, index);
  load_preset(*preset);
  // Set only after load_preset, together with the name it stored, so that the pair describes the
  // loaded preset.
  current.place = std::move(place);
  return std::nullopt;
}

void EditorState::flash_preset(std::string_view text) { current.status = std::string(text); }

Preset EditorState::capture_preset(std::string name) const {
  Preset preset = Preset::capture(std::move(name), model.specs(), model.values());
  if (current.app) {
    preset.product = std::string(current.app->name);
    preset.version = std::string(current.app->version);
  }
  preset.comment = current.comment;
  return preset;
}

std::pair<std::string, std::string> EditorState::current_preset_text() const {
  std::string name = current.name.value_or("Init");
  std::string text = capture_preset(name).to_text(model.specs());
  return {std::move(name), std::move(text)};
}

// Checks the path, captures the sound and writes it before touching the session. If the check or
// the write fails, the name, place and modified mark stay as they were.
Result<void> EditorState::write_user_preset(std::string_view name,
                                            std::optional<std::string_view> folder) {
  if (!current.store) return fail("no presets");
  // The store trims what it is given; the preset takes the name it is stored under.
  auto path = ::quillframe::presets::valid_path(
      {folder ? std::optional<std::string>(*folder) : std::nullopt, std::string(name)});
  if (!path) return fail(path.error());
  const std::string text = capture_preset(path->name).to_text(model.specs());
  if (auto written = current.store->write(*path, text); !written) return written;
  // The store may hold the preset or its folder under a name equal in plain form to the one
  // given: the preset is named as the store lists it.
  const auto held = current.store->find(*path).value_or(*path);
  current.name = held.name;
  if (held.folder) {
    current.place = presets::UserFolder{*held.folder};
  } else {
    current.place = presets::UserRoot{};
  }
  current.modified = false;
  return {};
}

Result<presets::SaveInPlace> EditorState::save_preset_in_place() {
  // A factory preset cannot be overwritten and a sound without a name or place has no file to go
  // to. Both give needs_name as a result, not as an error, so the caller can tell them from a
  // failed write.
  if (!current.place || std::holds_alternative<presets::FactoryPlace>(*current.place) ||
      !current.name) {
    return presets::SaveInPlace::needs_name;
  }
  // The folder and name are copied because write_user_preset receives views and assigns
  // current.name and current.place itself.
  const std::optional<std::string> folder = presets::folder_of(*current.place);
  const std::string name = *current.name;
  if (auto written = write_user_preset(name, folder); !written) return fail(written.error());
  return presets::SaveInPlace::saved;
}

Result<std::string> EditorState::import_preset_text(std::string_view text) {
  auto preset = Preset::parse(text);
  if (!preset) return fail(preset.error());
  if (current.app) {
    // The app may refuse the preset by its product and version; this comes before loading, so a
    // refusal leaves the sound alone.
    if (auto refused = current.app->accepts(preset->product, preset->version)) return fail(*refused);
  }
  load_preset(*preset);
  // The imported sound has no place in the store, so a later save in place asks for a name.
  current.place.reset();
  return preset->name;
}

// Ends the current item, whether it went well or not. A why marks it as a problem: it is not
// counted as imported, and only the first problem of the batch is kept. Clearing name, reading and
// run at the end lets step_import go on to the next waiting item.
void EditorState::ImportBatch::finish(std::string status, std::optional<std::string> why) {
  outcome = std::move(status);
  if (why) {
    if (!problem) problem = name ? in_quotes(*name) + ": " + *why : std::move(*why);
  } else {
    ++imported;
  }
  name.reset();
  reading.reset();
  run.reset();
}

void EditorState::ImportBatch::fail(const std::string& why) {
  finish(name ? "Couldn't import " + in_quotes(*name) + ": " + why : "Couldn't import: " + why, why);
}

// Defined here, where import_batch.h makes ImportBatch a complete type, which destroying the batch
// behind import_ requires.
EditorState::~EditorState() = default;

namespace {

constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";
// How much of a file one unit of an import reads and checks: a few milliseconds' work.
constexpr std::size_t IMPORT_READ_BYTES = std::size_t{4} << 20;


// The read error without the file's path in front: the status names the file already.
std::string without_path(const std::string& error, const std::filesystem::path& file) {
  // Cuts the prefix only if the error begins with exactly this path and a colon; other errors come
  // back whole.
  const std::string shown = ::quillframe::presets::display_path(file) + ": ";
  return error.starts_with(shown) ? error.substr(shown.size()) : error;
}

}  // namespace

void EditorState::import_and_flash(std::string text) {
  if (!import_) import_ = std::make_unique<ImportBatch>();
  // An item without a file carries its text directly. It queues behind files already waiting, and
  // the first step runs at once.
  import_->waiting.push_back({std::nullopt, std::move(text)});
  step_import(std::chrono::steady_clock::now() + IMPORT_STEP);
}

void EditorState::import_files(std::vector<std::filesystem::path> files,
                               std::chrono::steady_clock::time_point until) {
  // Returning before a batch is made matters: an empty batch would finish at once and flash a
  // count of 0 files.
  if (files.empty()) return;
  if (!import_) import_ = std::make_unique<ImportBatch>();
  for (auto& file : files) import_->waiting.push_back({std::move(file), {}});
  step_import(until);
}

void EditorState::finish_import_item(ImportBatch& batch) {
  auto& run = *batch.run;
  // A refusal fails the whole library. Otherwise the import is reported by its summary, and
  // skipped entries still count as a problem, as in "2 skipped: " and the first reason.
  if (run.refusal()) return batch.fail(*run.refusal());
  const auto& result = run.result();
  std::optional<std::string> why;
  if (result.skipped_count() > 0) {
    why = std::to_string(result.skipped_count()) + " skipped: " + result.skipped.front();
  }
  batch.finish(result.summary(), std::move(why));
}

void EditorState::start_import_item(ImportBatch& batch) {
  ImportBatch::Item item = std::move(batch.waiting.front());
  batch.waiting.pop_front();
  // Counted as it leaves the queue, so items covers failures too and can be compared with imported
  // at the end.
  ++batch.items;
  if (!item.file) return take_import_text(batch, std::move(item.text));
  batch.name = ::quillframe::presets::display_path(item.file->filename());
  auto reader = ::quillframe::presets::TextFileReader::open(*item.file, ::quillframe::presets::import_limit(*item.file));
  if (!reader) return batch.fail(without_path(reader.error(), *item.file));
  // Opening is a unit of its own; the reading starts on a later pass of the loop.
  batch.reading.emplace(std::move(*reader));
  batch.file = std::move(*item.file);
}

void EditorState::read_import_item(ImportBatch& batch) {
  auto done = batch.reading->read(IMPORT_READ_BYTES);
  if (!done) return batch.fail(without_path(done.error(), batch.file));
  // Not at the end of the file yet: the reader stays in the batch and the next unit goes on from
  // there.
  if (!*done) return;
  // The text has to be taken out before the reader is destroyed.
  std::string text = batch.reading->take();
  batch.reading.reset();
  take_import_text(batch, std::move(text));
}

void EditorState::take_import_text(ImportBatch& batch, std::string text) {
  // Some editors begin a UTF-8 file with a byte-order mark; it is no part of the text.
  if (text.starts_with(BYTE_ORDER_MARK)) text.erase(0, BYTE_ORDER_MARK.size());
  // A library only gets its run set up here and is worked through by later units. A single preset
  // is loaded into the editor at once, and its item ends here.
  if (::quillframe::library::is_library(text)) {
    batch.run.emplace(std::move(text), current.app);
    return;
  }
  auto name = import_preset_text(text);
  if (name) {
    batch.finish("Imported " + in_quotes(*name), std::nullopt);
  } else {
    batch.fail(name.error());
  }
}

// Returns true while work is left, so the caller must call again, and false when there is no batch
// or it has just ended. The clock is read after each unit, so even a deadline already past lets
// one unit through.
bool EditorState::step_import(std::chrono::steady_clock::time_point until) {
  if (!import_) return false;
  ImportBatch& batch = *import_;
  // One unit of work at a time (a piece of a file, part of a library), then the clock.
  for (;;) {
    if (batch.run) {
      auto& run = *batch.run;
      // The check comes first and needs no store. Only afterwards does a run that is not finished
      // need one, so an editor without a store fails the item at that point.
      if (!run.checked()) {
        run.check(until);
      } else if (!run.finished() && !current.store) {
        batch.fail("this editor keeps no user presets");
      } else {
        run.step(*current.store, until);
      }
      // The fail above clears batch.run, and run then refers to nothing; testing batch.run first
      // keeps it from being used.
      if (batch.run && run.finished()) {
        finish_import_item(batch);
      } else if (batch.run && run.waiting()) {
        break;  // the store writes on its own; a later tick looks again
      }
    } else if (batch.reading) {
      read_import_item(batch);
    } else if (!batch.waiting.empty()) {
      start_import_item(batch);
    } else {
      break;
    }
    if (std::chrono::steady_clock::now() >= until) break;
  }

  if (batch.run || batch.reading || !batch.waiting.empty()) {
    std::string progress = "Importing\u2026";
    if (batch.run && batch.run->checked()) {
      progress = "Importing " + text::grouped(batch.run->done()) + " of " + text::grouped(batch.run->total()) + "\u2026";
    }
    // Flashes only a changed text, so a tick without progress leaves the status alone.
    if (progress != batch.progress) flash_preset(progress);
    batch.progress = std::move(progress);
    return true;
  }
  // One item shows its own outcome. Three good ones give "Imported 3 files"; with one failure it
  // is "Imported 2 of 3 files; " and the first problem.
  if (batch.items == 1) {
    flash_preset(batch.outcome);
  } else if (batch.imported == batch.items) {
    flash_preset("Imported " + std::to_string(batch.items) + " files");
  } else {
    flash_preset("Imported " + std::to_string(batch.imported) + " of " + std::to_string(batch.items) +
                 " files; " + batch.problem.value_or(""));
  }
  // Destroys what batch refers to, so this comes after its last use. The next import starts a new
  // batch with fresh counts.
  import_.reset();
  return false;
}

void EditorState::randomise_preset_seeded(::quillframe::random::Seed seed) {
  ::quillframe::random::Rng rng = seed.rng();
  const auto rows = model.specs();
  Preset preset;
  std::vector<float> values;
  std::optional<std::string> category;
  if (current.randomiser) {
    std::vector<float> defaults;
    defaults.reserve(rows.size());
    for (const auto& row : rows) defaults.push_back(row.default_value);
    // The app's randomiser also gets the current values and the defaults, so its result may depend
    // on more than the seed.
    presets::RandomSound sound = current.randomiser(rng, model.values(), defaults);
    values = std::move(sound.values);
    preset.name = std::move(sound.name);
    category = std::move(sound.category);
    preset.comment = (sound.comment ? *sound.comment : std::string("Random")) + ", seed " + seed.text();
  } else {
    values = ::quillframe::random::generic_values(rows, rng);
    preset.name = "Random";
    preset.comment = "Random, seed " + seed.text();
  }
  // The randomiser may return fewer or more values than there are rows; pairing stops at the
  // shorter of the two.
  const std::size_t n = std::min(rows.size(), values.size());
  preset.values.reserve(n);
  for (std::size_t row = 0; row < n; ++row) preset.values.emplace_back(rows[row].id, values[row]);
  load_preset(preset);
  current.place.reset();
  // load_preset clears the random category, so it can only be set afterwards.
  current.random_category = std::move(category);
}

}  // namespace quillframe::editor

namespace quillframe::editor::presets {

// Tells whether the drop was taken. Dropped values go to preset_io and are refused without one;
// dropped paths are filtered by file name, and one usable file is enough.
bool import_drop(EditorState& state, const quillframe_core::input::RawKind::Drop& drop) {
  using quillframe_core::input::DropPayload;
  if (const auto* values = std::get_if<DropPayload::Values>(&drop.payload.data)) {
    const auto io = state.current.preset_io;
    return io && io->import_dropped(values->items);
  }
  std::vector<std::filesystem::path> files;
  for (const std::filesystem::path& path : std::get<DropPayload::Paths>(drop.payload.data).items) {
    const std::filesystem::path file_name = path.filename();
    // A path that ends in a separator has an empty file name and is passed over.
    if (file_name.empty()) continue;
    if (!::quillframe::presets::is_import_file(::quillframe::presets::display_path(file_name))) continue;
    files.push_back(path);
  }
  // Noted before the move, after which files can no longer be relied on.
  const bool taken = !files.empty();
  state.import_files(std::move(files));
  return taken;
}

// Centres the browser, at most 520 by 320 and 16 smaller than the layout: 800 by 300 gives 520 by
// 284 at 140, 8. A NaN side takes the full wanted size at origin 0.
quillframe_core::geom::Rect browser_rect(float layout_w, float layout_h) {
  const auto size = [](float room, float wanted) {
    return std::isnan(room) ? wanted : std::fmin(room - 16.0f, wanted);
  };
  const float w = size(layout_w, 520.0f);
  const float h = size(layout_h, 320.0f);
  const auto origin = [](float room, float extent) {
    return std::isnan(room) ? 0.0f : std::round((room - extent) / 2.0f);
  };
  return {origin(layout_w, w), origin(layout_h, h), w, h};
}

}  // namespace quillframe::editor::presets
