// The modulation-matrix panel over the product's parameter table: placement, the dim
// rule, source picks, the slot clear, the buttons' tooltip and lit test, the curve
// previews, and the panel opened through the editor view by a matrix button.

#include "qel7t/matrix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qel7t/params.h"
#include "quillframe-core/pixmap.h"
#include "view_rig.h"

namespace {

namespace matrix = qel7t::matrix;
using quillframe::editor::EditorState;
using quillframe::list::List;
using quillframe::panel::Reply;
using quillframe::table::Table;
using quillframe_core::draw::Pixmap;
using quillframe_core::geom::Point;
using quillframe_core::geom::Rect;
using quillframe_core::geom::Transform;
using quillframe_core::input::RawKind;
using quillframe_model::model::Edit;

// An editor state over the product table and a layout of one page group.
struct Bare {
  // The default region puts the panel at {158, 161, 744, 342}, and the tests with fixed pixel
  // positions rely on that. Pass another region only to test placement.
  explicit Bare(Rect region = {10, 88, 1040, 488})
      : groups{quillframe_core::layout::PageGroup{"main", {}, region}},
        layout{{}, groups, 1060, 586},
        state(layout, qel7t::PARAMS, {}, std::make_unique<qel7t_test::RecordingLink>(sent)) {}

  // Begin, set and end in one edit make a complete gesture, so no gesture stays open between
  // calls. The table does not hear of it: a test must call the panel's update before it reads
  // dimming again.
  void set(std::uint32_t row, float v) {
    state.edit([&](Edit& e) {
      e.begin(row);
      e.set(row, v);
      e.end(row);
    });
  }
  float get(std::uint32_t row) const { return state.model.get(row); }

  // Declared before the state because the state's link is given this vector during construction.
  // Members are built in declaration order and destroyed in reverse, so the vector also outlives
  // the link.
  std::vector<quillframe_bridge::event::EngineEvent> sent;
  std::vector<quillframe_core::layout::PageGroup> groups;
  quillframe_core::layout::Layout layout;
  EditorState state;
};

// The centre of cell (slot, column) of a table at scroll 0.
Point cell(const Table& t, std::size_t slot, std::size_t column) {
  // Rows are 20 high, so 10 below the row's top is its middle.
  return {t.column_left(column) + t.columns()[column].width / 2, t.row_top(slot) + 10};
}

// Presses list entry `i` at scroll 0 and releases it there: a pick.
Reply pick(List& list, std::size_t i, EditorState& state) {
  // Entries are 18 high below a 3 pixel margin, and 9 reaches the middle of one: entry 6 is
  // pressed 3 + 108 + 9 = 120 below the list's top. Subtracting the scroll keeps the point on the
  // entry if the list has moved.
  const Point p{list.rect().x + 30, list.rect().y + 3 + 18 * static_cast<float>(i) + 9 - list.scroll};
  list.input(RawKind::PointerDown{{}, p, {}}, state);
  // The press's reply is dropped; the release is what picks, and its reply says whether the list
  // closes.
  return list.input(RawKind::PointerUp{{}, p, {}}, state);
}

// The numbers fit six consecutive rows per slot and sixteen slots per layer, starting at row 185,
// with the depths in separate runs elsewhere. Moving a parameter in the product table breaks these
// checks first.
TEST(Matrix, RowsComeFromTheEngineTable) {
  EXPECT_EQ(matrix::depth_row(0, 0), 59u);
  EXPECT_EQ(matrix::depth_row(1, 15), 149u);
  EXPECT_EQ(qel7t::PARAMS[matrix::base(1, 15) + 5].name, "L2 Slot 16 Scale Curve");
  EXPECT_EQ(qel7t::PARAMS[matrix::depth_row(1, 3)].name, "L2 Slot 4 Depth");
  // Three rows are watched per slot, the first three of its six. Index 5 is therefore the third
  // row of the second slot, 185 + 6 + 2 = 193, and index 47 the third row of the last slot, 185 +
  // 31 * 6 + 2 = 373 for layer 2.
  EXPECT_EQ(matrix::WATCHED[0][0], 185u);
  EXPECT_EQ(matrix::WATCHED[0][5], 193u) << "slot 2's Dest";
  EXPECT_EQ(matrix::WATCHED[1][47], 373u);
}

TEST(Matrix, PanelSitsInTheMiddleOfThePageRegion) {
  struct Case {
    Rect region;
    Rect expected;
    std::size_t shown;
  };
  // A panel showing n rows is 22 + 20n high. A region 100 high fits three, so 82, and the top is
  // 88 + (100 - 82) / 2 = 97. A region 30 high fits none, yet one row is still shown: 42 high,
  // starting at 82, it reaches 6 pixels past the region on both sides.
  const Case cases[] = {
      {{10, 88, 1040, 488}, {158, 161, 744, 342}, 16},
      {{10, 88, 1040, 100}, {158, 97, 744, 82}, 3},
      {{10, 88, 1040, 30}, {158, 82, 744, 42}, 1},
  };
  for (const Case& c : cases) {
    Bare b(c.region);
    const auto t = matrix::panel(b.state, 0);
    EXPECT_EQ(t->rect(), c.expected);
    EXPECT_EQ(t->rows().size(), 16u);
    // All sixteen rows exist however few fit; the scroll thumb appears only when some are out of
    // sight.
    EXPECT_EQ(t->thumb().has_value(), c.shown < 16);
    EXPECT_TRUE(t->closable);
    float widths = 0;
    for (const auto& col : t->columns()) widths += col.width;
    // The columns fill the 744 wide panel except for one pixel at each side.
    EXPECT_EQ(widths, 742.0f);
  }
}

// The starting values have three active slots in each layer. Clearing two of layer 2 leaves one,
// which also checks the singular wording, and emptying layer 1 must not put out layer 2's button.
TEST(Matrix, TooltipAndLitCountActiveSlots) {
  Bare b;
  EXPECT_EQ(matrix::describe(b.state.model, 0), "Mod Matrix, Layer 1  3 slots active");
  EXPECT_TRUE(matrix::lit(b.state.model, 0));
  matrix::clear(b.state, 1, 0);
  matrix::clear(b.state, 1, 2);
  EXPECT_EQ(matrix::describe(b.state.model, 1), "Mod Matrix, Layer 2  1 slot active");
  for (std::uint32_t s = 0; s < 3; ++s) matrix::clear(b.state, 0, s);
  EXPECT_EQ(matrix::describe(b.state.model, 0), "Mod Matrix, Layer 1  0 slots active");
  EXPECT_FALSE(matrix::lit(b.state.model, 0));
  EXPECT_TRUE(matrix::lit(b.state.model, 1));
}

// A slot counts as active only when its switch, source and destination are all set. Slot 4 gets
// them one after another, and stays dimmed until the last.
TEST(Matrix, InactiveSlotsAreDimmed) {
  Bare b;
  auto t = matrix::panel(b.state, 0);
  for (std::size_t s = 0; s < 16; ++s) EXPECT_EQ(t->dimmed()[s], s >= 3) << s;
  const std::uint32_t slot4 = matrix::base(0, 3);
  // These labels prove that the values 1 and 4 used below are real choices in the product table,
  // not the empty entry.
  ASSERT_EQ(qel7t::PARAMS[slot4 + 1].label(1), "Env 1");
  ASSERT_EQ(qel7t::PARAMS[slot4 + 2].label(4), "Cutoff");
  b.set(slot4, 1.0f);
  b.set(slot4 + 1, 1.0f);
  t->update(b.state, 1.0f);
  EXPECT_TRUE(t->dimmed()[3]) << "no destination";
  b.set(slot4 + 2, 4.0f);
  // Undimming repaints the whole row, not just the destination cell. Slot 4 is at index 3, so its
  // area starts at 161 + 21 + 3 * 20 = 242.
  const auto changed = t->update(b.state, 1.0f);
  EXPECT_FALSE(t->dimmed()[3]);
  ASSERT_TRUE(changed.is<quillframe::panel::Changed::Areas>());
  EXPECT_EQ(std::get<quillframe::panel::Changed::Areas>(changed.value).rects,
            (std::vector<Rect>{{159, 161 + 21 + 60, 742, 20}}));
}

// Choosing a source in an empty slot also switches the slot on. Choosing none there changes
// nothing and records no undo step, and replacing an existing source leaves the switch as it was,
// here off.
TEST(Matrix, PickingASourceSwitchesOnlyAnEmptySlotOn) {
  struct Case {
    const char* name;
    float source_before;
    std::uint32_t picked;
    float source_after;
    float on_after;
    bool undoable;
  };
  const Case cases[] = {
      {"LFO 1 in an empty slot", 0, 3, 3, 1, true},
      {"none in an empty slot", 0, 0, 0, 0, false},
      {"Key over Env 1", 1, 6, 6, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bare b;
    const std::uint32_t slot = matrix::base(0, 4);
    if (c.source_before != 0) b.set(slot + 1, c.source_before);
    auto t = matrix::panel(b.state, 0);
    const Point at = cell(*t, 4, 2);
    Reply opened = t->input(RawKind::PointerDown{{}, at, {}}, b.state);
    // The list belongs to the reply, so the reply stays in a named variable while the reference is
    // used.
    auto& list = dynamic_cast<List&>(*std::get<Reply::Push>(opened.value).panel);
    ASSERT_EQ(list.row_count(), 13u);
    EXPECT_EQ(list.row(c.picked), qel7t::PARAMS[slot + 1].label(c.picked));
    // The setup edit may have left an undo step. With the stack emptied, undo succeeds only if the
    // pick itself recorded something.
    b.state.model.undo_stack().clear();
    EXPECT_TRUE(pick(list, c.picked, b.state).is<Reply::Close>());
    EXPECT_EQ(b.get(slot + 1), c.source_after);
    EXPECT_EQ(b.get(slot), c.on_after);
    // This undo is an action as well as a check: the two lines after it expect one step to have
    // taken back both the source and the switch.
    EXPECT_EQ(b.state.undo(), c.undoable);
    EXPECT_EQ(b.get(slot + 1), c.source_before);
    EXPECT_EQ(b.get(slot), 0.0f);
  }
}

TEST(Matrix, ClearButtonZeroesTheSlotAsOneUndoStep) {
  Bare b;
  const std::uint32_t slot = matrix::base(0, 4);
  const float values[] = {1, 2, 4, 5, 7, 8};
  for (std::uint32_t k = 0; k < 6; ++k) b.set(slot + k, values[k]);
  // Row 63 is this slot's depth, 59 + 4. It is not among the slot's six consecutive rows, so it is
  // set and checked separately.
  b.set(63, 0.5f);
  auto t = matrix::panel(b.state, 0);
  EXPECT_FALSE(t->dimmed()[4]);
  // The clear button in the last column acts on the press alone; no release is sent.
  t->input(RawKind::PointerDown{{}, cell(*t, 4, 8), {}}, b.state);
  for (std::uint32_t k = 0; k < 6; ++k) EXPECT_EQ(b.get(slot + k), 0.0f) << k;
  EXPECT_EQ(b.get(63), 0.0f);
  t->update(b.state, 1.0f);
  EXPECT_TRUE(t->dimmed()[4]);
  // One undo must bring back all seven values. A clear that recorded each row as its own step
  // would restore only one of them.
  EXPECT_TRUE(b.state.undo());
  for (std::uint32_t k = 0; k < 6; ++k) EXPECT_EQ(b.get(slot + k), values[k]) << k;
  EXPECT_EQ(b.get(63), 0.5f);
}

TEST(Matrix, GlyphPathsKeepOnlyWholePoints) {
  // A lone number, or a pair with either half unreadable, is skipped without stopping the parse:
  // "50", "a,1" and "60,b" go, and "70,80" after them is still read.
  const auto points = matrix::parse_points("10,20  30.5,40 50 a,1 60,b 70,80");
  ASSERT_EQ(points.size(), 3u);
  EXPECT_EQ(points[0].x, 10.0f);
  EXPECT_EQ(points[1].x, 30.5f);
  EXPECT_EQ(points[2].y, 80.0f);
  EXPECT_TRUE(matrix::parse_points("").empty());

  const auto set = matrix::glyph_set();
  ASSERT_EQ(set.size(), 12u);
  for (std::size_t i = 0; i < 12; ++i) {
    // Glyphs 3 to 5 shade only the upper half of the input range, 50 to 100; the rest shade all of
    // it.
    const bool bipolar = i >= 3 && i <= 5;
    EXPECT_EQ(set[i].band_start, bipolar ? 50.0f : 0.0f) << i;
    EXPECT_EQ(set[i].band_width, bipolar ? 50.0f : 100.0f) << i;
    EXPECT_GE(set[i].points.size(), 2u) << i;
  }
}

TEST(Matrix, GlyphDrawerBandsTheInputRange) {
  // Made-up glyphs separate the two things drawn: the first has a band and no curve, the second a
  // full band and a flat curve at half height.
  const auto set = std::make_shared<const matrix::GlyphSet>(matrix::GlyphSet{
      {{}, 50, 50},
      {{{0, 50}, {100, 50}}, 0, 100},
  });
  const auto drawer = matrix::glyph(set);
  const std::uint32_t white = 0xffffffffu;
  struct Case {
    std::size_t index;
    int left_alpha;   // at (10, 5)
    int right_alpha;  // at (30, 5)
  };
  // In a box 40 wide, a band from 50 to 100 covers x 20 to 40, so glyph 0 shades x 30 but not x
  // 10. Indices 2 and 12 are beyond the two glyphs and must draw nothing. Sampling at y 5 keeps
  // clear of the curve at y 10.
  const Case cases[] = {{0, 0, 28}, {1, 28, 28}, {2, 0, 0}, {12, 0, 0}};
  for (const Case& c : cases) {
    auto p = Pixmap::create(40, 20).value();
    (*drawer)(p.view(), {0, 0, 40, 20}, c.index, white, Transform{});
    EXPECT_NEAR(p.pixel(10, 5).a, c.left_alpha, 1) << c.index;
    EXPECT_NEAR(p.pixel(30, 5).a, c.right_alpha, 1) << c.index;
    if (c.index == 1) {
      EXPECT_GT(p.pixel(20, 10).a, 100) << "the curve across the middle";
    }
  }
}

TEST(Matrix, GlyphTilesMatchTheDirectDraw) {
  const auto set = std::make_shared<const matrix::GlyphSet>(matrix::glyph_set());
  // One drawer serves all scales and glyphs, so a tile wrongly reused for another scale or index
  // would show up as a difference.
  const auto drawer = matrix::glyph(set);
  struct Case {
    Transform transform;
    Rect box;
  };
  const Case cases[] = {
      {Transform::scale(1, 1), {5, 4, 21, 14}},
      {Transform::scale(2, 2), {5, 4, 21, 14}},
      {Transform::scale_translate(1.5f, 0.25f, -3.5f), {5.3f, 7.1f, 21, 14}},
  };
  for (const Case& c : cases) {
    for (const std::size_t i : {0u, 4u, 8u}) {
      for (int twice = 0; twice < 2; ++twice) {  // the second draw comes from the tile
        auto direct = Pixmap::create(80, 60).value();
        auto tiled = Pixmap::create(80, 60).value();
        for (Pixmap* p : {&direct, &tiled}) {
          for (std::uint32_t y = 0; y < 60; ++y) {
            // Both pixmaps start from the same opaque background, so the half-transparent glyph
            // colour is compared as blended.
            for (std::uint32_t x = 0; x < 80; ++x) p->set_pixel(x, y, {30, 30, 34, 255});
          }
        }
        matrix::draw_glyph(direct.view(), *set, c.box, i, 0xc0edededu, c.transform);
        (*drawer)(tiled.view(), c.box, i, 0xc0edededu, c.transform);
        int worst = 0;
        for (std::uint32_t y = 0; y < 60; ++y) {
          for (std::uint32_t x = 0; x < 80; ++x) {
            const auto a = direct.pixel(x, y);
            const auto b = tiled.pixel(x, y);
            // Keeps the largest difference in any colour channel. Tiles may differ from the direct
            // draw by rounding, so up to 2 levels are allowed.
            worst = std::max({worst, std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
          }
        }
        EXPECT_LE(worst, 2) << "glyph " << i << " scale " << c.transform.a;
      }
    }
  }
}

TEST(Matrix, InstallOpensEachLayersPanel) {
  Bare b;
  matrix::install(b.state);
  for (std::uint32_t layer = 0; layer < 2; ++layer) {
    const auto* opener = b.state.panel_opener(matrix::BUTTONS[layer]);
    ASSERT_NE(opener, nullptr);
    auto opened = (*opener)(b.state);
    auto* t = dynamic_cast<Table*>(opened.get());
    ASSERT_NE(t, nullptr);
    // The first watched row tells the layers apart: an opener registered for the wrong button
    // would give the other layer's base row.
    EXPECT_EQ(t->watched().front(), matrix::base(layer, 0));
  }
}

// The view over the product faceplate with a panel button on the first matrix control.
struct Viewed {
  explicit Viewed(float scale = 1.0f) {
    using namespace view_rig;
    auto bindings = fixture_bindings(first_of(Kind::Knob), first_of(Kind::Fader),
                                     ControlId{0xFFFF}, ControlId{0xFFFF}, 0);
    const auto& watched = matrix::WATCHED[0];
    // The button must be in place before the bindings move into the state. It takes the rows its
    // lit test depends on, along with the test itself.
    bindings[12] = std::make_unique<quillframe_model::binding::PanelButton>(
        std::vector<std::uint32_t>(watched.begin(), watched.end()),
        [](const quillframe_model::model::Model& m) { return matrix::lit(m, 0); });
    state = std::make_unique<EditorState>(fp::LAYOUT, qel7t::PARAMS, std::move(bindings),
                                          std::make_unique<qel7t_test::RecordingLink>(sent));
    matrix::install(*state);
    view = std::make_unique<view_rig::EditorView>(*state, Rig::fresh_raster());
    view->set_scale(scale);
    // Read after the scale is set, because the frame grows with it and both pixmaps must match its
    // size.
    const auto size = view->compositor().frame_size();
    pixmap = Pixmap::create(size.width, size.height).value();
    full = Pixmap::create(size.width, size.height).value();
    // Clicks the button bound above, so each test starts with the layer 1 panel already open.
    click(view_rig::centre(view_rig::ControlId{12}));
  }

  // Each event comes 10 later than the one before, so time never stands still or runs backwards
  // for the view.
  void feed(const RawKind& e) { view->handle(*state, e, time += 10); }
  void down(Point p) { feed(RawKind::PointerDown{{}, p, view_rig::PointerButton::primary()}); }
  void up(Point p) { feed(RawKind::PointerUp{{}, p, view_rig::PointerButton::primary()}); }
  void click(Point p) {
    down(p);
    up(p);
  }
  void render() { view->render(*state, pixmap.view()); }
  // Renders what changed, then everything again: true when the two frames are equal.
  bool frame_is_full_redraw() {
    // The first pixmap keeps its pixels from frame to frame. If a change fails to mark its area as
    // damaged, old pixels stay there and differ from the full redraw, which goes into the second
    // pixmap.
    render();
    view->compositor().damage_all();
    view->render(*state, full.view());
    return std::ranges::equal(full.bytes(), pixmap.bytes());
  }

  std::vector<view_rig::EngineEvent> sent;
  std::unique_ptr<EditorState> state;
  std::unique_ptr<view_rig::EditorView> view;
  Pixmap pixmap = Pixmap::create(1, 1).value();
  Pixmap full = Pixmap::create(1, 1).value();
  double time = 1000;
};

// The centre of the table's cell (slot, column) on the product faceplate.
Point at(std::size_t slot, std::size_t column) {
  // Written out rather than read from the table, so a changed column shifts the clicks and shows
  // in the tests. For slot 4, column 0, this gives 159 + 13 = 172 and 161 + 21 + 80 + 10 = 272.
  // Points are in unscaled layout units and serve at scale 2 too.
  const float widths[] = {26, 22, 96, 110, 120, 124, 96, 124, 24};
  float x = 159;
  for (std::size_t j = 0; j < column; ++j) x += widths[j];
  return {x + widths[column] / 2, 161 + 21 + 20 * static_cast<float>(slot) + 10};
}

TEST(Matrix, EscapeDuringADepthDragEndsItsGesture) {
  Viewed v;
  ASSERT_EQ(v.view->panels().size(), 1u);
  EXPECT_EQ(v.view->panels().back().read()->rect(), (Rect{158, 161, 744, 342}));

  const std::uint32_t depth = matrix::depth_row(0, 0);
  const float before = v.state->model.get(depth);
  const Point slider = at(0, 4);
  v.down(slider);
  // No release follows: the drag is still going when Escape arrives. The move stays inside the
  // slider's column, which is 120 wide.
  v.feed(RawKind::PointerMove{{}, {slider.x - 30, slider.y}});
  EXPECT_NE(v.state->model.get(depth), before);
  ASSERT_TRUE(v.state->model.any_gesture_active());
  // Emptied so that the gesture end found below can only have come from Escape.
  v.sent.clear();
  v.feed(RawKind::Key{view_rig::Key::Escape, {}, true});
  EXPECT_TRUE(v.view->panels().empty());
  EXPECT_FALSE(v.state->model.any_gesture_active());
  ASSERT_FALSE(v.sent.empty());
  EXPECT_EQ(v.sent.back(), view_rig::EngineEvent::make_gesture_end(depth));
  // The interrupted drag still counts as one complete undo step.
  EXPECT_TRUE(v.state->undo());
  EXPECT_EQ(v.state->model.get(depth), before);
}

TEST(Matrix, EveryFrameEqualsAFullRedraw) {
  for (const float scale : {1.0f, 2.0f}) {
    SCOPED_TRACE(scale);
    Viewed v(scale);
    ASSERT_TRUE(v.frame_is_full_redraw());
    struct Step {
      const char* name;
      std::function<void(Viewed&)> act;
    };
    // The steps run in order on one view and build on each other: the pick needs the list that the
    // step before it opened.
    const std::vector<Step> steps = {
        {"hover a slider", [](Viewed& w) { w.feed(RawKind::PointerMove{{}, at(1, 4)}); }},
        {"hover a curve", [](Viewed& w) { w.feed(RawKind::PointerMove{{}, at(2, 5)}); }},
        {"wheel a depth", [](Viewed& w) { w.feed(RawKind::Wheel{{}, at(1, 4), {0, -1}}); }},
        {"slot 5 on", [](Viewed& w) { w.click(at(4, 0)); }},
        {"open a curve list", [](Viewed& w) { w.click(at(0, 5)); }},
        {"pick Exp", [](Viewed& w) {
           // The list's place is read from the topmost panel, and 3 + 18 + 9 is the middle of its
           // second entry, whose value is 1.
           const Rect list = w.view->panels().back().read()->rect();
           const Point p{list.x + 40, list.y + 3 + 18 + 9};
           w.feed(RawKind::PointerMove{{}, p});
           w.click(p);
         }},
        {"clear slot 2", [](Viewed& w) { w.click(at(1, 8)); }},
        {"engine side change", [](Viewed& w) {
           // Edits the state directly with no pointer event, so the open panel has to notice the
           // new value by itself when the next frame is drawn.
           w.state->edit([](Edit& e) {
             e.begin(matrix::base(0, 6) + 3);
             e.set(matrix::base(0, 6) + 3, 4.0f);
             e.end(matrix::base(0, 6) + 3);
           });
         }},
    };
    for (const Step& s : steps) {
      s.act(v);
      EXPECT_TRUE(v.frame_is_full_redraw()) << s.name;
    }
    EXPECT_EQ(v.state->model.get(matrix::base(0, 0) + 3), 1.0f) << "Exp picked for slot 1";
    // The curve list has closed after the pick, and the matrix panel under it is still open.
    EXPECT_EQ(v.view->panels().size(), 1u);
  }
}

}  // namespace
