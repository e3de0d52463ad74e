// The preset browser's surface (opaque area, cursor, drawing) and its input: footer,
// clicks, drags onto folders, row menus, keys, new folders, and frames drawn from damage.

#include <cstdlib>
#include <fstream>
#include <random>

#include "browser_fixture.h"

namespace browser_test {
namespace {

using quillframe_core::draw::Pixmap;
using quillframe_core::geom::Transform;
using Strings = std::vector<std::string>;

// A store with a problem of its own, over memory; it cannot tell when it changed.
class TroubledStore final : public MemoryBacked {
 public:
  std::optional<std::string> problem() const override { return "disk full"; }
  std::optional<std::uint64_t> generation() const override { return std::nullopt; }
};

// Paints the browser by itself into a fresh pixmap, without the view or its damage tracking. The
// default Transform leaves coordinates unscaled, so a point of the browser is the pixel with the
// same numbers.
Pixmap drawn(const PresetBrowser& b) {
  Pixmap out = Pixmap::create(1060, 586).value();
  b.draw(out.view(), Transform{});
  return out;
}

// A byte for byte comparison, so a difference of one in a single channel fails it; there is no
// tolerance for antialiasing.
bool same(const Pixmap& a, const Pixmap& b) { return std::ranges::equal(a.bytes(), b.bytes()); }

// Every pixel of the area is alike.
bool uniform(const Pixmap& p, int x0, int y0, int x1, int y1) {
  // The top left pixel is the reference for the rest. x1 and y1 are exclusive, and the corner is
  // read before the loops, so it must lie inside the pixmap even for an empty area.
  const auto first = p.view().pixel(x0, y0);
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      if (!(p.view().pixel(x, y) == first)) return false;
    }
  }
  return true;
}

bool same_columns(const Pixmap& a, const Pixmap& b, int x0, int x1, int y0, int y1) {
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      if (!(a.view().pixel(x, y) == b.view().pixel(x, y))) return false;
    }
  }
  return true;
}

class BrowserSurfaceTest : public BrowserTest {
 protected:
  // The frame drawn from damage equals a full redraw of the view.
  void expect_full_redraw(const std::string& when) {
    // The order matters: the pending damage is drawn into rig.pixmap first, and then everything is
    // marked damaged for the reference frame. Marking first would turn the frame under test into a
    // full redraw too, and the comparison would prove nothing.
    rig.render();
    Pixmap full = Pixmap::create(rig.pixmap.width(), rig.pixmap.height()).value();
    rig.view->compositor().damage_all();
    rig.view->render(*rig.state, full.view());
    EXPECT_TRUE(same(full, rig.pixmap)) << when;
  }
  std::uint8_t cursor_at(Point p) {
    // The pointer has to move first, because the view answers for where it last saw the pointer
    // and takes no point of its own.
    rig.move(p);
    return rig.view->cursor(*rig.state);
  }
};

TEST_F(BrowserSurfaceTest, OpaqueAreaAndCursor) {
  open();
  // The browser covers 270, 133, 520 by 320, and the opaque part is that inset by 3 on each side:
  // 270 + 3 = 273 and 520 - 6 = 514. The narrow browser below is 6 wide, so the same inset leaves
  // 6 - 6 = 0 and there is no opaque area to report.
  EXPECT_EQ(browser().opaque(), (Rect{273, 136, 514, 314}));
  const PresetBrowser narrow({10, 10, 6, 300}, std::make_unique<quillframe::presets::MemoryStore>(),
                             rig.state->current.factory, *rig.state);
  EXPECT_EQ(narrow.opaque(), std::nullopt);

  struct Case {
    Point at;
    std::uint8_t cursor;
  };
  const Case cases[] = {
      {{460, 170}, 1},  // the first preset
      {{300, 165}, 1},  // the "FACTORY" heading
      {{460, 421}, 0},  // below the rows area
      {{775, 145}, 0},  // the close box
      {{460, 240}, 0},  // below the last preset of the category
  };
  for (const auto& c : cases) EXPECT_EQ(cursor_at(c.at), c.cursor) << c.at.x << "," << c.at.y;
}

TEST_F(BrowserSurfaceTest, SearchPlaceholderGoesWithAnyText) {
  open();
  // The placeholder's area, right of where the caret stands after Home.
  const auto placeholder_area_blank = [&] { return uniform(rig.pixmap, 284, 140, 330, 154); };
  EXPECT_FALSE(placeholder_area_blank());
  // Two spaces count as text but leave no ink, and Home takes the caret out of the sampled area.
  // What could still show there is the placeholder, so a uniform area means it is gone.
  type(U"  ");
  rig.key(view_rig::Key::Home);
  settle();
  EXPECT_FALSE(browser().search().text().empty());
  EXPECT_TRUE(placeholder_area_blank());
}

TEST_F(BrowserSurfaceTest, StatusLineShowsTheStoreProblemUnlessTheBrowserSpeaks) {
  const auto make = [&](std::unique_ptr<quillframe::presets::PresetStore> store) {
    return std::make_unique<PresetBrowser>(BROWSER, std::move(store), rig.state->current.factory,
                                           *rig.state);
  };
  auto troubled = make(std::make_unique<TroubledStore>());
  auto plain = make(std::make_unique<quillframe::presets::MemoryStore>());
  const Pixmap problem = drawn(*troubled);
  const Pixmap quiet = drawn(*plain);
  EXPECT_FALSE(same(problem, quiet));

  // With the same message said to both, the two pictures must match, which shows that the message
  // replaces the store's problem instead of joining it. Saying nullopt withdraws the message and
  // the problem comes back.
  PresetBrowser::say(troubled->shared(), "X");
  PresetBrowser::say(plain->shared(), "X");
  EXPECT_TRUE(same(drawn(*troubled), drawn(*plain)));
  PresetBrowser::say(troubled->shared(), std::nullopt);
  EXPECT_TRUE(same(drawn(*troubled), problem));

  // A long status stops 4 short of the first footer button.
  PresetBrowser::say(plain->shared(), std::string(200, 'W'));
  // The text is compared with the quiet picture on both sides of its limit. The 4 columns next to
  // the button must be untouched, and the 8 before them must differ, which shows that the text
  // really reaches that far and was not simply cut early.
  const Pixmap long_status = drawn(*plain);
  const int b0 = static_cast<int>(plain->footer_button(0).x);
  // The footer strip starts 29 above the browser's bottom edge, at 133 + 320 - 29 = 424, and the
  // 28 rows compared end at 452, just short of that edge at 453.
  const int top = 133 + 320 - 29;
  EXPECT_TRUE(same_columns(long_status, quiet, b0 - 4, b0, top, top + 28));
  EXPECT_FALSE(same_columns(long_status, quiet, b0 - 12, b0 - 4, top, top + 28));
}

TEST_F(BrowserSurfaceTest, FooterButtons) {
  open();
  EXPECT_EQ(browser().footer_labels(), (Strings{"Random", "Init", "Save", "Save As\u2026"}));
  rig.key(view_rig::Key::Escape);
  // With a preset io installed the footer gains Export and Import in front of the four buttons it
  // had, so the indices of the others shift by two.
  rig.state->set_preset_io(std::make_shared<view_rig::QueuedIo>());
  open();
  const auto& b = browser();
  ASSERT_EQ(b.footer_labels(),
            (Strings{"Export", "Import", "Random", "Init", "Save", "Save As\u2026"}));
  // Holds the right edge of the previous button, so the loop can check gaps of at least 3 without
  // fixing the label widths. After the loop it is the last button's edge, which must end 1 to 6
  // short of the browser's right edge at 790, between 784 and 789.
  float right = 0.0f;
  for (std::size_t i = 0; i < b.footer_labels().size(); ++i) {
    const Rect r = b.footer_button(i);
    EXPECT_EQ(r.y, 428.0f);
    EXPECT_EQ(r.h, 20.0f);
    if (i > 0) {
      EXPECT_GE(r.x, right + 3.0f) << i;
    }
    right = r.x + r.w;
  }
  EXPECT_LE(right, 270.0f + 520.0f - 1.0f);
  EXPECT_GE(right, 270.0f + 520.0f - 6.0f);
}

TEST_F(BrowserSurfaceTest, AClickWithin4PointsLoadsAndFurtherDragsToAFolder) {
  put({"Pads", "Warm"});
  open();
  show_place("   Pads");
  // 3 points of travel is still a click.
  const Point warm = preset_row(0);
  rig.down(warm);
  rig.move({warm.x + 3, warm.y});
  rig.up({warm.x + 3, warm.y});
  settle();
  EXPECT_EQ(rig.state->current.name, "Warm");
  EXPECT_EQ(rig.state->current.place, Place(UserFolder{"Pads"}));

  // 4.5 points starts a drag; the drop onto "Uncategorised" moves it to the root.
  rig.down(warm);
  // This move only starts the drag, being 4.5 from the press. The target comes with a separate
  // move, as it would from a real pointer.
  rig.move({warm.x + 4.5f, warm.y});
  EXPECT_TRUE(browser().drag());
  const Point root = place_row(place_index("   Uncategorised"));
  rig.move(root);
  settle();
  // The target's outline in the fixed red; no row menu marks meanwhile.
  EXPECT_EQ(rig.pixmap.view().pixel(276, static_cast<std::uint32_t>(root.y)),
            (quillframe_core::draw::Rgba8{226, 38, 46, 255}));
  // A preset row's menu mark sits between x 755 and 777, so a uniform strip inside that range at
  // the row's height means that no mark was drawn.
  EXPECT_TRUE(uniform(rig.pixmap, 758, static_cast<int>(warm.y) - 2, 775, static_cast<int>(warm.y) + 3));
  expect_full_redraw("while dragging");
  rig.up(root);
  settle();
  // The drop moves the file on disk, and the loaded preset must follow it: its place changes to
  // the root and the browser shows that folder with the preset selected.
  EXPECT_TRUE(fs::exists(root_ / "Warm.preset"));
  EXPECT_FALSE(fs::exists(root_ / "Pads" / "Warm.preset"));
  EXPECT_EQ(rig.state->current.place, Place(UserRoot{}));
  EXPECT_EQ(selected_place(), "   Uncategorised");
  EXPECT_EQ(selected_preset(), "Warm");
  expect_full_redraw("after the drop");
}

TEST_F(BrowserSurfaceTest, NothingStaysLitOnceThePointerLeavesTheWindow) {
  fs::create_directories(root_);
  for (int i = 0; i < 40; ++i) {
    // Adding 100 and dropping the first digit pads the number to two places: 7 gives "107" and
    // then "07". The names therefore sort in the order they are written.
    std::ofstream(root_ / ("Stored " + std::to_string(100 + i).substr(1) + ".preset")) << preset_text();
  }
  ASSERT_TRUE(store().add_folder("Folder").ok());
  open();
  show_place("   Uncategorised");
  rig.move({300.0f, 440.0f});  // the status line lights nothing
  settle();
  // A copy, since the rig draws later frames into the same pixmap and a reference to its bytes
  // would compare the picture with itself.
  const std::vector<std::uint8_t> unlit(rig.pixmap.bytes().begin(), rig.pixmap.bytes().end());
  const auto is_unlit = [&] { return std::ranges::equal(rig.pixmap.bytes(), unlit); };
  const Rect button = browser().footer_button(0);

  struct Case {
    const char* what;
    Point at;
  };
  const Case cases[] = {
      {"a user preset, with its menu mark", preset_row(2)},
      {"a user folder, with its menu mark", place_row(place_index("   Folder"))},
      {"a footer button", {button.x + button.w / 2.0f, button.y + button.h / 2.0f}},
      {"the close box", {775.0f, 145.0f}},
  };
  for (const Case& c : cases) {
    rig.move(c.at);
    settle();
    // Without this check a point that lights nothing would pass the test below trivially. It is
    // fatal because the rest of the case means nothing then.
    ASSERT_FALSE(is_unlit()) << c.what << " lights";
    rig.feed(view_rig::RawKind::PointerLeft{});
    settle();
    EXPECT_TRUE(is_unlit()) << c.what << " stays lit";
    const auto& b = browser();
    // The picture alone could match while a stale hover was kept, ready to light again with the
    // next frame, so the state is checked as well.
    EXPECT_FALSE(b.presets().hovered || b.places().hovered || b.preset_hover || b.place_hover ||
                 b.footer_hover || b.close_hover)
        << c.what;
    expect_full_redraw(c.what);
  }

  // A thumb held when the pointer leaves goes on with the button still down.
  const Point thumb{780.0f, 172.0f};
  rig.move(thumb);
  rig.down(thumb);
  // Leaving clears the hover but must not end a drag in progress. The next move, with the button
  // still held, has to scroll the list, and the release has to end the drag.
  rig.feed(view_rig::RawKind::PointerLeft{});
  rig.move({thumb.x, 250.0f});
  settle();
  EXPECT_GT(browser().presets().scroll, 0.0f);
  rig.up({thumb.x, 250.0f});
  EXPECT_FALSE(browser().presets().drag);
}

TEST_F(BrowserSurfaceTest, TheScrollBarDragsOverUserPresetsAndARowLeftOfItStillDrags) {
  // Written straight into the folder: the store's own writes flush each file.
  fs::create_directories(root_);
  for (int i = 0; i < 200; ++i) {
    std::ofstream(root_ / ("Stored " + std::to_string(1000 + i).substr(1) + ".preset")) << preset_text();
  }
  open();
  show_place("   Uncategorised");
  const auto& presets = browser().presets();
  ASSERT_TRUE(presets.has_bar());
  ASSERT_EQ(presets.scroll, 0.0f);
  // The thumb's middle at the top of the track, over the first rows of user presets.
  const Point thumb{780.0f, 172.0f};
  // Row 0 lies beside the thumb at this height, so a press resolved against the rows before the
  // bar would pick up a preset. That makes the checks below meaningful.
  ASSERT_EQ(presets.row_at(776.0f, thumb.y), 0u);

  rig.down(thumb);
  rig.move({thumb.x, 250.0f});
  settle();
  EXPECT_FALSE(browser().drag()) << "a press on the thumb holds no preset";
  EXPECT_GT(browser().presets().scroll, 0.0f) << "the held thumb scrolls the list";
  rig.up({thumb.x, 250.0f});
  settle();
  const float scrolled = browser().presets().scroll;
  EXPECT_FALSE(browser().presets().drag) << "the release ends the thumb drag";
  rig.move({600.0f, 300.0f});
  settle();
  EXPECT_EQ(browser().presets().scroll, scrolled) << "a plain move after the release scrolls nothing";
  EXPECT_EQ(store().tree().front().presets.size(), 200u);

  // Left of the gutter and of the row's menu mark, the row is still a preset to drag.
  const Point row{750.0f, 300.0f};
  // The list is scrolled by now, so the entry under the pointer is asked of the list and not
  // assumed from the height. The drag must then hold that same entry.
  const auto held = browser().presets().row_at(row.x, row.y);
  ASSERT_TRUE(held);
  rig.down(row);
  rig.move({row.x - 10.0f, row.y});
  ASSERT_TRUE(browser().drag());
  EXPECT_EQ(browser().drag()->entry, *held);
  EXPECT_EQ(browser().presets().scroll, scrolled);
  // The release is still over the preset list, not over a folder, so the drag ends without moving
  // a preset.
  rig.up({row.x - 10.0f, row.y});
  settle();
  EXPECT_FALSE(browser().drag());
  EXPECT_EQ(browser().presets().scroll, scrolled);
}

TEST_F(BrowserSurfaceTest, DropsThatChangeNothing) {
  put({"Pads", "Cold"});
  put({"Pads", "Warm"});
  put({"Keys", "Other"});
  open();
  show_place("   Pads");
  // Cold is loaded and Warm is dragged. With two different presets, a mark left behind on the
  // dragged row can be told from the mark of the current one.
  click(preset_row(preset_index("Cold")));
  ASSERT_EQ(rig.state->current.name, "Cold");
  const auto before = store().tree();
  struct Case {
    std::string what;
    Point to;
  };
  std::vector<Case> cases;
  // None of these rows can take the preset: its own folder, a factory category, the two headings
  // and the row that makes a folder. A click on that last row opens a name field, so the panel
  // count below also shows that a drop there does not act as a click.
  for (const std::string_view target : {"   Pads", "   Bass", "FACTORY", "USER", "   + New Folder"}) {
    cases.push_back({std::string(target), place_row(place_index(target))});
  }
  cases.push_back({"the status line", {300.0f, 440.0f}});
  cases.push_back({"below the presets", {520.0f, 420.0f}});
  cases.push_back({"outside the browser", {100.0f, 60.0f}});
  const Point warm = preset_row(preset_index("Warm"));
  for (const auto& c : cases) {
    rig.down(warm);
    // Ten points is past the click distance, so the drag is under way before the pointer reaches
    // the target.
    rig.move({warm.x + 10, warm.y});
    rig.move(c.to);
    rig.up(c.to);
    settle();
    EXPECT_EQ(store().tree(), before) << c.what;
    EXPECT_EQ(open_panels(), 1u) << c.what;
    EXPECT_FALSE(browser().drag()) << c.what;
    // The held row is no longer marked: the current preset is.
    EXPECT_EQ(selected_preset(), "Cold") << c.what;
    EXPECT_FALSE(browser().presets().pressed) << c.what;
    expect_full_redraw("after a drop on " + c.what);
  }
}

TEST_F(BrowserSurfaceTest, RowMenus) {
  put({"Pads", "Warm"});
  open();
  // A right press on a factory preset opens nothing.
  right_click(preset_row(0));
  EXPECT_EQ(open_panels(), 1u);

  show_place("   Pads");
  struct Case {
    float x;
    bool menu;
  };
  // The mark's range is half open, from 755 up to but not including 777. The cases sit on both
  // sides of each end: 754.5 and 777.0 load the preset, while 755.0 and 776.9 open the menu.
  for (const auto& c : {Case{754.5f, false}, Case{755.0f, true}, Case{776.9f, true}, Case{777.0f, false}}) {
    // Cleared before each click, so that a name afterwards can come only from this click having
    // loaded the preset.
    rig.state->current.name.reset();
    click(preset_row(0, c.x));
    EXPECT_EQ(top<quillframe::list::List>() != nullptr, c.menu) << c.x;
    // The mark opens the menu instead of loading.
    EXPECT_EQ(rig.state->current.name.has_value(), !c.menu) << c.x;
    if (c.menu) {
      EXPECT_EQ(rows_of(*top<quillframe::list::List>()), (Strings{"Rename", "Move to\u2026", "Delete"}));
      rig.key(view_rig::Key::Escape);
    }
  }
  // The folder's mark opens its menu.
  click(place_row(place_index("   Pads"), 444.0f - 20.0f));
  ASSERT_NE(top<quillframe::list::List>(), nullptr);
  EXPECT_EQ(rows_of(*top<quillframe::list::List>()), (Strings{"Rename", "Delete"}));
}

TEST_F(BrowserSurfaceTest, KeysMoveLoadAndSearch) {
  open();
  ASSERT_EQ(selected_preset(), std::nullopt);
  // With nothing selected the first press takes the first row, so the second lands on the second,
  // "Ladder Bass". Moving the selection loads nothing until Enter, which leaves the browser open.
  rig.key(view_rig::Key::ArrowDown);
  rig.key(view_rig::Key::ArrowDown);
  settle();
  EXPECT_EQ(selected_preset(), "Ladder Bass");
  EXPECT_EQ(rig.state->current.name, std::nullopt);
  rig.key(view_rig::Key::Enter);
  settle();
  EXPECT_EQ(rig.state->current.name, "Ladder Bass");
  EXPECT_EQ(open_panels(), 1u);

  type(U"b");
  EXPECT_EQ(browser().query(), "b");
  // A search looks beyond the shown category: six presets match, while the category holds three.
  // Emptying the query brings the category's own list back.
  EXPECT_EQ(preset_labels().size(), 6u) << "every preset with a b";
  rig.key(view_rig::Key::Backspace);
  settle();
  EXPECT_EQ(browser().query(), "");
  EXPECT_EQ(preset_labels(), (Strings{"Filter Envelope Bass", "Ladder Bass", "Wide Sub"}));
}

TEST_F(BrowserSurfaceTest, NewFolderIsNumberedShownAndNamed) {
  ASSERT_TRUE(store().add_folder("New Folder").ok());
  open();
  click(place_row(place_index("   + New Folder")));
  EXPECT_TRUE(fs::is_directory(root_ / "New Folder 2"));
  EXPECT_EQ(browser().shown_place(), Place(UserFolder{"New Folder 2"}));
  const auto* field = top<quillframe::textfield::TextField>();
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->title, "Folder Name");
  EXPECT_EQ(field->text(), "New Folder 2");
  // Rows are 18 high and the first is centred on 172, so row n starts at 172 - 9 + 18n; row 3
  // would start at 217. The field must lie exactly over the new folder's row.
  EXPECT_EQ(field->rect().y, 172.0f - 9.0f + 18.0f * place_index("   New Folder 2"));
  // Typing replaces the proposed name, as the folder ends up as "Drones" and not "New Folder
  // 2Drones".
  type(U"Drones");
  rig.key(view_rig::Key::Enter);
  settle();
  EXPECT_EQ(open_panels(), 1u);
  EXPECT_TRUE(fs::is_directory(root_ / "Drones"));
  EXPECT_EQ(selected_place(), "   Drones");
}

TEST_F(BrowserSurfaceTest, NamesInScriptsTheFaceLacksStillDrawTheirRows) {
  // The names are spelled as UTF-8 bytes, so the test does not depend on the encoding the compiler
  // assumes for the source.
  const Strings names = {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E",            // CJK
                         "\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85",                // Arabic
                         "\xF0\x9F\x91\x8D",                                // an emoji
                         "\xEA\xA6\x84\xEA\xA6\xA4"};                       // Javanese
  for (const auto& name : names) put({"World", name});
  open();
  show_place("   World");
  ASSERT_EQ(preset_labels().size(), names.size());
  const Pixmap p = drawn(browser());
  if (std::getenv("QEL7T_TEST_PIXELS")) {
    const auto png = quillframe_core::draw::encode_png(p.view());
    std::ofstream("browser_scripts.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    const auto row = static_cast<int>(preset_row(i).y);
    // Twelve pixel rows around the row's middle must hold more than one colour. This shows that
    // something is drawn for the name, not that the glyphs are right.
    EXPECT_FALSE(uniform(p, 450, row - 6, 560, row + 6)) << "row " << i << " is empty";
  }
}

TEST_F(BrowserSurfaceTest, FramesFromDamageEqualFullRedraws) {
  // Odd numbers go to Pads and even ones to Keys, twelve each, so the row indices 0 to 7 pressed
  // below exist in the folder shown.
  for (int i = 0; i < 24; ++i) put({i % 2 ? "Pads" : "Keys", "Preset " + std::to_string(i)});
  rig.state->set_preset_io(std::make_shared<view_rig::QueuedIo>());
  open();
  show_place("   Pads");
  // A fixed seed repeats the same steps on each run, so a failure at a given step can be
  // reproduced. The remainder is used because the generator's output is fixed by the standard,
  // while the library's distributions may differ between implementations.
  std::mt19937 random(7);
  const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  for (int step = 0; step < 160; ++step) {
    // Braces evaluate their parts from left to right, so x is drawn before y with any compiler.
    // Adding, removing or reordering a pick changes the whole sequence after it.
    const Point p{270.0f + static_cast<float>(pick(520)), 133.0f + static_cast<float>(pick(320))};
    switch (pick(6)) {
      case 0: rig.down(preset_row(static_cast<std::size_t>(pick(8)))); break;
      case 1: rig.up(p); break;
      case 2:
      case 3: rig.move(p); break;
      case 4: rig.feed(view_rig::RawKind::Wheel{{}, p, {0, static_cast<float>(pick(5) - 2)}}); break;
      default: rig.key(pick(2) ? view_rig::Key::ArrowDown : view_rig::Key::ArrowUp); break;
    }
    // A random press or key may open a menu or close the browser. Extra panels are closed with
    // Escape and a closed browser is opened again, so the next step acts on the browser alone.
    if (open_panels() != 1u) {
      while (open_panels() > 1u) rig.key(view_rig::Key::Escape);
      if (open_panels() == 0u) open();
    }
    rig.tick_at(rig.time + 16.0);
    // Compares after steps 7, 15 and so on up to 159, twenty times in all. The steps do not settle
    // first, so a frame may be compared in the middle of an animation.
    if (step % 8 == 7) expect_full_redraw("step " + std::to_string(step));
  }
}

}  // namespace
}  // namespace browser_test
