#pragma once
// Colours: RGBA in 0..1, not premultiplied. Built-in colours are whole 8-bit values.

#include <cstdint>

namespace quillframe_core::draw {

struct Color {
  float r = 0.0f;
  float g = 0.0f;
  float b = 0.0f;
  float a = 1.0f;

  static constexpr Color rgba8(std::uint8_t r, std::uint8_t g, std::uint8_t b,
                               std::uint8_t a = 255) {
    return {r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f};
  }

  friend bool operator==(const Color&, const Color&) = default;
};

// One premultiplied pixel as stored in a pixmap, by channel name.
struct Rgba8 {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  std::uint8_t a = 0;

  friend bool operator==(const Rgba8&, const Rgba8&) = default;
};

}  // namespace quillframe_core::draw
