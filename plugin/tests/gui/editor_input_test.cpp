// The editor at zoom 2 in a host's X window, played with synthetic input through XTEST as
// a musician plays it: a knob dragged (also while a window manager moves the focus) and
// the drag undone from the keyboard, a name typed into the save dialog (also after the
// host took the keyboard), panels closed by Escape, other keys left to the host with any
// panel open; and the window's pixels against a fresh editor's.

#include <clap/events.h>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "clap-test-host/events.h"
#include "qel7t/faceplate.h"
#include "gui_rig.h"

namespace {

using clap_test_host::Host;
using clap_test_host::InputEvents;
using clap_test_host::Module;
using clap_test_host::OutputEvents;
using gui_rig::Instance;
using quillframe_core::geom::Point;

constexpr const char* ID = "labs.tarsen.qel7t";
constexpr float ZOOM = 2.0f;
constexpr std::uint32_t CONTROL_L = 0xffe3;
constexpr std::uint32_t RETURN = 0xff0d;
constexpr std::uint32_t ESCAPE = 0xff1b;
constexpr std::uint32_t SPACE = 0x20;
constexpr std::uint32_t DOWN = 0xff54;
// A point of the faceplate's left margin, on no control.
constexpr Point MARGIN{2.0f, 300.0f};

// The editor's parent at zoom 2: the whole editor, of which the smallest test screen
// (1280 x 1024) shows a part; the parent moves left to show the controls on the right.
constexpr std::uint16_t PARENT_W = 2120, PARENT_H = 1172;

const quillframe_core::layout::Control& control(std::string_view name) {
  for (const auto& c : qel7t::faceplate::CONTROLS) {
    if (c.name == name) return c;
  }
  throw std::logic_error("no control " + std::string(name));
}
Point centre(const quillframe_core::layout::Control& c) {
  return {c.rect.x + c.rect.w / 2.0f, c.rect.y + c.rect.h / 2.0f};
}

// What the host heard from the plug-in's parameter flushes.
struct Heard {
  struct Event {
    std::uint16_t type;
    clap_id param;
    double value;
  };
  std::vector<Event> events;

  void flush_from(const clap_test_host::Plugin& plugin) {
    InputEvents in;
    OutputEvents out;
    plugin.flush(in, out);
    for (std::size_t i = 0; i < out.size(); ++i) {
      const auto& header = out.at(i);
      if (header.type == CLAP_EVENT_PARAM_VALUE) {
        const auto& v = out.as<clap_event_param_value>(i);
        events.push_back({header.type, v.param_id, v.value});
      } else if (header.type == CLAP_EVENT_PARAM_GESTURE_BEGIN ||
                 header.type == CLAP_EVENT_PARAM_GESTURE_END) {
        events.push_back({header.type, out.as<clap_event_param_gesture>(i).param_id, 0.0});
      }
    }
  }
  std::string describe() const {
    std::string text;
    for (const auto& e : events) {
      text += "(" + std::to_string(e.type) + " " + std::to_string(e.param) + " " +
              std::to_string(e.value) + ") ";
    }
    return text;
  }
  bool has(std::uint16_t type) const {
    return std::any_of(events.begin(), events.end(), [&](const Event& e) { return e.type == type; });
  }
};

std::map<clap_id, double> all_values(const clap_test_host::Plugin& plugin) {
  std::map<clap_id, double> values;
  const auto* params = plugin.params();
  for (std::uint32_t i = 0; i < params->count(plugin.clap()); ++i) {
    clap_param_info info{};
    if (params->get_info(plugin.clap(), i, &info)) values[info.id] = *plugin.value(info.id);
  }
  return values;
}

class EditorInput : public ::testing::Test {
 protected:
  void SetUp() override {
    // The user store in a folder of the test's own.
    home_ = std::filesystem::temp_directory_path() /
            ("qel7t-gui-home-" + std::to_string(::getpid()));
    std::filesystem::remove_all(home_);
    std::filesystem::create_directories(home_);
    const char* old = std::getenv("HOME");
    if (old) old_home_ = old;
    setenv("HOME", home_.c_str(), 1);
    client.redirect_children();
  }
  void TearDown() override {
    if (old_home_) setenv("HOME", old_home_->c_str(), 1);
    std::filesystem::remove_all(home_);
  }

  // An instance of `module` at zoom 2 in `parent`, with `state` loaded first when given.
  std::unique_ptr<Instance> open(const Module& module, Host& host, xtest_support::Client& parent,
                                 const std::vector<std::uint8_t>* state = nullptr) {
    EXPECT_TRUE(module.loaded()) << module.error();
    auto made = std::make_unique<Instance>(module, host, ID);
    if (!made->create()) {
      ADD_FAILURE() << "the gui was not created";
      return nullptr;
    }
    if (state) {
      EXPECT_TRUE(made->plugin.load(*state));
    }
    EXPECT_TRUE(made->gui->set_size(made->plugin.clap(), PARENT_W, PARENT_H));
    if (!made->set_parent(parent.parent)) {
      ADD_FAILURE() << "the editor did not open";
      return nullptr;
    }
    EXPECT_EQ(made->size(), (gui_rig::Size{PARENT_W, PARENT_H}));
    return made;
  }

  // Screen position of a faceplate point at zoom 2 in the parent at (left, top).
  std::pair<int, int> device(Point p) const {
    return {static_cast<int>(p.x * ZOOM) + left_, static_cast<int>(p.y * ZOOM) + top_};
  }
  void place_parent(int left, int top = 0) {
    left_ = left;
    top_ = top;
    client.move(left, top);
  }
  void click(Point p) {
    const auto [x, y] = device(p);
    client.move_to(x, y);
    client.button(1, true);
    client.button(1, false);
  }
  void press_key(std::uint32_t keysym) {
    ASSERT_TRUE(client.key(keysym, true));
    ASSERT_TRUE(client.key(keysym, false));
  }
  // Runs the editor until it has the keyboard (or, with `has` false, has it no more).
  bool editor_has_the_keyboard(const Instance& editor, bool has = true) {
    const xcb_window_t window = client.child();
    return editor.run_until([&] {
      auto* focus = xcb_get_input_focus_reply(client.c, xcb_get_input_focus(client.c), nullptr);
      const bool ours = focus && focus->focus == window;
      std::free(focus);
      return ours == has;
    });
  }
  // Presses on Layer 1's pan knob, calls `while_pressed`, drags up 80 device pixels (40
  // points) in steps and releases: what the host heard until the gesture's end.
  Heard drag_pan_knob(const Instance& editor, const std::function<void()>& while_pressed = {}) {
    const auto [x, y] = device(centre(control("layer_pan_l1")));
    client.move_to(x, y);
    client.button(1, true);
    if (while_pressed) while_pressed();
    for (int step = 1; step <= 8; ++step) client.move_to(x, y - 10 * step);
    client.button(1, false);
    Heard heard;
    EXPECT_TRUE(editor.run_until([&] {
      heard.flush_from(editor.plugin);
      return heard.has(CLAP_EVENT_PARAM_GESTURE_END);
    })) << "the drag never ended at the host: " << heard.describe();
    return heard;
  }

  // The window's pixels with the pointer resting on the bare faceplate margin.
  xtest_support::Client::Image shot(const Instance& editor) {
    const auto [x, y] = device(MARGIN);
    client.move_to(x, y);
    return editor.settled_image(client);
  }

  void press_ctrl_z() {
    ASSERT_TRUE(client.key(CONTROL_L, true));
    ASSERT_TRUE(client.key('z', true));
    ASSERT_TRUE(client.key('z', false));
    ASSERT_TRUE(client.key(CONTROL_L, false));
  }

  // The editor's window shows what a fresh editor over the same state shows.
  void expect_window_equals_a_fresh_editor(const Instance& shown, const Module& module) {
    // The pointer rests on the bare faceplate margin: no hover, no tooltip.
    const auto [x, y] = device(left_ < 0 ? Point{1056.0f, 300.0f} : MARGIN);
    client.move_to(x, y);
    (void)shown.settled_image(client);
    const auto saved = shown.plugin.save();
    ASSERT_TRUE(saved);
    xtest_support::Client other(PARENT_W, PARENT_H);
    other.redirect_children();
    Host other_host;
    auto fresh = open(module, other_host, other, &*saved);
    ASSERT_NE(fresh, nullptr);
    const auto want = fresh->settled_image(other);
    const auto got = shown.settled_image(client);
    ASSERT_EQ(want.width, PARENT_W);
    ASSERT_EQ(want.height, PARENT_H);
    ASSERT_EQ(got.width, want.width);
    ASSERT_EQ(got.height, want.height);
    std::size_t wrong = 0;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> first;
    for (std::size_t i = 0; i < want.bgrx.size(); i += 4) {
      if (!std::equal(want.bgrx.begin() + static_cast<std::ptrdiff_t>(i),
                      want.bgrx.begin() + static_cast<std::ptrdiff_t>(i + 3),
                      got.bgrx.begin() + static_cast<std::ptrdiff_t>(i))) {
        if (!first) first = {static_cast<std::uint32_t>(i / 4 % want.width), static_cast<std::uint32_t>(i / 4 / want.width)};
        ++wrong;
      }
    }
    EXPECT_EQ(wrong, 0u) << "first at (" << first->first << ", " << first->second << ")";
  }

  std::filesystem::path home_;
  std::optional<std::string> old_home_;
  xtest_support::Client client{PARENT_W, PARENT_H};
  int left_ = 0, top_ = 0;
  Module product{QEL7T_MODULE_PATH};
  Host host;
};

TEST_F(EditorInput, AKnobDragReachesTheHostAsOneGestureAndCtrlZUndoesIt) {
  place_parent(-1000);
  auto editor = open(product, host, client);
  ASSERT_NE(editor, nullptr);
  const auto before = all_values(editor->plugin);

  const Heard heard = drag_pan_knob(*editor);
  ASSERT_GE(heard.events.size(), 3u);
  EXPECT_EQ(heard.events.front().type, CLAP_EVENT_PARAM_GESTURE_BEGIN);
  EXPECT_EQ(heard.events.back().type, CLAP_EVENT_PARAM_GESTURE_END);
  const clap_id turned = heard.events.front().param;
  std::size_t values = 0;
  for (const auto& e : heard.events) {
    EXPECT_EQ(e.param, turned);
    if (e.type == CLAP_EVENT_PARAM_VALUE) ++values;
  }
  EXPECT_GE(values, 2u) << "the value moves with the drag, not only at its end";
  const double was = before.at(turned);
  const double dragged = *editor->plugin.value(turned);
  EXPECT_NE(dragged, was);
  for (const auto& [id, value] : all_values(editor->plugin)) {
    if (id != turned) {
      EXPECT_EQ(value, before.at(id)) << "row " << id;
    }
  }

  // Ctrl+Z over the editor: the value comes back and the host hears it.
  press_ctrl_z();
  Heard undone;
  ASSERT_TRUE(editor->run_until([&] {
    undone.flush_from(editor->plugin);
    return std::any_of(undone.events.begin(), undone.events.end(), [&](const Heard::Event& e) {
      return e.type == CLAP_EVENT_PARAM_VALUE && e.param == turned && e.value == was;
    });
  })) << "the host never heard the undo of " << was << " (dragged to " << dragged << ", now "
         << *editor->plugin.value(turned) << "); it heard " << undone.describe();
  EXPECT_EQ(*editor->plugin.value(turned), was);

  expect_window_equals_a_fresh_editor(*editor, product);
}

// A click-to-focus window manager focuses the host's top level on every press, and the
// host gives the focus back to the editor: the drag goes on.
TEST_F(EditorInput, AKnobDragSurvivesFocusMovingToTheHostsWindowAndBack) {
  place_parent(-1000);
  auto editor = open(product, host, client);
  ASSERT_NE(editor, nullptr);
  const xcb_window_t window = client.child();
  const auto focus = [&](xcb_window_t to) {
    xcb_set_input_focus(client.c, XCB_INPUT_FOCUS_PARENT, to, XCB_CURRENT_TIME);
    client.sync();
  };
  // The editor takes the focus events in the server's order, with the pointer's: a pass
  // of the loop here or later handles them alike.
  focus(window);
  editor->run_timers();
  const auto before = all_values(editor->plugin);

  Heard heard = drag_pan_knob(*editor, [&] {
    focus(client.parent);
    focus(window);
    editor->run_timers();
  });
  editor->run_timers();
  heard.flush_from(editor->plugin);

  const auto count = [&](std::uint16_t type) {
    return std::count_if(heard.events.begin(), heard.events.end(),
                         [&](const Heard::Event& e) { return e.type == type; });
  };
  EXPECT_EQ(count(CLAP_EVENT_PARAM_GESTURE_BEGIN), 1) << heard.describe();
  EXPECT_EQ(count(CLAP_EVENT_PARAM_GESTURE_END), 1) << heard.describe();
  ASSERT_FALSE(heard.events.empty());
  const clap_id turned = heard.events.front().param;
  EXPECT_EQ(turned, heard.events.back().param);
  EXPECT_GE(count(CLAP_EVENT_PARAM_VALUE), 2) << "the value moves with the drag";
  EXPECT_NE(*editor->plugin.value(turned), before.at(turned));
}

TEST_F(EditorInput, ANameTypedIntoTheSaveDialogNamesTheSavedPreset) {
  auto editor = open(product, host, client);
  ASSERT_NE(editor, nullptr);
  click(centre(control("save_as")));
  // The dialog's name field takes the keyboard.
  ASSERT_TRUE(editor_has_the_keyboard(*editor)) << "the save dialog never took the keyboard";

  ASSERT_TRUE(client.type("Pad 2"));
  ASSERT_TRUE(client.key(RETURN, true));
  ASSERT_TRUE(client.key(RETURN, false));
  const auto saved = home_ / "Library/Audio/Presets/Tarsen Labs/qel-7t/Pad 2.preset";
  ASSERT_TRUE(editor->run_until([&] { return std::filesystem::exists(saved); }))
      << "nothing saved as " << saved;
  std::ifstream file(saved);
  std::stringstream text;
  text << file.rdbuf();
  EXPECT_NE(text.str().find("Pad 2"), std::string::npos) << text.str();

  // The dialog closed and gave the keyboard back; the preset field shows "Saved “Pad 2”"
  // for 1.5 s of wall time, then the name, as a fresh editor does.
  ASSERT_TRUE(editor_has_the_keyboard(*editor, false));
  editor->run_for(1500);
  expect_window_equals_a_fresh_editor(*editor, product);
}

// Escape closes what is open on top, a panel at a time, while the pointer rests over the
// editor and the host's window has the keyboard.
TEST_F(EditorInput, EscapeClosesTheMatrixItsMenusAndTheConfirmDialogs) {
  place_parent(0, -200);  // the matrix button at the faceplate's foot on screen
  auto editor = open(product, host, client);
  ASSERT_NE(editor, nullptr);

  click(centre(control("matrix_l1")));
  const auto matrix = shot(*editor);
  click({250.0f, 191.0f});  // slot 1's source: its choices open over the matrix
  EXPECT_FALSE(shot(*editor).bgrx == matrix.bgrx) << "no menu opened";
  press_key(ESCAPE);
  EXPECT_TRUE(shot(*editor).bgrx == matrix.bgrx) << "the menu did not close, or the matrix did too";
  press_key(ESCAPE);
  EXPECT_FALSE(shot(*editor).bgrx == matrix.bgrx) << "the matrix stayed open";
  expect_window_equals_a_fresh_editor(*editor, product);

  place_parent(0, 0);  // the header on screen
  const auto closed = shot(*editor);
  click(centre(control("reset_layer")));
  EXPECT_FALSE(shot(*editor).bgrx == closed.bgrx) << "no confirm dialog opened";
  press_key(ESCAPE);
  EXPECT_TRUE(shot(*editor).bgrx == closed.bgrx) << "the confirm dialog stayed open";
}

// The host's window has the keyboard and the pointer rests over the editor: with nothing
// open, a question, the matrix or one of its menus, the host hears every key (space
// starts its transport) but the Escape that closes what is open; the browser's search
// takes what is typed.
TEST_F(EditorInput, KeysOverTheEditorAreTheHostsButTheEscapeThatClosesAPanel) {
  place_parent(0, -200);  // the matrix button at the faceplate's foot on screen
  const std::uint32_t host_keys = XCB_EVENT_MASK_KEY_PRESS;
  xcb_change_window_attributes(client.c, client.parent, XCB_CW_EVENT_MASK, &host_keys);
  auto editor = open(product, host, client);
  ASSERT_NE(editor, nullptr);
  // The server hands a key to a window as it takes the press: the editor's pass only lets
  // it act, were it to take the key. What is open stays as it was.
  const auto host_hears_every_key = [&](const char* open) {
    const auto before = shot(*editor);
    for (const std::uint32_t key : {SPACE, std::uint32_t{'a'}, DOWN}) {
      (void)client.parent_heard(key);
      press_key(key);
      editor->run_timers();
      EXPECT_EQ(client.parent_heard(key), 1) << "key " << key << " never reached the host with "
                                             << open;
    }
    EXPECT_TRUE(shot(*editor).bgrx == before.bgrx) << "a key changed " << open;
  };
  // Whether Escape closed what is open (the editor then shows `under`); what follows
  // needs it closed.
  const auto escape_closes = [&](const char* open, const xtest_support::Client::Image& under) {
    (void)client.parent_heard(ESCAPE);
    press_key(ESCAPE);
    const bool closed = shot(*editor).bgrx == under.bgrx;
    EXPECT_EQ(client.parent_heard(ESCAPE), 0) << "the host heard the Escape that closed " << open;
    return closed;
  };

  const auto closed = shot(*editor);
  host_hears_every_key("nothing open");
  click(centre(control("matrix_l1")));
  const auto matrix = shot(*editor);
  EXPECT_FALSE(matrix.bgrx == closed.bgrx) << "the matrix did not open";
  host_hears_every_key("the matrix open");
  click({250.0f, 191.0f});  // slot 1's source: its choices open over the matrix
  EXPECT_FALSE(shot(*editor).bgrx == matrix.bgrx) << "no menu opened";
  host_hears_every_key("a menu open");
  ASSERT_TRUE(escape_closes("the menu", matrix)) << "Escape did not close it";
  ASSERT_TRUE(escape_closes("the matrix", closed)) << "Escape did not close it";
  host_hears_every_key("the matrix closed");

  place_parent(0, 0);  // the header on screen
  const auto header = shot(*editor);
  click(centre(control("reset_layer")));
  EXPECT_FALSE(shot(*editor).bgrx == header.bgrx) << "no question opened";
  host_hears_every_key("the question open");
  ASSERT_TRUE(escape_closes("the question", header)) << "Escape did not close it";

  click(centre(control("program")));
  ASSERT_TRUE(editor_has_the_keyboard(*editor)) << "the browser never took the keyboard";
  const auto browser = shot(*editor);
  (void)client.parent_heard('q');
  ASSERT_TRUE(client.type("qq"));
  EXPECT_FALSE(shot(*editor).bgrx == browser.bgrx) << "the search took nothing typed";
  EXPECT_EQ(client.parent_heard('q'), 0) << "the host heard what the search took";
  ASSERT_TRUE(escape_closes("the browser", header)) << "Escape did not close it";
}

// The host's window takes the keyboard while the save dialog's name field edits; a click
// into the field takes it back, and keys typed with the pointer off the editor arrive.
TEST_F(EditorInput, AClickIntoTheNameFieldTakesTheKeyboardBack) {
  auto editor = open(product, host, client);
  ASSERT_NE(editor, nullptr);
  click(centre(control("save_as")));
  ASSERT_TRUE(editor_has_the_keyboard(*editor)) << "the save dialog never took the keyboard";

  // The host's main window, beside the editor, takes the keyboard.
  const xcb_window_t main_window = xcb_generate_id(client.c);
  xcb_create_window(client.c, XCB_COPY_FROM_PARENT, main_window, client.screen->root, 1260, 1004,
                    20, 20, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, client.screen->root_visual, 0, nullptr);
  xcb_map_window(client.c, main_window);
  xcb_set_input_focus(client.c, XCB_INPUT_FOCUS_PARENT, main_window, XCB_CURRENT_TIME);
  client.sync();
  editor->run_timers();

  // The name field of the dialog centred over the browser's place.
  click({556.0f, 248.0f});
  ASSERT_TRUE(editor_has_the_keyboard(*editor)) << "the click did not take the keyboard back";
  client.move_to(1270, 1014);
  ASSERT_TRUE(client.key(CONTROL_L, true));
  press_key('a');
  ASSERT_TRUE(client.key(CONTROL_L, false));
  ASSERT_TRUE(client.type("Pad 3"));
  press_key(RETURN);
  const auto saved = home_ / "Library/Audio/Presets/Tarsen Labs/qel-7t/Pad 3.preset";
  EXPECT_TRUE(editor->run_until([&] { return std::filesystem::exists(saved); }))
      << "nothing saved as " << saved;
  xcb_destroy_window(client.c, main_window);
  client.sync();
}

}  // namespace
