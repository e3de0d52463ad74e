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
  const auto result = import_library(*other, *library, APP);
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

}  // namespace
}  // namespace dir_store_test
