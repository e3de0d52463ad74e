// The preset browser over a store it reads in steps: what it shows before the store is
// read whole, its status meanwhile, search over what has come, and store changes and
// reopenings during the reading. Each step is given a deadline already past, so it reads
// exactly one entry of the store whatever the machine's speed.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>

#include "browser_fixture.h"

namespace browser_test {
namespace {

using quillframe::presets::Folder;
using quillframe::presets::PresetLister;
using Strings = std::vector<std::string>;

constexpr auto PAST = std::chrono::steady_clock::time_point{};
constexpr std::size_t STEP_BUDGET = 200;

// A listing handed out an entry at a time, every folder first and then each folder's presets
// backwards, as a directory gives them in no particular order. With a gate, an entry comes only while the
// gate holds a count (one used up each), and meanwhile the lister meets only entries it
// does not list, as a slow disk would keep a step busy.
class BackwardsLister final : public PresetLister {
 public:
  BackwardsLister(std::vector<Folder> folders, std::shared_ptr<std::size_t> gate)
      : folders_(std::move(folders)), gate_(std::move(gate)) {
    for (auto& f : folders_) std::reverse(f.presets.begin(), f.presets.end());
  }
  Met next() override {
    if (gate_) {
      if (*gate_ == 0) return Met::other;
      --*gate_;
    }
    if (met_ < folders_.size()) {
      current_ = folders_[met_++].name;
      return Met::folder;
    }
    for (; folder_ < folders_.size(); ++folder_, preset_ = 0) {
      if (preset_ < folders_[folder_].presets.size()) {
        current_ = folders_[folder_].name;
        name_ = folders_[folder_].presets[preset_++];
        return Met::preset;
      }
    }
    return Met::end;
  }
  const std::optional<std::string>& folder() const override { return current_; }
  const std::string& name() const override { return name_; }

 private:
  std::vector<Folder> folders_;
  std::shared_ptr<std::size_t> gate_;
  std::size_t met_ = 0;
  std::size_t folder_ = 0;
  std::size_t preset_ = 0;
  std::optional<std::string> current_;
  std::string name_;
};

class BackwardsStore final : public MemoryBacked {
 public:
  std::unique_ptr<PresetLister> lister() const override { return std::make_unique<BackwardsLister>(tree(), gate); }
  // None: every entry comes at once.
  std::shared_ptr<std::size_t> gate;
};

class BrowserReadingTest : public BrowserTest {
 protected:
  void SetUp() override {
    BrowserTest::SetUp();
    auto backwards = std::make_unique<BackwardsStore>();
    backwards_ = backwards.get();
    rig.state->set_presets(std::move(backwards), qel7t::FACTORY_PRESETS);
    put({std::nullopt, "Loose"});
    for (const char* name : {"Sub One", "Acid", "Mid Growl"}) put({"Basses", name});
    for (const char* name : {"Zed Pad", "Air Pad", "Glass Pad", "mellow pad"}) put({"Pads", name});
  }

  BackwardsStore* backwards_ = nullptr;

  std::unique_ptr<PresetBrowser> stepped_browser() {
    return std::make_unique<PresetBrowser>(
        BROWSER, std::make_unique<quillframe::presets::SharedStore>(*rig.state->current.store),
        rig.state->current.factory, *rig.state, PAST);
  }
  static bool reading(const PresetBrowser& b) { return b.shared().read()->reading(); }
  static Strings place_labels_of(const PresetBrowser& b) { return rows_of(b.places()); }
  static std::size_t row_of(const PresetBrowser& b, std::string_view label) {
    const Strings rows = place_labels_of(b);
    return static_cast<std::size_t>(std::find(rows.begin(), rows.end(), label) - rows.begin());
  }
  // The search's user presets.
  static Strings user_rows(const PresetBrowser& b) {
    Strings out;
    for (const auto& row : rows_of(b.presets())) {
      if (row.find("User \u00b7") != std::string::npos) out.push_back(row);
    }
    return out;
  }

  // Steps until the store is read whole, checking what shows after each step; the steps
  // it took.
  std::size_t read_whole(PresetBrowser& b) {
    std::size_t steps = 0;
    while (reading(b) && steps < STEP_BUDGET) {
      b.read_on(*rig.state, PAST);
      ++steps;
      expect_in_order_once(b);
    }
    EXPECT_FALSE(reading(b)) << "still reading after " << STEP_BUDGET << " steps";
    return steps;
  }

  // The user presets shown are in name order within each folder, and no preset of the
  // whole listing is there twice.
  static void expect_in_order_once(const PresetBrowser& b) {
    std::map<std::string, Strings> by_folder;
    for (const auto& e : entries_of(b)) {
      if (!std::holds_alternative<FactoryPlace>(e.place)) {
        by_folder[quillframe::browser::place_label({e.place})].push_back(e.name);
      }
    }
    for (const auto& [folder, names] : by_folder) {
      Strings sorted = names;
      quillframe::presets::sort_names(sorted);
      EXPECT_EQ(names, sorted) << folder;
    }
    const auto all = b.shared().read()->listing().entries;
    std::set<std::pair<std::string, std::string>> seen;
    for (const auto& listed : all) {
      const auto& e = listed.entry;
      EXPECT_TRUE(seen.insert({e.name, quillframe::browser::place_label({e.place})}).second)
          << e.name << " listed twice";
    }
  }

  void key(PresetBrowser& b, char32_t c) {
    b.input(view_rig::RawKind::Key{view_rig::Key::Character(c), {}, true}, *rig.state);
  }

  void save_png(const PresetBrowser& b, const char* file) {
    if (!std::getenv("QEL7T_TEST_PIXELS")) return;
    auto p = quillframe_core::draw::Pixmap::create(2 * 1060, 2 * 586).value();
    b.draw(p.view(), quillframe_core::geom::Transform::scale(2.0f, 2.0f));
    const auto png = quillframe_core::draw::encode_png(p.view());
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
  }
};

TEST_F(BrowserReadingTest, OpensAfterOneStepWithWhatItHasAndReadsTheRestLater) {
  rig.state->current.name = "Glass Pad";
  rig.state->current.place = UserFolder{"Pads"};
  auto b = stepped_browser();
  ASSERT_TRUE(reading(*b));
  EXPECT_EQ(b->status_text(), "Reading presets\u2026");
  EXPECT_EQ(place_labels_of(*b).back(), "   Uncategorised") << "no new folder before every folder is known";
  EXPECT_EQ(row_of(*b, "   Pads"), place_labels_of(*b).size()) << "the folder has not been met yet";
  EXPECT_TRUE(b->entries().empty());
  save_png(*b, "browser_reading.png");

  bool pads_while_reading = false;
  std::size_t steps = 0;
  while (reading(*b) && steps < STEP_BUDGET) {
    b->read_on(*rig.state, PAST);
    ++steps;
    expect_in_order_once(*b);
    if (reading(*b) && !b->entries().empty()) {
      if (!pads_while_reading) save_png(*b, "browser_reading_some.png");
      pads_while_reading = true;
      EXPECT_EQ(b->status_text(), "Reading presets\u2026 " + std::to_string(1 + 3 + b->entries().size()) + " so far");
    }
  }
  ASSERT_FALSE(reading(*b));
  EXPECT_TRUE(pads_while_reading) << "the shown folder filled while it was read";
  EXPECT_EQ(b->status_text(), std::nullopt);
  EXPECT_EQ(b->shared().read()->listing().tree, store().tree());
  EXPECT_EQ(rows_of(b->presets()), (Strings{"Air Pad", "Glass Pad", "mellow pad", "Zed Pad"}));
  ASSERT_TRUE(b->presets().selected);
  EXPECT_EQ(b->presets().row(*b->presets().selected), "Glass Pad");
  ASSERT_TRUE(b->places().selected);
  EXPECT_EQ(b->places().row(*b->places().selected), "   Pads");
  save_png(*b, "browser_read.png");
}

TEST_F(BrowserReadingTest, ANamedPresetWithoutAPlaceIsShownWhereItIsMet) {
  struct Case {
    bool pick_first;  // the user chooses a place before the preset is met
    std::string shown;
  };
  for (const auto& c : {Case{false, "   Pads"}, Case{true, "   Keys"}}) {
    rig.state->current.name = "mellow pad";
    rig.state->current.place.reset();
    auto b = stepped_browser();
    EXPECT_EQ(b->places().row(*b->places().selected), "   Bass") << "the first category meanwhile";
    if (c.pick_first) {
      const std::size_t keys = row_of(*b, "   Keys");
      b->input(view_rig::RawKind::PointerDown{{}, place_row(keys), view_rig::PointerButton::primary()}, *rig.state);
      b->input(view_rig::RawKind::PointerUp{{}, place_row(keys), view_rig::PointerButton::primary()}, *rig.state);
    }
    read_whole(*b);
    ASSERT_TRUE(b->places().selected);
    EXPECT_EQ(b->places().row(*b->places().selected), c.shown) << c.pick_first;
  }
}

TEST_F(BrowserReadingTest, SearchShowsWhatHasComeAndCoversTheWholeListOnceRead) {
  auto whole = std::make_unique<PresetBrowser>(
      BROWSER, std::make_unique<quillframe::presets::SharedStore>(*rig.state->current.store),
      rig.state->current.factory, *rig.state, std::chrono::steady_clock::time_point::max());
  ASSERT_FALSE(reading(*whole));
  auto b = stepped_browser();
  for (const char32_t c : std::u32string_view(U"pad")) {
    key(*whole, c);
    key(*b, c);
  }
  EXPECT_EQ(b->query(), "pad");
  const auto user = [](const PresetBrowser& br) {
    const auto entries = entries_of(br);
    return std::count_if(entries.begin(), entries.end(),
                         [](const auto& e) { return !std::holds_alternative<FactoryPlace>(e.place); });
  };
  EXPECT_EQ(user(*b), 0) << "no user preset read yet";
  EXPECT_EQ(user(*whole), 4);
  read_whole(*b);
  EXPECT_EQ(rows_of(b->presets()), rows_of(whole->presets()));
}

TEST_F(BrowserReadingTest, AStoreChangeOrAReopenDuringReadingLeavesNoStaleOrDoubledList) {
  auto b = stepped_browser();
  for (int i = 0; i < 5; ++i) b->read_on(*rig.state, PAST);
  ASSERT_TRUE(reading(*b)) << "the change comes while Bass is read";
  // A second browser over the same store while the first is still reading.
  auto again = stepped_browser();
  put({"Basses", "Added Bass"});
  ASSERT_TRUE(store().remove({"Pads", "Zed Pad"}).ok());
  ASSERT_TRUE(store().add_folder("Keys Two").ok());
  read_whole(*b);
  read_whole(*again);
  for (const PresetBrowser* br : {b.get(), again.get()}) {
    EXPECT_EQ(br->shared().read()->listing().tree, store().tree());
    EXPECT_EQ(br->shared().read()->listing().entries.size(), qel7t::FACTORY_PRESETS.size() + 8);
  }

  // A change once the store is read whole is read at the next keystroke.
  put({"Pads", "Zed Pad"});
  key(*b, U'z');
  read_whole(*b);
  EXPECT_EQ(user_rows(*b), Strings{"Zed Pad  \u00b7  User \u00b7 Pads"});
  EXPECT_EQ(b->shared().read()->listing().tree, store().tree());
}

TEST_F(BrowserReadingTest, TheViewReadsOnAtItsTicksAndAReopenListsOnce) {
  // Through the view the steps have their real length; the gate lets three entries of the
  // store come at each tick, so what a tick reads does not hang on the machine's speed.
  const auto gate = std::make_shared<std::size_t>(0);
  backwards_->gate = gate;
  // The root, Basses and Pads, Loose, Basses' 3 presets, Pads' 4, then the end.
  constexpr std::size_t ENTRIES = 12;
  constexpr std::size_t PER_TICK = 3;
  const auto read_at_ticks = [&] {
    ASSERT_TRUE(reading(browser())) << "the store was read whole as the browser opened";
    std::size_t ticks = 0;
    while (reading(browser()) && ticks < STEP_BUDGET) {
      *gate = PER_TICK;
      settle();
      ++ticks;
      EXPECT_EQ(*gate, 0u) << "tick " << ticks << " did not read on";
      expect_in_order_once(browser());
    }
    EXPECT_EQ(ticks, ENTRIES / PER_TICK);
    ASSERT_FALSE(reading(browser()));
    EXPECT_EQ(browser().shared().read()->listing().tree, store().tree());
  };
  rig.state->current.name = "Glass Pad";
  rig.state->current.place = UserFolder{"Pads"};
  open();
  read_at_ticks();
  EXPECT_EQ(selected_preset(), "Glass Pad");
  const auto first = browser().shared().read()->listing().entries;
  EXPECT_EQ(first.size(), qel7t::FACTORY_PRESETS.size() + 8);
  rig.key(view_rig::Key::Escape);
  settle();
  ASSERT_EQ(open_panels(), 0u);
  open();
  read_at_ticks();
  EXPECT_EQ(browser().shared().read()->listing().entries, first);
}

TEST_F(BrowserReadingTest, AFolderReadInNoOrderStaysOnThePresetAtTheTopOfTheView) {
  // Presets come last name first: each step puts its presets above those before.
  for (int i = 0; i < 200; ++i) put({"Many", "Many " + std::to_string(1000 + i).substr(1)});
  const auto gate = std::make_shared<std::size_t>(0);
  backwards_->gate = gate;
  const auto let_through = [&](std::size_t n) {
    *gate += n;
    for (std::size_t t = 0; *gate > 0 && t < STEP_BUDGET; ++t) settle();
  };
  const auto top_row = [&] {
    const auto& list = browser().presets();
    return std::string(list.row(static_cast<std::size_t>(list.scroll / 18.0f)));
  };
  for (const float lines : {0.0f, -5.5f}) {
    open();
    let_through(7 + 60);
    show_place("   Many");
    rig.feed(view_rig::RawKind::Wheel{{}, preset_row(3), {0.0f, lines}});
    settle();
    const std::string top = top_row();
    const float past = std::fmod(browser().presets().scroll, 18.0f);
    while (reading(browser())) let_through(30);
    if (lines == 0.0f) {
      EXPECT_EQ(browser().presets().scroll, 0.0f) << "the top of the list stays in view";
      EXPECT_EQ(top_row(), "Many 000");
    } else {
      EXPECT_EQ(top_row(), top) << "the preset the user scrolled to stays at the top";
      EXPECT_FLOAT_EQ(std::fmod(browser().presets().scroll, 18.0f), past);
    }
    rig.key(view_rig::Key::Escape);
    settle();
  }
}

TEST_F(BrowserReadingTest, TheRowUnderThePointerIsLitAfterEachStep) {
  // Presets come last name first: each step puts its preset above those before.
  for (int i = 0; i < 200; ++i) put({"Many", "Many " + std::to_string(1000 + i).substr(1)});
  struct Case {
    float lines;       // scrolled before the pointer comes
    bool same_preset;  // the view keeps the preset under the pointer where it was
  };
  // At the top of the list the rows come in under the pointer; scrolled down, above the view.
  for (const Case c : {Case{0.0f, false}, Case{-5.5f, true}}) {
    auto b = stepped_browser();
    auto& state = *rig.state;
    while (row_of(*b, "   Many") == place_labels_of(*b).size()) b->read_on(state, PAST);
    for (int i = 0; i < 60; ++i) b->read_on(state, PAST);
    const Point many = place_row(row_of(*b, "   Many"));
    b->input(view_rig::RawKind::PointerDown{{}, many, view_rig::PointerButton::primary()}, state);
    b->input(view_rig::RawKind::PointerUp{{}, many, view_rig::PointerButton::primary()}, state);
    b->input(view_rig::RawKind::Wheel{{}, preset_row(3), {0.0f, c.lines}}, state);
    const Point pointer = preset_row(6);
    b->input(view_rig::RawKind::PointerMove{{}, pointer}, state);
    ASSERT_TRUE(b->presets().hovered) << c.lines;
    const std::string lit(b->presets().row(*b->presets().hovered));
    for (int step = 0; step < 3; ++step) {
      b->read_on(state, PAST);
      const auto& after = b->presets();
      const auto under = after.row_at(pointer.x, pointer.y);
      ASSERT_TRUE(under) << c.lines;
      EXPECT_EQ(after.hovered, under) << c.lines << " after step " << step;
      EXPECT_EQ(b->preset_hover, under) << c.lines << ": its menu mark";
      if (c.same_preset) EXPECT_EQ(after.row(*under), lit);
    }
    EXPECT_TRUE(reading(*b));
    save_png(*b, c.same_preset ? "browser_lit_scrolled.png" : "browser_lit_top.png");
  }
}

TEST_F(BrowserReadingTest, AClickAHeldThumbAndTheLitRowGoOnWhileAFolderIsRead) {
  // A folder of 280 presets, read through the view 40 entries a tick.
  for (int i = 0; i < 280; ++i) put({"Many", "Many " + std::to_string(1000 + i).substr(1)});
  constexpr std::size_t PER_TICK = 40;
  constexpr float DOWN = 14.0f;  // the pointer's move at each tick
  const auto gate = std::make_shared<std::size_t>(0);
  const auto thumb = [&] { return browser().presets().thumb(); };
  const auto grip = [&] { return Point{780.0f, (thumb().top + thumb().bottom) / 2.0f}; };
  // Lets n more entries come, ticking until they have.
  const auto let_through = [&](std::size_t n) {
    *gate += n;
    for (std::size_t t = 0; *gate > 0 && t < STEP_BUDGET; ++t) settle();
  };

  struct Case {
    float wheel;  // lines scrolled before the thumb is pressed
  };
  // How far the drag from the top went, and the scroll it ended on.
  std::optional<std::pair<float, float>> from_top;
  for (const Case c : {Case{0.0f}, Case{-4.0f}}) {
    backwards_->gate = gate;
    open();
    // The root, Basses, Many and Pads, Loose, Basses' 3 presets, and the first of Many's.
    let_through(7 + 2 * PER_TICK);
    ASSERT_TRUE(reading(browser()));

    // The folder is chosen by a click whose release comes after a step.
    const Point many = place_row(place_index("   Many"));
    rig.move(many);
    rig.down(many);
    let_through(PER_TICK);
    rig.up(many);
    settle();
    ASSERT_EQ(selected_place(), "   Many") << "the click outlived the step";
    ASSERT_TRUE(browser().presets().has_bar());
    rig.move(preset_row(2));
    let_through(PER_TICK);
    EXPECT_EQ(browser().presets().hovered, 2u) << "the lit row stays lit over a step";
    rig.feed(view_rig::RawKind::Wheel{{}, preset_row(3), {0.0f, c.wheel}});
    settle();

    const Point start = grip();
    const float top = thumb().top;
    rig.move(start);
    rig.down(start);
    float y = start.y;
    std::size_t ticks = 0;
    while (reading(browser()) && ticks < STEP_BUDGET) {
      let_through(PER_TICK);
      ++ticks;
      ASSERT_TRUE(browser().presets().drag) << "tick " << ticks << " let go of the thumb";
      EXPECT_NEAR(thumb().top, top + (y - start.y), 1.0f) << "rows came: the thumb stays put";
      y += DOWN;
      rig.move({start.x, y});
      settle();
      EXPECT_NEAR(thumb().top, top + (y - start.y), 1.0f) << "tick " << ticks << ": it follows";
      EXPECT_GT(browser().presets().scroll, 0.0f);
    }
    ASSERT_FALSE(reading(browser()));
    EXPECT_GE(ticks, 3u) << "the drag went on over several steps";
    y += DOWN;
    rig.move({start.x, y});
    rig.up({start.x, y});
    settle();
    EXPECT_FALSE(browser().presets().drag);
    EXPECT_NEAR(thumb().top, top + (y - start.y), 1.0f);
    if (c.wheel == 0.0f) from_top = {y - start.y, browser().presets().scroll};
    rig.key(view_rig::Key::Escape);
    settle();
  }

  // The same drag from the top over the folder read whole ends on the same scroll.
  backwards_->gate = nullptr;
  open();
  for (std::size_t ticks = 0; reading(browser()) && ticks < STEP_BUDGET; ++ticks) settle();
  show_place("   Many");
  const Point start = grip();
  rig.move(start);
  rig.down(start);
  ASSERT_TRUE(from_top);
  rig.move({start.x, start.y + from_top->first});
  EXPECT_GT(browser().presets().scroll, 0.0f);
  EXPECT_FLOAT_EQ(browser().presets().scroll, from_top->second);
}

TEST_F(BrowserReadingTest, EveryFolderIsListedBeforeANewFolderIsOffered) {
  auto b = stepped_browser();
  bool offered_while_reading = false;
  for (std::size_t steps = 0; steps < STEP_BUDGET; ++steps) {
    const Strings rows = place_labels_of(*b);
    const auto user = std::find(rows.begin(), rows.end(), "USER");
    ASSERT_NE(user, rows.end());
    const Strings shown(user + 1, rows.end());
    if (!shown.empty() && shown.back() == "   + New Folder") {
      EXPECT_EQ(shown, (Strings{"   Uncategorised", "   Basses", "   Pads", "   + New Folder"})) << "step " << steps;
      offered_while_reading = offered_while_reading || reading(*b);
    }
    if (!reading(*b)) {
      EXPECT_EQ(shown.back(), "   + New Folder");
      break;
    }
    b->read_on(*rig.state, PAST);
  }
  EXPECT_FALSE(reading(*b));
  EXPECT_TRUE(offered_while_reading) << "the row waits for the folders, not for every preset";
}

TEST_F(BrowserReadingTest, AFolderMadeWhileReadingIsListedWithItsNameFieldOnItsRow) {
  // The gate lets one entry come at each step, and none while the folder is made, so the
  // field's row is the one the folder has among what was read.
  const auto gate = std::make_shared<std::size_t>(1);
  backwards_->gate = gate;
  auto b = stepped_browser();
  std::size_t steps = 0;
  while (row_of(*b, "   + New Folder") == place_labels_of(*b).size() && steps++ < STEP_BUDGET) {
    *gate = 1;
    b->read_on(*rig.state, PAST);
  }
  ASSERT_TRUE(reading(*b)) << "the folder is made while presets still come";
  ASSERT_EQ(*gate, 0u);
  const Point row = place_row(row_of(*b, "   + New Folder"));
  b->input(view_rig::RawKind::PointerDown{{}, row, view_rig::PointerButton::primary()}, *rig.state);
  auto reply = b->input(view_rig::RawKind::PointerUp{{}, row, view_rig::PointerButton::primary()}, *rig.state);
  ASSERT_TRUE(reply.is<quillframe::panel::Reply::Push>());
  const auto& field = *std::get<quillframe::panel::Reply::Push>(reply.value).panel;
  const std::size_t made = row_of(*b, "   New Folder");
  ASSERT_LT(made, place_labels_of(*b).size()) << "listed as it is made";
  EXPECT_EQ(field.rect().y, BROWSER.y + 30.0f + 18.0f * static_cast<float>(made)) << "on the new folder's own row";
  EXPECT_EQ(b->places().row(*b->places().selected), "   New Folder");

  *gate = STEP_BUDGET;
  read_whole(*b);
  EXPECT_EQ(b->shared().read()->listing().tree, store().tree());
  EXPECT_EQ(place_labels_of(*b).back(), "   + New Folder");
}

}  // namespace
}  // namespace browser_test
