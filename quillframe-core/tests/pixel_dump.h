#pragma once
// Pixel tests write their pixmap as PNG when they fail, so the picture can be looked at.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "quillframe-core/pixmap.h"

namespace pixel_test {

inline std::filesystem::path write_png(quillframe_core::draw::ConstPixmapView view,
                                       const std::string& name) {
  const std::filesystem::path dir = std::filesystem::current_path() / "test-pixels";
  std::filesystem::create_directories(dir);
  const std::filesystem::path file = dir / (name + ".png");
  const auto png = quillframe_core::draw::encode_png(view);
  if (png) {
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
  }
  return file;
}

// A copy to look at: each pixel as a `zoom` x `zoom` block over dark grey.
inline quillframe_core::draw::Pixmap viewable(quillframe_core::draw::ConstPixmapView view,
                                              std::uint32_t zoom) {
  using namespace quillframe_core::draw;
  Pixmap out = Pixmap::create(view.width() * zoom, view.height() * zoom).value();
  for (std::uint32_t y = 0; y < out.height(); ++y) {
    for (std::uint32_t x = 0; x < out.width(); ++x) {
      const Rgba8 p = view.pixel(x / zoom, y / zoom);
      const auto over = [&](std::uint8_t c) {
        return static_cast<std::uint8_t>(c + (48 * (255 - p.a) + 127) / 255);
      };
      out.set_pixel(x, y, {over(p.r), over(p.g), over(p.b), 255});
    }
  }
  return out;
}

// Call at the end of a pixel test: on failure (or always, with QEL7T_TEST_PIXELS set in
// the environment) writes the pixels as they are, and an enlarged copy over grey to look at.
inline void dump_if_failed(quillframe_core::draw::ConstPixmapView view, const std::string& name) {
  const bool failed = ::testing::Test::HasFailure();
  if (!failed && std::getenv("QEL7T_TEST_PIXELS") == nullptr) return;
  const std::uint32_t zoom = view.width() < 200 && view.height() < 200 ? 8 : 1;
  write_png(viewable(view, zoom).view(), name + "_view");
  const auto file = write_png(view, name);
  if (failed) ADD_FAILURE() << "pixels written to " << file.string();
}

}  // namespace pixel_test
