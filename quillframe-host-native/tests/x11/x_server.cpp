/*
 * Provides the X server the tests run on, a client connection that plays the host, and helpers to
 * open and drive a recorded window. Before the first test a global environment makes sure DISPLAY
 * is set, starting Xvfb if needed, and each Client then connects through that variable. Client's
 * constructor puts up the host's window and gives it the focus. Methods that change something
 * mostly end in sync(), so that another connection sees their effect. Events for the client wait
 * in its queue until parent_heard or a test takes them out.
 */
#include "x_server.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/composite.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace xtest_support {

namespace {

// Without DISPLAY the tests start a virtual X server of their own; without one of
// either, they fail.
class XServer final : public ::testing::Environment {
 public:
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    // A display that is already set is used as it is; pid_ stays 0 and TearDown has nothing to
    // stop.
    if (display != nullptr && *display != '\0') return;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const std::string fd_arg = std::to_string(fds[1]);
    // -displayfd lets the server choose a free display and write its number to the pipe once it is
    // ready. -noreset keeps it from resetting whenever the last client leaves, as happens between
    // tests.
    const char* argv[] = {"Xvfb", "-displayfd", fd_arg.c_str(), "-screen", "0",
                          "1280x1024x24", "-nolisten", "tcp", "-noreset", nullptr};
    const int spawned = posix_spawnp(&pid_, "Xvfb", nullptr, nullptr,
                                     const_cast<char* const*>(argv), environ);
    // With this copy of the write end closed, a server that dies early ends the read below;
    // otherwise the read would block for good.
    close(fds[1]);
    ASSERT_EQ(spawned, 0) << "no DISPLAY and Xvfb could not start: " << std::strerror(spawned);
    std::string number;
    char ch;
    while (read(fds[0], &ch, 1) == 1 && ch != '\n') number.push_back(ch);
    close(fds[0]);
    ASSERT_FALSE(number.empty()) << "Xvfb gave no display number";
    // "7\n" from the pipe becomes DISPLAY=":7", which xcb_connect(nullptr) picks up later.
    setenv("DISPLAY", (":" + number).c_str(), 1);
  }
  void TearDown() override {
    // The check matters: kill with pid 0 would signal the test's own process group.
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }

 private:
  pid_t pid_ = 0;
};

// Registered while statics are initialised, so before any test runs. GoogleTest owns and deletes
// the object.
const auto* const SERVER = ::testing::AddGlobalTestEnvironment(new XServer);

}  // namespace

Client::Client(std::uint16_t width, std::uint16_t height) {
  int screen_number = 0;
  c = xcb_connect(nullptr, &screen_number);
  // xcb_connect returns an object even when it fails, so the error has to be asked for.
  if (xcb_connection_has_error(c)) throw std::runtime_error("no X server");
  auto it = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < screen_number; ++i) xcb_screen_next(&it);
  screen = it.data;
  parent = xcb_generate_id(c);
  // Values go in the order of their mask bits: background first, then override-redirect, which
  // keeps a window manager from moving or framing the window.
  const std::uint32_t values[] = {screen->black_pixel, 1};
  xcb_create_window(c, XCB_COPY_FROM_PARENT, parent, screen->root, 0, 0, width, height, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                    XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
  xcb_map_window(c, parent);
  sync();
  // The host's window has the keyboard, as a window manager gives it to the focused
  // application; whatever an earlier test left as the focus is gone with its windows.
  xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, parent, XCB_CURRENT_TIME);
  sync();
}

Client::~Client() { xcb_disconnect(c); }

xcb_atom_t Client::atom(const std::string& name) {
  auto* reply = xcb_intern_atom_reply(
      c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.c_str()), nullptr);
  // 0, the None atom, stands for a failed request. A name the server does not know yet is created.
  const xcb_atom_t a = reply ? reply->atom : 0;
  std::free(reply);
  return a;
}

std::vector<std::uint8_t> Client::property(xcb_window_t window, xcb_atom_t property) {
  // The length counts 4-byte units, so at most 4096 bytes come back. A property that does not
  // exist gives an empty vector.
  auto* reply = xcb_get_property_reply(
      c, xcb_get_property(c, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr);
  std::vector<std::uint8_t> bytes;
  if (reply) {
    const auto* data = static_cast<const std::uint8_t*>(xcb_get_property_value(reply));
    const int n = xcb_get_property_value_length(reply);
    bytes.assign(data, data + n);
  }
  std::free(reply);
  return bytes;
}

std::array<std::uint8_t, 3> Client::pixel(xcb_window_t window, int x, int y) {
  auto* reply = xcb_get_image_reply(
      c,
      xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, static_cast<std::int16_t>(x),
                    static_cast<std::int16_t>(y), 1, 1, ~0u),
      nullptr);
  // Stays all zero if the server refuses the read, for instance outside the window, so a failed
  // read looks like black.
  std::array<std::uint8_t, 3> bgr{};
  if (reply) std::memcpy(bgr.data(), xcb_get_image_data(reply), 3);
  std::free(reply);
  return bgr;
}

// The server answers requests in order, so the reply proves that everything sent earlier on this
// connection has been processed. Events that arrive meanwhile stay queued.
void Client::sync() { std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }

void Client::give_uri_list(const xcb_selection_request_event_t& request, const std::string& uri_list) {
  // The data has to be in place before the notify event, because the requestor reads the property
  // as soon as it hears of it.
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, request.property, atom("text/uri-list"), 8,
                      static_cast<std::uint32_t>(uri_list.size()), uri_list.data());
  xcb_selection_notify_event_t notify{};
  notify.response_type = XCB_SELECTION_NOTIFY;
  notify.requestor = request.requestor;
  notify.selection = request.selection;
  notify.target = request.target;
  notify.property = request.property;
  xcb_send_event(c, 0, request.requestor, 0, reinterpret_cast<const char*>(&notify));
  xcb_flush(c);
}

void Client::move(int x, int y) {
  const std::uint32_t values[] = {static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)};
  xcb_configure_window(c, parent, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values);
  sync();
}

void Client::redirect_children() {
  // Composite expects a client to negotiate the version before it uses other requests.
  auto* version = xcb_composite_query_version_reply(c, xcb_composite_query_version(c, 0, 4), nullptr);
  if (version == nullptr) throw std::runtime_error("the X server has no Composite extension");
  std::free(version);
  xcb_composite_redirect_subwindows(c, parent, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
  sync();
}

// Reads the window's own off-screen pixmap, so parts covered by other windows come out too. This
// needs a redirected window, as redirect_children() makes them; failure gives an empty image.
Client::Image Client::image(xcb_window_t window) {
  Image out;
  auto* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
  if (g == nullptr) return out;
  const std::uint16_t w = g->width, h = g->height;
  std::free(g);
  const xcb_pixmap_t pixmap = xcb_generate_id(c);
  xcb_composite_name_window_pixmap(c, window, pixmap);
  // In bands, as one reply may not hold a large window.
  for (std::uint16_t y = 0; y < h; y += 256) {
    // The last band takes what is left: a height of 600 gives bands of 256, 256 and 88 rows.
    const auto rows = static_cast<std::uint16_t>(std::min<int>(256, h - y));
    auto* reply = xcb_get_image_reply(
        c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, 0, static_cast<std::int16_t>(y), w, rows, ~0u),
        nullptr);
    // Also turns away formats that do not use four bytes a pixel, since the result is meant to be
    // BGRX.
    if (reply == nullptr || xcb_get_image_data_length(reply) != static_cast<int>(w) * rows * 4) {
      std::free(reply);
      xcb_free_pixmap(c, pixmap);
      return {};
    }
    const std::uint8_t* data = xcb_get_image_data(reply);
    out.bgrx.insert(out.bgrx.end(), data, data + static_cast<std::size_t>(w) * rows * 4);
    std::free(reply);
  }
  xcb_free_pixmap(c, pixmap);
  out.width = w;
  out.height = h;
  return out;
}

xcb_window_t Client::child() {
  auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, parent), nullptr);
  xcb_window_t found = 0;
  // Only a single child is unambiguous; with none or several the result is 0.
  if (tree && xcb_query_tree_children_length(tree) == 1) found = xcb_query_tree_children(tree)[0];
  std::free(tree);
  return found;
}

std::uint8_t Client::keycode(std::uint32_t keysym) {
  const xcb_setup_t* setup = xcb_get_setup(c);
  const std::uint8_t first = setup->min_keycode;
  const std::uint8_t count = static_cast<std::uint8_t>(setup->max_keycode - first + 1);
  auto* map = xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, first, count), nullptr);
  if (map == nullptr) return 0;
  const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
  std::uint8_t code = 0;
  // Looks at the first keysym of each keycode, the unshifted one, so 'a' is found and 'A' is not.
  // With first 8 and 7 keysyms per keycode, a match at index 210 is k = 30, keycode 38. 0 means
  // not found.
  for (int k = 0; k < count && code == 0; ++k) {
    if (syms[k * map->keysyms_per_keycode] == keysym) code = static_cast<std::uint8_t>(first + k);
  }
  std::free(map);
  return code;
}

bool Client::key(std::uint32_t keysym, bool press) {
  const std::uint8_t code = keycode(keysym);
  if (code == 0) return false;
  // For XTEST the time is a delay, and XCB_CURRENT_TIME is 0, so the key acts at once.
  xcb_test_fake_input(c, press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, code, XCB_CURRENT_TIME, XCB_NONE,
                      0, 0, 0);
  sync();
  return true;
}

int Client::parent_heard(std::uint32_t keysym) {
  const std::uint8_t code = keycode(keysym);
  sync();
  int heard = 0;
  // Empties the whole queue and drops events that do not match. Each call thus counts only presses
  // since the last one, and calling it for nothing but this clearing is fine.
  while (auto* event = xcb_poll_for_event(c)) {
    const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(event);
    if ((event->response_type & 0x7f) == XCB_KEY_PRESS && key->event == parent &&
        key->detail == code) {
      ++heard;
    }
    std::free(event);
  }
  return heard;
}

bool Client::type(std::string_view text) {
  constexpr std::uint32_t SHIFT_L = 0xffe1;
  for (const char ch : text) {
    const bool upper = ch >= 'A' && ch <= 'Z';
    // An upper-case letter is typed as its lower-case key with Shift held: 'A' becomes Shift down,
    // a down, a up, Shift up.
    const auto sym = static_cast<std::uint32_t>(upper ? ch - 'A' + 'a' : ch);
    if (upper && !key(SHIFT_L, true)) return false;
    if (!key(sym, true) || !key(sym, false)) return false;
    if (upper && !key(SHIFT_L, false)) return false;
  }
  return true;
}

void Client::move_to(int x, int y) {
  // Detail 0 makes the position absolute, measured from the root window's origin.
  xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, screen->root,
                      static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), 0);
  sync();
}

void Client::button(int button, bool press) {
  xcb_test_fake_input(c, press ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE,
                      static_cast<std::uint8_t>(button), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  sync();
}

std::unique_ptr<X11Window> open_recorded(Client& client, Recorder*& recorder,
                                         quillframe_host_native::x11::Options options,
                                         std::function<void(WindowContext&)> with_context,
                                         xcb_window_t parent) {
  auto builder = [&](WindowContext& context) -> Result<std::unique_ptr<WindowHandler>> {
    auto made = std::make_unique<Recorder>();
    // The window owns the recorder; the caller's pointer is good only as long as the window lives.
    // It is set before with_context runs.
    recorder = made.get();
    if (with_context) with_context(context);
    return std::unique_ptr<WindowHandler>(std::move(made));
  };
  auto window = X11Window::open(parent != XCB_NONE ? parent : client.parent,
                               {"test", {200.0, 100.0}}, builder, options);
  if (!window) throw std::runtime_error(window.error());
  // Mapped before the test client's input reaches the server.
  window.value()->sync();
  return std::move(window).value();
}

bool pump_until(X11Window& window, const std::function<bool()>& done) {
  while (true) {
    // Dispatching before the check lets events that are already queued count, even if the
    // connection has been lost since. There is no time limit: the loop ends when done() holds or
    // the connection is gone.
    window.dispatch();
    if (done()) return true;
    if (!window.connected()) return false;
    // The wake-up only looks again: events a reply wait took into the connection's queue
    // leave the descriptor quiet.
    pollfd p{window.fd(), POLLIN, 0};
    ::poll(&p, 1, 20);
  }
}

}  // namespace xtest_support
