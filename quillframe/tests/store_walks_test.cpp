// Editor actions over a store that counts what it is asked: none of them lists the whole
// store in one call. Previous and Next read only the folders they pass, folder menus the
// folder names, the delete prompt one folder, and the browser's own changes show without
// reading the store again.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quillframe/browser.h"
#include "quillframe/browser_menus.h"
#include "quillframe/confirm.h"
#include "quillframe/memory_store.h"
#include "quillframe/shared_store.h"
#include "small_state.h"

namespace {

using quillframe::browser::PresetBrowser;
using quillframe::editor::presets::FactoryPlace;
using quillframe::editor::presets::Place;
using quillframe::editor::presets::UserFolder;
using quillframe::editor::presets::UserRoot;
using quillframe::presets::Folder;
using quillframe::presets::MemoryStore;
using quillframe::presets::PresetPath;
using quillframe::presets::PresetStore;
using quillframe_model::preset::FactoryPreset;
using quillframe_test::small_table;
using quillframe_test::SmallState;

// Held by both the test and the store, since the store itself is moved into the editor state and
// is then out of direct reach.
struct Counts {
  int whole = 0;                    // tree or lister
  int folder_lists = 0;             // folders
  std::vector<std::optional<std::string>> folders_read;  // presets_in
};

// A memory store that counts the listings it gives; the generation moves with each change.
class CountingStore final : public PresetStore {
 public:
  explicit CountingStore(std::shared_ptr<Counts> counts) : counts_(std::move(counts)) {}
  MemoryStore inner;

  std::vector<Folder> tree() const override {
    // A const listing may still count, because the counters lie behind a pointer.
    ++counts_->whole;
    return inner.tree();
  }
  std::unique_ptr<quillframe::presets::PresetLister> lister() const override {
    // Counted when the lister is asked for, before it has read anything; the tests expect zero, so
    // how far it gets does not matter.
    ++counts_->whole;
    return PresetStore::lister();
  }
  std::vector<std::string> folders() const override {
    ++counts_->folder_lists;
    return inner.folders();
  }
  std::vector<std::string> presets_in(const std::optional<std::string>& folder) const override {
    // The folder itself is kept, not just a number, so a test can see which ones were read and
    // whether one was read twice. An empty value is the root.
    counts_->folders_read.push_back(folder);
    return inner.presets_in(folder);
  }
  // Reading one preset's text is not counted: a step has to load the preset it lands on, and the
  // limits here concern listings.
  std::optional<std::string> read(const PresetPath& p) const override { return inner.read(p); }
  quillframe_core::Result<void> write(const PresetPath& p, std::string_view t) override { return inner.write(p, t); }
  quillframe_core::Result<void> remove(const PresetPath& p) override { return inner.remove(p); }
  quillframe_core::Result<void> add_folder(std::string_view n) override { return inner.add_folder(n); }
  quillframe_core::Result<void> rename_folder(std::string_view a, std::string_view b) override {
    return inner.rename_folder(a, b);
  }
  quillframe_core::Result<void> remove_folder(std::string_view n) override { return inner.remove_folder(n); }
  // Passed on from inner, whose number moves with changes made through this class.
  std::optional<std::uint64_t> generation() const override { return inner.generation(); }

 private:
  std::shared_ptr<Counts> counts_;
};

std::string text_of(const std::string& name) {
  quillframe_model::preset::Preset preset;
  preset.name = name;
  // A single value for id 0 of small_table, the table the fixture's state is built on too.
  preset.values = {{0, 0.5f}};
  return preset.to_text(small_table());
}

std::span<const FactoryPreset> factory() {
  // Static, so that the returned span and the texts behind the list outlive the states that use
  // them.
  static const std::string a = text_of("Sub"), b = text_of("Low"), c = text_of("Warm");
  static const std::vector<FactoryPreset> list{{"Bass", "Sub", a}, {"Bass", "Low", b}, {"Pad", "Warm", c}};
  return list;
}

struct Fixture : SmallState {
  std::shared_ptr<Counts> counts = std::make_shared<Counts>();

  // Empty folders among full ones, and a root with presets, so steps cross and skip folders.
  explicit Fixture(bool with_factory = true, bool root_presets = true) {
    auto store = std::make_unique<CountingStore>(counts);
    if (root_presets) put(store->inner, {std::nullopt, "Loose"});
    EXPECT_TRUE(store->inner.add_folder("Empty A").ok());
    for (const char* name : {"Sub One", "acid", "Mid Growl"}) put(store->inner, {"Basses", name});
    EXPECT_TRUE(store->inner.add_folder("Empty B").ok());
    for (const char* name : {"Zed Pad", "Air Pad"}) put(store->inner, {"Pads", name});
    // By name the folders run Basses, Empty A, Empty B, Pads, Zz Empty. A step from Basses to Pads
    // thus crosses two empty folders, and one onward from Pads meets another before it wraps.
    EXPECT_TRUE(store->inner.add_folder("Zz Empty").ok());
    state->set_presets(std::move(store), with_factory ? factory() : std::span<const FactoryPreset>{});
  }
  static void put(MemoryStore& store, const PresetPath& path) { EXPECT_TRUE(store.write(path, text_of(path.name)).ok()); }
  // Resets the counts in place; a new object here would leave the store counting into the old one.
  void clear() { *counts = Counts{}; }
};

std::unique_ptr<PresetBrowser> whole_browser(quillframe::editor::EditorState& state) {
  auto b = std::make_unique<PresetBrowser>(quillframe_core::geom::Rect{270, 133, 520, 320},
                                           std::make_unique<quillframe::presets::SharedStore>(*state.current.store),
                                           state.current.factory, state);
  // With a deadline that does not come, one call reads the listing to its end.
  b->read_on(state, std::chrono::steady_clock::time_point::max());
  return b;
}

// Name and place together, since one name may occur in several folders.
struct Step {
  std::string name;
  Place place;
  friend bool operator==(const Step&, const Step&) = default;
};

// The walk as a list: factory presets, then every user preset of the tree folder by folder.
std::vector<Step> step_list(const Fixture& f) {
  std::vector<Step> out;
  for (const auto& p : f.state->current.factory) out.push_back({std::string(p.name), FactoryPlace{p.category}});
  // This lists the whole store and is counted, so the list has to be made before the counters are
  // cleared.
  for (const auto& folder : f.state->current.store->tree()) {
    for (const auto& name : folder.presets) {
      // A folder without a name is the root, which has a place type of its own.
      out.push_back({name, folder.name ? Place(UserFolder{*folder.name}) : Place(UserRoot{})});
    }
  }
  return out;
}

TEST(StoreWalks, PreviousAndNextGoWhereTheWholeListSaysReadingOnlyTheFoldersTheyPass) {
  for (const bool with_factory : {true, false}) {
    for (const bool root_presets : {true, false}) {
      Fixture f(with_factory, root_presets);
      const std::vector<Step> list = step_list(f);
      // Three factory presets, one in the root, three in Basses and two in Pads: 9 in full, 6
      // without factory, 8 without the root preset, 5 without either.
      const std::size_t n = list.size();
      // From every entry and from none, both ways.
      for (std::size_t i = 0; i <= n; ++i) {
        // The index n, one past the last entry, stands for no current preset.
        for (const bool forward : {true, false}) {
          if (i < n) {
            // Set directly instead of by loading, so each step starts from a known entry whatever
            // the one before did.
            f.state->current.name = list[i].name;
            f.state->current.place = list[i].place;
          } else {
            f.state->current.name.reset();
            f.state->current.place.reset();
          }
          // With nine entries, next from 8 wraps to 0 and previous from 0 gives (0 + 9 - 1) % 9 =
          // 8. Adding n first keeps the unsigned index from going below zero. From no preset, next
          // takes the first entry and previous the last.
          const std::size_t want = i < n ? (forward ? (i + 1) % n : (i + n - 1) % n) : (forward ? 0 : n - 1);
          f.clear();
          // An empty result means the step worked; otherwise it carries a message to show.
          ASSERT_EQ(f.state->step_preset(forward), std::nullopt);
          const std::string at = (i < n ? list[i].name : std::string("none")) + (forward ? " next" : " previous") +
                                 (with_factory ? "" : ", no factory") + (root_presets ? "" : ", empty root");
          EXPECT_EQ((Step{*f.state->current.name, *f.state->current.place}), list[want]) << at;
          EXPECT_EQ(f.counts->whole, 0) << at;
          EXPECT_LE(f.counts->folder_lists, 1) << at;
          // The current folder, then each folder passed on the way: never one twice.
          auto read = f.counts->folders_read;
          // Sorting brings equal folders together, so a folder read twice shows as two equal
          // neighbours.
          std::sort(read.begin(), read.end());
          EXPECT_EQ(std::adjacent_find(read.begin(), read.end()), read.end()) << at;
        }
      }
    }
  }
}

TEST(StoreWalks, WithinAFolderOnlyThatFolderIsRead) {
  Fixture f;
  f.state->current.name = "Mid Growl";
  f.state->current.place = UserFolder{"Basses"};
  ASSERT_EQ(f.state->step_preset(true), std::nullopt);
  EXPECT_EQ(f.state->current.name, "Sub One");
  // The counters were not cleared after setup, so this also shows that set_presets reads no
  // folder's presets.
  EXPECT_EQ(f.counts->folders_read, (std::vector<std::optional<std::string>>{"Basses"}));
}

TEST(StoreWalks, AnEmptyStoreWithoutFactoryPresetsHasNoPresets) {
  SmallState s;
  auto counts = std::make_shared<Counts>();
  s.state->set_presets(std::make_unique<CountingStore>(counts), {});
  // Nothing to step to is reported as a message in both directions, instead of wrapping over an
  // empty list.
  for (const bool forward : {true, false}) EXPECT_EQ(s.state->step_preset(forward), "No presets yet");
  EXPECT_EQ(counts->whole, 0);
}

TEST(StoreWalks, FolderMenusAndTheDeletePromptListFoldersOrOneFolder) {
  Fixture f;
  auto browser = whole_browser(*f.state);
  const auto shared = browser->shared();
  // The browser's first reading listed the whole store, so counting starts after it.
  f.clear();

  const auto menu = quillframe::browser::move_menu(1060, 586, shared, {10, 10}, {"Basses", "acid"}, UserFolder{"Basses"});
  // The preset's present folder, Basses, is left out, and the root comes first under its label.
  const std::vector<std::string_view> targets{"Uncategorised", "Empty A", "Empty B", "Pads", "Zz Empty"};
  ASSERT_EQ(menu->row_count(), targets.size());
  for (std::size_t r = 0; r < targets.size(); ++r) EXPECT_EQ(menu->row(r), targets[r]);
  const auto prompt = quillframe::browser::folder_delete(shared, {0, 0, 260, 74}, "Basses");
  EXPECT_EQ(prompt->message(), "Delete \u201cBasses\u201d and its 3 presets?");
  // One read, made by the prompt for its number of presets; the menu needed the folder names
  // alone.
  EXPECT_EQ(f.counts->folders_read, (std::vector<std::optional<std::string>>{"Basses"}));
  ASSERT_TRUE(f.state->current.store->create_folder().ok());
  ASSERT_TRUE(quillframe::browser::save_as_dialog(*f.state, {0, 0, 520, 320}, std::nullopt));
  // Covers the menu, the prompt, the new folder and the opening of the save dialog together.
  EXPECT_EQ(f.counts->whole, 0);
  EXPECT_EQ(f.state->current.store->folders(),
            (std::vector<std::string>{"Basses", "Empty A", "Empty B", "New Folder", "Pads", "Zz Empty"}));
}

TEST(StoreWalks, TheBrowsersOwnChangesShowAtOnceWithoutReadingAgain) {
  Fixture f;
  auto b = whole_browser(*f.state);
  // The listing must be complete here, or the changes below would be applied to a partial one.
  ASSERT_FALSE(b->shared().read()->reading());
  const auto shared = b->shared();
  const auto change = [&](auto op) -> std::optional<std::uint64_t> {
    // Taken before the store changes and handed to the matching notice afterwards. Taken later, it
    // would already include the change that the notice is about.
    const auto before = shared.read()->before();
    op(*shared.change()->store);
    return before;
  };

  f.clear();
  // Each change is made in the store and then reported to the listing, and later ones build on
  // earlier ones: acid moves to Pads, Zed Pad there becomes Bright, and the folder then carries
  // both along with Air Pad to its new name.
  auto before = change([](PresetStore& s) { EXPECT_TRUE(s.move_to({"Basses", "acid"}, "Pads").ok()); });
  shared.change()->preset_moved({"Basses", "acid"}, {"Pads", "acid"}, before);
  before = change([](PresetStore& s) { EXPECT_TRUE(s.rename({"Pads", "Zed Pad"}, "Bright").ok()); });
  shared.change()->preset_moved({"Pads", "Zed Pad"}, {"Pads", "Bright"}, before);
  before = change([](PresetStore& s) { EXPECT_TRUE(s.rename_folder("Pads", "A Pads").ok()); });
  shared.change()->folder_renamed("Pads", "A Pads", before);
  before = change([](PresetStore& s) { EXPECT_TRUE(s.add_folder("Fresh").ok()); });
  shared.change()->folder_added("Fresh", before);
  // Empty B held no presets, so this takes away a folder and no entries.
  before = change([](PresetStore& s) { EXPECT_TRUE(s.remove_folder("Empty B").ok()); });
  shared.change()->folder_removed("Empty B", before);
  before = change([](PresetStore& s) { EXPECT_TRUE(s.remove({std::nullopt, "Loose"}).ok()); });
  shared.change()->preset_removed({std::nullopt, "Loose"}, before);

  // Looking again reads nothing: the listing is the store's own.
  EXPECT_FALSE(shared.change()->look(std::chrono::steady_clock::time_point::max()));
  // Checked before the second browser is made, because its full reading would raise this count.
  EXPECT_EQ(f.counts->whole, 0);
  const auto held = shared.read()->listing();

  // What a fresh reading gives, labels included.
  auto fresh = whole_browser(*f.state);
  const auto read = fresh->shared().read()->listing();
  // The listing kept up by six notices must equal one read afresh, in its folders and in its
  // entries.
  EXPECT_EQ(held.tree, read.tree);
  EXPECT_EQ(held.entries, read.entries);  // lowered names and search labels included
}

}  // namespace
