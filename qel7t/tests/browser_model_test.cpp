// The preset browser's places, entries, search, selection, loads and refresh.

#include <algorithm>
#include <cctype>
#include <fstream>

#include "browser_fixture.h"

namespace browser_test {
namespace {

using Strings = std::vector<std::string>;

// A store over memory that counts its listings.
class CountingStore final : public MemoryBacked {
 public:
  // The count belongs to the test and is held by reference, because the store itself is moved into
  // the editor's state. It must outlive the last call to tree().
  explicit CountingStore(int& listings) : listings_(listings) {}
  // A const method may still raise the count, since const does not reach through a reference
  // member.
  std::vector<quillframe::presets::Folder> tree() const override {
    ++listings_;
    return MemoryBacked::tree();
  }

 private:
  int& listings_;
};

TEST_F(BrowserTest, SearchKeystrokesListFromWhatWasReadUntilTheStoreChanges) {
  int listings = 0;
  rig.state->set_presets(std::make_unique<CountingStore>(listings), qel7t::FACTORY_PRESETS);
  put({"Pads", "Glass Pad"});
  open();
  // Opening may list the store as often as it needs. Only listings beyond this baseline are
  // judged, so it has to be taken after open() and before the first key.
  const int opened = listings;
  type(U"pad");
  rig.key(view_rig::Key::Backspace);
  settle();
  EXPECT_EQ(listings, opened) << "keystrokes read nothing again";
  EXPECT_EQ(browser().query(), "pa");

  put({"Pads", "Paper Pad"});  // through the editor's store, as a save would
  // The query goes from "pa" to "pap". One listing is allowed for the save and this keystroke
  // together, and the new preset must already be among the matches.
  type(U"p");
  EXPECT_EQ(listings, opened + 1);
  EXPECT_EQ(preset_labels().size(), 1u) << "only \u201cPaper Pad\u201d holds \u201cpap\u201d";
}

TEST_F(BrowserTest, PresetsAddedByAnotherProgramAreListedAtTheNextKeystroke) {
  open();
  type(U"dro");
  EXPECT_TRUE(preset_labels().empty());
  fs::create_directories(root_ / "Drones");
  // The file is written straight to the folder, so the store gets no call that could tell it of a
  // change. The temporary stream closes at the end of this statement, which leaves the file
  // complete before the next key.
  std::ofstream(root_ / "Drones" / "Drone One.preset") << preset_text();
  type(U"n");
  EXPECT_EQ(preset_labels(), (Strings{"Drone One  \u00b7  User \u00b7 Drones"}));
}

TEST_F(BrowserTest, PlacesOfTheProductTableOverAnEmptyStore) {
  open();
  EXPECT_EQ(place_labels(), (Strings{"FACTORY", "   Bass", "   Dual", "   Keys", "   Lead", "   Pad",
                                     "   Split", "USER", "   Uncategorised", "   + New Folder"}));
  const auto& places = browser().places();
  // Rows 0 and 7 are the headings: FACTORY, its six categories in rows 1 to 6, then USER. Every
  // other row, "+ New Folder" included, must be undimmed.
  for (std::size_t j = 0; j < places.row_count(); ++j) {
    EXPECT_EQ(places.is_dimmed(j), j == 0 || j == 7) << j;
  }
  // Nothing current: the first category, nothing selected in it.
  EXPECT_EQ(selected_place(), "   Bass");
  EXPECT_EQ(preset_labels(), (Strings{"Filter Envelope Bass", "Ladder Bass", "Wide Sub"}));
  EXPECT_EQ(selected_preset(), std::nullopt);
}

TEST_F(BrowserTest, WithoutFactoryPresetsTheRowsStartAtUser) {
  // The empty braces stand for no factory presets. With no categories to open on, the browser
  // falls to the user's root, which is row 1 because row 0 is the USER heading.
  PresetBrowser b(BROWSER, std::make_unique<quillframe::presets::MemoryStore>(), {}, *rig.state);
  EXPECT_EQ(rows_of(b.places()), (Strings{"USER", "   Uncategorised", "   + New Folder"}));
  EXPECT_EQ(b.shown_place(), Place(UserRoot{}));
  EXPECT_EQ(b.places().selected, 1u);
}

TEST_F(BrowserTest, SearchSpansPlacesIgnoresCaseAndTrims) {
  put({"Pads", "Warm Pad"});
  put({std::nullopt, "Pad Root"});
  put({"Pads", "Brass"});
  open();
  type(U"PAD");
  // Matches keep the order of the places: factory categories first, then the user's root, then the
  // user's folders. "Brass" is left out although its folder is "Pads", so the search looks at
  // preset names and not at folder names.
  EXPECT_EQ(preset_labels(),
            (Strings{"Dual Layer Pad  \u00b7  Factory \u00b7 Dual", "Drifting Pad  \u00b7  Factory \u00b7 Pad",
                     "Pressure Pad  \u00b7  Factory \u00b7 Pad",
                     "Split Arp and Pad  \u00b7  Factory \u00b7 Split",
                     "Pad Root  \u00b7  User \u00b7 Uncategorised", "Warm Pad  \u00b7  User \u00b7 Pads"}));
  // Full Unicode lower case on both sides.
  put({"Pads", "\u00c9TUDE"});
  // Three backspaces clear "PAD"; otherwise the next letters would be added to it and match
  // nothing.
  rig.key(view_rig::Key::Backspace);
  rig.key(view_rig::Key::Backspace);
  rig.key(view_rig::Key::Backspace);
  // Lowering only ASCII letters would leave the two forms of the accented letter different, and
  // this query would find nothing.
  type(U"\u00e9t");
  EXPECT_EQ(preset_labels(), (Strings{"\u00c9TUDE  \u00b7  User \u00b7 Pads"}));
}

TEST_F(BrowserTest, BlankSearchFiltersByPlaceButKeepsTheSuffix) {
  open();
  // Two rules meet here. The trimmed query is empty, so the shown place filters the rows, but the
  // typed query is not, so each row still carries its place.
  type(U"   ");
  EXPECT_EQ(preset_labels(), (Strings{"Filter Envelope Bass  \u00b7  Factory \u00b7 Bass",
                                      "Ladder Bass  \u00b7  Factory \u00b7 Bass",
                                      "Wide Sub  \u00b7  Factory \u00b7 Bass"}));
}

TEST_F(BrowserTest, OpensWhereTheCurrentPresetLives) {
  put({"Pads", "Drifting Pad"});
  struct Case {
    std::optional<std::string> name;
    std::optional<Place> place;
    std::string shown;
    std::optional<std::string> selected;
  };
  // "Drifting Pad" is both a factory preset in Pad and a user preset in Pads. Without a place the
  // factory one wins, as it is listed first; with a place, that place decides.
  const Case cases[] = {
      // A random sound matching nothing: the first category, nothing selected.
      {"Velvet Engine", std::nullopt, "   Bass", std::nullopt},
      // No place: the first preset of that name anywhere.
      {"Drifting Pad", std::nullopt, "   Pad", "Drifting Pad"},
      {"Drifting Pad", Place(UserFolder{"Pads"}), "   Pads", "Drifting Pad"},
      {std::nullopt, Place(FactoryPlace{"Keys"}), "   Keys", std::nullopt},
  };
  for (const auto& c : cases) {
    rig.state->current.name = c.name;
    rig.state->current.place = c.place;
    // A new browser is built for each case, because the place and selection under test are those
    // it has straight after construction, before any input.
    PresetBrowser b(BROWSER, std::make_unique<quillframe::presets::SharedStore>(*rig.state->current.store),
                    rig.state->current.factory, *rig.state);
    ASSERT_TRUE(b.places().selected) << c.shown;
    EXPECT_EQ(b.places().row(*b.places().selected), c.shown);
    if (c.selected) {
      ASSERT_TRUE(b.presets().selected);
      EXPECT_EQ(b.presets().row(*b.presets().selected), *c.selected);
    } else {
      EXPECT_FALSE(b.presets().selected) << c.shown;
    }
  }
}

TEST_F(BrowserTest, TheSelectionScrollsToTheMiddle) {
  struct Case {
    std::size_t row;
    float scroll;
  };
  // The figures fit rows 18 high with a margin of 3 at both ends. Row 20 has its middle at 3 + 360
  // + 9 = 372, less half the view, 132, gives 240. Row 2 would give -84 and is held at 0. Row 29
  // would give 402 and is held at the end, 546 - 264 = 282.
  for (const auto& c : {Case{20, 240.0f}, Case{2, 0.0f}, Case{29, 282.0f}}) {
    EXPECT_EQ(quillframe::browser::centred_scroll(c.row, 30, 264.0f), c.scroll) << c.row;
  }
  // The leading zero makes name order and number order agree, so "P20" is row 20 and the scroll
  // worked out above applies to it.
  for (int i = 0; i < 30; ++i) put({"Many", "P" + std::string(i < 10 ? "0" : "") + std::to_string(i)});
  rig.state->current.name = "P20";
  rig.state->current.place = UserFolder{"Many"};
  open();
  EXPECT_EQ(browser().presets().rect().h, 264.0f);
  EXPECT_EQ(selected_preset(), "P20");
  EXPECT_EQ(browser().presets().scroll, 240.0f);
}

TEST_F(BrowserTest, AClickLoadsAndAGoneFileSaysSo) {
  put({"Pads", "Warm"});
  put({"Pads", "Cold"});
  put({"Pads", "Broken"}, "not a preset");
  open();
  show_place("   Pads");
  // Rows come by name, not in the order they were put. The clicks below rely on it: 0 is Broken, 1
  // is Cold, 2 is Warm.
  ASSERT_EQ(preset_labels(), (Strings{"Broken", "Cold", "Warm"}));

  click(preset_row(2));
  EXPECT_EQ(rig.state->current.name, "Warm");
  EXPECT_EQ(rig.state->current.place, Place(UserFolder{"Pads"}));
  EXPECT_EQ(selected_preset(), "Warm");
  EXPECT_EQ(open_panels(), 1u);

  // The file goes while its row is still shown, so the click on row 1 is what finds it missing.
  // The preset loaded before must stay current.
  fs::remove(root_ / "Pads" / "Cold.preset");
  click(preset_row(1));
  EXPECT_EQ(status(), "\u201cCold\u201d has gone");
  EXPECT_EQ(rig.state->current.name, "Warm");

  click(preset_row(0));
  ASSERT_TRUE(status());
  EXPECT_TRUE(status()->starts_with("\u201cBroken\u201d: ")) << *status();
  EXPECT_EQ(rig.state->current.name, "Warm");

  // A factory preset loads from the table.
  show_place("   Keys");
  click(preset_row(0));
  EXPECT_EQ(rig.state->current.name, "Phase Mod Bell");
  EXPECT_EQ(rig.state->current.place, Place(FactoryPlace{"Keys"}));
  EXPECT_EQ(status(), std::nullopt);
}

// What a write that never reached the disk leaves (an empty file, or one cut off part of the
// way) is listed, but a click says what is wrong with it and loads nothing.
TEST_F(BrowserTest, AnEmptyOrCutShortFileSaysSoAndLoadsNothing) {
  put({"Pads", "Warm"});
  const std::string whole = preset_text();
  std::ofstream(root_ / "Pads" / "Empty.preset", std::ios::binary);
  // The sum is formed before the stream operator applies, so the cut text and 64 zero bytes go out
  // as one string. Giving the length keeps the zero bytes, and binary mode keeps them and the line
  // ends as they are.
  std::ofstream(root_ / "Pads" / "Torn.preset", std::ios::binary) << whole.substr(0, whole.size() / 2 + 3) + std::string(64, '\0');
  open();
  show_place("   Pads");
  ASSERT_EQ(preset_labels(), (Strings{"Empty", "Torn", "Warm"}));
  click(preset_row(2));
  ASSERT_EQ(rig.state->current.name, "Warm");
  // The values are copied out, so that the comparison after each failed click is with what Warm
  // loaded and not with the model itself.
  const std::vector<float> loaded(rig.state->model.values().begin(), rig.state->model.values().end());

  for (const auto& [row, message] : {std::pair{0, "\u201c" "Empty" "\u201d: the file is empty"},
                                     std::pair{1, "\u201c" "Torn" "\u201d: the file is cut short"}}) {
    click(preset_row(row));
    EXPECT_EQ(status(), message);
    EXPECT_EQ(rig.state->current.name, "Warm");
    EXPECT_EQ(rig.state->current.place, Place(UserFolder{"Pads"}));
    EXPECT_TRUE(std::equal(loaded.begin(), loaded.end(), rig.state->model.values().begin()));
  }
}

TEST_F(BrowserTest, TheRefreshFollowsTheEditorAndDeletedFolders) {
  put({"Pads", "Warm"});
  rig.state->current.name = "Warm";
  rig.state->current.place = UserFolder{"Pads"};
  open();
  EXPECT_EQ(selected_place(), "   Pads");

  // The editor's status reaches the status line.
  rig.state->current.status = "Imported \u201cX\u201d";
  settle();
  EXPECT_EQ(status(), "Imported \u201cX\u201d");

  // Deleting the shown folder through its menu: the root at the next refresh.
  right_click(place_row(place_index("   Pads")));
  pick(1);
  ASSERT_NE(top<quillframe::dialog::Confirm>(), nullptr);
  // The wording is singular because the folder holds one preset.
  EXPECT_EQ(top<quillframe::dialog::Confirm>()->message(), "Delete \u201cPads\u201d and its preset?");
  confirm();
  EXPECT_EQ(open_panels(), 1u);
  EXPECT_EQ(status(), "Deleted \u201cPads\u201d");
  // The current preset's place was the deleted folder, so it must be cleared along with it, and
  // the browser falls back to the user's root.
  EXPECT_EQ(rig.state->current.place, std::nullopt);
  EXPECT_EQ(selected_place(), "   Uncategorised");
  EXPECT_FALSE(fs::exists(root_ / "Pads"));
}

}  // namespace
}  // namespace browser_test

namespace browser_test {
namespace {

// A search over a listing of ten thousand presets: for each query the rows are exactly the
// listing's entries that the filter keeps, in the listing's order, labelled as a search
// labels them, with the current preset selected.
TEST_F(BrowserTest, ASearchOverALargeListingShowsTheListingsMatchesInOrder) {
  rig.state->set_presets(std::make_unique<MemoryBacked>(), qel7t::FACTORY_PRESETS);
  const char* const kinds[] = {"Preset ", "Warm Pad ", "KEYS ", "bass "};
  for (int f = 0; f < 20; ++f) {
    for (int p = 0; p < 500; ++p) {
      // The numbers run from 0 to 9999 across the folders and the kind follows from n % 4. For
      // example, 1502 = 3 * 500 + 2 is in "Folder 3", and 1502 % 4 = 2 makes it "KEYS 1502", the
      // current preset set below.
      const int n = f * 500 + p;
      put({"Folder " + std::to_string(f), kinds[n % 4] + std::to_string(n)}, "x");
    }
  }
  for (int n = 0; n < 50; ++n) put({std::nullopt, "Loose " + std::to_string(n)}, "x");
  rig.state->current.name = "KEYS 1502";
  rig.state->current.place = UserFolder{"Folder 3"};
  open();
  // The listing may come in over several refreshes. The limit on steps turns a reading that does
  // not end into a failure instead of a hang.
  for (std::size_t step = 0; step < 10000 && browser().shared().read()->reading(); ++step) settle();
  ASSERT_FALSE(browser().shared().read()->reading());
  std::vector<quillframe::browser::Entry> listing;
  for (const auto& listed : browser().shared().read()->listing().entries) listing.push_back(listed.entry);
  ASSERT_EQ(listing.size(), qel7t::FACTORY_PRESETS.size() + 10050);

  const auto lower = [](std::string s) {
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF, which the bytes of non-ASCII text can be.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  const auto label = [](const quillframe::browser::Entry& e) {
    std::string where = "User \u00b7 Uncategorised";
    if (const auto* f = std::get_if<FactoryPlace>(&e.place)) where = "Factory \u00b7 " + std::string(f->category);
    if (const auto* u = std::get_if<UserFolder>(&e.place)) where = "User \u00b7 " + u->name;
    return e.name + "  \u00b7  " + where;
  };
  struct Case {
    std::u32string query;
    std::size_t at_least;  // matches, so a filter that keeps nothing cannot pass
  };
  // The minimums follow from the names. "P" is in both "Preset" and "Warm Pad", 2 * 2500 = 5000.
  // "s 12" needs KEYS or bass before the number: 50 of 1200 to 1299, and 122, 123, 126 and 127,
  // make 54.
  const Case cases[] = {
      {U"", 500}, {U"   ", 500}, {U"P", 5000}, {U"p", 5000}, {U" pad ", 2500}, {U"KEYS 1", 100},
      {U"s 12", 50}, {U"7", 2000}, {U"zq", 0}, {U"preset 9996", 1}, {U"Loose", 50},
  };
  for (const auto& c : cases) {
    // Each character is narrowed to one byte, which holds only while the queries are plain ASCII.
    const std::string query(c.query.begin(), c.query.end());
    for (std::size_t k = 0; k < 64 && !browser().query().empty(); ++k) rig.key(view_rig::Key::Backspace);
    type(c.query);
    ASSERT_EQ(browser().query(), query);

    std::string needle = lower(query);
    needle.erase(0, needle.find_first_not_of(' '));
    // For a query of spaces the line above has already emptied the string. The search then returns
    // npos, adding 1 wraps it to 0, and erasing from 0 is valid on an empty string.
    needle.erase(needle.find_last_not_of(' ') + 1);
    Strings labels;
    std::vector<quillframe::browser::Entry> kept;
    std::optional<std::size_t> current;
    for (const auto& e : listing) {
      const bool keep = needle.empty() ? e.place == Place(UserFolder{"Folder 3"})
                                       : lower(e.name).find(needle) != std::string::npos;
      if (!keep) continue;
      // The size before the entry is added is the row it will take. If the query drops the current
      // preset, this stays empty and the browser must have no selection either.
      if (!current && e.name == "KEYS 1502" && e.place == Place(UserFolder{"Folder 3"})) current = kept.size();
      kept.push_back(e);
      // This tests the typed query and not the trimmed one, so "   " expects labels with places.
      labels.push_back(query.empty() ? e.name : label(e));
    }
    EXPECT_GE(kept.size(), c.at_least) << query;
    EXPECT_EQ(preset_labels(), labels) << query;
    EXPECT_EQ(entries_of(browser()), kept) << query;
    EXPECT_EQ(browser().presets().selected, current) << query;
  }
}

}  // namespace
}  // namespace browser_test
