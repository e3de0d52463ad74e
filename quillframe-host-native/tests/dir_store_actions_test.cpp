// The editor's preset actions over the directory store, in a temporary HOME.

#include "dir_store_fixture.h"
#include "finish_import.h"
#include "recording_disk.h"
#include "quillframe-bridge/link.h"
#include "quillframe-bridge/telemetry.h"
#include "quillframe-model/param.h"
#include "quillframe/editor_state.h"
#include "quillframe/library.h"
#include "quillframe/preset_actions.h"

namespace dir_store_test {
namespace {

using quillframe::editor::EditorState;
using quillframe::editor::presets::Place;
using quillframe::editor::presets::SaveInPlace;
using quillframe::editor::presets::UserFolder;
using quillframe::editor::presets::UserRoot;
using quillframe_model::param::ParamSpec;
using quillframe_model::preset::Preset;

const std::vector<ParamSpec>& rows() {
  static const std::vector<ParamSpec> table{
      ParamSpec::continuous("Cutoff", 0.0f, 1.0f, 0.5f, quillframe_model::param::Taper::linear(), "", 2)
          .with_id(0)};
  return table;
}

class QuietLink final : public quillframe_bridge::link::EngineLink {
 public:
  void send(const quillframe_bridge::event::EngineEvent&) override {}
  void poll_host(quillframe_bridge::link::HostSink) override {}
  void load(std::span<const float>) override {}
  quillframe_bridge::telemetry::TelemetryReader& telemetry() override { return telemetry_.second; }

 private:
  std::pair<quillframe_bridge::telemetry::TelemetryTap, quillframe_bridge::telemetry::TelemetryReader>
      telemetry_ = quillframe_bridge::telemetry::telemetry_with_frame(0);
};

class DirStoreActions : public DirStoreTest {
 protected:
  void SetUp() override {
    DirStoreTest::SetUp();
    state_ = instance();
  }
  void TearDown() override {
    state_.reset();
    DirStoreTest::TearDown();
  }

  // An editor state over a directory store of its own, as each plug-in instance has.
  static std::unique_ptr<EditorState> instance(
      quillframe_host_native::files::Disk& disk = quillframe_host_native::files::system_disk()) {
    static constexpr quillframe_core::layout::Layout NO_CONTROLS{{}, {}, 1060, 586};
    auto state = std::make_unique<EditorState>(
        NO_CONTROLS, rows(), std::vector<std::unique_ptr<quillframe_model::binding::Binding>>{},
        std::make_unique<QuietLink>());
    auto store = DirStore::default_for("Tarsen Labs", "qel-7t", disk);
    EXPECT_TRUE(store);
    state->set_presets(std::make_unique<DirStore>(std::move(*store)), {});
    state->current.app = quillframe_model::preset::AppVersion{"qel-7t", "0.1.4"};
    return state;
  }

  EditorState& s() { return *state_; }
  void set_cutoff(float value) {
    s().edit([&](auto& e) { e.set(0, value); });
  }
  float cutoff() const { return state_->model.get(0); }

  std::unique_ptr<EditorState> state_;
};

TEST_F(DirStoreActions, WrittenPresetsAreFilesThatStepAndSaveReach) {
  set_cutoff(0.25f);
  ASSERT_TRUE(s().write_user_preset("Lead", "Leads").ok());
  EXPECT_EQ(contents(root_ / "Leads" / "Lead.preset"), s().current_preset_text().second);
  set_cutoff(0.75f);
  ASSERT_TRUE(s().write_user_preset("Pad", std::nullopt).ok());
  EXPECT_EQ(store().tree(), (std::vector<Folder>{root_folder({"Pad"}), named_folder("Leads", {"Lead"})}));

  EXPECT_EQ(s().step_preset(true), std::nullopt);
  EXPECT_EQ(s().current.name, "Lead");
  EXPECT_EQ(s().current.place, Place{UserFolder{"Leads"}});
  EXPECT_EQ(cutoff(), 0.25f);

  set_cutoff(0.5f);
  auto saved = s().save_preset_in_place();
  ASSERT_TRUE(saved.ok());
  EXPECT_EQ(*saved, SaveInPlace::saved);
  EXPECT_EQ(Preset::parse(*contents(root_ / "Leads" / "Lead.preset"))->values_for(rows()),
            std::vector<float>{0.5f});
  EXPECT_EQ(s().step_preset(true), std::nullopt);
  EXPECT_EQ(s().current.name, "Pad");
  EXPECT_EQ(s().current.place, Place{UserRoot{}});
}

// A failed write reports the store's message and leaves both the file and the editor's
// record as they were: the earlier preset is never lost.
TEST_F(DirStoreActions, AFailedSaveKeepsTheEarlierFile) {
  s().current.comment = std::string(400, 'c');
  set_cutoff(0.25f);
  ASSERT_TRUE(s().write_user_preset("Pad", "Pads").ok());
  const auto before = contents(root_ / "Pads" / "Pad.preset");
  ASSERT_TRUE(before);
  set_cutoff(0.75f);

  quillframe_core::Result<SaveInPlace> saved = SaveInPlace::needs_name;
  quillframe_core::Result<void> renamed;
  with_file_size_limit(100, [&] {
    saved = s().save_preset_in_place();
    renamed = s().write_user_preset("Other", "Pads");
  });

  ASSERT_FALSE(saved.ok());
  EXPECT_NE(saved.error().find("File too large"), std::string::npos) << saved.error();
  ASSERT_FALSE(renamed.ok());
  EXPECT_EQ(contents(root_ / "Pads" / "Pad.preset"), before);
  EXPECT_EQ(entries(root_ / "Pads"), (std::vector<std::string>{"Pad.preset"}));
  EXPECT_EQ(s().current.name, "Pad");
  EXPECT_EQ(s().current.place, Place{UserFolder{"Pads"}});
  EXPECT_TRUE(s().current.modified);
  EXPECT_EQ(cutoff(), 0.75f);
}

TEST_F(DirStoreActions, AFileThatCannotBeReadHasGone) {
  put(root_ / "Bad.preset", "name = Bad\n\xff\n");
  ASSERT_EQ(store().tree(), (std::vector<Folder>{root_folder({"Bad"})}));
  set_cutoff(0.25f);
  EXPECT_EQ(s().step_preset(true), "\u201c" "Bad" "\u201d has gone");
  EXPECT_EQ(s().current.name, std::nullopt);
  EXPECT_EQ(cutoff(), 0.25f);
}

// Presets another program wrote with decomposed accents are listed and reached as written:
// a save in place replaces the file, an import numbers past it instead of writing a twin that
// looks the same, and a rename stores the new name in NFC.
TEST_F(DirStoreActions, DecomposedNamesOnDiskStayReachableAndCountAsTheirNfcTwin) {
  const std::string creme = "Cre\u0300me";
  const std::string keys = "Cafe\u0301 Keys";
  Preset old;
  old.name = creme;
  old.values = {{0, 0.9f}};
  put(root_ / (creme + ".preset"), old.to_text(rows()));
  put(root_ / keys / "Pad.preset", old.to_text(rows()));
  ASSERT_EQ(store().tree(), (std::vector<Folder>{root_folder({creme}), named_folder(keys, {"Pad"})}));

  EXPECT_EQ(s().step_preset(true), std::nullopt);
  EXPECT_EQ(s().current.name, creme);
  EXPECT_EQ(cutoff(), 0.9f);
  set_cutoff(0.25f);
  ASSERT_TRUE(s().save_preset_in_place().ok());
  EXPECT_EQ(entries(root_), (std::vector<std::string>{keys, creme + ".preset"}));
  EXPECT_EQ(Preset::parse(*contents(root_ / (creme + ".preset")))->values_for(rows()), std::vector<float>{0.25f});

  const std::string library = "# quillframe preset library\nlibrary = 1\n\n[Cr\u00e8me]\n" + old.to_text(rows()) +
                              "\n[caf\u00e9 keys/Pad]\n" + old.to_text(rows());
  const auto imported = import_text(store(), library, std::nullopt);
  EXPECT_EQ(imported.summary(), "Imported 2 presets (2 renamed)");
  EXPECT_EQ(store().tree(), (std::vector<Folder>{root_folder({creme, "Cr\u00e8me 2"}), named_folder(keys, {"Pad", "Pad 2"})}));

  ASSERT_TRUE(store().rename({std::nullopt, creme}, "Cre\u0300me Br\u00fble\u0301e").ok());
  ASSERT_TRUE(store().rename_folder(keys, "Cafe\u0301 Keys ").ok());
  EXPECT_EQ(entries(root_), (std::vector<std::string>{"Caf\u00e9 Keys", "Cr\u00e8me 2.preset", "Cr\u00e8me Br\u00fbl\u00e9e.preset"}));
}

TEST_F(DirStoreActions, ADroppedLibraryLandsInThePresetFolder) {
  set_cutoff(0.25f);
  ASSERT_TRUE(s().write_user_preset("Pad", std::nullopt).ok());
  Preset pad;
  pad.name = "Pad";
  pad.values = {{0, 0.9f}};
  const std::string library = "# quillframe preset library\nlibrary = 1\nproduct = qel-7t\n\n[Pad]\n" +
                              pad.to_text(rows()) + "\n[Keys/Pad]\n" + pad.to_text(rows()) + "\n[Empty/]\n";
  put(home_ / "Downloads" / "All.presetbank", library);
  using quillframe_core::input::DropPayload;
  EXPECT_TRUE(quillframe::editor::presets::import_drop(
      s(), {{DropPayload::Paths{{home_ / "Downloads" / "All.presetbank"}}}, {0, 0}}));
  quillframe_test::finish_import(s());
  EXPECT_EQ(s().current.status, "Imported 2 presets (1 renamed)");
  EXPECT_EQ(store().tree(), (std::vector<Folder>{root_folder({"Pad", "Pad 2"}), named_folder("Empty", {}),
                                                 named_folder("Keys", {"Pad"})}));
  EXPECT_EQ(Preset::parse(*contents(root_ / "Pad.preset"))->values_for(rows()), std::vector<float>{0.25f});
}

// A save that fails takes back the folder it made for itself; a folder that was there stays.
TEST_F(DirStoreActions, AFailedSaveRemovesTheFolderItMade) {
  ASSERT_TRUE(store().add_folder("Pads").ok());
  quillframe_core::Result<void> fresh, existing;
  with_file_size_limit(8, [&] {
    fresh = s().write_user_preset("Pad", "Fresh");
    existing = s().write_user_preset("Pad", "Pads");
  });
  ASSERT_FALSE(fresh.ok());
  ASSERT_FALSE(existing.ok());
  EXPECT_FALSE(fs::exists(fs::symlink_status(root_ / "Fresh")));
  EXPECT_EQ(entries(root_ / "Pads"), std::vector<std::string>{});
}

// A host's project names a folder written with decomposed accents that has gone since: a
// save in place makes the folder in NFC and writes into it, or, failing, leaves nothing.
TEST_F(DirStoreActions, ASaveIntoADecomposedFolderThatWentWritesIntoTheFolderItMakes) {
  const std::vector<quillframe::editor::UiPair> project{{"preset.name", "Pad"},
                                                        {"preset.place", "user:Cafe\u0301 Keys"}};
  s().restore_ui_state(project);
  ASSERT_EQ(s().current.place, Place(UserFolder{"Cafe\u0301 Keys"}));
  bool saved = true;
  with_file_size_limit(8, [&] { saved = s().save_preset_in_place().ok(); });
  EXPECT_FALSE(saved);
  EXPECT_EQ(entries(root_), std::vector<std::string>{});

  set_cutoff(0.25f);
  ASSERT_TRUE(s().save_preset_in_place().ok());
  EXPECT_EQ(entries(root_), std::vector<std::string>{"Caf\u00e9 Keys"});
  EXPECT_EQ(Preset::parse(*contents(root_ / "Caf\u00e9 Keys" / "Pad.preset"))->values_for(rows()),
            std::vector<float>{0.25f});
  EXPECT_EQ(s().current.place, Place(UserFolder{"Caf\u00e9 Keys"}));
}

// The disk fills during a drop of three files: the library's failure is reported beside
// the two presets that came in. The whole import runs under the limit.
TEST_F(DirStoreActions, ADropReportsTheLibraryThatFailed) {
  Preset pad;
  pad.name = "Pad";
  pad.values = {{0, 0.9f}};
  const auto downloads = home_ / "Downloads";
  put(downloads / "a.preset", pad.to_text(rows()));
  put(downloads / "lib.presetbank", "# quillframe preset library\nlibrary = 1\n\n[Pad]\n" + pad.to_text(rows()) +
                                        "\n[Keys/Pad]\n" + pad.to_text(rows()));
  put(downloads / "b.preset", pad.to_text(rows()));
  using quillframe_core::input::DropPayload;
  with_file_size_limit(8, [&] {
    EXPECT_TRUE(quillframe::editor::presets::import_drop(
        s(), {{DropPayload::Paths{{downloads / "a.preset", downloads / "lib.presetbank", downloads / "b.preset"}}},
              {0, 0}}));
    quillframe_test::finish_import(s());
  });
  const std::string status = s().current.status.value_or("");
  EXPECT_TRUE(status.starts_with("Imported 2 of 3 files; \u201clib.presetbank\u201d: 2 skipped: \u201cPad\u201d: "))
      << status;
  EXPECT_TRUE(status.ends_with(": File too large")) << status;
}

// A library too large for one step goes on between ticks with its progress in the status;
// the plug-in closed in the middle of it, while the disk holds its store's thread, leaves
// the group that thread was bringing to the disk, whole, and nothing half-written; run to
// the end in another instance, in steps that end at once, one unit of work each, it reports
// as any import does.
TEST_F(DirStoreActions, ALargeLibraryRunsInStepsAndWhatItWroteStays) {
  constexpr std::size_t COUNT = 1000;
  Preset bulk;
  bulk.name = "P";
  bulk.values = {{0, 0.5f}};
  std::string library = "# quillframe preset library\nlibrary = 1\n";
  for (std::size_t i = 0; i < COUNT; ++i) library += "\n[Bulk/P" + std::to_string(i) + "]\n" + bulk.to_text(rows());
  put(home_ / "bulk.presetbank", library);
  const auto written_so_far = [&] { return store().presets_in("Bulk").size(); };
  const auto at_once = [] { return std::chrono::steady_clock::now(); };

  FileSystemFlushHeld disk;
  auto closed = instance(disk);
  closed->import_files({home_ / "bulk.presetbank"}, at_once());
  ASSERT_TRUE(closed->importing());
  const std::string progress = closed->current.status.value_or("");
  EXPECT_TRUE(progress == "Importing\u2026" ||
              (progress.starts_with("Importing ") && progress.ends_with(" of 1,000\u2026")))
      << progress;
  // Closed while the disk holds the first group's texts; the close never waits for the
  // disk. A step with time enough hands over two full groups before it waits.
  ASSERT_TRUE(closed->step_import(std::chrono::steady_clock::time_point::max()));
  disk.wait_held();
  closed.reset();
  disk.open();
  quillframe_host_native::presets::end_closed_writers();
  const std::size_t written = written_so_far();
  EXPECT_EQ(written, quillframe::library::IMPORT_GROUP) << "the group whose texts reached the disk takes its names";
  EXPECT_LT(written, COUNT);
  for (const std::string& name : store().presets_in("Bulk")) {
    EXPECT_EQ(contents(root_ / "Bulk" / (name + ".preset")), bulk.to_text(rows())) << name;
  }
  EXPECT_EQ(entries(root_ / "Bulk").size(), written) << "a temporary left behind";

  s().import_files({home_ / "bulk.presetbank"}, at_once());
  std::size_t steps = 1;
  while (s().step_import(at_once())) ++steps;
  EXPECT_GT(steps, 2u);
  // What the first run wrote comes again under numbered names.
  EXPECT_EQ(s().current.status, (quillframe::library::LibraryImport{{}, COUNT, written}.summary()));
  EXPECT_EQ(written_so_far(), COUNT + written);
}

}  // namespace
}  // namespace dir_store_test
