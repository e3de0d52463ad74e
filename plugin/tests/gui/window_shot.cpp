// Screenshots of the editor's window as a host shows it, for people to look at
// (docs/editor): the module's editor opened through the gui calls in a window of an X
// server ($DISPLAY), optionally clicked at faceplate points through XTEST, and the
// window's pixels written to a PNG file.
//
//   qel7t-window-shot MODULE OUT.png ZOOM [X,Y ...]
//
// The screen must show the whole window (at zoom 2, 2120 x 1172 device pixels) for the
// clicks to land. The user store lives in a new folder of its own.

#include <cairo.h>
#include <clap/ext/gui.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "clap-test-host/module.h"
#include "clap-test-host/plugin.h"
#include "gui_rig.h"

namespace {

int usage() {
  std::fprintf(stderr, "usage: qel7t-window-shot MODULE OUT.png ZOOM [X,Y ...]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return usage();
  const float zoom = std::strtof(argv[3], nullptr);
  if (!(zoom >= 0.75f && zoom <= 2.0f)) return usage();
  const auto home = std::filesystem::temp_directory_path() /
                    ("qel7t-window-shot-" + std::to_string(::getpid()));
  std::filesystem::create_directories(home);
  setenv("HOME", home.c_str(), 1);

  const auto width = static_cast<std::uint16_t>(1060.0f * zoom + 0.5f);
  const auto height = static_cast<std::uint16_t>(586.0f * zoom + 0.5f);
  int status = 1;
  {
    xtest_support::Client client(width, height);
    client.redirect_children();
    clap_test_host::Module module(argv[1]);
    clap_test_host::Host host;
    gui_rig::Instance editor(module, host, "labs.tarsen.qel7t");
    if (!module.loaded() || !editor.create() ||
        !editor.gui->set_size(editor.plugin.clap(), width, height) ||
        !editor.set_parent(client.parent)) {
      std::fprintf(stderr, "the editor did not open\n");
    } else {
      // The first frame is made on the editor's worker: wait for it, then as before.
      (void)editor.settled_image(client);
      editor.run_for(300);
      for (int i = 4; i < argc; ++i) {
        float x = 0.0f, y = 0.0f;
        if (std::sscanf(argv[i], "%f,%f", &x, &y) != 2) return usage();
        client.move_to(static_cast<int>(x * zoom), static_cast<int>(y * zoom));
        client.button(1, true);
        client.button(1, false);
        editor.run_for(300);
      }
      // The pointer rests off the window.
      client.move_to(client.screen->width_in_pixels - 1, client.screen->height_in_pixels - 1);
      editor.run_for(300);
      auto image = client.image(client.child());
      cairo_surface_t* surface = cairo_image_surface_create_for_data(
          image.bgrx.data(), CAIRO_FORMAT_RGB24, static_cast<int>(image.width),
          static_cast<int>(image.height), static_cast<int>(image.width * 4));
      if (image.width == 0) {
        std::fprintf(stderr, "the window's pixels could not be read\n");
      } else if (cairo_surface_write_to_png(surface, argv[2]) != CAIRO_STATUS_SUCCESS) {
        std::fprintf(stderr, "could not write %s\n", argv[2]);
      } else {
        status = 0;
      }
      cairo_surface_destroy(surface);
    }
  }
  std::filesystem::remove_all(home);
  return status;
}
