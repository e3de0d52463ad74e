#pragma once
// Skins made in the test: frames of one solid colour each (or a small centre block, for a
// knob pointer), encoded once as embedded PNGs at scale 1, so which frame a widget drew
// shows in a pixel.

#include <deque>
#include <span>
#include <vector>

#include "quillframe-core/layout.h"
#include "quillframe-core/pixmap.h"

namespace synthetic {

using quillframe_core::draw::Rgba8;
using quillframe_core::layout::Image;
using quillframe_core::layout::ImageSource;
using quillframe_core::layout::ImageVariant;
using quillframe_core::layout::Skin;

// The colour of frame i: distinct and opaque.
inline Rgba8 frame_color(std::size_t i) {
  return {static_cast<std::uint8_t>(30 + 20 * i), static_cast<std::uint8_t>(240 - 25 * i),
          static_cast<std::uint8_t>(90 + 9 * i), 255};
}

struct Frame {
  std::uint32_t w, h;
  bool centre_block = false;  // only a 4 x 4 block in the middle is painted
};

// Owns the bytes and records that a skin's spans point into.
class Skins {
 public:
  const Skin& make(std::vector<Frame> frames, float sweep = 270.0f, float period = 0.0f) {
    auto& images = images_.emplace_back();
    for (std::size_t i = 0; i < frames.size(); ++i) {
      const Frame& f = frames[i];
      auto pixmap = quillframe_core::draw::Pixmap::create(f.w, f.h).value();
      for (std::uint32_t y = 0; y < f.h; ++y) {
        for (std::uint32_t x = 0; x < f.w; ++x) {
          const bool in_block = x + 2 >= f.w / 2 && x < f.w / 2 + 2 && y + 2 >= f.h / 2 && y < f.h / 2 + 2;
          if (!f.centre_block || in_block) pixmap.set_pixel(x, y, frame_color(i));
        }
      }
      const auto& png = pngs_.emplace_back(quillframe_core::draw::encode_png(pixmap.view()).value());
      const auto& variant = variants_.emplace_back(ImageVariant{1.0f, png, {}});
      images.push_back(Image{ImageSource::Embedded, std::span(&variant, 1), float(f.w), float(f.h)});
    }
    return skins_.emplace_back(Skin{"synthetic", images, sweep, period});
  }

 private:
  std::deque<std::vector<std::uint8_t>> pngs_;
  std::deque<ImageVariant> variants_;
  std::deque<std::vector<Image>> images_;
  std::deque<Skin> skins_;
};

}  // namespace synthetic
