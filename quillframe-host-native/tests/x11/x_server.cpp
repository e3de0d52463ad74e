#include "x_server.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

extern char** environ;

namespace xtest_support {

namespace {

// Without DISPLAY the tests start a virtual X server of their own; without one of
// either, they fail.
class XServer final : public ::testing::Environment {
 public:
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (display != nullptr && *display != '\0') return;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const std::string fd_arg = std::to_string(fds[1]);
    const char* argv[] = {"Xvfb", "-displayfd", fd_arg.c_str(), "-screen", "0",
                          "1280x1024x24", "-nolisten", "tcp", "-noreset", nullptr};
    const int spawned = posix_spawnp(&pid_, "Xvfb", nullptr, nullptr,
                                     const_cast<char* const*>(argv), environ);
    close(fds[1]);
    ASSERT_EQ(spawned, 0) << "no DISPLAY and Xvfb could not start: " << std::strerror(spawned);
    std::string number;
    char ch;
    while (read(fds[0], &ch, 1) == 1 && ch != '\n') number.push_back(ch);
    close(fds[0]);
    ASSERT_FALSE(number.empty()) << "Xvfb gave no display number";
    setenv("DISPLAY", (":" + number).c_str(), 1);
  }
  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }

 private:
  pid_t pid_ = 0;
};

const auto* const SERVER = ::testing::AddGlobalTestEnvironment(new XServer);

}  // namespace

Client::Client() {
  int screen_number = 0;
  c = xcb_connect(nullptr, &screen_number);
  if (xcb_connection_has_error(c)) throw std::runtime_error("no X server");
  auto it = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < screen_number; ++i) xcb_screen_next(&it);
  screen = it.data;
  parent = xcb_generate_id(c);
  const std::uint32_t values[] = {screen->black_pixel, 1};
  xcb_create_window(c, XCB_COPY_FROM_PARENT, parent, screen->root, 0, 0, 600, 400, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                    XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
  xcb_map_window(c, parent);
  sync();
}

Client::~Client() { xcb_disconnect(c); }

xcb_atom_t Client::atom(const std::string& name) {
  auto* reply = xcb_intern_atom_reply(
      c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.c_str()), nullptr);
  const xcb_atom_t a = reply ? reply->atom : 0;
  std::free(reply);
  return a;
}

std::vector<std::uint8_t> Client::property(xcb_window_t window, xcb_atom_t property) {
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
  std::array<std::uint8_t, 3> bgr{};
  if (reply) std::memcpy(bgr.data(), xcb_get_image_data(reply), 3);
  std::free(reply);
  return bgr;
}

void Client::sync() { std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }

std::unique_ptr<X11Window> open_recorded(Client& client, Recorder*& recorder,
                                         quillframe_host_native::x11::Options options,
                                         std::function<void(WindowContext&)> with_context) {
  auto builder = [&](WindowContext& context) -> Result<std::unique_ptr<WindowHandler>> {
    auto made = std::make_unique<Recorder>();
    recorder = made.get();
    if (with_context) with_context(context);
    return std::unique_ptr<WindowHandler>(std::move(made));
  };
  auto window = X11Window::open(client.parent, {"test", {200.0, 100.0}}, builder, options);
  if (!window) throw std::runtime_error(window.error());
  // Mapped before the test client's input reaches the server.
  window.value()->sync();
  return std::move(window).value();
}

bool pump_until(X11Window& window, const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (true) {
    window.dispatch();
    if (done()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    pollfd p{window.fd(), POLLIN, 0};
    ::poll(&p, 1, 20);
  }
}

}  // namespace xtest_support
