#pragma once
// Paths for fills and strokes, in the units of the transform they are drawn with.
//
// A path is only made when the rasteriser can draw it: every coordinate finite and
// within ±MAX_PATH_COORD, at least one segment, rects with positive width and height,
// circles with a positive radius. Otherwise `finish` (and the shape helpers) give none,
// and callers draw nothing. An open stroke whose bounds have zero width (a vertical line)
// is a valid path. Building allocates; drawing a path does not change it.

#include <cstdint>
#include <optional>
#include <vector>

#include "quillframe-core/geom.h"

namespace quillframe_core::draw {

// Far beyond any faceplate at any zoom, well inside the rasteriser's fixed-point range.
inline constexpr float MAX_PATH_COORD = 1 << 22;

class Path {
 public:
  enum class Verb : std::uint8_t { Move, Line, Cubic, Close };

  static std::optional<Path> rect(const geom::Rect& r);
  static std::optional<Path> circle(float cx, float cy, float r);

  const std::vector<Verb>& verbs() const { return verbs_; }
  // Move and Line use one point, Cubic three (two controls, then the end), Close none.
  const std::vector<geom::Point>& points() const { return points_; }
  // The bounds of every point, control points included.
  const geom::Rect& bounds() const { return bounds_; }

 private:
  friend class PathBuilder;
  Path() = default;

  std::vector<Verb> verbs_;
  std::vector<geom::Point> points_;
  geom::Rect bounds_;
};

class PathBuilder {
 public:
  void move_to(float x, float y);
  // A segment without a current point starts at the last sub-path's start, (0, 0) at first.
  void line_to(float x, float y);
  // Raised exactly to a cubic with the same curve.
  void quad_to(float cx, float cy, float x, float y);
  void close();
  // Closed sub-paths. A rect with w or h <= 0 or a circle with r <= 0 (or NaN) makes the
  // whole path invalid.
  void push_rect(const geom::Rect& r);
  void push_circle(float cx, float cy, float r);

  // None when the path is empty or invalid.
  std::optional<Path> finish() &&;

 private:
  void ensure_start();
  void add_point(float x, float y);

  Path path_;
  geom::Point start_;
  geom::Point current_;
  bool open_ = false;  // a current point exists
  bool has_segment_ = false;
  bool invalid_ = false;
};

}  // namespace quillframe_core::draw
