/*
 * Opens the embedded X11 window on a real X server and checks what reaches the screen, the handler
 * and the host's window. In each test a Client plays the host, open_recorded embeds a window under
 * the client's parent, and the Recorder built with it keeps what the handler is told. Pixels come
 * from presenters taken while the window is built; input comes from XTEST or from events sent on
 * the client's connection. Window and client use separate connections, so a test syncs one side
 * before the other acts on its requests. Events reach the recorder only in dispatch, mostly by way
 * of pump_until or settle.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

#include "quillframe-core/pixmap.h"
#include "x_server.h"

namespace {

using namespace xtest_support;
using quillframe_core::draw::Pixmap;
using quillframe_core::draw::Rgba8;

// Runs once through shared memory and once through plain requests; both have to give the same
// bytes.
TEST(X11Window, ShowsPixmapBytesAsTheyAre) {
  for (const bool shm : {true, false}) {
    Client client;
    Recorder* recorder = nullptr;
    std::unique_ptr<Presenter> presenter;
    auto window = open_recorded(client, recorder, {1.0, shm, ""},
                                [&](WindowContext& context) {
                                  // The presenter is kept outside the window, so the test can
                                  // present frames directly, without going through the handler.
                                  presenter = std::move(context.make_presenter()).value();
                                });
    auto frame = Pixmap::create(2, 1).value();
    frame.set_pixel(0, 0, Rgba8{255, 0, 0, 255});
    frame.set_pixel(1, 0, Rgba8{0, 0, 255, 255});
    // Twice: the second reuses the segment once the first put has completed.
    for (int i = 0; i < 2; ++i) {
      ASSERT_TRUE(presenter->present(frame.view()).ok());
      // The client reads the pixels over another connection, so the server must have processed the
      // put first. Without this the read could overtake the frame.
      window->sync();
      window->dispatch();
      // pixel() gives the bytes as blue, green, red: the red pixel {255, 0, 0} therefore reads
      // back as {0, 0, 255}.
      EXPECT_EQ(client.pixel(window->id(), 0, 0), (std::array<std::uint8_t, 3>{0, 0, 255}))
          << "shm " << shm;
      EXPECT_EQ(client.pixel(window->id(), 1, 0), (std::array<std::uint8_t, 3>{255, 0, 0}))
          << "shm " << shm;
    }
    // Declared before the window, the presenter would otherwise be destroyed after it. The reset
    // lets it go while its window still exists.
    presenter.reset();
  }
}

// Shared memory is off, so the frame has to travel inside requests. A core request's length is a
// 16-bit count of 4-byte units, at most 262140 bytes, while this frame has 960000; no fewer than
// four requests can carry it.
TEST(X11Window, TallFramesGoInBands) {
  Client client;
  Recorder* recorder = nullptr;
  std::unique_ptr<Presenter> presenter;
  auto window = open_recorded(client, recorder, {1.0, false, ""}, [&](WindowContext& context) {
    presenter = std::move(context.make_presenter()).value();
  });
  // 600 x 400 x 4 bytes is more than one core request may carry.
  auto frame = Pixmap::create(600, 400).value();
  for (std::uint32_t y = 0; y < 400; ++y) {
    for (std::uint32_t x = 0; x < 600; ++x) {
      // Red carries the row number modulo 256, so a band that lands at the wrong height shows up
      // as a wrong red value.
      frame.set_pixel(x, y, Rgba8{static_cast<std::uint8_t>(y), 10, 20, 255});
    }
  }
  // The window opens at 200 x 100 points, so without the resize row 399 would lie outside it and
  // could not be read back.
  ASSERT_TRUE(window->resize({600.0, 400.0}).ok());
  ASSERT_TRUE(presenter->present(frame.view()).ok());
  window->sync();
  // The last row belongs to the last band. Its red is 399 - 256 = 143, and it comes third because
  // pixel() gives blue first.
  EXPECT_EQ(client.pixel(window->id(), 5, 399), (std::array<std::uint8_t, 3>{20, 10, 143}));
  presenter.reset();
}

TEST(X11Window, ParentThatIsNoWindowFailsCleanly) {
  Client client;
  // The parent has to be checked before the handler is built, so reaching this builder at all is a
  // failure.
  auto builder = [](WindowContext&) -> Result<std::unique_ptr<WindowHandler>> {
    ADD_FAILURE() << "built without a parent";
    return quillframe_core::fail("no");
  };
  // Three kinds of bad handle: zero, an id that fits 32 bits but names no window, and a value
  // wider than an X id. Cut to 32 bits, the last one would turn into 0.
  for (const std::uint64_t parent : {std::uint64_t{0}, std::uint64_t{0x3ffffff},
                                     std::uint64_t{1} << 40}) {
    auto window = X11Window::open(parent, {"t", {10.0, 10.0}}, builder);
    ASSERT_FALSE(window.ok());
    EXPECT_EQ(window.error(), "host window has no usable handle");
  }
}

TEST(X11Window, EmbedsAndTakesDrops) {
  Client client;
  Recorder* recorder = nullptr;
  auto window = open_recorded(client, recorder, {2.0, true, ""});
  // The property holds two 32-bit values, the protocol version and then the flags, hence 8 bytes
  // with the flags at offset 4. Bit 0 of the flags asks the embedder to keep the window mapped.
  const auto info = client.property(window->id(), client.atom("_XEMBED_INFO"));
  ASSERT_EQ(info.size(), 8u);
  std::uint32_t flags;
  std::memcpy(&flags, info.data() + 4, 4);
  EXPECT_EQ(flags, 1u);  // mapped
  const auto aware = client.property(window->id(), client.atom("XdndAware"));
  ASSERT_EQ(aware.size(), 4u);
  // The value is one 32-bit protocol version; on a little-endian machine its low byte comes first.
  EXPECT_EQ(aware[0], 5);
  auto* geometry = xcb_get_geometry_reply(client.c, xcb_get_geometry(client.c, window->id()),
                                          nullptr);
  ASSERT_NE(geometry, nullptr);
  EXPECT_EQ(geometry->width, 400);  // 200 points at scale 2
  EXPECT_EQ(geometry->height, 200);
  std::free(geometry);
}

TEST(X11Window, PointerAndWheelFromXtest) {
  Client client;
  Recorder* recorder = nullptr;
  auto window = open_recorded(client, recorder);
  const auto root = client.screen->root;
  // The client's parent sits at the root's origin without a border, which is why the root position
  // 30, 20 is expected again as the position of the press.
  xcb_test_fake_input(client.c, XCB_MOTION_NOTIFY, 0, 0, root, 30, 20, 0);
  xcb_test_fake_input(client.c, XCB_BUTTON_PRESS, 1, 0, root, 0, 0, 0);
  xcb_test_fake_input(client.c, XCB_BUTTON_RELEASE, 1, 0, root, 0, 0, 0);
  // X reports wheel steps as button presses: button 4 is one step up, while 1 is the left button
  // and 8 the back button.
  xcb_test_fake_input(client.c, XCB_BUTTON_PRESS, 4, 0, root, 0, 0, 0);
  xcb_test_fake_input(client.c, XCB_BUTTON_RELEASE, 4, 0, root, 0, 0, 0);
  xcb_test_fake_input(client.c, XCB_BUTTON_PRESS, 8, 0, root, 0, 0, 0);
  xcb_test_fake_input(client.c, XCB_BUTTON_RELEASE, 8, 0, root, 0, 0, 0);
  client.sync();
  // Only the type of the tag matters; its value is never read.
  const auto count = [&](auto tag) {
    return std::count_if(recorder->events.begin(), recorder->events.end(), [](const auto& e) {
      return std::holds_alternative<decltype(tag)>(e);
    });
  };
  // Three buttons go down and up, but the wheel's pair becomes a Wheel event, so two releases
  // remain. The back button's comes last, so everything sent before it has been recorded by then.
  ASSERT_TRUE(pump_until(*window, [&] { return count(event::ButtonReleased{}) == 2; }));
  const event::ButtonPressed* press = nullptr;
  const event::Wheel* wheel = nullptr;
  std::vector<MouseButton> buttons;
  for (const auto& e : recorder->events) {
    if (const auto* p = std::get_if<event::ButtonPressed>(&e)) {
      // Keeps the first press, the left one, for the position check; the later back press only
      // joins the list of buttons.
      if (!press) press = p;
      buttons.push_back(p->button.kind);
    }
    if (const auto* w = std::get_if<event::Wheel>(&e)) wheel = w;
  }
  ASSERT_NE(press, nullptr);
  EXPECT_EQ(press->x, 30.0);
  EXPECT_EQ(press->y, 20.0);
  EXPECT_EQ(buttons, (std::vector<MouseButton>{MouseButton::Left, MouseButton::Back}));
  ASSERT_NE(wheel, nullptr);
  EXPECT_EQ(wheel->unit, event::Wheel::Unit::Lines);
  EXPECT_EQ(wheel->dy, 1.0);
}

TEST(X11Window, KeysByTheServersKeymap) {
  Client client;
  Recorder* recorder = nullptr;
  WindowContext* context = nullptr;
  auto window = open_recorded(client, recorder, {},
                              [&](WindowContext& made) { context = &made; });
  context->want_keys(true);
  context->want_keyboard(true);
  // The request for the keyboard must have reached the server before the client's keys do, or they
  // would go to the host's window, which has the focus after Client's constructor.
  window->sync();
  // Keycodes of the server's default map: 36 Return, 38 a, 37 Control_L, 52 z.
  for (const auto& [code, press] : std::vector<std::pair<int, bool>>{
           {36, true}, {36, false}, {38, true}, {38, false}, {37, true}, {52, true},
           {52, false}, {37, false}}) {
    xcb_test_fake_input(client.c, press ? XCB_KEY_PRESS : XCB_KEY_RELEASE,
                        static_cast<std::uint8_t>(code), 0, XCB_NONE, 0, 0, 0);
  }
  client.sync();
  std::vector<std::string> pressed;
  ASSERT_TRUE(pump_until(*window, [&] {
    // The condition runs after each dispatch and goes through the whole event list again, so the
    // result of the previous round has to go first.
    pressed.clear();
    for (const auto& e : recorder->events) {
      if (const auto* k = std::get_if<event::Key>(&e); k && k->pressed) {
        // The suffix marks keys pressed while Control was already down. X reports the modifiers as
        // they were just before the event, so Control's own press gives plain "Control" and the z
        // after it "z+ctrl".
        pressed.push_back(k->key + (k->modifiers.control && k->modifiers.meta ? "+ctrl" : ""));
      }
    }
    return pressed.size() == 4;
  }));
  EXPECT_EQ(pressed, (std::vector<std::string>{"Enter", "a", "Control", "z+ctrl"}));
}

// Sends the window a focus event as the server would, with the given detail.
void send_focus(Client& client, xcb_window_t window, std::uint8_t type, std::uint8_t detail) {
  // Focus-in and focus-out events share one layout, so this struct serves both and response_type
  // alone tells them apart.
  xcb_focus_in_event_t e{};
  e.response_type = type;
  e.detail = detail;
  e.event = window;
  e.mode = XCB_NOTIFY_MODE_NORMAL;
  xcb_send_event(client.c, 0, window, XCB_EVENT_MASK_FOCUS_CHANGE, reinterpret_cast<const char*>(&e));
  client.sync();
}

// Handles everything sent to the window so far: a synthetic expose comes last.
void settle(Client& client, X11Window& window, Recorder& recorder) {
  xcb_expose_event_t e{};
  e.response_type = XCB_EXPOSE;
  e.window = window.id();
  xcb_send_event(client.c, 0, window.id(), XCB_EVENT_MASK_EXPOSURE, reinterpret_cast<const char*>(&e));
  client.sync();
  // The count is taken before the next dispatch, so the expose just sent cannot be in it yet. The
  // server keeps the order of events, so once the count rises, whatever was sent earlier has been
  // handled too.
  const int damages = recorder.damages;
  // A failed ASSERT returns from this helper only; the calling test runs on.
  ASSERT_TRUE(pump_until(window, [&] { return recorder.damages > damages; }));
}

template <class E>
long count_of(const Recorder& recorder) {
  return std::count_if(recorder.events.begin(), recorder.events.end(),
                       [](const WindowEvent& e) { return std::holds_alternative<E>(e); });
}

// First feeds each focus detail as a sent event, then moves the real focus between windows, to
// show that the details the server itself produces lead to the same outcome.
TEST(X11Window, FocusIsLostOnlyWhenItLeavesTheHostsTopLevel) {
  struct Case {
    std::uint8_t detail;
    bool lost;
  };
  const Case cases[] = {
      {XCB_NOTIFY_DETAIL_ANCESTOR, false},  // the window manager focuses the host's top level
      {XCB_NOTIFY_DETAIL_VIRTUAL, false},
      {XCB_NOTIFY_DETAIL_INFERIOR, false},
      {XCB_NOTIFY_DETAIL_NONLINEAR, true},  // another application
      {XCB_NOTIFY_DETAIL_NONLINEAR_VIRTUAL, true},
      {XCB_NOTIFY_DETAIL_POINTER, false},  // focus back on the editor from its top level
      {XCB_NOTIFY_DETAIL_POINTER_ROOT, false},
      {XCB_NOTIFY_DETAIL_NONE, false},
  };
  Client client;
  Recorder* recorder = nullptr;
  auto window = open_recorded(client, recorder);
  for (const auto& c : cases) {
    // Each case counts only its own events; without this a loss from an earlier row would be
    // counted again.
    recorder->events.clear();
    send_focus(client, window->id(), XCB_FOCUS_OUT, c.detail);
    settle(client, *window, *recorder);
    EXPECT_EQ(count_of<event::FocusLost>(*recorder), c.lost ? 1 : 0) << int(c.detail);
  }

  // For real: the editor has the keyboard; its parent takes it and gives it back, then
  // another top-level window takes it.
  WindowContext* context = nullptr;
  // A second editor under the same parent, with a recorder of its own, so the sent events above
  // leave no trace in the count below.
  Recorder* real = nullptr;
  auto focused = open_recorded(client, real, {}, [&](WindowContext& made) { context = &made; });
  const xcb_window_t other = xcb_generate_id(client.c);
  xcb_create_window(client.c, XCB_COPY_FROM_PARENT, other, client.screen->root, 700, 500, 10, 10,
                    0, XCB_WINDOW_CLASS_INPUT_OUTPUT, client.screen->root_visual, 0, nullptr);
  // The server refuses the focus to a window that is not viewable, so this one has to be mapped
  // before the loop below gives it the focus.
  xcb_map_window(client.c, other);
  context->want_keyboard(true);
  focused->sync();
  // Editor to parent leaves the editor with detail Ancestor, which is no loss. Parent to editor
  // only brings the focus back. Editor to the other top-level window leaves with detail Nonlinear,
  // the one loss expected.
  for (const xcb_window_t to : {client.parent, focused->id(), other}) {
    xcb_set_input_focus(client.c, XCB_INPUT_FOCUS_PARENT, to, XCB_CURRENT_TIME);
    client.sync();
  }
  ASSERT_TRUE(pump_until(*focused, [&] { return count_of<event::FocusLost>(*real) == 1; }));
  // The wait above ends at the first loss. Handling the rest as well lets a second, unwanted one
  // show up before the final count.
  settle(client, *focused, *real);
  EXPECT_EQ(count_of<event::FocusLost>(*real), 1);
  xcb_destroy_window(client.c, other);
}

TEST(X11Window, FocusLostDuringAPressIsReportedAtTheRelease) {
  Client client;
  Recorder* recorder = nullptr;
  auto window = open_recorded(client, recorder);
  const auto root = client.screen->root;
  // Two rounds on one window: in the first the focus stays away, in the second it returns before
  // the button is released and no loss may be reported at all.
  for (const bool comes_back : {false, true}) {
    recorder->events.clear();
    xcb_test_fake_input(client.c, XCB_MOTION_NOTIFY, 0, 0, root, 30, 20, 0);
    xcb_test_fake_input(client.c, XCB_BUTTON_PRESS, 1, 0, root, 0, 0, 0);
    client.sync();
    send_focus(client, window->id(), XCB_FOCUS_OUT, XCB_NOTIFY_DETAIL_NONLINEAR);
    if (comes_back) send_focus(client, window->id(), XCB_FOCUS_IN, XCB_NOTIFY_DETAIL_NONLINEAR);
    // This move is a marker: it is sent after the focus events, so once x = 40 is recorded they
    // have been handled, and a count of zero means the loss was held back rather than still on its
    // way.
    xcb_test_fake_input(client.c, XCB_MOTION_NOTIFY, 0, 0, root, 40, 20, 0);
    client.sync();
    ASSERT_TRUE(pump_until(*window, [&] {
      return std::any_of(recorder->events.begin(), recorder->events.end(), [](const auto& e) {
        const auto* moved = std::get_if<event::PointerMoved>(&e);
        return moved && moved->x == 40.0;
      });
    }));
    EXPECT_EQ(count_of<event::FocusLost>(*recorder), 0) << "the drag holds on";

    xcb_test_fake_input(client.c, XCB_BUTTON_RELEASE, 1, 0, root, 0, 0, 0);
    settle(client, *window, *recorder);
    // Collects positions in the event list, since the order matters as well as the number.
    std::vector<std::size_t> released, lost;
    for (std::size_t i = 0; i < recorder->events.size(); ++i) {
      if (std::holds_alternative<event::ButtonReleased>(recorder->events[i])) released.push_back(i);
      if (std::holds_alternative<event::FocusLost>(recorder->events[i])) lost.push_back(i);
    }
    ASSERT_EQ(released.size(), 1u);
    if (comes_back) {
      EXPECT_TRUE(lost.empty());
    } else {
      // The loss must follow the release directly: with the release at index 3, the only loss has
      // to be at index 4.
      EXPECT_EQ(lost, std::vector<std::size_t>{released[0] + 1});
    }
  }
}

// The editor in a host's window that selects `host_keys`, the pointer resting over it.
struct KeysOverTheEditor {
  // A key event climbs to the parent only if nothing below takes it, and is delivered there only
  // if the parent selects it. The mask is therefore set before the window opens and before any key
  // is sent.
  explicit KeysOverTheEditor(std::uint32_t host_keys) {
    xcb_change_window_attributes(client.c, client.parent, XCB_CW_EVENT_MASK, &host_keys);
    window = open_recorded(client, recorder, {}, [&](WindowContext& made) { context = &made; });
    client.move_to(30, 20);
  }
  // Members are destroyed in reverse order, so the window goes before the client whose parent
  // window it lives in. The recorder belongs to the window and must not be used after it.
  Client client;
  Recorder* recorder = nullptr;
  WindowContext* context = nullptr;
  std::unique_ptr<X11Window> window;
};

// The pointer rests over the editor and the host's window has the keyboard: a key the
// editor does not want goes on to the host's window; the undo and redo chords reach the
// editor always, Escape alone while it wants Escape, every key while it wants them.
TEST(X11Window, KeysOverTheEditorGoOnToTheHostUnlessItWantsThem) {
  constexpr std::uint32_t SPACE = 0x20, ESCAPE = 0xff1b, DOWN = 0xff54, SHIFT_L = 0xffe1,
                          CONTROL_L = 0xffe3;
  enum Wants { Nothing, Escape, Every };
  struct Case {
    Wants wants;
    std::vector<std::uint32_t> chord;  // pressed in order, released in reverse
    // True when the chord's last key has to reach the editor and stay hidden from the host; false
    // for exactly the opposite.
    bool editor;
  };
  // The rows share one window and run in order, so some check a change of state: the second
  // {Nothing, {ESCAPE}} follows rows that wanted Escape and shows that the host gets the key
  // again.
  const Case cases[] = {
      {Nothing, {SPACE}, false},
      {Nothing, {ESCAPE}, false},
      {Nothing, {'z'}, false},
      {Nothing, {CONTROL_L, 'z'}, true},
      {Nothing, {CONTROL_L, SHIFT_L, 'z'}, true},
      {Nothing, {CONTROL_L, 'y'}, true},
      {Nothing, {CONTROL_L, 'a'}, false},
      {Escape, {SPACE}, false},
      {Escape, {'a'}, false},
      {Escape, {DOWN}, false},
      {Escape, {ESCAPE}, true},
      {Escape, {SHIFT_L, ESCAPE}, false},  // the host's own chord
      {Escape, {CONTROL_L, 'z'}, true},
      {Nothing, {ESCAPE}, false},  // given back
      {Every, {SPACE}, true},
      {Every, {ESCAPE}, true},
      {Every, {CONTROL_L, 'z'}, true},
  };
  KeysOverTheEditor over(XCB_EVENT_MASK_KEY_PRESS);
  // The names bind to the members in the order of their declaration, so reordering the struct's
  // fields would break this line.
  auto& [client, recorder, context, window] = over;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "wants " << c.wants << " last key " << c.chord.back());
    context->want_keys(c.wants == Every);
    context->want_escape(c.wants == Escape);
    // The server has to know what the editor wants now before the client's keys arrive on the
    // other connection.
    window->sync();
    (void)client.parent_heard(c.chord.back());
    // Both sides start empty: parent_heard above has emptied the client's queue, and this clears
    // what the editor recorded.
    recorder->events.clear();
    for (const std::uint32_t sym : c.chord) ASSERT_TRUE(client.key(sym, true));
    // Releasing in reverse keeps the modifiers down around the last key. Control, Shift, z goes up
    // as z, Shift, Control.
    for (auto sym = c.chord.rbegin(); sym != c.chord.rend(); ++sym) {
      ASSERT_TRUE(client.key(*sym, false));
    }
    settle(client, *window, *recorder);
    // Presses of Control and Shift are left out, because the question is only where the chord's
    // last key went.
    const bool editor = std::any_of(recorder->events.begin(), recorder->events.end(), [](const auto& e) {
      const auto* k = std::get_if<event::Key>(&e);
      return k && k->pressed && k->key != "Control" && k->key != "Shift";
    });
    EXPECT_EQ(editor, c.editor);
    // Counts presses of the last key alone: one if it went on to the host, none if the editor took
    // it.
    EXPECT_EQ(client.parent_heard(c.chord.back()), c.editor ? 0 : 1);
  }
  // Asking for the keyboard still gives the editor the focus.
  context->want_keys(true);
  context->want_keyboard(true);
  // The focus is asked for on the client's connection, so the window's request must have been
  // processed first.
  window->sync();
  auto* focus = xcb_get_input_focus_reply(client.c, xcb_get_input_focus(client.c), nullptr);
  ASSERT_NE(focus, nullptr);
  EXPECT_EQ(focus->focus, window->id());
  std::free(focus);
}

// A host that grabs Escape on its own window gets it first, also while a panel of the
// editor wants it.
TEST(X11Window, AHostsOwnGrabOfEscapeComesFirst) {
  constexpr std::uint32_t ESCAPE = 0xff1b;
  KeysOverTheEditor over(XCB_EVENT_MASK_KEY_PRESS);
  auto& [client, recorder, context, window] = over;
  // Modifiers 0 restricts the grab to Escape pressed alone. The server looks for key grabs from
  // the root downwards, so a grab on the parent is found before anything set on the editor inside
  // it.
  xcb_grab_key(client.c, 0, client.parent, 0, client.keycode(ESCAPE), XCB_GRAB_MODE_ASYNC,
               XCB_GRAB_MODE_ASYNC);
  context->want_escape(true);
  window->sync();
  (void)client.parent_heard(ESCAPE);
  ASSERT_TRUE(client.key(ESCAPE, true));
  ASSERT_TRUE(client.key(ESCAPE, false));
  settle(client, *window, *recorder);
  EXPECT_EQ(client.parent_heard(ESCAPE), 1);
  // Counts releases as well: while the host's grab is active, the whole keystroke belongs to it.
  EXPECT_EQ(count_of<event::Key>(*recorder), 0);
}

// A clipboard owner on a connection and thread of its own.
enum class Owner { Text, Silent, Incremental };

// Text answers UTF8_STRING requests and refuses other targets, Silent never answers, and
// Incremental announces a transfer in parts but sends none. `owning` is set only after a round
// trip, so the test never reads before the selection has its owner.
void serve_clipboard(Owner mode, std::atomic<bool>& owning, std::atomic<bool>& stop) {
  Client owner;
  // Its window out of sight, so that the pointer stays over the editor.
  xcb_unmap_window(owner.c, owner.parent);
  const xcb_atom_t clipboard = owner.atom("CLIPBOARD");
  const xcb_atom_t utf8 = owner.atom("UTF8_STRING");
  const xcb_atom_t incr = owner.atom("INCR");
  xcb_set_selection_owner(owner.c, owner.parent, clipboard, XCB_CURRENT_TIME);
  owner.sync();
  owning = true;
  while (!stop) {
    // The short timeout makes the loop look at `stop` again even when no request comes in.
    pollfd p{xcb_get_file_descriptor(owner.c), POLLIN, 0};
    ::poll(&p, 1, 10);
    while (auto* event = xcb_poll_for_event(owner.c)) {
      // The mask removes the top bit of the type, which marks events sent by another client.
      if ((event->response_type & 0x7f) == XCB_SELECTION_REQUEST && mode != Owner::Silent) {
        const auto* r = reinterpret_cast<xcb_selection_request_event_t*>(event);
        xcb_selection_notify_event_t notify{};
        notify.response_type = XCB_SELECTION_NOTIFY;
        notify.requestor = r->requestor;
        notify.selection = r->selection;
        notify.target = r->target;
        // A property of None tells the requestor that the conversion was refused; the branches
        // below replace it once they have written data.
        notify.property = XCB_ATOM_NONE;
        if (mode == Owner::Incremental) {
          const std::uint32_t size = 5000000;
          xcb_change_property(owner.c, XCB_PROP_MODE_REPLACE, r->requestor, r->property, incr,
                              32, 1, &size);
          notify.property = r->property;
        } else if (r->target == utf8) {
          xcb_change_property(owner.c, XCB_PROP_MODE_REPLACE, r->requestor, r->property, utf8,
                              8, 5, "Pad 2");
          notify.property = r->property;
        }
        xcb_send_event(owner.c, 0, r->requestor, 0, reinterpret_cast<const char*>(&notify));
        // Polling for events does not send buffered requests, so without the flush the requestor
        // could wait on an answer that never left this process.
        xcb_flush(owner.c);
      }
      std::free(event);
    }
  }
}

TEST(X11Window, ClipboardText) {
  // The owner answers on a thread of its own, whenever the machine runs it: a read that
  // needs its answer waits as long as the test may take. Reads that get nothing keep the
  // host's wait; no delay changes what they give.
  const auto patient = std::chrono::hours(1);
  const auto usual = quillframe_host_native::x11::Options{}.clipboard_wait;
  struct Case {
    // No value means that nobody owns the clipboard.
    std::optional<Owner> owner;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {Owner::Text, "Pad 2"},
      {std::nullopt, std::nullopt},
      {Owner::Silent, std::nullopt},
      {Owner::Incremental, std::nullopt},
  };
  Client client;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "owner " << (c.owner ? static_cast<int>(*c.owner) : -1));
    // The pointer off the editor's place, so that the move below is a move for it.
    client.move_to(300, 300);
    Recorder* recorder = nullptr;
    std::shared_ptr<quillframe::clipboard::Clipboard> service;
    auto window = open_recorded(client, recorder, {1.0, true, "", c.expected ? patient : usual},
                                [&](WindowContext& context) { service = context.clipboard(); });
    // The owner's thread holds references to both flags, so it has to be joined before the round
    // ends.
    std::atomic<bool> owning{false}, stop{false};
    std::thread owner;
    if (c.owner) {
      owner = std::thread(serve_clipboard, *c.owner, std::ref(owning), std::ref(stop));
      while (!owning) std::this_thread::yield();
    } else {
      // Nobody owns it.
      xcb_set_selection_owner(client.c, XCB_NONE, client.atom("CLIPBOARD"), XCB_CURRENT_TIME);
      client.sync();
    }
    // An event that arrives meanwhile is kept for dispatch.
    xcb_test_fake_input(client.c, XCB_MOTION_NOTIFY, 0, 0, client.screen->root, 11, 12, 0);
    client.sync();
    // Checked with EXPECT, not ASSERT: returning here would destroy a thread that is still
    // joinable, which ends the whole program.
    EXPECT_EQ(service->text(), c.expected);
    stop = true;
    if (owner.joinable()) owner.join();
    EXPECT_TRUE(pump_until(*window, [&] {
      return std::any_of(recorder->events.begin(), recorder->events.end(), [](const auto& e) {
        return std::holds_alternative<event::PointerMoved>(e);
      });
    }));
    // The service outlives the window and then reads nothing.
    window.reset();
    EXPECT_EQ(service->text(), std::nullopt);
  }
}

}  // namespace

namespace {

TEST(X11Window, SurvivesTheHostDestroyingItsWindowAndALostConnection) {
  Client client;
  Recorder* recorder = nullptr;
  std::unique_ptr<Presenter> presenter;
  WindowContext* context = nullptr;
  auto window = open_recorded(client, recorder, {}, [&](WindowContext& made) {
    presenter = std::move(made.make_presenter()).value();
    context = &made;
  });
  auto frame = Pixmap::create(4, 4).value();

  // The host takes its window away first: every request now fails on the server.
  xcb_destroy_window(client.c, client.parent);
  client.sync();
  // Destroying the parent destroyed the editor inside it as well. X reports such errors later and
  // leaves the connection open, so the calls still succeed and connected() stays true.
  EXPECT_TRUE(presenter->present(frame.view()).ok());
  EXPECT_TRUE(window->resize({50.0, 50.0}).ok());
  EXPECT_TRUE(context->set_cursor(3).ok());
  context->want_keys(true);
  context->want_keyboard(true);
  window->sync();
  window->dispatch();
  EXPECT_TRUE(window->connected());

  // Then the connection goes.
  shutdown(window->fd(), SHUT_RDWR);
  // The window's socket is now shut in both directions. After these two calls the loss must be
  // known: no descriptor, and failure from every call that returns a result.
  window->sync();
  window->dispatch();
  EXPECT_FALSE(window->connected());
  EXPECT_EQ(window->fd(), -1);
  EXPECT_FALSE(presenter->present(frame.view()).ok());
  EXPECT_FALSE(window->resize({60.0, 60.0}).ok());
  EXPECT_FALSE(context->set_cursor(1).ok());
  // Gives no result to check; like the timer below, it only has to come back without a crash.
  context->want_keys(false);
  EXPECT_EQ(context->clipboard()->text(), std::nullopt);
  window->fire_timer();
  // Presenter and window must also be able to clean up on a dead connection. The context is not
  // used after this point.
  presenter.reset();
  window.reset();
}

}  // namespace

// The host's window hears a key over the editor whole or not at all: its press then its
// release, or neither, also when the editor stops wanting keys between the two (Escape
// that closes a panel).
TEST(X11Window, TheHostHearsAKeysPressAndReleaseOrNeither) {
  constexpr std::uint32_t SPACE = 0x20, ESCAPE = 0xff1b, RETURN = 0xff0d;
  struct Case {
    std::uint32_t key;
    bool wanted_at_press, wanted_at_release;
    bool escape_at_press = false;  // Escape alone wanted at the press, not at the release
    // A row that leaves this out expects the host to hear nothing.
    std::vector<std::uint8_t> heard = {};  // event types at the host's window, in order
  };
  const std::vector<std::uint8_t> whole{XCB_KEY_PRESS, XCB_KEY_RELEASE};
  const Case cases[] = {
      {SPACE, false, false, false, whole},
      {ESCAPE, false, false, false, whole},
      {RETURN, true, false},  // Enter that closes a field
      {ESCAPE, false, false, true},  // Escape that closes a panel
      {SPACE, false, false, true, whole},
      {SPACE, true, true},
      {SPACE, false, false, false, whole},  // after the editor took a release: as before
  };
  // Releases are selected too, as the test compares whole press and release pairs.
  KeysOverTheEditor over(XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE);
  auto& [client, recorder, context, window] = over;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "key " << c.key << " wanted " << c.wanted_at_press << " "
                                    << c.wanted_at_release << " escape " << c.escape_at_press);
    context->want_keys(c.wanted_at_press);
    context->want_escape(c.escape_at_press);
    window->sync();
    (void)client.parent_heard(c.key);
    ASSERT_TRUE(client.key(c.key, true));
    // The editor has to handle the press while it still wants the key; only then does the change
    // below fall between press and release.
    settle(client, *window, *recorder);
    context->want_keys(c.wanted_at_release);
    context->want_escape(false);
    window->sync();
    ASSERT_TRUE(client.key(c.key, false));
    settle(client, *window, *recorder);
    client.sync();
    std::vector<std::uint8_t> heard;
    // parent_heard counts presses alone, so the queue is read here directly to get releases and
    // their order too.
    while (auto* event = xcb_poll_for_event(client.c)) {
      const std::uint8_t type = event->response_type & 0x7f;
      const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(event);
      // The type is tested first, because the `event` field can be read this way only in a key
      // event.
      if ((type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE) && key->event == client.parent) {
        heard.push_back(type);
      }
      std::free(event);
    }
    EXPECT_EQ(heard, c.heard);
  }
}
