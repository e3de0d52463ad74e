#include "quillframe-core/path.h"

#include <cmath>
#include <limits>

namespace quillframe_core::draw {

namespace {

bool in_range(float v) { return std::isfinite(v) && std::fabs(v) <= MAX_PATH_COORD; }

// Bezier constant for a quarter circle: control points at k r from the ends.
constexpr double KAPPA = 0.55228474983079339840;

}  // namespace

void PathBuilder::add_point(float x, float y) {
  if (!in_range(x) || !in_range(y)) invalid_ = true;
  path_.points_.push_back({x, y});
}

void PathBuilder::ensure_start() {
  if (open_) return;
  path_.verbs_.push_back(Path::Verb::Move);
  add_point(start_.x, start_.y);
  current_ = start_;
  open_ = true;
}

void PathBuilder::move_to(float x, float y) {
  // A move right after a move replaces it: an empty sub-path draws nothing.
  if (!path_.verbs_.empty() && path_.verbs_.back() == Path::Verb::Move) {
    path_.verbs_.pop_back();
    path_.points_.pop_back();
  }
  path_.verbs_.push_back(Path::Verb::Move);
  add_point(x, y);
  start_ = current_ = {x, y};
  open_ = true;
}

void PathBuilder::line_to(float x, float y) {
  ensure_start();
  path_.verbs_.push_back(Path::Verb::Line);
  add_point(x, y);
  current_ = {x, y};
  has_segment_ = true;
}

void PathBuilder::quad_to(float cx, float cy, float x, float y) {
  ensure_start();
  // Degree elevation: the cubic with controls p0 + 2/3 (c - p0) and p + 2/3 (c - p) traces
  // the same curve. Computed in double so the controls are as close as floats allow.
  const double x0 = current_.x, y0 = current_.y;
  const auto third = [](double from, double control) {
    return static_cast<float>(from + 2.0 / 3.0 * (control - from));
  };
  path_.verbs_.push_back(Path::Verb::Cubic);
  add_point(third(x0, cx), third(y0, cy));
  add_point(third(x, cx), third(y, cy));
  add_point(x, y);
  current_ = {x, y};
  has_segment_ = true;
}

void PathBuilder::close() {
  if (!open_) return;
  path_.verbs_.push_back(Path::Verb::Close);
  current_ = start_;
  open_ = false;
}

void PathBuilder::push_rect(const geom::Rect& r) {
  if (!(r.w > 0.0f) || !(r.h > 0.0f)) {
    invalid_ = true;
    return;
  }
  move_to(r.x, r.y);
  line_to(r.x + r.w, r.y);
  line_to(r.x + r.w, r.y + r.h);
  line_to(r.x, r.y + r.h);
  close();
}

void PathBuilder::push_circle(float cx, float cy, float r) {
  if (!(r > 0.0f) || !std::isfinite(r)) {
    invalid_ = true;
    return;
  }
  // Four quarter arcs, clockwise on screen from the rightmost point.
  const double k = KAPPA * r;
  const auto pt = [](double v) { return static_cast<float>(v); };
  const double x = cx, y = cy, rr = r;
  move_to(pt(x + rr), pt(y));
  const double quarters[4][6] = {
      {x + rr, y + k, x + k, y + rr, x, y + rr},
      {x - k, y + rr, x - rr, y + k, x - rr, y},
      {x - rr, y - k, x - k, y - rr, x, y - rr},
      {x + k, y - rr, x + rr, y - k, x + rr, y},
  };
  for (const auto& q : quarters) {
    path_.verbs_.push_back(Path::Verb::Cubic);
    add_point(pt(q[0]), pt(q[1]));
    add_point(pt(q[2]), pt(q[3]));
    add_point(pt(q[4]), pt(q[5]));
  }
  has_segment_ = true;
  close();
}

std::optional<Path> PathBuilder::finish() && {
  if (invalid_ || !has_segment_) return std::nullopt;
  // A trailing move starts nothing.
  if (path_.verbs_.back() == Path::Verb::Move) {
    path_.verbs_.pop_back();
    path_.points_.pop_back();
  }
  float l = std::numeric_limits<float>::infinity(), t = l, r = -l, b = -l;
  for (const geom::Point& p : path_.points_) {
    l = std::fmin(l, p.x);
    t = std::fmin(t, p.y);
    r = std::fmax(r, p.x);
    b = std::fmax(b, p.y);
  }
  path_.bounds_ = {l, t, r - l, b - t};
  if (!std::isfinite(path_.bounds_.w) || !std::isfinite(path_.bounds_.h)) return std::nullopt;
  return std::move(path_);
}

std::optional<Path> Path::rect(const geom::Rect& r) {
  PathBuilder b;
  b.push_rect(r);
  return std::move(b).finish();
}

std::optional<Path> Path::circle(float cx, float cy, float r) {
  PathBuilder b;
  b.push_circle(cx, cy, r);
  return std::move(b).finish();
}

}  // namespace quillframe_core::draw
