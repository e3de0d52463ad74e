#pragma once
// Logical and device-pixel geometry shared by layout, drawing and input.
//
// Logical units: one unit is one pixel at zoom 1 on a display of backing scale 1.
// Device pixels: what a pixmap holds. Everything here is a plain value; no call
// allocates.

#include <cstdint>

namespace quillframe_core::geom {

struct Point {
  float x = 0.0f;
  float y = 0.0f;
};

// A rectangle in device pixels; w and h are never negative.
struct PixelRect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t w = 0;
  std::int32_t h = 0;

  friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// The pixels both rects cover, edges in 64 bits; {} when they share none.
PixelRect intersect(const PixelRect& a, const PixelRect& b);

// A rectangle in logical units.
struct Rect {
  float x = 0.0f;
  float y = 0.0f;
  float w = 0.0f;
  float h = 0.0f;

  // Half-open: the right and bottom edges are outside; a NaN coordinate is never inside.
  bool contains(float px, float py) const {
    return px >= x && px < x + w && py >= y && py < y + h;
  }

  // The device rect covering every pixel the rect touches at a device scale: edges
  // floor and ceil in f32, saturating to i32 (NaN gives 0), size never negative.
  PixelRect to_physical(float scale) const;

  friend bool operator==(const Rect&, const Rect&) = default;
};

// An affine map from (x, y) to (a x + c y + e, b x + d y + f).
struct Transform {
  float a = 1.0f;
  float b = 0.0f;
  float c = 0.0f;
  float d = 1.0f;
  float e = 0.0f;
  float f = 0.0f;

  static constexpr Transform scale(float sx, float sy) { return {sx, 0.0f, 0.0f, sy, 0.0f, 0.0f}; }
  static constexpr Transform translate(float tx, float ty) {
    return {1.0f, 0.0f, 0.0f, 1.0f, tx, ty};
  }
  // Scale then translate: the form the compositor passes to widgets.
  static constexpr Transform scale_translate(float s, float tx, float ty) {
    return {s, 0.0f, 0.0f, s, tx, ty};
  }

  Point apply(Point p) const { return {a * p.x + c * p.y + e, b * p.x + d * p.y + f}; }

  friend bool operator==(const Transform&, const Transform&) = default;
};

}  // namespace quillframe_core::geom
