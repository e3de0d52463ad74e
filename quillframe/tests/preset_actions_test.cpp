/*
 * Drives the editor's preset actions (stepping, loading, saving, importing, randomising) and
 * checks what they leave behind: name, place, values, status message, sent events and undo steps.
 * Fixture joins a state of two rows to an in-memory user store and three factory presets, and
 * ViewFixture adds a view so that requests run through its tick. Imports run in steps, so a test
 * has to finish them before it looks at the outcome. Tests that inspect the store after handing it
 * over keep a raw pointer, which is good only while the fixture lives.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quillframe-core/raster.h"
#include "quillframe/browser.h"
#include "quillframe/editor_view.h"
#include "quillframe/library.h"
#include "quillframe/memory_store.h"
#include "quillframe/preset_actions.h"
#include "quillframe/random.h"
#include "quillframe/save_as.h"
#include "quillframe/shared_store.h"
#include "finish_import.h"
#include "small_state.h"
#include "temp_folder.h"

namespace {

namespace fs = std::filesystem;
using quillframe::editor::EditorState;
using quillframe::editor::presets::FactoryPlace;
using quillframe::editor::presets::Place;
using quillframe::editor::presets::SaveInPlace;
using quillframe::editor::presets::UserFolder;
using quillframe::editor::presets::UserRoot;
using quillframe::presets::MemoryStore;
using quillframe::presets::PresetPath;
using quillframe_bridge::event::EngineEvent;
using quillframe_model::preset::FactoryPreset;
using quillframe_model::preset::Preset;
using quillframe_test::finish_import;
using quillframe_test::small_table;
using quillframe_test::SmallState;

constexpr std::uint32_t CUTOFF = 0;
constexpr std::uint32_t WAVE = 1;

// Serialises through the same to_text that a saved preset uses, so the tests never spell out the
// value lines of a valid preset themselves.
std::string text_of(std::string name, float cutoff, float wave = 0.0f) {
  Preset preset;
  preset.name = std::move(name);
  preset.values = {{0, cutoff}, {1, wave}};
  return preset.to_text(small_table());
}

// Three factory presets in two categories; their texts live for the whole run.
std::span<const FactoryPreset> factory() {
  static const std::string sub = text_of("Sub", 0.1f), low = text_of("Low", 0.2f),
                           warm = text_of("Warm", 0.3f);
  // Static because the returned span points into it. The list order is also the order of stepping:
  // Sub, Low, Warm.
  static const std::vector<FactoryPreset> list{
      {"Bass", "Sub", sub}, {"Bass", "Low", low}, {"Pad", "Warm", warm}};
  return list;
}

// Holds Mine in the root and Organ in the folder Keys, or nothing at all when with_presets is
// false.
std::unique_ptr<MemoryStore> user_store(bool with_presets = true) {
  auto store = std::make_unique<MemoryStore>();
  if (with_presets) {
    // EXPECT rather than ASSERT: a failed ASSERT returns without a value, which a function with a
    // result can't do.
    EXPECT_TRUE(store->write({std::nullopt, "Mine"}, text_of("Mine", 0.4f)).ok());
    EXPECT_TRUE(store->write({"Keys", "Organ"}, text_of("Organ", 0.6f)).ok());
  }
  return store;
}

struct Fixture : SmallState {
  // Passing nullptr gives an editor without a user store, while the factory presets are still
  // handed over.
  explicit Fixture(std::unique_ptr<quillframe::presets::PresetStore> store = user_store()) {
    state->set_presets(std::move(store), factory());
    // Imports are measured against this product and version: 0.1.x files are read, 0.2.0 is not.
    state->current.app = quillframe_model::preset::AppVersion{"qel-7t", "0.1.4"};
  }
  EditorState& s() { return *state; }
  float cutoff() { return state->model.get(CUTOFF); }
};

// The ring is Sub, Low, Warm, then Mine, Organ, and back to Sub. With no current entry, next
// starts at the first and previous at the last. Name and place must both match for an entry to be
// current, so Warm under Bass counts as none and next gives Sub.
TEST(StepPreset, WalksFactoryThenUserPresetsAndWraps) {
  struct Case {
    std::optional<std::string> name;
    std::optional<Place> place;
    bool forward;
    std::string expected;
    Place expected_place;
    float cutoff;
  };
  const std::vector<Case> cases{
      {std::nullopt, std::nullopt, true, "Sub", FactoryPlace{"Bass"}, 0.1f},
      {std::nullopt, std::nullopt, false, "Organ", UserFolder{"Keys"}, 0.6f},
      {"Organ", UserFolder{"Keys"}, true, "Sub", FactoryPlace{"Bass"}, 0.1f},
      {"Sub", FactoryPlace{"Bass"}, false, "Organ", UserFolder{"Keys"}, 0.6f},
      {"Low", FactoryPlace{"Bass"}, true, "Warm", FactoryPlace{"Pad"}, 0.3f},
      {"Warm", FactoryPlace{"Pad"}, true, "Mine", UserRoot{}, 0.4f},
      {"Mine", UserRoot{}, true, "Organ", UserFolder{"Keys"}, 0.6f},
      {"Mine", UserRoot{}, false, "Warm", FactoryPlace{"Pad"}, 0.3f},
      // A name found under another place, or a place without a name, is no current entry.
      {"Warm", FactoryPlace{"Bass"}, true, "Sub", FactoryPlace{"Bass"}, 0.1f},
      {"Organ", UserRoot{}, false, "Organ", UserFolder{"Keys"}, 0.6f},
      {std::nullopt, FactoryPlace{"Pad"}, true, "Sub", FactoryPlace{"Bass"}, 0.1f},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.s().current.name = c.name;
    f.s().current.place = c.place;
    // Set by hand so that the check below sees the step clear it.
    f.s().current.modified = true;
    // An empty answer means success; a failed step returns its message instead.
    EXPECT_EQ(f.s().step_preset(c.forward), std::nullopt);
    const std::string at = c.name.value_or("none") + (c.forward ? " next" : " previous");
    EXPECT_EQ(f.s().current.name, c.expected) << at;
    EXPECT_EQ(f.s().current.place, c.expected_place) << at;
    EXPECT_EQ(f.cutoff(), c.cutoff) << at;
    EXPECT_FALSE(f.s().current.modified) << at;
  }
}

TEST(StepPreset, PreviousWithoutUserPresetsIsTheLastFactoryPreset) {
  Fixture f(user_store(false));
  EXPECT_EQ(f.s().step_preset(false), std::nullopt);
  EXPECT_EQ(f.s().current.name, "Warm");
  EXPECT_EQ(f.s().current.place, Place{FactoryPlace{"Pad"}});
}

// The file's own name line says Somebody Else, but the store lists the entry as Mine. Stepping has
// to show the listed name, otherwise the next step would look for an entry that isn't there.
TEST(StepPreset, ShowsTheEntrysNameWhateverTheTextCallsItself) {
  auto store = user_store(false);
  ASSERT_TRUE(store->write({std::nullopt, "Mine"}, text_of("Somebody Else", 0.7f)).ok());
  Fixture f(std::move(store));
  f.s().current.name = "Warm";
  f.s().current.place = FactoryPlace{"Pad"};
  EXPECT_EQ(f.s().step_preset(true), std::nullopt);
  EXPECT_EQ(f.s().current.name, "Mine");
  EXPECT_EQ(f.cutoff(), 0.7f);
}

// Lists four presets it cannot give: one gone since the listing, one that is no preset, and
// an empty and a cut short one, as a write that never reached the disk leaves them.
class Forgetful final : public quillframe::presets::PresetStore {
 public:
  // Listed in one root folder, so stepping from Warm, the last factory preset, meets Broken first,
  // then Empty, Lost and Torn.
  std::vector<quillframe::presets::Folder> tree() const override {
    return {{std::nullopt, {"Broken", "Empty", "Lost", "Torn"}}};
  }
  std::optional<std::string> read(const PresetPath& path) const override {
    if (path == PresetPath{std::nullopt, "Broken"}) return "not a preset\n";
    if (path == PresetPath{std::nullopt, "Empty"}) return "";
    if (path == PresetPath{std::nullopt, "Torn"}) {
      // A valid beginning whose last value breaks off into 24 NUL bytes. The explicit count is
      // needed because a plain literal would end at the first NUL when turned into a string.
      return "# quillframe preset\nformat = 1\nname = Torn\np3 = 0." + std::string(24, '\0');
    }
    // Lost ends up here: it is listed, but has no text to give.
    return std::nullopt;
  }
  quillframe_core::Result<void> write(const PresetPath&, std::string_view) override { return {}; }
  quillframe_core::Result<void> remove(const PresetPath&) override { return {}; }
  quillframe_core::Result<void> add_folder(std::string_view) override { return {}; }
  quillframe_core::Result<void> rename_folder(std::string_view, std::string_view) override {
    return {};
  }
  quillframe_core::Result<void> remove_folder(std::string_view) override { return {}; }
};

// Each case starts one entry before the unreadable one. The step must answer with a message and
// leave name, modified flag and values alone, and send the engine nothing, not even the load
// notice.
TEST(StepPreset, FailuresAnswerAndChangeNothing) {
  struct Case {
    std::string from;  // the root preset before the one stepped to
    std::string message;
  };
  // Taken from the parser itself, so the case follows the parser's wording.
  const std::string unparsed = Preset::parse("not a preset").error();
  for (const Case& c : {Case{"Warm", "\u201c" "Broken" "\u201d: " + unparsed},
                        Case{"Broken", "\u201c" "Empty" "\u201d: the file is empty"},
                        Case{"Empty", "\u201cLost\u201d has gone"},
                        Case{"Lost", "\u201c" "Torn" "\u201d: the file is cut short"}}) {
    Fixture f(std::make_unique<Forgetful>());
    f.s().current.name = c.from;
    // Only Warm is a factory preset; the other starting points lie in the user root. A wrong place
    // would make the name no current entry, and the step would begin at the first preset instead.
    f.s().current.place = c.from == "Warm" ? Place{FactoryPlace{"Pad"}} : Place{UserRoot{}};
    f.s().current.modified = true;
    f.link->sent.clear();
    EXPECT_EQ(f.s().step_preset(true), c.message);
    EXPECT_EQ(f.s().current.name, c.from);
    EXPECT_TRUE(f.s().current.modified);
    EXPECT_EQ(f.cutoff(), 0.5f);
    EXPECT_TRUE(f.link->sent.empty());
  }
}

// Two ways to have nothing: no store, which gives this answer even though the fixture passes three
// factory presets, and an empty store with no factory list.
TEST(StepPreset, NothingToStepThrough) {
  Fixture no_store(nullptr);
  EXPECT_EQ(no_store.s().step_preset(true), "No presets yet");
  SmallState empty;
  empty.state->set_presets(user_store(false), {});
  EXPECT_EQ(empty.state->step_preset(false), "No presets yet");
}

// Follows one load through the engine events, the current preset's fields and the undo stack, then
// repeats it with nothing left to change.
TEST(LoadPreset, SendsTheNoticeThenOnlyTheChangedRowsAsOneUndoStep) {
  Fixture f;
  f.s().current.random_category = "Bell";
  // Moves WAVE off its default, so the undo at the end can be seen to return to the state before
  // the load and not to the defaults.
  f.s().edit([](auto& e) { e.set(WAVE, 1.0f); });
  ASSERT_TRUE(f.s().current.modified);
  f.link->sent.clear();
  // Counted after the edit above, which may have added a step of its own.
  const std::size_t steps = f.s().model.undo_stack().size();

  Preset preset = *Preset::parse(text_of("Pad", 0.25f, 2.0f));
  preset.comment = "Hold a chord";
  // A second value for CUTOFF: the load must send 0.25 from the text and ignore this 0.9.
  preset.values.emplace_back(CUTOFF, 0.9f);  // only the first value of a row counts
  f.s().load_preset(preset);
  // The notice comes first, so the engine knows of the load before the values arrive. Each changed
  // row then gets its own gesture: CUTOFF goes from 0.5 to 0.25 and WAVE from 1 to 2.
  EXPECT_EQ(f.link->sent, (std::vector<EngineEvent>{
                              EngineEvent::make_preset_load(),
                              EngineEvent::make_gesture_begin(CUTOFF),
                              EngineEvent::make_value(CUTOFF, 0.25f),
                              EngineEvent::make_gesture_end(CUTOFF),
                              EngineEvent::make_gesture_begin(WAVE),
                              EngineEvent::make_value(WAVE, 2.0f),
                              EngineEvent::make_gesture_end(WAVE),
                          }));
  EXPECT_TRUE(f.s().take_sent());
  EXPECT_EQ(f.s().current.name, "Pad");
  EXPECT_EQ(f.s().current.comment, "Hold a chord");
  // The category set at the top belonged to a random sound; a loaded preset must not inherit it.
  EXPECT_EQ(f.s().current.random_category, std::nullopt);
  EXPECT_EQ(f.s().current.place, std::nullopt);
  EXPECT_FALSE(f.s().current.modified);
  // Two rows changed, yet the stack grew by one.
  EXPECT_EQ(f.s().model.undo_stack().size(), steps + 1);

  // The same values again: the notice alone, and no undo step.
  f.link->sent.clear();
  f.s().load_preset(preset);
  // The rows already hold these values, so no gesture is sent, but the notice still goes out.
  EXPECT_EQ(f.link->sent, std::vector<EngineEvent>{EngineEvent::make_preset_load()});
  EXPECT_EQ(f.s().model.undo_stack().size(), steps + 1);

  // One undo takes the whole load back.
  ASSERT_TRUE(f.s().undo());
  EXPECT_EQ(f.cutoff(), 0.5f);
  EXPECT_EQ(f.s().model.get(WAVE), 1.0f);
}

// Steps to Sub first, which sets CUTOFF to 0.1, so the return to 0.5 is a real change.
TEST(LoadPreset, InitLoadsTheDefaultsAndForgetsNameAndPlace) {
  Fixture f;
  ASSERT_EQ(f.s().step_preset(true), std::nullopt);
  f.s().current.comment = "old";
  f.s().init_preset();
  EXPECT_EQ(f.cutoff(), 0.5f);
  EXPECT_EQ(f.s().current.name, std::nullopt);
  EXPECT_EQ(f.s().current.place, std::nullopt);
  EXPECT_EQ(f.s().current.comment, std::nullopt);
  // With no name set, the text is made under the name Init, while current.name itself stays empty.
  EXPECT_EQ(f.s().current_preset_text().first, "Init");
  auto save = f.s().save_preset_in_place();
  ASSERT_TRUE(save.ok());
  // Init also dropped the place, so saving in place has nowhere to write and answers that it needs
  // a name. That is an answer, not an error.
  EXPECT_EQ(*save, SaveInPlace::needs_name);
}

// Saving in place needs a user place and a name together. A factory place, a missing place or a
// missing name gives needs_name and leaves the sound marked as modified; a missing store is an
// error even when name and place are right.
TEST(SavePreset, InPlaceOnlyForANamedUserPreset) {
  struct Case {
    std::optional<Place> place;
    std::optional<std::string> name;
    bool store;
    std::optional<SaveInPlace> answer;  // none: the error "no presets"
  };
  const std::vector<Case> cases{
      {std::nullopt, "Pad", true, SaveInPlace::needs_name},
      {FactoryPlace{"Pad"}, "Warm", true, SaveInPlace::needs_name},
      {UserRoot{}, std::nullopt, true, SaveInPlace::needs_name},
      {UserFolder{"Keys"}, std::nullopt, true, SaveInPlace::needs_name},
      {UserRoot{}, "Mine", true, SaveInPlace::saved},
      {UserFolder{"Keys"}, "Organ", true, SaveInPlace::saved},
      {UserFolder{"Keys"}, "Organ", false, std::nullopt},
  };
  for (const Case& c : cases) {
    auto store = user_store();
    // Taken before the move, since store is null afterwards when the fixture takes it.
    MemoryStore* seen = store.get();
    Fixture f(c.store ? std::move(store) : nullptr);
    f.s().current.place = c.place;
    f.s().current.name = c.name;
    f.s().current.modified = true;
    f.s().edit([](auto& e) { e.set(CUTOFF, 0.8f); });
    const auto saved = f.s().save_preset_in_place();
    const std::string at = c.name.value_or("no name");
    if (!c.answer) {
      ASSERT_FALSE(saved.ok()) << at;
      EXPECT_EQ(saved.error(), "no presets");
      EXPECT_TRUE(f.s().current.modified);
      continue;
    }
    ASSERT_TRUE(saved.ok()) << at;
    EXPECT_EQ(*saved, *c.answer) << at;
    // Only a real write clears the flag; needs_name must leave it set, or unsaved changes would
    // look saved.
    EXPECT_EQ(f.s().current.modified, *c.answer == SaveInPlace::needs_name) << at;
    if (*c.answer == SaveInPlace::saved) {
      const auto folder = std::holds_alternative<UserFolder>(*c.place)
                              ? std::optional<std::string>("Keys")
                              : std::nullopt;
      // The store must hold exactly the text the editor gives for the current sound, under the
      // same folder and name as before.
      EXPECT_EQ(seen->read({folder, *c.name}), f.s().current_preset_text().second) << at;
      EXPECT_EQ(f.s().current.place, c.place);
    }
  }
}

// Writes to a folder, then to the root, then tries a refused name, and checks after each what the
// editor regards as current.
TEST(SavePreset, WriteUserPresetStoresTheCurrentSoundUnderTheTrimmedName) {
  auto store = user_store();
  MemoryStore* seen = store.get();
  Fixture f(std::move(store));
  f.s().current.comment = "Play low";
  f.s().edit([](auto& e) { e.set(CUTOFF, 0.75f); });

  // The blanks around Lead are trimmed, so the preset is stored, shown and read back as Lead.
  ASSERT_TRUE(f.s().write_user_preset("  Lead ", "Keys").ok());
  EXPECT_EQ(f.s().current.name, "Lead");
  EXPECT_EQ(f.s().current.place, Place{UserFolder{"Keys"}});
  EXPECT_FALSE(f.s().current.modified);
  const auto stored = seen->read({"Keys", "Lead"});
  ASSERT_TRUE(stored);
  EXPECT_EQ(*stored, f.s().current_preset_text().second);
  const Preset written = *Preset::parse(*stored);
  EXPECT_EQ(written.name, "Lead");
  // Product and version come from the fixture's AppVersion and let a later import judge the file.
  EXPECT_EQ(written.product, "qel-7t");
  EXPECT_EQ(written.version, "0.1.4");
  EXPECT_EQ(written.comment, "Play low");
  EXPECT_EQ(written.category, std::nullopt);
  EXPECT_EQ(written.author, std::nullopt);
  // Both rows are written, including WAVE, which still stands at its default of 0.
  EXPECT_EQ(written.values, (std::vector<std::pair<std::uint32_t, float>>{{0, 0.75f}, {1, 0.0f}}));

  ASSERT_TRUE(f.s().write_user_preset("Root One", std::nullopt).ok());
  // No folder means the root, which is a place of its own and not the absence of one.
  EXPECT_EQ(f.s().current.place, Place{UserRoot{}});

  // The store's refusal comes back as it is, and nothing changes.
  f.s().edit([](auto& e) { e.set(CUTOFF, 0.1f); });
  // The name has a leading dot and a slash. The refusal must leave Root One current and the edit
  // just made still unsaved.
  const auto refused = f.s().write_user_preset("../x", std::nullopt);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "\"../x\" can't be a preset name (no / \\ : or leading dot)");
  EXPECT_EQ(f.s().current.name, "Root One");
  EXPECT_TRUE(f.s().current.modified);
}

TEST(ImportPreset, LoadsWhatTheProductAcceptsAndReportsTheRest) {
  // The cases put their product and version lines between head and body, so those lines are the
  // only difference between the first four texts.
  const std::string body = "name = Glass\np0 = 0.125\n";
  const std::string head = "# quillframe preset\nformat = 1\n";
  struct Case {
    std::string text;
    std::string status;
  };
  const std::vector<Case> cases{
      {head + "product = qel-7t\n" + body, "Imported \u201cGlass\u201d"},
      {head + "product = QEL-7T\nversion = 0.1.9\n" + body, "Imported \u201cGlass\u201d"},
      {head + "product = qel-7t\nversion = 0.2.0\n" + body,
       "Couldn't import: it was made by qel-7t 0.2.0; this is 0.1.4, which reads 0.1.x"},
      {head + "product = other\n" + body, "Couldn't import: it is a other preset, not qel-7t"},
      {"p0 = 1\n", "Couldn't import: " + Preset::parse("p0 = 1\n").error()},
  };
  for (const Case& c : cases) {
    Fixture f;
    // A place and a name set beforehand show whether a failed import leaves the current preset as
    // it was.
    f.s().current.place = UserRoot{};
    f.s().current.name = "Before";
    f.s().import_and_flash(c.text);
    finish_import(f.s());
    EXPECT_EQ(f.s().current.status, c.status);
    const bool loaded = c.status.starts_with("Imported");
    EXPECT_EQ(f.cutoff(), loaded ? 0.125f : 0.5f) << c.status;
    EXPECT_EQ(f.s().current.name, loaded ? "Glass" : "Before");
    // An imported sound is in no store yet, so its place is cleared and saving in place can't
    // overwrite Mine or another entry. A failed import keeps the old place.
    EXPECT_EQ(f.s().current.place, loaded ? std::nullopt : std::optional<Place>(UserRoot{}));
  }
}

// A library adds its entries to the user store instead of loading a sound. An entry whose path is
// taken gets a new name, so nothing the user had is overwritten.
TEST(ImportPreset, ALibraryGoesIntoTheUserStore) {
  const std::string library =
      "# quillframe preset library\nlibrary = 1\nproduct = qel-7t\nversion = 0.1.4\n\n[Mine]\n" +
      text_of("Mine", 0.9f) + "\n[Keys/Bell]\n" + text_of("Bell", 0.3f);
  auto store = user_store();
  MemoryStore* seen = store.get();
  Fixture f(std::move(store));
  f.s().import_and_flash(library);
  finish_import(f.s());
  // Both entries count as imported. Mine met the stored Mine and became Mine 2; Bell was free in
  // Keys and kept its name.
  EXPECT_EQ(f.s().current.status, "Imported 2 presets (1 renamed)");
  EXPECT_TRUE(seen->read({std::nullopt, "Mine 2"}));
  EXPECT_TRUE(seen->read({"Keys", "Bell"}));
  EXPECT_EQ(f.cutoff(), 0.5f) << "a library loads nothing";

  // A library has nowhere to go without a store, so the import reports that instead of loading one
  // of its presets.
  Fixture no_store(nullptr);
  no_store.s().import_and_flash(library);
  finish_import(no_store.s());
  EXPECT_EQ(no_store.s().current.status, "Couldn't import: this editor keeps no user presets");

  Fixture newer;
  std::string later = library;
  // Replaces the first match, which is the library's own version line, and leaves the presets
  // below it alone.
  later.replace(later.find("0.1.4"), 5, "0.3.1");
  newer.s().import_and_flash(later);
  finish_import(newer.s());
  EXPECT_EQ(newer.s().current.status,
            "Couldn't import: it was made by qel-7t 0.3.1; this is 0.1.4, which reads 0.1.x");
}

// A byte-order mark that some editors put before UTF-8 text is no part of the preset.
TEST(ImportPreset, ALeadingByteOrderMarkIsSkipped) {
  // The UTF-8 form of the mark, three bytes. If it stayed, the first line would no longer begin
  // with the header that tells a preset from a library.
  const std::string mark = "\xEF\xBB\xBF";
  struct Case {
    std::string text;
    std::string status;
  };
  // One case for each kind of file, as both have to be recognised behind the mark.
  for (const Case& c : {Case{mark + text_of("Glass", 0.125f), "Imported \u201cGlass\u201d"},
                        Case{mark + "# quillframe preset library\nlibrary = 1\n\n[Bell]\n" + text_of("Bell", 0.3f),
                             "Imported 1 preset"}}) {
    Fixture f;
    f.s().import_and_flash(c.text);
    finish_import(f.s());
    EXPECT_EQ(f.s().current.status, c.status);
  }
}

// A drop of several files reports them all, naming the first that failed.
TEST(ImportPreset, ADropOfSeveralFilesReportsThemAll) {
  // Has the header of a library, but a format number that the parser refuses, so this file fails
  // among two good ones.
  const std::string bad = "# quillframe preset library\nlibrary = 2\n";
  Fixture f;
  // Leaves the name One and a status behind, which the report of the drop must replace.
  f.s().import_and_flash(text_of("One", 0.25f));
  finish_import(f.s());
  // The process id keeps test runs at the same time out of each other's folder.
  const auto dir = std::filesystem::temp_directory_path() / ("qel7t-drop-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto put = [&](const std::string& name, const std::string& text) {
    // The stream is a temporary, so the file is flushed and closed before its path is returned.
    std::ofstream(dir / name, std::ios::binary) << text;
    return dir / name;
  };
  // The bad file stands in the middle: Beta can only be loaded if the import goes on after a
  // failure.
  f.s().import_files({put("a.preset", text_of("Alpha", 0.2f)), put("lib.presetbank", bad),
                      put("b.preset", text_of("Beta", 0.3f))});
  finish_import(f.s());
  EXPECT_EQ(f.s().current.status, "Imported 2 of 3 files; \u201clib.presetbank\u201d: " +
                                      quillframe::library::parse_library(bad).error());
  // The presets load in order, so the last good one, Beta, is what stays current.
  EXPECT_EQ(f.s().current.name, "Beta");
  std::filesystem::remove_all(dir);
}

// Steps that end at once do one unit of work each: a large file is read a piece per step
// and every file ends a step of its own, so a drop of several large or broken files never
// holds the main thread in one step.
class ImportFiles : public TempFolderTest {};

// Counts the steps an import takes when its time is always up, and checks that cutting it into
// steps doesn't change the final report.
TEST_F(ImportFiles, AreReadAPieceAtATimeAndEachFileEndsAStep) {
  const std::string header = "# quillframe preset library\nlibrary = 1\n";
  // A comment line of 9 MiB makes the file too large for one piece without adding a preset.
  const std::string large = header + "# " + std::string(std::size_t{9} << 20, 'x') + "\n";
  const std::string not_utf8 = "the file is not UTF-8 text";
  struct Case {
    std::vector<std::filesystem::path> files;
    std::size_t at_least;  // steps
    std::string status;
  };
  // The first two cases need several steps for one file; the bad byte of the second lies at the
  // very end, after all the good pieces. The third has three tiny files and so at least three
  // steps. None of the bytes FF, FE and C0 can occur in UTF-8.
  const Case cases[] = {
      {{put("large.presetbank", large + "[P]\n" + text_of("P", 0.5f))}, 3, "Imported 1 preset"},
      {{put("broken.presetbank", large + "\xff\n")}, 3, "Couldn't import \u201cbroken.presetbank\u201d: " + not_utf8},
      {{put("a.presetbank", header + "\xfe"), put("b.preset", "\xff"), put("c.presetbank", header + "\xc0")},
       3,
       "Imported 0 of 3 files; \u201ca.presetbank\u201d: " + not_utf8},
  };
  for (const Case& c : cases) {
    Fixture f;
    // The deadline has already passed when it is handed over, so a step ends as soon as it has
    // done one unit of work.
    f.s().import_files(c.files, std::chrono::steady_clock::now());
    // Starts at 1 to include the last call, which returns false and is not counted by the loop.
    std::size_t steps = 1;
    while (f.s().step_import(std::chrono::steady_clock::now())) ++steps;
    // A lower bound, so the size of a piece can change without breaking the test, as long as a
    // large file still takes several.
    EXPECT_GE(steps, c.at_least) << c.status;
    EXPECT_EQ(f.s().current.status, c.status);
  }
}

// Rebuilds the expected values from the same seed, so the sound has to depend on nothing but the
// seed and the table.
TEST(RandomPreset, WithoutARandomiserEveryRowIsDrawnFromTheSeed) {
  Fixture f;
  f.s().current.place = UserRoot{};
  const quillframe::random::Seed seed{10};
  f.s().randomise_preset_seeded(seed);
  // A fresh generator from the same seed. The action must make the same draws in the same order,
  // with none before them, or the values differ.
  auto rng = seed.rng();
  const auto expected = quillframe::random::generic_values(small_table(), rng);
  EXPECT_EQ(std::vector<float>(f.s().model.values().begin(), f.s().model.values().end()), expected);
  EXPECT_EQ(f.s().current.name, "Random");
  // The seed is shown as five digits padded with zeros: 10 becomes 0000A.
  EXPECT_EQ(f.s().current.comment, "Random, seed 0000A");
  EXPECT_EQ(f.s().current.place, std::nullopt);
  EXPECT_EQ(f.s().current.random_category, std::nullopt);
}

// With a randomiser set, the values, name and category come from its result. The editor adds the
// seed to its comment, or to the word Random when it gives none.
TEST(RandomPreset, TheRandomiserGetsTheSeedsGeneratorAndTheValues) {
  Fixture f;
  f.s().edit([](auto& e) { e.set(CUTOFF, 0.3f); });
  struct Case {
    std::optional<std::string> comment;
    std::string shown;
  };
  for (const Case& c : {Case{"Glassy", "Glassy, seed ZZZZZ"}, Case{std::nullopt, "Random, seed ZZZZZ"}}) {
    std::vector<float> current, defaults;
    std::uint64_t first = 0;
    // The lambda refers to variables of this turn of the loop; the next turn sets a new one before
    // randomising again, so the old references are never used.
    f.s().set_randomiser([&](quillframe::random::Rng& rng, std::span<const float> now,
                             std::span<const float> base) {
      current.assign(now.begin(), now.end());
      defaults.assign(base.begin(), base.end());
      first = rng.next();
      return quillframe::editor::presets::RandomSound{{0.6f, 1.0f}, "Bright Kettle", "Bell", c.comment};
    });
    f.s().randomise_preset_seeded({0x3FFFFFF});
    // The first number drawn must be the seed's first, which shows that the editor took nothing
    // from the generator beforehand.
    EXPECT_EQ(first, quillframe::random::Seed{0x3FFFFFF}.rng().next());
    // The base values are the table's defaults, even though CUTOFF had been moved to 0.3.
    EXPECT_EQ(defaults, (std::vector<float>{0.5f, 0.0f}));
    EXPECT_EQ(f.s().current.name, "Bright Kettle");
    EXPECT_EQ(f.s().current.comment, c.shown);
    EXPECT_EQ(f.s().current.random_category, "Bell");
    EXPECT_EQ(f.cutoff(), 0.6f);
    EXPECT_EQ(f.s().model.get(WAVE), 1.0f);
  }
}

// What is written through the setup must show up in the editor's own store, so the two can't drift
// apart. Without a store there is no setup, even with factory presets at hand.
TEST(PresetSetup, SharesTheOneStore) {
  Fixture f;
  auto setup = f.s().preset_setup();
  ASSERT_TRUE(setup);
  ASSERT_TRUE(setup->store.write({std::nullopt, "Shared"}, text_of("Shared", 0.2f)).ok());
  EXPECT_TRUE(f.s().current.store->read({std::nullopt, "Shared"}));
  EXPECT_EQ(setup->factory.size(), 3u);
  EXPECT_EQ(Fixture(nullptr).s().preset_setup().has_value(), false);
}

// The wanted size is 520 x 320, centred: 1060 x 586 gives x = (1060 - 520) / 2 = 270 and y = 133.
// A margin of 8 comes first, so 300 x 201 shrinks the browser to 284 x 185. A width of 541 gives
// 10.5, rounded to 11. A NaN width keeps 520 and puts x at 0.
TEST(BrowserRect, CentredAndKeptInsideTheFaceplate) {
  using quillframe_core::geom::Rect;
  const float nan = std::nanf("");
  struct Case {
    float w, h;
    Rect rect;
  };
  for (const Case& c : {Case{1060, 586, {270, 133, 520, 320}}, Case{300, 201, {8, 8, 284, 185}},
                        Case{nan, 100, {0, 8, 520, 84}}, Case{541, 335, {11, 8, 520, 319}}}) {
    const Rect r = quillframe::editor::presets::browser_rect(c.w, c.h);
    EXPECT_EQ(r.x, c.rect.x) << c.w;
    EXPECT_EQ(r.y, c.rect.y) << c.w;
    EXPECT_EQ(r.w, c.rect.w) << c.w;
    EXPECT_EQ(r.h, c.rect.h) << c.w;
  }
  // The browser sits there over the editor's store; without a store there is none.
  Fixture f;
  // Asks for the browser as the editor would and expects the first case's rect, so the state's
  // faceplate size has to reach browser_rect.
  const auto browser = quillframe::editor::presets::browser_for(f.s());
  ASSERT_NE(browser, nullptr);
  EXPECT_EQ(browser->rect(), (Rect{270, 133, 520, 320}));
  SmallState bare;
  EXPECT_EQ(quillframe::editor::presets::browser_for(*bare.state), nullptr);
}

// Dropped files, on disk in a folder of the test's own.
class DropTest : public TempFolderTest {
 protected:
  // Wraps the paths as the window's drop event would carry them, at a fixed point.
  static quillframe_core::input::RawKind::Drop drop(std::vector<fs::path> paths) {
    return {{quillframe_core::input::DropPayload::Paths{std::move(paths)}}, {10, 10}};
  }
};

// Files are picked by extension in any case. The text file and the folder itself, which is what
// the path with an empty last part names, are passed over and not counted, so the report speaks of
// 2 files.
TEST_F(DropTest, ImportsEveryPresetAndLibraryFileInOrder) {
  Fixture f;
  const std::string library =
      "# quillframe preset library\nlibrary = 1\n\n[Keys/Bell]\n" + text_of("Bell", 0.3f);
  const auto a = put("a.preset", text_of("Alpha", 0.2f));
  const auto notes = put("notes.txt", text_of("Notes", 0.9f));
  const auto b = put("b.PresetBank", library);
  EXPECT_TRUE(quillframe::editor::presets::import_drop(f.s(), drop({a, notes, dir_ / "", b})));
  finish_import(f.s());
  // The library comes after Alpha but loads no sound, so Alpha stays current.
  EXPECT_EQ(f.s().current.name, "Alpha");
  EXPECT_EQ(f.cutoff(), 0.2f);
  EXPECT_EQ(f.s().current.status, "Imported 2 files");
  EXPECT_TRUE(f.s().current.store->read({"Keys", "Bell"}));

  Fixture g;
  // With nothing to import the drop isn't taken, so the caller can pass it on, and no message is
  // shown.
  EXPECT_FALSE(quillframe::editor::presets::import_drop(g.s(), drop({notes})));
  EXPECT_EQ(g.s().current.status, std::nullopt);
  EXPECT_EQ(g.cutoff(), 0.5f);
}

// These drops count as taken although the import fails: the files have the right extension, so the
// user gets a reason instead of silence.
TEST_F(DropTest, RefusesWhatTheGuardedReadRefuses) {
  const auto fifo = dir_ / "x.preset";
  // A pipe with a preset's name. Opening one for reading normally waits for a writer, and none
  // ever comes here, so a plain read would hang the test.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // 2 MiB, twice what a preset file may have.
  const auto big = put("big.preset", std::string(2 << 20, '#'));
  // Over a preset's limit but well within a library's: read, then refused as no library.
  const auto bank = put("big.presetbank", "# quillframe preset library\nlibrary = 2\n" +
                                              std::string(2 << 20, '#'));
  struct Case {
    fs::path path;
    std::string status;
  };
  // The reason after the file's name alone: a long download path never hides it.
  for (const Case& c : {Case{fifo, "Couldn't import “x.preset”: not a regular file"},
                        Case{big, "Couldn't import “" "big.preset”: the file is larger than 1 MiB"},
                        Case{bank, "Couldn't import “" "big.presetbank”: " + quillframe::library::parse_library(
                                                             "# quillframe preset library\nlibrary = 2\n")
                                                             .error()}}) {
    Fixture f;
    EXPECT_TRUE(quillframe::editor::presets::import_drop(f.s(), drop({c.path})));
    finish_import(f.s());
    EXPECT_EQ(f.s().current.status, c.status);
    EXPECT_EQ(f.cutoff(), 0.5f);
  }
}

class DropService final : public quillframe::presets::PresetIo {
 public:
  void export_(std::string_view, std::string_view) override {}
  void import_() override {}
  bool import_dropped(std::span<const std::uint32_t> payload) override {
    // Copies the numbers, since the span only borrows them from the caller.
    seen.assign(payload.begin(), payload.end());
    return true;
  }
  std::optional<quillframe::presets::IoEvent> take_event() override { return std::nullopt; }
  std::vector<std::uint32_t> seen;
};

// A payload of numbers names no files, so only the host's service can make sense of it. Without a
// service the drop is not taken; with one, the service's answer decides.
TEST_F(DropTest, OtherPayloadsGoToTheHostsService) {
  const quillframe_core::input::RawKind::Drop values{
      {quillframe_core::input::DropPayload::Values{{7, 8}}}, {0, 0}};
  Fixture f;
  EXPECT_FALSE(quillframe::editor::presets::import_drop(f.s(), values));
  // Shared with the editor, so the test can still read seen after the service has been handed
  // over.
  auto service = std::make_shared<DropService>();
  f.s().set_preset_io(service);
  EXPECT_TRUE(quillframe::editor::presets::import_drop(f.s(), values));
  EXPECT_EQ(service->seen, (std::vector<std::uint32_t>{7, 8}));
}

// A faceplate of one colour.
class Plain final : public quillframe_core::raster::RasterSource {
 public:
  quillframe_core::raster::Size size() const override { return {8, 8}; }
  const quillframe_core::draw::Pixmap& faceplate(float) override { return pixmap_; }

 private:
  quillframe_core::draw::Pixmap pixmap_ = std::move(quillframe_core::draw::Pixmap::create(8, 8).value());
};

// Import and export dialogs whose results the test queues.
class Dialogs final : public quillframe::presets::PresetIo {
 public:
  void export_(std::string_view, std::string_view) override {}
  void import_() override {}
  // Gives one event per call, oldest first, and nothing once the queue is empty.
  std::optional<quillframe::presets::IoEvent> take_event() override {
    if (events.empty()) return std::nullopt;
    auto event = std::move(events.front());
    events.erase(events.begin());
    return event;
  }
  std::vector<quillframe::presets::IoEvent> events;
};

struct ViewFixture : Fixture {
  // The base fixture is built first, so the state already has its presets when the view is made
  // from it.
  ViewFixture() : view(*state, std::make_unique<Plain>()) {}
  // Runs one request as a binding would leave it, through the next tick.
  void request(quillframe_model::model::RequestKind kind, std::uint8_t flag = 0) {
    // For step_preset the flag is the direction, 1 for next and 0 for previous; the other requests
    // here leave it at 0.
    state->model.push_request({kind, flag, 0, 0, 0.0f, 0});
    // Moves the clock on by 16 for each request, so time never stands still between ticks.
    view.tick(*state, now += 16.0);
  }
  quillframe::editor::EditorView view;
  double now = 0.0;
};

// Runs one view through a whole session, so each part starts from what the one before it left:
// step, save, init, save again, random, browse.
TEST(PresetRequests, TheViewRunsTheActionsAndShowsTheirMessages) {
  using Kind = quillframe_model::model::RequestKind;
  ViewFixture f;
  f.request(Kind::step_preset, 1);
  EXPECT_EQ(f.s().current.name, "Sub");
  // Previous from Sub, the first entry, wraps round to Organ, the last one.
  f.request(Kind::step_preset, 0);
  EXPECT_EQ(f.s().current.name, "Organ");

  f.s().edit([](auto& e) { e.set(CUTOFF, 0.95f); });
  f.request(Kind::save);
  EXPECT_EQ(f.s().current.status, "Saved \u201cOrgan\u201d");
  EXPECT_EQ(f.view.status()->text, "Saved \u201cOrgan\u201d");
  // Reads the preset back from the store: its first value is CUTOFF, and it must be the edited
  // 0.95, not the 0.6 that Organ began with.
  EXPECT_EQ(*Preset::parse(*f.s().current.store->read({"Keys", "Organ"}))->values_for(small_table()).begin(),
            0.95f);

  f.request(Kind::init);
  EXPECT_EQ(f.s().current.name, std::nullopt);
  EXPECT_EQ(f.cutoff(), 0.5f);
  // Save after Init asks for a name: nothing is written and no message shows; the save
  // dialog opens.
  f.view.tick(f.s(), f.now += 2000.0);
  // The clock was just moved on by 2000 so that the message of the earlier save is gone; a status
  // seen after this request could only come from the request itself.
  f.request(Kind::save);
  EXPECT_EQ(f.s().current.status, std::nullopt);
  ASSERT_EQ(f.view.panels().size(), 1u);
  EXPECT_NE(dynamic_cast<const quillframe::dialog::SaveAs*>(&*f.view.panels().back().read()), nullptr);
  // Closes the dialog, so the panel count below starts again from zero when the browser opens.
  f.view.handle(f.s(), quillframe_core::input::RawKind::Key{quillframe_core::input::Key::Escape, {}, true},
                f.now);
  EXPECT_TRUE(f.view.panels().empty());

  const std::uint64_t state = f.s().current.random_state;
  f.request(Kind::random);
  // The state must move on with each request, or Random would give the same sound again and again.
  EXPECT_NE(f.s().current.random_state, state);
  ASSERT_TRUE(f.s().current.comment);
  EXPECT_TRUE(f.s().current.comment->starts_with("Random, seed ")) << *f.s().current.comment;
  EXPECT_EQ(f.s().current.name, "Random");

  f.request(Kind::browse);
  ASSERT_EQ(f.view.panels().size(), 1u);
  EXPECT_NE(dynamic_cast<const quillframe::browser::PresetBrowser*>(&*f.view.panels().back().read()),
            nullptr);

  ViewFixture empty;
  // Takes away the store and the factory presets that the fixture had set, so a step has nothing
  // to go to and its message reaches the status.
  empty.s().set_presets(nullptr, {});
  empty.request(Kind::step_preset, 1);
  EXPECT_EQ(empty.s().current.status, "No presets yet");
}

// Covers the two ways in which an import reaches the view: the result of a file dialog, fetched
// during a tick, and a drop, passed on by handle.
TEST(PresetRequests, DialogResultsAndDropsReachTheImport) {
  ViewFixture f;
  auto dialogs = std::make_shared<Dialogs>();
  f.s().set_preset_io(dialogs);
  dialogs->events.push_back({quillframe::presets::IoEvent::Imported{text_of("Chosen", 0.7f)}});
  // The tick fetches the queued event and starts the import; finish_import then runs it to its
  // end.
  f.view.tick(f.s(), f.now += 16.0);
  finish_import(f.s());
  EXPECT_EQ(f.s().current.name, "Chosen");
  EXPECT_EQ(f.s().current.status, "Imported \u201cChosen\u201d");

  dialogs->events.push_back({quillframe::presets::IoEvent::Imported{"no preset"}});
  f.view.tick(f.s(), f.now += 16.0);
  finish_import(f.s());
  EXPECT_EQ(f.s().current.status, "Couldn't import: " + Preset::parse("no preset").error());
  // A failed import shows its reason but leaves the sound loaded before.
  EXPECT_EQ(f.s().current.name, "Chosen");

  // A drop the actions take is not seen by the faceplate; others go on.
  std::string pattern = (fs::temp_directory_path() / "qel7t-view-drop-XXXXXX").string();
  // mkdtemp writes the real name into the string itself, which is why the path is made from it
  // only afterwards.
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const fs::path dir = pattern;
  std::ofstream(dir / "Dropped.preset") << text_of("Dropped", 0.3f);
  using quillframe_core::input::DropPayload;
  f.view.handle(f.s(), quillframe_core::input::RawKind::Drop{{DropPayload::Paths{{dir / "Dropped.preset"}}}, {5, 5}},
                f.now);
  finish_import(f.s());
  EXPECT_EQ(f.s().current.name, "Dropped");
  EXPECT_EQ(f.s().current.status, "Imported \u201cDropped\u201d");
  EXPECT_TRUE(f.view.synced());
  // The extension is not one to import, so the file needn't exist: the drop goes past the preset
  // actions and Dropped stays current.
  f.view.handle(f.s(), quillframe_core::input::RawKind::Drop{{DropPayload::Paths{{dir / "a.txt"}}}, {5, 5}},
                f.now);
  EXPECT_EQ(f.s().current.name, "Dropped");
  fs::remove_all(dir);
}

}  // namespace
