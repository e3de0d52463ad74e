// The editor view over the product faceplate, driven as a window drives it: events,
// ticks and renders, with fixture bindings (tabs, the preset field, a knob on row 40, a
// fader on row 38, a panel button, meters; FnBinding elsewhere).

#include "quillframe/editor_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <functional>
#include <cmath>
#include <deque>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "qel7t/faceplate.h"
#include "qel7t/params.h"
#include "quillframe-core/draw.h"
#include "quillframe-core/path.h"
#include "quillframe-core/shapes.h"
#include "quillframe-model/param_bindings.h"
#include "quillframe-model/request_bindings.h"
#include "quillframe-model/wrapper_bindings.h"
#include "recording_link.h"

namespace {

namespace fp = qel7t::faceplate;
using quillframe::editor::EditorState;
using quillframe::editor::EditorView;
using quillframe_bridge::event::EngineEvent;
using quillframe_core::draw::Pixmap;
using quillframe_core::geom::Point;
using quillframe_core::geom::Rect;
using quillframe_core::input::Key;
using quillframe_core::input::Modifiers;
using quillframe_core::input::PointerButton;
using quillframe_core::input::RawKind;
using quillframe_core::layout::ControlId;
using quillframe_core::layout::Kind;
using quillframe_model::binding::Binding;
using Reply = quillframe::panel::Reply;

constexpr std::uint32_t KNOB_ROW = 40;
constexpr std::uint32_t FADER_ROW = 38;
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float INF = std::numeric_limits<float>::infinity();

ControlId first_of(Kind kind) {
  for (const auto& c : fp::CONTROLS) {
    if (c.kind.tag == kind) return c.id;
  }
  return ControlId{0xFFFF};
}

ControlId named(std::string_view name) {
  for (const auto& c : fp::CONTROLS) {
    if (c.name == name) return c.id;
  }
  return ControlId{0xFFFF};
}

Point centre(ControlId id) {
  const Rect r = fp::CONTROLS[id.value].rect;
  return {r.x + r.w / 2.0f, r.y + r.h / 2.0f};
}

// What the test panel saw, kept outside it so a test can read it after the panel is gone.
struct PanelLog {
  std::vector<RawKind> inputs;
  int dropped = 0;
};

// A modal box over the faceplate's middle: a move lights its hovered half, Enter closes
// it, a press begins an editor gesture on the knob's row that only the view can end.
class TestPanel final : public quillframe::panel::Panel {
 public:
  explicit TestPanel(std::shared_ptr<PanelLog> log) : log_(std::move(log)) {}
  ~TestPanel() override { ++log_->dropped; }

  Rect rect() const override { return RECT; }
  void draw(quillframe_core::draw::PixmapView target,
            const quillframe_core::geom::Transform& transform) const override {
    using quillframe::theme::Role;
    fill(target, RECT, quillframe::theme::color(Role::Background), transform);
    if (lit_ >= 0) {
      fill(target, half(lit_), quillframe::theme::color(Role::Accent), transform);
    }
  }
  std::uint8_t cursor(float, float) const override { return quillframe::panel::CURSOR_TEXT; }
  Reply input(const RawKind& event, EditorState& state) override {
    log_->inputs.push_back(event);
    if (const auto* move = std::get_if<RawKind::PointerMove>(&event.event)) {
      const int now = move->position.x < RECT.x + RECT.w / 2.0f ? 0 : 1;
      if (now == lit_) return Reply::Nothing{};
      std::vector<Rect> damage;
      if (lit_ >= 0) damage.push_back(half(lit_));
      lit_ = now;
      damage.push_back(half(lit_));
      return Reply::Damage{std::move(damage)};
    }
    if (std::holds_alternative<RawKind::PointerDown>(event.event)) {
      state.edit([](quillframe_model::model::Edit& e) {
        e.begin(KNOB_ROW);
        e.set(KNOB_ROW, 0.5f);
      });
      return Reply::Redraw{};
    }
    if (const auto* key = std::get_if<RawKind::Key>(&event.event); key && key->key == Key::Enter) {
      return Reply::Close{};
    }
    return Reply::Nothing{};
  }
  std::optional<Rect> opaque() const override { return quillframe::panel::standard_opaque(RECT); }

  static constexpr Rect RECT{300, 200, 240, 120};

 private:
  static Rect half(int i) { return {RECT.x + 10 + static_cast<float>(i) * 110, RECT.y + 10, 100, 40}; }
  static void fill(quillframe_core::draw::PixmapView target, const Rect& r,
                   quillframe_core::draw::Color color,
                   const quillframe_core::geom::Transform& transform) {
    if (const auto path = quillframe_core::draw::Path::rect(r)) {
      quillframe_core::draw::fill_path(target, *path, quillframe_core::widget::solid(color),
                                       transform);
    }
  }

  std::shared_ptr<PanelLog> log_;
  int lit_ = -1;
};

std::vector<std::unique_ptr<Binding>> fixture_bindings(ControlId knob, ControlId fader,
                                                       ControlId button) {
  using namespace quillframe_model::binding;
  std::vector<std::unique_ptr<Binding>> list;
  for (const auto& c : fp::CONTROLS) {
    if (c.id == knob) {
      list.push_back(std::make_unique<ParamKnob>(KNOB_ROW, 200.0f, 0.1f, 0.01f));
    } else if (c.id == fader) {
      list.push_back(std::make_unique<ParamFader>(FADER_ROW, 0.1f, 0.01f));
    } else if (c.id == button) {
      list.push_back(std::make_unique<PanelButton>(
          std::vector<std::uint32_t>{}, [](const quillframe_model::model::Model&) { return false; }));
    } else if (c.kind.tag == Kind::Tab) {
      list.push_back(std::make_unique<TabButton>());
    } else if (c.kind.tag == Kind::Preset) {
      list.push_back(std::make_unique<PresetButton>());
    } else if (c.kind.tag == Kind::Meter || c.kind.tag == Kind::Scope) {
      list.push_back(std::make_unique<Unbound>());
    } else {
      list.push_back(std::make_unique<FnBinding>(
          std::vector<std::uint32_t>{}, [](const quillframe_core::gesture::ControlEvent&, Edit&) {},
          [](const Model&) { return ControlState{}; }));
    }
  }
  return list;
}

// A preset service whose finished dialogs a test queues.
struct QueuedIo final : quillframe::presets::PresetIo {
  std::deque<quillframe::presets::IoEvent> events;
  void export_(std::string_view, std::string_view) override {}
  void import_() override {}
  std::optional<quillframe::presets::IoEvent> take_event() override {
    if (events.empty()) return std::nullopt;
    auto e = std::move(events.front());
    events.pop_front();
    return e;
  }
};

struct Rig {
  const ControlId knob = first_of(Kind::Knob);
  const ControlId fader = first_of(Kind::Fader);
  const ControlId button = [] {
    const ControlId b = first_of(Kind::Button);
    return b.value != 0xFFFF ? b : first_of(Kind::Action);
  }();
  const ControlId meter = first_of(Kind::Meter);
  const ControlId tab0 = named("main_0");
  const ControlId tab1 = named("main_1");
  std::vector<EngineEvent> sent;
  std::shared_ptr<PanelLog> panel_log = std::make_shared<PanelLog>();
  std::unique_ptr<EditorState> state;
  std::unique_ptr<EditorView> view;
  Pixmap pixmap = Pixmap::create(1, 1).value();
  double time = 1000.0;

  explicit Rig(float scale = 1.0f) {
    state = std::make_unique<EditorState>(fp::LAYOUT, qel7t::PARAMS,
                                          fixture_bindings(knob, fader, button),
                                          std::make_unique<qel7t_test::RecordingLink>(sent));
    auto log = panel_log;
    state->set_panel(button, [log](EditorState&) { return std::make_unique<TestPanel>(log); });
    view = std::make_unique<EditorView>(*state, fresh_raster());
    view->set_scale(scale);
    const auto size = view->compositor().frame_size();
    pixmap = Pixmap::create(size.width, size.height).value();
    render();
    sent.clear();
  }

  static std::unique_ptr<quillframe_core::raster::RasterSource> fresh_raster() {
    return std::make_unique<quillframe_core::raster::EmbeddedRaster>(fp::FACEPLATE,
                                                                     quillframe_core::raster::PAGE_FILL);
  }

  void feed(const RawKind& event, double after = 10.0) {
    time += after;
    view->handle(*state, event, time);
  }
  void down(Point p, Modifiers m = {}) { feed(RawKind::PointerDown{m, p, PointerButton::primary()}); }
  void up(Point p, Modifiers m = {}) { feed(RawKind::PointerUp{m, p, PointerButton::primary()}); }
  void move(Point p, Modifiers m = {}) { feed(RawKind::PointerMove{m, p}); }
  void click(Point p) {
    down(p);
    up(p);
  }
  void key(Key k, bool pressed = true) { feed(RawKind::Key{k, {}, pressed}); }
  void tick_at(double t) {
    time = t;
    view->tick(*state, t);
  }
  void render() { view->render(*state, pixmap.view()); }

  // A view built now over the same state draws the whole frame.
  Pixmap fresh_render() {
    EditorView fresh(*state, fresh_raster());
    fresh.set_scale(view->compositor().scale());
    const auto size = fresh.compositor().frame_size();
    Pixmap out = Pixmap::create(size.width, size.height).value();
    fresh.render(*state, out.view());
    return out;
  }
};

TEST(EditorView, ATabClickShowsItsPageOnceAndDrawsItSelected) {
  Rig rig;
  ASSERT_EQ(rig.tab1, ControlId{fp::CONTROLS[rig.tab1.value].id});
  rig.click({811, 61});
  EXPECT_EQ(rig.sent, std::vector<EngineEvent>{EngineEvent::make_shown(0, 1)});
  rig.render();
  EXPECT_TRUE(rig.view->states()[rig.tab1.value].selected);
  EXPECT_FALSE(rig.view->states()[rig.tab0.value].selected);
  EXPECT_EQ(rig.view->compositor().shown_pages()[0], 1);

  rig.sent.clear();
  rig.click({811, 61});
  EXPECT_TRUE(rig.sent.empty());
  EXPECT_FALSE(rig.state->sent());
}

TEST(EditorView, StatusShowsFifteenHundredMillisecondsFromWhenTheViewFirstSawIt) {
  Rig rig;
  auto& status = rig.state->current.status;
  status = "Saved";
  rig.tick_at(1000);
  rig.tick_at(2499);
  EXPECT_EQ(status, "Saved");
  rig.tick_at(2500);
  EXPECT_FALSE(status);

  status = "A";
  rig.tick_at(3000);
  status = "A";
  rig.tick_at(4000);
  rig.tick_at(4499);
  EXPECT_EQ(status, "A") << "the same text keeps its first expiry";
  rig.tick_at(4500);
  EXPECT_FALSE(status);

  status = "B";
  rig.tick_at(5000);
  status = "C";
  rig.tick_at(6000);
  rig.tick_at(7499);
  EXPECT_EQ(status, "C") << "a new text starts again";
  rig.tick_at(7500);
  EXPECT_FALSE(status);
}

TEST(EditorView, AStatusFromAFileDialogInTheExpiringTickKeepsItsOwnTime) {
  Rig rig;
  auto io = std::make_shared<QueuedIo>();
  rig.state->set_preset_io(io);
  rig.state->current.status = "Saved \u201cPad\u201d";
  rig.tick_at(1000);
  io->events.push_back({quillframe::presets::IoEvent::Failed{"couldn't write the file"}});
  rig.tick_at(2500);
  EXPECT_EQ(rig.state->current.status, "couldn't write the file");
  rig.tick_at(3999);
  EXPECT_EQ(rig.state->current.status, "couldn't write the file");
  rig.tick_at(4000);
  EXPECT_FALSE(rig.state->current.status);

  io->events.push_back({quillframe::presets::IoEvent::Exported{"Pad.preset"}});
  rig.tick_at(5000);
  EXPECT_EQ(rig.state->current.status, "Exported \u201cPad.preset\u201d");
}

TEST(EditorView, ARestingPointerShowsTheControlsDescriptionAndAMoveHidesIt) {
  Rig rig;
  const Point p = centre(rig.knob);
  rig.move(p);
  rig.tick_at(rig.time + 499);
  EXPECT_FALSE(rig.view->tip());
  rig.tick_at(rig.time + 2);
  ASSERT_TRUE(rig.view->tip());
  EXPECT_EQ(rig.view->tip()->text, rig.state->describe(rig.knob));
  EXPECT_EQ(rig.view->tip()->text.substr(0, 14), "L1 Layer Pan  ");
  rig.render();
  rig.move({p.x + 1, p.y});
  EXPECT_FALSE(rig.view->tip());
  rig.render();
  EXPECT_EQ(rig.pixmap.bytes().size(), rig.fresh_render().bytes().size());
  EXPECT_TRUE(std::ranges::equal(rig.pixmap.bytes(), rig.fresh_render().bytes()))
      << "the tooltip left nothing behind";
}

TEST(EditorView, CursorsFollowTheControlKindAndThePanel) {
  Rig rig;
  struct Case {
    const char* name;
    Point at;
    std::uint8_t cursor;
  };
  const Case cases[] = {
      {"knob", centre(rig.knob), 3},
      {"meter", centre(rig.meter), 0},
      {"tab", {811, 61}, 1},
      {"nothing", {2, 580}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rig.move(c.at);
    EXPECT_EQ(rig.view->cursor(*rig.state), c.cursor);
  }
  rig.click(centre(rig.button));
  ASSERT_EQ(rig.view->panels().size(), 1u);
  rig.move(centre(rig.knob));
  EXPECT_EQ(rig.view->cursor(*rig.state), 0) << "outside the open panel";
  rig.move({310, 210});
  EXPECT_EQ(rig.view->cursor(*rig.state), 5) << "the panel's own";
  EXPECT_FALSE(rig.view->takes_text(*rig.state));
}

TEST(EditorView, APressOutsideThePanelClosesItAndReachesNothing) {
  Rig rig;
  rig.click(centre(rig.button));
  ASSERT_EQ(rig.view->panels().size(), 1u);
  const float before = rig.state->model.get(KNOB_ROW);
  rig.sent.clear();
  rig.down(centre(rig.knob));
  EXPECT_TRUE(rig.view->panels().empty());
  EXPECT_EQ(rig.panel_log->dropped, 1);
  EXPECT_TRUE(rig.panel_log->inputs.empty());
  rig.move({centre(rig.knob).x, centre(rig.knob).y - 30});
  rig.up({centre(rig.knob).x, centre(rig.knob).y - 30});
  EXPECT_EQ(rig.state->model.get(KNOB_ROW), before) << "the press never reached the knob";
  EXPECT_TRUE(rig.sent.empty());
}

TEST(EditorView, EscapeClosesOnItsPressAndItsReleaseReachesThePanel) {
  Rig rig;
  rig.click(centre(rig.button));
  rig.key(Key::Escape, false);
  ASSERT_EQ(rig.view->panels().size(), 1u);
  ASSERT_EQ(rig.panel_log->inputs.size(), 1u);
  rig.key(Key::Character('a'));
  EXPECT_EQ(rig.panel_log->inputs.size(), 2u) << "other keys reach it too";
  rig.key(Key::Escape);
  EXPECT_TRUE(rig.view->panels().empty());
  EXPECT_EQ(rig.panel_log->inputs.size(), 2u);
}

TEST(EditorView, DroppingAPanelEndsTheEditorGesturesItLeftOpen) {
  struct Case {
    const char* name;
    std::function<void(Rig&)> drop;
  };
  const std::vector<Case> cases = {
      {"Escape", [](Rig& rig) { rig.key(Key::Escape); }},
      {"press outside", [](Rig& rig) { rig.down({20, 560}); }},
      {"Close reply", [](Rig& rig) { rig.key(Key::Enter); }},
      {"cancel", [](Rig& rig) { rig.view->cancel(*rig.state); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.click(centre(rig.button));
    rig.down({320, 220});  // the panel begins a gesture on the knob's row
    ASSERT_TRUE(rig.state->model.any_gesture_active());
    rig.sent.clear();
    c.drop(rig);
    EXPECT_FALSE(rig.state->model.any_gesture_active());
    EXPECT_EQ(rig.sent.back(), EngineEvent::make_gesture_end(KNOB_ROW));
    EXPECT_TRUE(rig.state->undo()) << "undo works again";
  }
}

TEST(EditorView, NonFiniteWheelAndPointerEventsAreDropped) {
  Rig rig;
  const Point p = centre(rig.knob);
  rig.move(p);
  const float before = rig.state->model.get(KNOB_ROW);
  const RawKind events[] = {
      RawKind::Wheel{{}, p, {0, NaN}},
      RawKind::Wheel{{}, {NaN, p.y}, {0, 1}},
      RawKind::PointerMove{{}, {INF, 3}},
      RawKind::PointerDown{{}, {p.x, -INF}, PointerButton::primary()},
  };
  for (const RawKind& e : events) rig.feed(e);
  EXPECT_EQ(rig.state->model.get(KNOB_ROW), before);
  ASSERT_TRUE(rig.state->pointer);
  EXPECT_EQ(rig.state->pointer->x, p.x);
  EXPECT_TRUE(rig.view->synced()) << "not even counted as an event";
  rig.feed(RawKind::Wheel{{}, p, {0, 1}});
  EXPECT_NE(rig.state->model.get(KNOB_ROW), before) << "a finite wheel still turns it";
}

TEST(EditorView, TheFirstTickMixesTheClockIntoTheRandomState) {
  Rig rig;
  rig.tick_at(1234.5);
  EXPECT_EQ(rig.state->current.random_state, 0x40934A0000000000u);
  rig.tick_at(1250.5);
  EXPECT_EQ(rig.state->current.random_state, 0x40934A0000000000u);
}

TEST(EditorView, SaveDialogSitsCentredAndFitsSmallFaceplates) {
  EXPECT_EQ(EditorView::save_as_rect(1060, 586), (Rect{270, 133, 520, 320}));
  EXPECT_EQ(EditorView::save_as_rect(400, 300), (Rect{8, 8, 384, 284}));
  EXPECT_EQ(EditorView::save_as_rect(NaN, NaN).w, 520.0f);
}

// The decisive one: whatever a user does, the incrementally drawn frame equals a full
// redraw, and no gesture is left open.
TEST(EditorView, RandomInputLeavesTheFrameEqualToAFullRedraw) {
  for (const float scale : {1.0f, 2.0f}) {
    SCOPED_TRACE(scale);
    Rig rig(scale);
    Pixmap full_now = Pixmap::create(rig.pixmap.width(), rig.pixmap.height()).value();
    std::mt19937 rng(scale == 1.0f ? 7u : 11u);
    const auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    const auto any_point = [&]() -> Point {
      switch (pick(6)) {
        case 0: return centre(rig.knob);
        case 1: return centre(rig.fader);
        case 2: return centre(rig.button);
        case 3: return centre(pick(2) ? rig.tab0 : rig.tab1);
        case 4: return {320.0f + static_cast<float>(pick(200)), 210.0f + static_cast<float>(pick(100))};
        default: return {static_cast<float>(pick(1060)), static_cast<float>(pick(586))};
      }
    };
    for (int step = 0; step < 400; ++step) {
      const Point p = any_point();
      const Modifiers m{pick(4) == 0, false, false, pick(8) == 0};
      switch (pick(10)) {
        case 8: rig.click(p); break;
        case 0: rig.down(p, m); break;
        case 1: rig.up(p, m); break;
        case 2:
        case 3: rig.move(p, m); break;
        case 4: rig.feed(RawKind::Wheel{m, p, {0, static_cast<float>(pick(5) - 2)}}); break;
        case 5: rig.key(pick(3) == 0 ? Key::Escape : (pick(2) ? Key::Enter : Key::ArrowUp), pick(4) != 0); break;
        case 6: rig.feed(RawKind::PointerLeft{}); break;
        default: rig.tick_at(rig.time + 16.0 * (1 + pick(40))); break;
      }
      if (pick(3) == 0) rig.render();
      // Every frame drawn equals a full redraw of the same view.
      if (step % 25 == 24) {
        rig.render();
        rig.view->compositor().damage_all();
        rig.view->render(*rig.state, full_now.view());
        ASSERT_TRUE(std::ranges::equal(full_now.bytes(), rig.pixmap.bytes())) << "step " << step;
      }
    }
    // Leave as a window does when it closes: the press cancelled, panels gone, the
    // pointer out.
    rig.view->cancel(*rig.state);
    while (!rig.view->panels().empty()) rig.key(Key::Escape);
    rig.feed(RawKind::PointerLeft{});
    rig.tick_at(rig.time + 16);
    rig.render();
    EXPECT_FALSE(rig.state->model.any_gesture_active());
    EXPECT_GT(rig.panel_log->dropped, 5) << "panels opened and closed";
    EXPECT_GT(rig.state->model.undo_stack().size(), 5u) << "values changed";
    const Pixmap full = rig.fresh_render();
    ASSERT_EQ(full.bytes().size(), rig.pixmap.bytes().size());
    std::size_t differing = 0;
    for (std::size_t i = 0; i < full.bytes().size(); ++i) differing += full.bytes()[i] != rig.pixmap.bytes()[i];
    EXPECT_EQ(differing, 0u);
  }
}

}  // namespace
