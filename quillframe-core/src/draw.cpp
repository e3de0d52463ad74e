#include "quillframe-core/draw.h"

#include <cairo.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "cairo_handles.h"

namespace quillframe_core::draw {

namespace {

// Device coordinates must stay inside the rasteriser's 24.8 fixed-point range.
constexpr double MAX_DEVICE_COORD = 8.0e6;

double quantise(float v) {
  const float clamped = std::fmin(std::fmax(v, 0.0f), 1.0f);  // NaN gives 0
  return std::round(clamped * 255.0f) / 255.0;
}

cairo_matrix_t to_matrix(const geom::Transform& t) {
  cairo_matrix_t m;
  cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.e, t.f);
  return m;
}

bool usable(const geom::Transform& t) {
  for (const float v : {t.a, t.b, t.c, t.d, t.e, t.f}) {
    if (!std::isfinite(v)) return false;
  }
  cairo_matrix_t m = to_matrix(t);
  return cairo_matrix_invert(&m) == CAIRO_STATUS_SUCCESS;
}

// Whether a rect in transform units maps inside the rasteriser's range (with `grow`
// units of margin for stroke widths).
bool maps_in_range(const geom::Rect& r, float grow, const geom::Transform& t) {
  const double l = double{r.x} - grow, top = double{r.y} - grow;
  const double rr = double{r.x} + r.w + grow, b = double{r.y} + r.h + grow;
  const std::array<std::array<double, 2>, 4> corners = {{{l, top}, {rr, top}, {l, b}, {rr, b}}};
  for (const auto& [x, y] : corners) {
    const double dx = t.a * x + t.c * y + t.e;
    const double dy = t.b * x + t.d * y + t.f;
    if (!(std::fabs(dx) <= MAX_DEVICE_COORD) || !(std::fabs(dy) <= MAX_DEVICE_COORD)) return false;
  }
  return true;
}

cairo_operator_t to_operator(Blend blend) {
  return blend == Blend::Source ? CAIRO_OPERATOR_SOURCE : CAIRO_OPERATOR_OVER;
}

cairo_filter_t to_filter(Filter filter) {
  // The rasteriser's best filter is a Catmull-Rom cubic when it enlarges.
  return filter == Filter::Bicubic ? CAIRO_FILTER_BEST : CAIRO_FILTER_BILINEAR;
}

// One drawing session on a target: a surface over its bytes and a context on it. Ends
// with a flush, so the bytes hold every change once the session is gone.
class Session {
 public:
  explicit Session(PixmapView target)
      : surface_(detail::surface_over(target.bytes().data(), target.width(), target.height())),
        cr_(cairo_create(surface_.get())) {}
  ~Session() { cairo_surface_flush(surface_.get()); }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  cairo_t* cr() const { return cr_.get(); }

 private:
  detail::Surface surface_;
  detail::Context cr_;
};

void append_path(cairo_t* cr, const Path& path) {
  const auto& pts = path.points();
  std::size_t i = 0;
  for (const Path::Verb verb : path.verbs()) {
    switch (verb) {
      case Path::Verb::Move:
        cairo_move_to(cr, pts[i].x, pts[i].y);
        i += 1;
        break;
      case Path::Verb::Line:
        cairo_line_to(cr, pts[i].x, pts[i].y);
        i += 1;
        break;
      case Path::Verb::Cubic:
        cairo_curve_to(cr, pts[i].x, pts[i].y, pts[i + 1].x, pts[i + 1].y, pts[i + 2].x,
                       pts[i + 2].y);
        i += 3;
        break;
      case Path::Verb::Close:
        cairo_close_path(cr);
        break;
    }
  }
}

// A surface pattern over an image view. The pattern only reads the bytes.
detail::PatternHandle image_pattern(const detail::Surface& surface, Filter filter, Spread spread) {
  detail::PatternHandle pattern(cairo_pattern_create_for_surface(surface.get()));
  cairo_pattern_set_filter(pattern.get(), to_filter(filter));
  cairo_pattern_set_extend(pattern.get(),
                           spread == Spread::Pad ? CAIRO_EXTEND_PAD : CAIRO_EXTEND_NONE);
  return pattern;
}

detail::Surface surface_of(ConstPixmapView image) {
  return detail::surface_over(const_cast<std::uint8_t*>(image.bytes().data()), image.width(),
                              image.height());
}

// Sets the paint's blend and source (the current matrix is the drawing transform); the
// caller applies a pattern's opacity. False when there is nothing to paint.
bool set_source(cairo_t* cr, const Paint& paint, detail::Surface& keep,
                detail::PatternHandle& keep_pattern) {
  cairo_set_operator(cr, to_operator(paint.blend));
  if (!paint.pattern) {
    const Color& c = paint.color;
    cairo_set_source_rgba(cr, quantise(c.r), quantise(c.g), quantise(c.b), quantise(c.a));
    return true;
  }
  const Pattern& p = *paint.pattern;
  if (p.image.width() == 0 || p.image.height() == 0 || !usable(p.transform)) return false;
  keep = surface_of(p.image);
  keep_pattern = image_pattern(keep, p.filter, Spread::Pad);
  // A pattern's matrix maps user space to pattern space: the inverse of its placement.
  cairo_matrix_t m = to_matrix(p.transform);
  cairo_matrix_invert(&m);
  cairo_pattern_set_matrix(keep_pattern.get(), &m);
  if (!(p.opacity > 0.0f)) return false;
  cairo_set_source(cr, keep_pattern.get());
  return true;
}

// The state a filled or stroked path shares: drawing transform, paint source and
// anti-aliasing. False when there is nothing to paint.
bool begin_shape(cairo_t* cr, const Paint& paint, const geom::Transform& transform,
                 detail::Surface& keep, detail::PatternHandle& keep_pattern) {
  const cairo_matrix_t m = to_matrix(transform);
  cairo_set_matrix(cr, &m);
  if (!set_source(cr, paint, keep, keep_pattern)) return false;
  cairo_set_antialias(cr, paint.anti_alias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
  return true;
}

}  // namespace

void fill_path(PixmapView target, const Path& path, const Paint& paint,
               const geom::Transform& transform) {
  if (!usable(transform) || !maps_in_range(path.bounds(), 0.0f, transform)) return;
  if (target.width() == 0 || target.height() == 0) return;
  Session s(target);
  cairo_t* cr = s.cr();
  detail::Surface image;
  detail::PatternHandle pattern;
  if (!begin_shape(cr, paint, transform, image, pattern)) return;
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  append_path(cr, path);
  const float opacity = paint.pattern ? paint.pattern->opacity : 1.0f;
  if (opacity < 1.0f) {
    cairo_clip(cr);
    cairo_paint_with_alpha(cr, opacity);
  } else {
    cairo_fill(cr);
  }
}

void stroke_path(PixmapView target, const Path& path, const Paint& paint, const Stroke& stroke,
                 const geom::Transform& transform) {
  if (!(stroke.width > 0.0f) || !std::isfinite(stroke.width)) return;
  // A miter reaches at most limit x width / 2 from the path.
  const float reach = MITER_LIMIT * stroke.width;
  if (!usable(transform) || !maps_in_range(path.bounds(), reach, transform)) return;
  if (target.width() == 0 || target.height() == 0) return;
  Session s(target);
  cairo_t* cr = s.cr();
  detail::Surface image;
  detail::PatternHandle pattern;
  if (!begin_shape(cr, paint, transform, image, pattern)) return;
  cairo_set_line_width(cr, stroke.width);
  cairo_set_miter_limit(cr, MITER_LIMIT);
  cairo_set_line_cap(cr, stroke.cap == LineCap::Round ? CAIRO_LINE_CAP_ROUND : CAIRO_LINE_CAP_BUTT);
  cairo_set_line_join(cr,
                      stroke.join == LineJoin::Round ? CAIRO_LINE_JOIN_ROUND : CAIRO_LINE_JOIN_MITER);
  append_path(cr, path);
  const float opacity = paint.pattern ? paint.pattern->opacity : 1.0f;
  if (opacity < 1.0f) {
    cairo_push_group(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_stroke(cr);
    cairo_pop_group_to_source(cr);
    cairo_set_operator(cr, to_operator(paint.blend));
    cairo_paint_with_alpha(cr, opacity);
  } else {
    cairo_stroke(cr);
  }
}

void draw_pixmap(PixmapView target, float x, float y, ConstPixmapView image,
                 const ImageStyle& style, const geom::Transform& transform) {
  if (image.width() == 0 || image.height() == 0 || target.width() == 0) return;
  if (!(style.opacity > 0.0f) || !std::isfinite(x) || !std::isfinite(y)) return;
  const geom::Rect area{x, y, static_cast<float>(image.width()), static_cast<float>(image.height())};
  if (!usable(transform) || !maps_in_range(area, 0.0f, transform)) return;
  Session s(target);
  cairo_t* cr = s.cr();
  const cairo_matrix_t m = to_matrix(transform);
  cairo_set_matrix(cr, &m);
  const detail::Surface surface = surface_of(image);
  const detail::PatternHandle pattern = image_pattern(surface, style.filter, style.spread);
  cairo_matrix_t place;
  cairo_matrix_init_translate(&place, -double{x}, -double{y});
  cairo_pattern_set_matrix(pattern.get(), &place);
  cairo_set_source(cr, pattern.get());
  cairo_set_operator(cr, to_operator(style.blend));
  // The image's own rectangle is the shape: Source must not clear the rest of the target.
  cairo_rectangle(cr, x, y, area.w, area.h);
  if (style.opacity < 1.0f) {
    cairo_clip(cr);
    cairo_paint_with_alpha(cr, std::fmin(style.opacity, 1.0f));
  } else {
    cairo_fill(cr);
  }
}

void resample_area(PixmapView target, ConstPixmapView image, const geom::PixelRect& area) {
  const auto w = static_cast<std::int32_t>(target.width());
  const auto h = static_cast<std::int32_t>(target.height());
  const geom::PixelRect part = geom::intersect(area, {0, 0, w, h});
  if (image.width() == 0 || image.height() == 0 || part.w == 0) return;
  const std::int32_t x0 = part.x, y0 = part.y, x1 = part.x + part.w, y1 = part.y + part.h;
  const auto fit = geom::Transform::scale(static_cast<float>(target.width()) / static_cast<float>(image.width()),
                                          static_cast<float>(target.height()) / static_cast<float>(image.height()));
  if (!usable(fit)) return;
  Session s(target);
  cairo_t* cr = s.cr();
  const detail::Surface surface = surface_of(image);
  const detail::PatternHandle pattern = image_pattern(surface, Filter::Bicubic, Spread::Pad);
  // The rasteriser fits its fixed-point sampling to the centre of the drawn extents: a
  // pixel at each mirrored corner keeps that centre the whole target's, so the samples
  // fall exactly where a whole resample puts them.
  cairo_rectangle(cr, x0, y0, x1 - x0, y1 - y0);
  cairo_rectangle(cr, w - x1, h - y1, 1, 1);
  cairo_rectangle(cr, w - x0 - 1, h - y0 - 1, 1, 1);
  const cairo_matrix_t m = to_matrix(fit);
  cairo_set_matrix(cr, &m);
  cairo_set_source(cr, pattern.get());
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_fill(cr);
}

void release_static_data() { cairo_debug_reset_static_data(); }

}  // namespace quillframe_core::draw
