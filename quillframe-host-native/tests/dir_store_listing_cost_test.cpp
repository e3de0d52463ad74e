// What the store looks at to list its folders: the type each directory entry comes with,
// so that making a folder or listing the store never looks at every preset of a large
// preset folder one by one (at a hundred thousand presets that held the host for a second).
// Only a link, or an entry of a file system that gives no type, is looked at.

#include <sys/stat.h>

#include <atomic>
#include <functional>

#include "recording_disk.h"

namespace dir_store_test {
namespace {

class LookCountingDisk final : public RecordingDisk {
 public:
  int look_at(int directory, const char* name, struct stat& info, bool follow) override {
    ++looks;
    return RecordingDisk::look_at(directory, name, info, follow);
  }
  std::atomic<std::size_t> looks{0};
};

using ListingCostTest = DiskOrderTestOf<LookCountingDisk>;

constexpr int PRESETS = 200;

TEST_F(ListingCostTest, FoldersAreToldApartByTheTypeTheirEntryComesWith) {
  for (int i = 0; i < PRESETS; ++i) put(root_ / ("Patch " + std::to_string(i) + ".preset"), "p");
  put(root_ / "Bass" / "Sub.preset", "sub");
  fs::create_directories(root_ / "Pads");
  fs::create_directories(root_ / "Cafe\u0301");  // decomposed, as another program may write it
  fs::create_symlink(root_ / "Patch 0.preset", root_ / "Linked.preset");
  fs::create_symlink(root_ / "Pads", root_ / "PadsLink");
  using Met = quillframe::presets::PresetLister::Met;

  struct Case {
    const char* what;
    std::function<void(DirStore&)> run;
    std::size_t looks;  // the preset link, where a listing must know what it leads to
  };
  const Case cases[] = {
      {"folders", [](DirStore& s) { EXPECT_EQ(s.folders(), (std::vector<std::string>{"Bass", "Cafe\u0301", "Pads"})); }, 0},
      {"create_folder", [](DirStore& s) { auto made = s.create_folder(); ASSERT_TRUE(made); EXPECT_EQ(*made, "New Folder"); }, 0},
      {"add_folder of a name held decomposed",
       [](DirStore& s) { EXPECT_EQ(s.add_folder("Caf\u00e9").error(), "a folder called \"Caf\u00e9\" already exists"); },
       0},
      {"generation", [](DirStore& s) { EXPECT_TRUE(s.generation().has_value()); }, 0},
      {"tree", [](DirStore& s) { EXPECT_EQ(s.tree().front().presets.size(), std::size_t{PRESETS + 1}); }, 1},
      {"lister",
       [](DirStore& s) {
         std::size_t presets = 0;
         const auto lister = s.lister();
         for (Met met; (met = lister->next()) != Met::end;) presets += met == Met::preset;
         EXPECT_EQ(presets, std::size_t{PRESETS + 2});
       },
       1},
  };
  for (const Case& c : cases) {
    disk_.looks = 0;
    c.run(store());
    EXPECT_EQ(disk_.looks, c.looks) << c.what;
  }
}

}  // namespace
}  // namespace dir_store_test
