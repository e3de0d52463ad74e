#include <gtest/gtest.h>

#include "fake_layer.h"

namespace {

using namespace fake;
namespace ev = quillframe_host_native::window::event;

ev::Key key(std::string name, bool control = false, bool shift = false) {
  ev::Key k;
  k.key = std::move(name);
  k.modifiers.control = control;
  k.modifiers.meta = control;
  k.modifiers.shift = shift;
  return k;
}

TEST(EditorWindow, OpensAtBaseTimesZoomAndPresentsTheFirstFrame) {
  Opened e({"t", 100.0f, 50.0f, 1.25f, false, true}, 2.0);
  EXPECT_EQ(e.opened_size, (LogicalSize{125.0, 62.5}));
  EXPECT_EQ(e.context.timer, std::chrono::nanoseconds(16'000'000));
  ASSERT_EQ(e.log.scales, std::vector<float>{2.5f});
  ASSERT_EQ(e.context.presented.size(), 1u);
  EXPECT_EQ(e.context.presented[0].width, 25u);
  EXPECT_EQ(e.context.presented[0].height, 12u);
}

TEST(EditorWindow, TicksWithin8MsReachTheViewOnce) {
  struct Case {
    double gap;
    std::size_t reached;
  };
  for (const Case c : {Case{5.0, 1}, Case{7.999, 1}, Case{8.0, 2}, Case{16.0, 2}}) {
    Opened e;
    NOW = 1000.0;
    e.window->tick();  // the plug-in's timer
    NOW += c.gap;
    e.handler->on_timer();  // the window's own
    EXPECT_EQ(e.log.ticks.size(), c.reached) << "gap " << c.gap;
  }
}

TEST(EditorWindow, ThrottleCountsFromTheLastAcceptedTick) {
  Opened e;
  NOW = 0.0;
  e.view->in_use = true;
  e.window->tick();  // accepted, though the view is skipped
  e.view->in_use = false;
  NOW = 5.0;
  e.window->tick();  // too soon
  NOW = 8.0;
  e.window->tick();
  EXPECT_EQ(e.log.ticks, std::vector<double>{8.0});
}

TEST(EditorWindow, DrawDuringAnEventIsNotLost) {
  Opened e;
  const int renders = e.log.renders;
  // The layer draws synchronously from inside the view's event handling.
  e.view->on_handle = [&] { EXPECT_TRUE(e.handler->draw().ok()); };
  e.handler->on_event(ev::PointerMoved{5, 5, {}});
  EXPECT_EQ(e.log.renders, renders);
  const int redraws = e.context.redraws;
  e.handler->on_timer();
  EXPECT_GT(e.context.redraws, redraws);
  ASSERT_TRUE(e.handler->draw().ok());
  EXPECT_EQ(e.log.renders, renders + 1);
}

// A new step's pixmap holds no frame until the view renders into it: a draw while the
// editor state is in use presents nothing, so the last frame stays up and the redraw
// stays due; the next draw presents the step's frame whole.
TEST(EditorWindow, ANewStepsPixmapGoesOutOnlyOnceRendered) {
  Opened e;
  ASSERT_TRUE(e.handler->resized({{150, 75}, 1.0}).ok());
  const auto presents = e.context.presented.size();
  const int renders = e.log.renders;
  e.view->in_use = true;
  ASSERT_TRUE(e.handler->draw().ok());
  EXPECT_EQ(e.context.presented.size(), presents);
  EXPECT_EQ(e.log.renders, renders);
  const int redraws = e.context.redraws;
  e.handler->on_timer();
  EXPECT_GT(e.context.redraws, redraws);

  e.view->in_use = false;
  ASSERT_TRUE(e.handler->draw().ok());
  ASSERT_EQ(e.context.presented.size(), presents + 1);
  EXPECT_EQ(e.context.presented.back().width, 15u);
  EXPECT_EQ(e.context.presented.back().height, 7u);
  EXPECT_FALSE(e.context.presented.back().areas);
}

TEST(EditorWindow, ResizeDuringAnEventIsAppliedByTheTimer) {
  Opened e;
  e.view->on_handle = [&] { EXPECT_TRUE(e.handler->resized({{150, 75}, 2.0}).ok()); };
  e.handler->on_event(ev::PointerMoved{5, 5, {}});
  EXPECT_EQ(e.log.scales, std::vector<float>{1.0f});
  e.handler->on_timer();
  // The size's step (1.5) at the backing scale.
  EXPECT_EQ(e.log.scales, (std::vector<float>{1.0f, 3.0f}));
  EXPECT_EQ(e.window->shown()->zoom, 1.5f);
}

// A size the host gave the window itself: the step that fits it, as a size request
// snaps; a size within the current step rescales nothing. The owner's zoom then brings
// the window back to the step's own size.
TEST(EditorWindow, AHostSizeTakesTheStepThatFitsIt) {
  Opened e;
  ASSERT_TRUE(e.handler->resized({{130, 60}, 1.0}).ok());
  EXPECT_EQ(e.log.scales, (std::vector<float>{1.0f, 1.25f}));
  EXPECT_EQ(e.window->shown()->zoom, 1.25f);
  EXPECT_EQ(e.window->shown()->size, (LogicalSize{130, 60}));
  EXPECT_EQ(e.view->frame_width(), 12u);  // the frame at 1.25, not the window's size

  ASSERT_TRUE(e.handler->resized({{120, 62}, 1.0}).ok());
  EXPECT_EQ(e.log.scales.size(), 2u);
  EXPECT_EQ(e.window->shown()->size, (LogicalSize{120, 62}));

  e.window->set_zoom(1.25f);
  EXPECT_EQ(e.handle_resizes, std::vector<LogicalSize>{(LogicalSize{125, 62.5})});
  ASSERT_TRUE(e.handler->resized({{125, 62.5}, 1.0}).ok());  // the layer's answer
  e.window->set_zoom(1.25f);
  EXPECT_EQ(e.handle_resizes.size(), 1u);
  EXPECT_EQ(e.log.scales.size(), 2u);
}

// A corner drag: the host gives the window sizes faster than the editor ticks. While
// they keep coming no step is asked for, so no answer can undo a later size; once the
// last has stood for the settle time its step is asked for, once. The window keeps each
// size the host gave it meanwhile (it asks the layer for none of its own).
TEST(EditorWindow, OnlyTheLastSizeOfADragIsAskedAboutOnceItStands) {
  Opened e({"t", 100.0f, 50.0f, 2.0f, false, true});
  NOW = 1000.0;
  struct Ask {
    double at;
    float step;
    LogicalSize latest;  // the size the host gave last
  };
  std::vector<Ask> asks;
  const auto tick = [&] {
    e.window->tick();
    if (const auto step = e.window->step_to_ask()) asks.push_back({NOW, *step, e.window->shown()->size});
  };
  // 30 sizes from 197 x 99.5 down to 110 x 56, three between two ticks; none a step's own.
  LogicalSize last;
  for (int n = 1; n <= 30; ++n) {
    last = {200.0 - 3.0 * n, 101.0 - 1.5 * n};
    NOW += 5.0;
    ASSERT_TRUE(e.handler->resized({last, 1.0}).ok());
    if (n % 3 == 0) tick();
  }
  const double last_at = NOW;
  EXPECT_TRUE(asks.empty());
  for (int t = 0; t < 20; ++t) {
    NOW += 16.0;
    tick();
  }
  ASSERT_EQ(asks.size(), 1u);
  EXPECT_GE(asks[0].at - last_at, HOST_SIZE_SETTLE_MS);
  EXPECT_LT(asks[0].at - last_at, HOST_SIZE_SETTLE_MS + 16.0);
  EXPECT_EQ(asks[0].step, 1.0f);  // 110 x 56
  EXPECT_EQ(asks[0].latest, last);
  EXPECT_TRUE(e.handle_resizes.empty());
  EXPECT_TRUE(e.context.resizes.empty());
}

// The host's own window still changing (a drag reaches it before the editor's window)
// keeps the ask back as a new size of the editor's window does.
TEST(EditorWindow, TheHostsOwnWindowChangingKeepsTheAskBack) {
  Opened e;
  NOW = 1000.0;
  ASSERT_TRUE(e.handler->resized({{130, 60}, 1.0}).ok());
  NOW += HOST_SIZE_SETTLE_MS - 1.0;
  e.handler->host_resized({130, 60});
  NOW += HOST_SIZE_SETTLE_MS - 1.0;
  EXPECT_FALSE(e.window->step_to_ask());
  NOW += 1.0;
  EXPECT_EQ(e.window->step_to_ask(), 1.25f);
}

// A host that sizes its own window around the editor, as a corner drag reaches it, and
// sometimes copies the editor window's stale size back to its own window (a size it had
// before, which the editor's window kept). Once the sizes stand, the step asked for is the
// one nearest the size the user gave last, and nothing is asked while sizes keep coming.
// An accepted step, which the host's window then takes, is asked no more.
TEST(EditorWindow, AHostWindowPutBackToAnOlderSizeStillEndsOnTheStepOfItsLastSize) {
  struct Given {
    bool host;  // the host's own window, else the editor's
    LogicalSize size;
  };
  const auto H = [](double w, double h) { return Given{true, {w, h}}; };
  const auto W = [](double w, double h) { return Given{false, {w, h}}; };
  struct Case {
    const char* name;
    std::vector<Given> given;
    std::optional<float> asked;
    float ends_at;
  };
  // The editor opens at 1.25: 125 x 62.5, 125 x 63 device pixels.
  const Case cases[] = {
      {"put back after the last move, growing",
       {H(125, 63), H(132, 66), W(132, 66), H(125, 63), H(132, 66), H(125, 63), W(125, 63),
        H(145, 72), H(125, 63)},
       1.5f, 1.5f},
      {"put back after the last move, shrinking", {H(125, 63), H(82, 45), H(125, 63)}, 0.75f, 0.75f},
      {"put back to a size the editor took after the last move",
       {H(125, 63), H(130, 65), H(125, 63), H(145, 72), W(130, 65), H(130, 65)}, 1.5f, 1.5f},
      {"the host's window follows a newer size of the editor's",
       {H(125, 63), H(130, 65), W(140, 70), H(140, 70)}, 1.5f, 1.5f},
      {"the host's newest size", {H(125, 63), H(145, 72), H(110, 55)}, 1.0f, 1.0f},
      {"a host window that never had the editor's size", {H(500, 300), H(520, 310)}, std::nullopt, 1.25f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Opened e({"t", 100.0f, 50.0f, 1.25f, false, true});
    NOW = 1000.0;
    for (const Given& g : c.given) {
      NOW += 20.0;
      if (g.host) {
        e.handler->host_resized(g.size);
      } else {
        ASSERT_TRUE(e.handler->resized({g.size, 1.0}).ok());
      }
      EXPECT_FALSE(e.window->step_to_ask());
    }
    NOW += HOST_SIZE_SETTLE_MS - 1.0;
    EXPECT_FALSE(e.window->step_to_ask());
    NOW += 1.0;
    const auto asked = e.window->step_to_ask();
    EXPECT_EQ(asked, c.asked);
    if (asked) {
      // The host accepts: the editor takes the step's size, then the host's window does.
      e.window->set_zoom(*asked);
      const LogicalSize step = e.handle_resizes.back();
      ASSERT_TRUE(e.handler->resized({step, 1.0}).ok());
      e.handler->host_resized(step);
      NOW += HOST_SIZE_SETTLE_MS;
      EXPECT_FALSE(e.window->step_to_ask());
    }
    EXPECT_EQ(e.window->shown()->zoom, c.ends_at);
  }
}

// A step the owner sets (the host's set_size) answers what the host's window was given
// before it: its size is not asked about afterwards.
TEST(EditorWindow, AStepTheOwnerSetsAnswersTheHostWindowsSize) {
  Opened e({"t", 100.0f, 50.0f, 1.25f, false, true});
  NOW = 1000.0;
  e.handler->host_resized({125, 63});
  e.handler->host_resized({145, 72});
  e.window->set_zoom(1.0f);
  ASSERT_TRUE(e.handler->resized({e.handle_resizes.back(), 1.0}).ok());
  NOW += HOST_SIZE_SETTLE_MS;
  EXPECT_FALSE(e.window->step_to_ask());
  EXPECT_EQ(e.window->shown()->zoom, 1.0f);
}

// What is asked once a size has stood: nothing for a step's own size (in device pixels,
// as the host sees it), nothing again for a size already asked about unless a new step
// came between, and the step of any other size.
TEST(EditorWindow, ASizeThatStandsIsAskedAboutOnce) {
  struct Case {
    const char* name;
    double backing;
    std::vector<LogicalSize> sizes;  // each stands in turn, with an ask after it
    std::optional<float> new_step;   // the owner's set_zoom before the last size
    std::vector<std::optional<float>> asked;
  };
  const Case cases[] = {
      {"between steps", 1.0, {{130, 60}}, {}, {1.25f}},
      {"a step's own size", 1.0, {{125, 62.5}}, {}, {std::nullopt}},
      // 188 x 94 device pixels: 125 x 62.5 at 1.5, rounded.
      {"a step's own device pixels", 1.5, {{188 / 1.5, 94 / 1.5}}, {}, {std::nullopt}},
      {"between steps at 1.5", 1.5, {{130, 60}}, {}, {1.25f}},
      {"the same size again", 1.0, {{130, 60}, {125, 62.5}, {130, 60}}, {}, {1.25f, std::nullopt, std::nullopt}},
      {"again after a new step", 1.0, {{130, 60}, {130, 60}}, 1.0f, {1.25f, 1.25f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Opened e({"t", 100.0f, 50.0f, 1.0f, false, true}, c.backing);
    NOW = 1000.0;
    std::vector<std::optional<float>> asked;
    for (std::size_t i = 0; i < c.sizes.size(); ++i) {
      if (c.new_step && i + 1 == c.sizes.size()) {
        e.window->set_zoom(*c.new_step);
        ASSERT_TRUE(e.handler->resized({e.handle_resizes.back(), c.backing}).ok());  // the layer's answer
        NOW += HOST_SIZE_SETTLE_MS;
      }
      ASSERT_TRUE(e.handler->resized({c.sizes[i], c.backing}).ok());
      NOW += HOST_SIZE_SETTLE_MS;
      asked.push_back(e.window->step_to_ask());
      EXPECT_FALSE(e.window->step_to_ask());
    }
    EXPECT_EQ(asked, c.asked);
  }
}

TEST(EditorWindow, AHostScaleGoesToTheLayer) {
  Opened e;
  e.window->set_scale(2.0);
  auto& handle = static_cast<FakeHandle&>(*e.window->handle());
  EXPECT_EQ(handle.scales, std::vector<double>{2.0});
}

TEST(EditorWindow, DamageRaisesCleanOnly) {
  Opened e;
  e.handler->damage();
  EXPECT_EQ(e.context.presented.size(), 1u);
  ASSERT_TRUE(e.handler->resized({{100, 50}, 2.0}).ok());
  e.handler->damage();  // a pending full redraw stays one
  const int renders = e.log.renders;
  ASSERT_TRUE(e.handler->draw().ok());
  EXPECT_EQ(e.log.renders, renders + 1);
  EXPECT_EQ(e.context.presented.size(), 2u);
}

// The screen holds the pixmap but for what was rendered since the last present: only
// that is presented, unless the whole is due (a redraw, an exposure).
TEST(EditorWindow, PresentsOnlyTheRectsRenderedSinceTheLastPresent) {
  const PixelRect scope{10, 20, 30, 8}, meter{50, 2, 3, 40};
  Opened e;
  e.view->drawn = {scope, meter};
  ASSERT_TRUE(e.handler->draw().ok());
  ASSERT_EQ(e.context.presented.size(), 2u);
  EXPECT_EQ(e.context.presented[1].areas, (std::vector<PixelRect>{scope, meter}));

  // Nothing rendered: nothing to put.
  e.view->drawn = {};
  ASSERT_TRUE(e.handler->draw().ok());
  EXPECT_EQ(e.context.presented[2].areas, std::vector<PixelRect>{});

  // A failed present keeps its rects for the next.
  e.view->drawn = {scope};
  e.context.failing_presents = true;
  EXPECT_FALSE(e.handler->draw().ok());
  e.context.failing_presents = false;
  e.view->drawn = {meter};
  ASSERT_TRUE(e.handler->draw().ok());
  EXPECT_EQ(e.context.presented[3].areas, (std::vector<PixelRect>{scope, meter}));

  // The shown contents were lost: the whole pixmap goes.
  e.handler->damage();
  ASSERT_TRUE(e.handler->draw().ok());
  EXPECT_EQ(e.context.presented[4].areas, std::nullopt);

  // So does the frame after a rescale.
  ASSERT_TRUE(e.handler->resized({{100, 50}, 2.0}).ok());
  ASSERT_TRUE(e.handler->draw().ok());
  EXPECT_EQ(e.context.presented[5].areas, std::nullopt);
  EXPECT_EQ(e.context.presented[5].width, 20u);
}

TEST(EditorWindow, PresentsThatKeepFailingEndInAWholePresent) {
  Opened e;
  e.view->drawn = {PixelRect{1, 1, 2, 2}};
  e.context.failing_presents = true;
  for (int i = 0; i < 100; ++i) EXPECT_FALSE(e.handler->draw().ok());
  e.context.failing_presents = false;
  ASSERT_TRUE(e.handler->draw().ok());
  EXPECT_EQ(e.context.presented.back().areas, std::nullopt);
  ASSERT_TRUE(e.handler->draw().ok());
  EXPECT_EQ(e.context.presented.back().areas, (std::vector<PixelRect>{{1, 1, 2, 2}}));
}

// A tick with nothing to draw has the neighbouring zoom steps prepared at the backing
// scale, the step up first; with something to draw, or off the steps, none.
TEST(EditorWindow, IdleTicksMakeTheNeighbouringZoomStepsAhead) {
  enum class Pending { Nothing, Damage, Exposed, InUse };
  struct Case {
    float zoom;
    double backing;
    Pending pending;
    std::vector<float> ahead;
  };
  const Case cases[] = {
      {1.25f, 2.0, Pending::Nothing, {3.0f, 2.0f}},
      {1.0f, 1.0, Pending::Nothing, {1.25f, 0.75f}},
      {0.75f, 1.0, Pending::Nothing, {1.0f}},
      {2.0f, 1.0, Pending::Nothing, {1.5f}},
      {1.1f, 1.0, Pending::Nothing, {}},
      {1.0f, 1.0, Pending::Damage, {}},
      {1.0f, 1.0, Pending::Exposed, {}},
      {1.0f, 1.0, Pending::InUse, {}},
  };
  for (const Case& c : cases) {
    Opened e({"t", 100.0f, 50.0f, c.zoom, false, true}, c.backing);
    e.view->damaged = c.pending == Pending::Damage;
    e.view->in_use = c.pending == Pending::InUse;
    if (c.pending == Pending::Exposed) e.handler->damage();  // a whole present is due
    e.log.ahead.clear();  // the step opened at
    NOW += 100.0;
    e.handler->on_timer();
    EXPECT_EQ(e.log.ahead, c.ahead) << c.zoom << " " << int(c.pending);
  }
}

TEST(EditorWindow, ZoomKeys) {
  struct Case {
    const char* key;
    bool panel;
    std::vector<LogicalSize> resizes;
  };
  const Case cases[] = {
      {"3", false, {{125.0, 62.5}}},
      {"5", false, {{200.0, 100.0}}},
      {"2", false, {}},  // the current step
      {"3", true, {}},   // a panel takes digits
      {"6", false, {}},
  };
  for (const auto& c : cases) {
    Opened e({"t", 100.0f, 50.0f, 1.0f, true, false});
    e.view->panel = c.panel;
    e.handler->on_event(key(c.key));
    EXPECT_EQ(e.context.resizes, c.resizes) << c.key;
  }
}

TEST(EditorWindow, TextKeysReachTheViewOnlyWhileItTakesText) {
  Opened e;
  EXPECT_EQ(e.handler->on_event(key("a")), EventStatus::Ignored);
  EXPECT_TRUE(e.log.events.empty());
  e.view->text = true;
  EXPECT_EQ(e.handler->on_event(key("a")), EventStatus::Captured);
  EXPECT_EQ(e.log.events.size(), 1u);
}

TEST(EditorWindow, EscapeReachesTheViewWhileAPanelIsOpen) {
  struct Case {
    const char* key;
    bool pressed, panel, text;
    EventStatus status;
  };
  const Case cases[] = {
      {"Escape", true, true, false, EventStatus::Captured},
      {"Escape", false, true, false, EventStatus::Captured},
      {"Escape", true, false, false, EventStatus::Ignored},  // the host's
      {"a", true, true, false, EventStatus::Ignored},        // a panel takes no other key
      {"Escape", true, false, true, EventStatus::Captured},  // the field's
  };
  for (const auto& c : cases) {
    Opened e;
    e.view->panel = c.panel;
    e.view->text = c.text;
    auto k = key(c.key);
    k.pressed = c.pressed;
    EXPECT_EQ(e.handler->on_event(k), c.status) << c.key << c.pressed << c.panel << c.text;
    EXPECT_EQ(e.log.events.size(), c.status == EventStatus::Captured ? 1u : 0u) << c.key;
  }
}

TEST(EditorWindow, UndoKeysQueueForTheTimerUnlessAFieldEdits) {
  struct Case {
    ev::Key key;
    bool text;
    int undos, redos;
    std::size_t view_events;
  };
  const Case cases[] = {
      {key("z", true), false, 1, 0, 0},
      {key("Z", true, true), false, 0, 1, 0},
      {key("y", true), false, 0, 1, 0},
      {key("z"), false, 0, 0, 0},        // no Ctrl: back to the host
      {key("z", true), true, 0, 0, 1},   // the field gets it
  };
  for (const auto& c : cases) {
    Opened e;
    e.view->text = c.text;
    e.handler->on_event(c.key);
    e.handler->on_timer();
    EXPECT_EQ(e.log.undos, c.undos) << c.key.key;
    EXPECT_EQ(e.log.redos, c.redos) << c.key.key;
    EXPECT_EQ(e.log.events.size(), c.view_events) << c.key.key;
  }
}

TEST(EditorWindow, UndoQueuedWhileTheStateIsInUseIsDropped) {
  Opened e;
  menu::request_undo();
  e.view->in_use = true;
  e.handler->on_timer();
  e.view->in_use = false;
  e.handler->on_timer();
  EXPECT_EQ(e.log.undos, 0);
}

TEST(EditorWindow, CursorChangesAreSentOnce) {
  Opened e;
  e.handler->on_event(ev::PointerMoved{1, 1, {}});
  e.view->cursor_code = 1;
  e.handler->on_event(ev::PointerMoved{2, 1, {}});
  e.handler->on_event(ev::PointerMoved{3, 1, {}});
  EXPECT_EQ(e.context.cursors, std::vector<std::uint8_t>{1});
}

TEST(EditorWindow, KeyboardFollowsTakesText) {
  Opened e;
  e.view->text = true;
  e.handler->on_event(ev::ButtonPressed{{}, 1, 1, {}});
  e.view->text = false;
  e.handler->on_timer();
  EXPECT_EQ(e.context.keyboard, (std::vector<bool>{true, false}));
}

TEST(EditorWindow, EveryPressWhileAFieldEditsAsksForTheKeyboardAgain) {
  Opened e;
  e.view->text = true;
  e.handler->on_event(ev::ButtonPressed{{}, 1, 1, {}});
  e.handler->on_event(ev::ButtonReleased{{}, 1, 1, {}});
  e.handler->on_event(ev::PointerMoved{2, 1, {}});
  e.handler->on_timer();
  EXPECT_EQ(e.context.keyboard, (std::vector<bool>{true}));
  e.handler->on_event(ev::ButtonPressed{{}, 2, 1, {}});
  EXPECT_EQ(e.context.keyboard, (std::vector<bool>{true, true}));
  // A press that closes the field gives the keyboard back once.
  e.view->text = false;
  e.handler->on_event(ev::ButtonPressed{{}, 3, 1, {}});
  e.handler->on_event(ev::ButtonPressed{{}, 4, 1, {}});
  EXPECT_EQ(e.context.keyboard, (std::vector<bool>{true, true, false}));
}

// A panel asks for Escape alone, so every other key over it stays the host's; a field
// asks for every key.
TEST(EditorWindow, KeysOverTheViewAreAskedForWhileAFieldEditsAndEscapeWhileAPanelIsOpen) {
  Opened e;
  EXPECT_TRUE(e.context.keys.empty()) << "the host's keys at first";
  EXPECT_TRUE(e.context.escape.empty());
  e.view->on_handle = [&] { e.view->panel = true; };
  e.handler->on_event(ev::ButtonPressed{{}, 1, 1, {}});
  EXPECT_TRUE(e.context.keys.empty()) << "a panel takes no key but Escape";
  EXPECT_EQ(e.context.escape, (std::vector<bool>{true}));
  // The panel gives way to a field: every key, which holds Escape.
  e.view->panel = false;
  e.view->text = true;
  e.handler->on_timer();
  EXPECT_EQ(e.context.keys, (std::vector<bool>{true}));
  EXPECT_EQ(e.context.escape, (std::vector<bool>{true, false}));
  // Back to a panel, which Escape closes.
  e.view->text = false;
  e.view->panel = true;
  e.handler->on_timer();
  EXPECT_EQ(e.context.keys, (std::vector<bool>{true, false}));
  EXPECT_EQ(e.context.escape, (std::vector<bool>{true, false, true}));
  e.view->on_handle = [&] { e.view->panel = false; };
  e.handler->on_event(key("Escape"));
  EXPECT_EQ(e.context.escape, (std::vector<bool>{true, false, true, false}));
  // A panel that a tick opens.
  e.view->panel = true;
  e.handler->on_timer();
  EXPECT_EQ(e.context.keys, (std::vector<bool>{true, false}));
  EXPECT_EQ(e.context.escape, (std::vector<bool>{true, false, true, false, true}));

  // Windows whose view takes every key, or the zoom digits, ask at once, and never for
  // Escape alone.
  for (const bool zoom_keys : {false, true}) {
    Opened all({"t", 100.0f, 50.0f, 1.0f, zoom_keys, zoom_keys});
    EXPECT_EQ(all.context.keys, (std::vector<bool>{true})) << zoom_keys;
    all.view->panel = true;
    all.handler->on_timer();
    EXPECT_EQ(all.context.keys, (std::vector<bool>{true})) << zoom_keys;
    EXPECT_TRUE(all.context.escape.empty()) << zoom_keys;
  }
}

TEST(EditorWindow, DragsAreAcceptedAsCopiesAndDropsDeliverPaths) {
  Opened e;
  EXPECT_EQ(e.handler->on_event(ev::DragEntered{}), EventStatus::AcceptDropCopy);
  EXPECT_EQ(e.handler->on_event(ev::DragMoved{}), EventStatus::AcceptDropCopy);
  const std::vector<std::filesystem::path> files{"/a.preset", "/b.preset"};
  EXPECT_EQ(e.handler->on_event(ev::DragDropped{4, 6, files}), EventStatus::Captured);
  ASSERT_EQ(e.log.events.size(), 1u);
  const auto& drop = std::get<in::RawKind::Drop>(e.log.events[0].event);
  EXPECT_EQ(std::get<in::DropPayload::Paths>(drop.payload.data).items, files);
  EXPECT_EQ(drop.position.x, 4.0f);
}

TEST(EditorWindow, SetZoom) {
  Opened e;
  e.window->set_zoom(1.0f);
  EXPECT_TRUE(e.handle_resizes.empty());
  e.window->set_zoom(1.5f);
  EXPECT_EQ(e.handle_resizes, std::vector<LogicalSize>{(LogicalSize{150.0, 75.0})});
}

TEST(EditorWindow, BadgeDamageAsksForARedraw) {
  Opened e;
  const int redraws = e.context.redraws;
  e.window->set_badge("v0.1.4 abcdef0 12:34");
  EXPECT_EQ(e.view->badge, "v0.1.4 abcdef0 12:34");
  EXPECT_EQ(e.context.redraws, redraws + 1);
}

TEST(EditorWindow, ClosingCancelsTheViewsInteraction) {
  ViewLog* log = nullptr;
  int cancels = 0;
  {
    Opened e;
    log = &e.log;
    e.window.reset();
    cancels = log->cancels;
  }
  EXPECT_EQ(cancels, 1);
}

TEST(Translator, DevicePixelsToPoints) {
  Translator t;
  t.rescale(1.5, 2.0);
  const auto move = t.translate(ev::PointerMoved{300, 150, {}});
  const auto& m = std::get<in::RawKind::PointerMove>(move->event);
  EXPECT_EQ(m.position.x, 100.0f);
  EXPECT_EQ(m.position.y, 50.0f);
  EXPECT_EQ(t.last_pointer.x, 100.0f);

  const auto wheel = t.translate(
      ev::Wheel{ev::Wheel::Unit::Pixels, 0.0, 32.0, 300, 150, {}});
  const auto& w = std::get<in::RawKind::Wheel>(wheel->event);
  EXPECT_EQ(w.delta.y, 1.0f);
  EXPECT_EQ(w.position.x, 100.0f);
  EXPECT_EQ(w.position.y, 50.0f);
}

TEST(Translator, PressesCarryTheirOwnPositionAfterARescale) {
  Translator t;
  t.rescale(1.0, 1.0);
  t.translate(ev::PointerMoved{10, 10, {}});
  t.rescale(2.0, 1.0);
  EXPECT_EQ(t.last_pointer.x, -1.0f);
  const auto down = t.translate(ev::ButtonPressed{{MouseButton::Left, 1}, 40, 20, {}});
  const auto& d = std::get<in::RawKind::PointerDown>(down->event);
  EXPECT_EQ(d.position.x, 20.0f);
  EXPECT_EQ(d.position.y, 10.0f);
}

TEST(Translator, ButtonsAndEventsWithoutAnEditorEvent) {
  Translator t;
  struct Case {
    Button button;
    in::PointerButton expected;
  };
  const Case cases[] = {
      {{MouseButton::Left, 1}, in::PointerButton::primary()},
      {{MouseButton::Right, 3}, in::PointerButton::secondary()},
      {{MouseButton::Middle, 2}, in::PointerButton::middle()},
      {{MouseButton::Back, 8}, in::PointerButton::other(3)},
      {{MouseButton::Forward, 9}, in::PointerButton::other(4)},
      {{MouseButton::Other, 12}, in::PointerButton::other(12)},
  };
  for (const auto& c : cases) {
    const auto up = t.translate(ev::ButtonReleased{c.button, 0, 0, {}});
    EXPECT_EQ(std::get<in::RawKind::PointerUp>(up->event).button, c.expected);
  }
  EXPECT_FALSE(t.translate(key("Shift")));
  EXPECT_FALSE(t.translate(ev::PointerEntered{}));
  EXPECT_FALSE(t.translate(ev::DragMoved{}));
  EXPECT_FALSE(t.translate(ev::FocusGained{}));
  EXPECT_FALSE(t.translate(ev::DragDropped{0, 0, std::nullopt}));
  EXPECT_TRUE(t.translate(ev::FocusLost{}));
  const auto enter = t.translate(key("Enter"));
  EXPECT_EQ(std::get<in::RawKind::Key>(enter->event).key, in::Key::Enter);
}

}  // namespace
