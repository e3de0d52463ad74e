#include "dir_store_fixture.h"
#include "quillframe/library.h"

namespace dir_store_test {
namespace {

using namespace quillframe::library;

const AppVersion APP{"qel-7t", "0.1.4"};

std::string preset_text(const std::string& name) {
  return "# quillframe preset\nformat = 1\nproduct = qel-7t\nversion = 0.1.4\nname = " + name + "\np3 = 0.5\n";
}

// Exported from one folder on disk and imported into another, a collection comes back
// whole: folders, the empty one too, names and texts; what could not be read is named.
TEST_F(DirStoreTest, LibraryCarriesAStoreToAnotherHome) {
  ASSERT_TRUE(store().write({std::nullopt, "Init Lead"}, preset_text("Init Lead")).ok());
  ASSERT_TRUE(store().write({"Bass", "Sub"}, preset_text("Sub")).ok());
  ASSERT_TRUE(store().write({"Bass", "acid"}, preset_text("acid")).ok());
  ASSERT_TRUE(store().write({"Pads", "Warm"}, preset_text("Warm")).ok());
  ASSERT_TRUE(store().add_folder("Keys").ok());
  put(root_ / "Pads" / "Broken.preset", "name = \xff\n");
  // A folder whose only preset can't be read still goes across, empty.
  put(root_ / "Lost" / "Gone.preset", std::string((std::size_t{1} << 20) + 1, '#'));

  const auto exported = export_library(store(), APP);
  ASSERT_TRUE(exported.ok()) << exported.error();
  EXPECT_EQ(exported->count, 4u);
  EXPECT_EQ(exported->unread, (std::vector<PresetPath>{{"Lost", "Gone"}, {"Pads", "Broken"}}));

  const auto library = parse_library(exported->text);
  ASSERT_TRUE(library.ok()) << library.error();
  EXPECT_EQ(library->product, "qel-7t");
  EXPECT_EQ(library->version, "0.1.4");

  const auto home = home_ / "elsewhere";
  ASSERT_EQ(::setenv("HOME", home.c_str(), 1), 0);
  auto other = DirStore::default_for("Tarsen Labs", "qel-7t");
  ASSERT_TRUE(other.has_value());
  const auto result = import_text(*other, exported->text, APP);
  EXPECT_EQ(result.summary(), "Imported 4 presets");

  EXPECT_EQ(other->tree(), (std::vector<Folder>{root_folder({"Init Lead"}), named_folder("Bass", {"acid", "Sub"}),
                                                named_folder("Keys", {}), named_folder("Lost", {}),
                                                named_folder("Pads", {"Warm"})}));
  for (const auto& folder : other->tree()) {
    for (const auto& name : folder.presets) {
      EXPECT_EQ(other->read({folder.name, name}), store().read({folder.name, name})) << name;
    }
  }
}

// A second instance saves while the import is half-way: on the fifth write it takes two of
// the names the import will come to, one in a folder it makes. Neither is replaced; the
// import numbers on past them and fills that folder.
class RacedStore final : public quillframe::presets::PresetStore {
 public:
  RacedStore(DirStore& store, DirStore& other) : store_(store), other_(other) {}
  std::vector<Folder> tree() const override { return store_.tree(); }
  std::optional<std::string> read(const PresetPath& path) const override { return store_.read(path); }
  Result<void> write(const PresetPath& path, std::string_view text) override {
    race();
    return store_.write(path, text);
  }
  Result<void> write_new(const PresetPath& path, std::string_view text) override {
    race();
    return store_.write_new(path, text);
  }
  Result<void> remove(const PresetPath& path) override { return store_.remove(path); }
  Result<void> add_folder(std::string_view name) override { return store_.add_folder(name); }
  Result<void> rename_folder(std::string_view a, std::string_view b) override { return store_.rename_folder(a, b); }
  Result<void> remove_folder(std::string_view name) override { return store_.remove_folder(name); }

 private:
  void race() {
    if (++writes_ != 5) return;
    ASSERT_TRUE(other_.write({std::nullopt, "Pad 7"}, "theirs 7").ok());
    ASSERT_TRUE(other_.write({"Keys", "Pad 3"}, "theirs 3").ok());
  }
  DirStore& store_;
  DirStore& other_;
  int writes_ = 0;
};

TEST_F(DirStoreTest, ImportNeverReplacesWhatAnotherInstanceSavesMeanwhile) {
  ASSERT_TRUE(store().write({std::nullopt, "Pad"}, "mine").ok());
  std::string sections;
  for (int i = 0; i < 8; ++i) sections += "\n[Pad]\n" + preset_text("Pad");
  for (int i = 0; i < 4; ++i) sections += "\n[Keys/Pad]\n" + preset_text("Pad");
  auto other = DirStore::default_for("Tarsen Labs", "qel-7t");
  ASSERT_TRUE(other.has_value());
  RacedStore raced(store(), *other);

  const auto result = import_text(raced, "# quillframe preset library\nlibrary = 1\n" + sections, APP);
  EXPECT_EQ(result.summary(), "Imported 12 presets (11 renamed)");
  EXPECT_EQ(store().read({std::nullopt, "Pad"}), "mine");
  EXPECT_EQ(store().read({std::nullopt, "Pad 7"}), "theirs 7");
  EXPECT_EQ(store().read({"Keys", "Pad 3"}), "theirs 3");
  EXPECT_EQ(store().tree(),
            (std::vector<Folder>{root_folder({"Pad", "Pad 10", "Pad 2", "Pad 3", "Pad 4", "Pad 5", "Pad 6", "Pad 7", "Pad 8",
                                                  "Pad 9"}),
                                 named_folder("Keys", {"Pad", "Pad 2", "Pad 3", "Pad 4", "Pad 5"})}));
}

// The same race through the stepped run: a name another instance takes between two steps
// is passed over too, and what was written before stays when the run is dropped.
TEST_F(DirStoreTest, SteppedImportPassesOverNamesTakenBetweenSteps) {
  std::string sections;
  for (int i = 0; i < 6; ++i) sections += "\n[Pad]\n" + preset_text("Pad");
  auto other = DirStore::default_for("Tarsen Labs", "qel-7t");
  ASSERT_TRUE(other.has_value());
  ImportRun run("# quillframe preset library\nlibrary = 1\n" + sections, APP);
  // Each step does one unit of work when its time is up already.
  while (run.done() < 2) ASSERT_TRUE(run.step(store(), ImportRun::Clock::now()));
  ASSERT_TRUE(other->write({std::nullopt, "Pad 3"}, "theirs").ok());
  while (run.step(store(), ImportRun::Clock::now())) {}
  EXPECT_EQ(run.result().summary(), "Imported 6 presets (5 renamed)");
  EXPECT_EQ(store().read({std::nullopt, "Pad 3"}), "theirs");
  EXPECT_EQ(store().tree(), (std::vector<Folder>{root_folder({"Pad", "Pad 2", "Pad 3", "Pad 4", "Pad 5", "Pad 6", "Pad 7"})}));
}

}  // namespace
}  // namespace dir_store_test
