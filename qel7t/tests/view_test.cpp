// The editor view over the product faceplate, driven as a window drives it: events,
// ticks and renders.

#include "quillframe/editor_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "view_rig.h"

namespace {

using namespace view_rig;

TEST(EditorView, ATabClickShowsItsPageOnceAndDrawsItSelected) {
  Rig rig;
  // Confirms that the tab's id is also its index, which centre and the states() lookups below rely
  // on.
  ASSERT_EQ(rig.tab1, ControlId{fp::CONTROLS[rig.tab1.value].id});
  // This point lies on the second tab. The message names page group 0 and page 1, the same pair
  // that shown_pages()[0] reports after the render.
  rig.click({811, 61});
  EXPECT_EQ(rig.sent, std::vector<EngineEvent>{EngineEvent::make_shown(0, 1)});
  rig.render();
  EXPECT_TRUE(rig.view->states()[rig.tab1.value].selected);
  EXPECT_FALSE(rig.view->states()[rig.tab0.value].selected);
  EXPECT_EQ(rig.view->compositor().shown_pages()[0], 1);

  // Clearing first means that an empty list proves the second click, on a page already shown, sent
  // nothing.
  rig.sent.clear();
  rig.click({811, 61});
  EXPECT_TRUE(rig.sent.empty());
  EXPECT_FALSE(rig.state->sent());
}

TEST(EditorView, StatusShowsFifteenHundredMillisecondsFromWhenTheViewFirstSawIt) {
  Rig rig;
  // The status lives in the state and the view only times it, so this reference stays valid
  // through every tick.
  auto& status = rig.state->current.status;
  status = "Saved";
  rig.tick_at(1000);
  // First seen at 1000, the text expires at 1000 + 1500 = 2500; 2499 is the last millisecond that
  // keeps it.
  rig.tick_at(2499);
  EXPECT_EQ(status, "Saved");
  rig.tick_at(2500);
  EXPECT_FALSE(status);

  status = "A";
  rig.tick_at(3000);
  // Assigning equal text does not restart the time: seen at 3000, it still goes at 4500 and not at
  // 5500.
  status = "A";
  rig.tick_at(4000);
  rig.tick_at(4499);
  EXPECT_EQ(status, "A") << "the same text keeps its first expiry";
  rig.tick_at(4500);
  EXPECT_FALSE(status);

  status = "B";
  rig.tick_at(5000);
  // B would have expired at 6500. C is first seen at 6000, so surviving until 7499 shows that B's
  // expiry was replaced.
  status = "C";
  rig.tick_at(6000);
  rig.tick_at(7499);
  EXPECT_EQ(status, "C") << "a new text starts again";
  rig.tick_at(7500);
  EXPECT_FALSE(status);
}

// An editor opened again, its clock long past the first one's, shows a status that came
// while it was closed (an import that ended meanwhile) for its whole time.
TEST(EditorView, AStatusWaitingForANewViewShowsItsWholeTime) {
  Rig rig;
  rig.tick_at(1000);
  rig.view.reset();
  rig.state->current.status = "Imported 20,000 presets";
  rig.view = std::make_unique<EditorView>(*rig.state, Rig::fresh_raster());
  // Rendering alone does not start the time. The new view's first tick, at 90000, does, which puts
  // the expiry at 91500.
  rig.render();
  rig.tick_at(90000);
  rig.tick_at(91499);
  EXPECT_EQ(rig.state->current.status, "Imported 20,000 presets");
  rig.tick_at(91500);
  EXPECT_FALSE(rig.state->current.status);
}

TEST(EditorView, AStatusFromAFileDialogInTheExpiringTickKeepsItsOwnTime) {
  Rig rig;
  auto io = std::make_shared<QueuedIo>();
  rig.state->set_preset_io(io);
  rig.state->current.status = "Saved \u201cPad\u201d";
  rig.tick_at(1000);
  // Queued now but collected by the tick at 2500, the same tick in which the first status runs out
  // (1000 + 1500). The new text must survive that tick and then last until 2500 + 1500 = 4000.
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
  // tick_at moves rig.time, so the two waits add up: 499 ms after the move there is no tip, and
  // 499 + 2 = 501 ms after it there is one.
  rig.tick_at(rig.time + 499);
  EXPECT_FALSE(rig.view->tip());
  rig.tick_at(rig.time + 2);
  ASSERT_TRUE(rig.view->tip());
  EXPECT_EQ(rig.view->tip()->text, rig.state->describe(rig.knob));
  // Fourteen characters cover the twelve of the row's name and the two blanks; the value that
  // follows is left out of this check.
  EXPECT_EQ(rig.view->tip()->text.substr(0, 14), "L1 Layer Pan  ");
  // The tip has to be drawn into the pixmap once, otherwise the comparison at the end could not
  // show that it was erased.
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
  // The knob gave cursor 3 above. With a panel open the same point gives 0, so controls underneath
  // no longer decide the cursor.
  rig.move(centre(rig.knob));
  EXPECT_EQ(rig.view->cursor(*rig.state), 0) << "outside the open panel";
  // Inside TestPanel's rect, so the value is the CURSOR_TEXT that the panel returns.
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
  // The closing press is not passed to the panel either.
  EXPECT_TRUE(rig.panel_log->inputs.empty());
  // A drag of 30 upwards would turn the knob if it had received the press, so the rest of the
  // gesture has to be swallowed as well.
  rig.move({centre(rig.knob).x, centre(rig.knob).y - 30});
  rig.up({centre(rig.knob).x, centre(rig.knob).y - 30});
  EXPECT_EQ(rig.state->model.get(KNOB_ROW), before) << "the press never reached the knob";
  EXPECT_TRUE(rig.sent.empty());
}

TEST(EditorView, EscapeClosesOnItsPressAndItsReleaseReachesThePanel) {
  Rig rig;
  rig.click(centre(rig.button));
  // Only a release is sent here. It reaches the panel and leaves it open, whereas the press
  // further down closes it and is not logged, so the count stays at 2.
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
    // Cleared after the gesture began, so the gesture end found below must come from dropping the
    // panel.
    rig.sent.clear();
    c.drop(rig);
    EXPECT_FALSE(rig.state->model.any_gesture_active());
    EXPECT_EQ(rig.sent.back(), EngineEvent::make_gesture_end(KNOB_ROW));
    // The panel's edit to 0.5 has to be left as a step that can be undone.
    EXPECT_TRUE(rig.state->undo()) << "undo works again";
  }
}

TEST(EditorView, NonFiniteWheelAndPointerEventsAreDropped) {
  Rig rig;
  const Point p = centre(rig.knob);
  rig.move(p);
  const float before = rig.state->model.get(KNOB_ROW);
  // Each event has one bad number, in the wheel delta or in a coordinate, and is otherwise
  // ordinary.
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
  // The same wheel position with a finite delta does change the value, so the earlier result was
  // not just a wheel that missed the knob.
  rig.feed(RawKind::Wheel{{}, p, {0, 1}});
  EXPECT_NE(rig.state->model.get(KNOB_ROW), before) << "a finite wheel still turns it";
}

TEST(EditorView, AMenuRequestOpensTheChoicesAndAPickIsOneUndoStep) {
  Rig rig;
  // Guards against twelve_choice_row falling back to row 0.
  ASSERT_EQ(qel7t::PARAMS[rig.menu_row].label_count(), 12u);
  rig.click(centre(rig.menu));
  ASSERT_EQ(rig.view->panels().size(), 1u);
  // Copied while the panel is open, because the pick closes it.
  const Rect list = rig.view->panels().back().read()->rect();
  rig.render();
  // The last row shown: the current choice (the first) is at the top.
  const float before = rig.state->model.get(rig.menu_row);
  // Ten units above the lower edge falls on the last row shown, away from the current choice, so
  // the pick must change the value.
  const Point last{list.x + list.w / 2, list.y + list.h - 10};
  rig.move(last);
  rig.click(last);
  EXPECT_TRUE(rig.view->panels().empty()) << "a pick closes the menu";
  EXPECT_NE(rig.state->model.get(rig.menu_row), before);
  // A single undo restores the starting value, so the pick left one step and not several.
  EXPECT_TRUE(rig.state->undo());
  EXPECT_EQ(rig.state->model.get(rig.menu_row), before);
  rig.click(centre(rig.menu));
  rig.key(Key::Escape);
  EXPECT_TRUE(rig.view->panels().empty());
}

TEST(EditorView, ADraggedControlsDescriptionShowsAndFollowsTheValue) {
  Rig rig;
  const Point p = centre(rig.knob);
  rig.move(p);
  rig.down(p);
  // The drag shows its tip at once: only a few 10 ms steps have passed, far less than the resting
  // delay.
  rig.move({p.x, p.y - 10});
  ASSERT_TRUE(rig.view->tip());
  const std::string first = rig.view->tip()->text;
  EXPECT_EQ(first, rig.state->describe(rig.knob));
  rig.move({p.x, p.y - 40});
  ASSERT_TRUE(rig.view->tip());
  EXPECT_NE(rig.view->tip()->text, first);
  EXPECT_EQ(rig.view->tip()->text, rig.state->describe(rig.knob));
  rig.up({p.x, p.y - 40});
  EXPECT_FALSE(rig.view->tip());
}

TEST(EditorView, AViewThatFellBehindTheLogDamagesEverything) {
  Rig rig;
  const auto size = rig.view->compositor().frame_size();
  // More events than the log keeps, between two reads of the view.
  rig.state->edit([](quillframe_model::model::Edit& e) {
    for (std::size_t i = 0; i < quillframe_model::log::EventLog::LIMIT + 10; ++i) {
      // The values alternate so that every set differs from the one before it and is a real
      // change.
      e.set(FADER_ROW, (i % 2) ? 0.25f : 0.75f);
    }
  });
  // The log has already discarded entries that the view has not read. It cannot work out what
  // changed from the rest, so the whole frame is expected as one damaged rectangle.
  ASSERT_LT(rig.state->view_cursor, rig.state->model.log().base());
  rig.view->sync(*rig.state);
  EXPECT_EQ(rig.view->compositor().pending_damage(),
            (std::vector<quillframe_core::geom::PixelRect>{
                {0, 0, static_cast<std::int32_t>(size.width), static_cast<std::int32_t>(size.height)}}));
}

TEST(EditorView, TheFirstTickMixesTheClockIntoTheRandomState) {
  Rig rig;
  rig.tick_at(1234.5);
  // This is the bit pattern of the double 1234.5: exponent field 0x409 for 2^10, then 210.5 / 1024
  // as the fraction 0x34A. The later tick leaves it alone, so only the first clock value counts.
  EXPECT_EQ(rig.state->current.random_state, 0x40934A0000000000u);
  rig.tick_at(1250.5);
  EXPECT_EQ(rig.state->current.random_state, 0x40934A0000000000u);
}

TEST(EditorView, SaveDialogSitsCentredAndFitsSmallFaceplates) {
  // Centred at (1060 - 520) / 2 = 270 and (586 - 320) / 2 = 133. At 400 by 300 the dialog shrinks
  // to leave 8 on each side, hence 384 by 284. A NaN size still gives the full width of 520.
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
    // Fixed seeds make a failing step repeatable with the same build.
    std::mt19937 rng(scale == 1.0f ? 7u : 11u);
    const auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    // Favours the fixture controls so that gestures, panels and menus come up often. Case 4 stays
    // within 320 to 519 by 210 to 309, inside the test panel; the default covers the whole
    // faceplate.
    const auto any_point = [&]() -> Point {
      switch (pick(6)) {
        case 0: return centre(rig.knob);
        case 1: return centre(rig.fader);
        case 2: return centre(pick(2) ? rig.button : rig.menu);
        case 3: return centre(pick(2) ? rig.tab0 : rig.tab1);
        case 4: return {320.0f + static_cast<float>(pick(200)), 210.0f + static_cast<float>(pick(100))};
        default: return {static_cast<float>(pick(1060)), static_cast<float>(pick(586))};
      }
    };
    for (int step = 0; step < 400; ++step) {
      const Point p = any_point();
      const Modifiers m{pick(4) == 0, false, false, pick(8) == 0};
      switch (pick(10)) {
        // Only this case pairs press and release. The separate ones below may leave a press held
        // over many steps or release without one.
        case 8: rig.click(p); break;
        case 0: rig.down(p, m); break;
        case 1: rig.up(p, m); break;
        case 2:
        case 3: rig.move(p, m); break;
        case 4: rig.feed(RawKind::Wheel{m, p, {0, static_cast<float>(pick(5) - 2)}}); break;
        case 5: rig.key(pick(3) == 0 ? Key::Escape : (pick(2) ? Key::Enter : Key::ArrowUp), pick(4) != 0); break;
        case 6: rig.feed(RawKind::PointerLeft{}); break;
        // Advances 16 to 640 ms, so a single tick can be enough to bring up a tooltip.
        default: rig.tick_at(rig.time + 16.0 * (1 + pick(40))); break;
      }
      // Rendering on about a third of the steps lets damage from several events build up before it
      // is drawn.
      if (pick(3) == 0) rig.render();
      // Every frame drawn equals a full redraw of the same view.
      if (step % 25 == 24) {
        // This render must come first. Drawing into full_now uses up the pending damage, which
        // rig.pixmap would then never receive.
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
    // The final comparison is with a newly built view that has no pointer, tip or panel, so this
    // view has to give up its own first.
    rig.feed(RawKind::PointerLeft{});
    rig.tick_at(rig.time + 16);
    rig.render();
    EXPECT_FALSE(rig.state->model.any_gesture_active());
    EXPECT_GT(rig.panel_log->dropped, 1) << "panels opened and closed";
    EXPECT_GT(rig.state->model.undo_stack().size(), 5u) << "values changed";
    // Unlike the checks in the loop, this one uses a separate view, so it also catches wrong state
    // kept inside the old view that a full redraw would repeat.
    const Pixmap full = rig.fresh_render();
    ASSERT_EQ(full.bytes().size(), rig.pixmap.bytes().size());
    std::size_t differing = 0;
    // Counting the bytes shows on failure how far the frames differ. The sizes are asserted equal
    // beforehand because one index runs through both.
    for (std::size_t i = 0; i < full.bytes().size(); ++i) differing += full.bytes()[i] != rig.pixmap.bytes()[i];
    EXPECT_EQ(differing, 0u);
  }
}

}  // namespace
