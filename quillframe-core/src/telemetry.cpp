/*
 * Turns audio levels and samples into a meter and a scope. Ballistics::update converts linear
 * peaks to decibels, lets bars and peak marks fall over time and reports whether a redraw is
 * worthwhile; Meter::draw paints such levels as segments. trigger finds where a stretch of samples
 * should start so that a repeating wave stands still, and Scope::draw strokes samples as a line.
 */
#include "quillframe-core/telemetry.h"

#include <algorithm>
#include <cmath>

#include "quillframe-core/draw.h"
#include "quillframe-core/shapes.h"
#include "stop.h"

namespace quillframe_core::telemetry {

namespace {

// Whether a level moved enough to redraw; two -infinity values are the same.
bool moved(float before, float after) {
  if (before == after) return false;
  if (std::isinf(before) || std::isinf(after)) return true;
  // Negated so that a NaN difference counts as a move.
  return !(std::fabs(after - before) < 0.05f);
}

Color mix(const Color& a, const Color& b, double t) {
  const float k = static_cast<float>(std::clamp(t, 0.0, 1.0));
  return {a.r + (b.r - a.r) * k, a.g + (b.g - a.g) * k, a.b + (b.b - a.b) * k,
          a.a + (b.a - a.a) * k};
}

}  // namespace

// Times are in milliseconds, fall rates in decibels per second. The first call only sets the
// clock, and a time that runs backwards counts as no time passed.
bool Ballistics::update(unsigned n, std::array<float, 2> peaks, const MeterStyle& style,
                        double time) {
  const double dt = started ? std::fmax((time - last_update) / 1000.0, 0.0) : 0.0;
  started = true;
  last_update = time;
  const unsigned before_channels = channels;
  // The count never shrinks here and stops at 2, so a channel that goes quiet still falls away.
  channels = std::max(channels, std::min(n, 2u));

  const std::array<float, 2> old_bar = bar;
  const std::array<float, 2> old_peak = peak;
  const float silence = style.floor - 1.0f;
  for (unsigned k = 0; k < channels; ++k) {
    // A peak of 1 is 0 dB, 0.5 about -6 dB, and 0 gives -infinity.
    const float level = 20.0f * std::log10(peaks[k]);
    bar[k] = std::fmax(level, static_cast<float>(bar[k] - style.bar_fall * dt));
    if (peak[k] <= level) {
      peak[k] = level;
      hold_start[k] = time;
    } else if (time - hold_start[k] > style.hold) {
      // Only the time past the hold counts: with a hold of 1000, a step of 50 ms that ends 1020 ms
      // after the peak falls for 20 ms.
      const double fall = std::fmin(dt, (time - hold_start[k] - style.hold) / 1000.0);
      peak[k] = std::fmax(bar[k], static_cast<float>(peak[k] - style.peak_fall * fall));
    }
    // More than 1 dB under the floor snaps to -infinity; moved then sees equal values, and a
    // silent meter stops asking for redraws.
    if (silence > bar[k]) bar[k] = -INFINITY;
    if (silence > peak[k]) peak[k] = -INFINITY;
  }

  bool changed = channels > before_channels;
  for (unsigned k = 0; k < 2; ++k) {
    changed = changed || moved(old_bar[k], bar[k]) || moved(old_peak[k], peak[k]);
  }
  return changed;
}

// Returns the last upward zero crossing that still leaves a full window after it, n if there is
// none, and 0 if the samples do not exceed the window.
std::size_t trigger(std::span<const float> s, std::size_t length, std::size_t window,
                    float threshold) {
  length = std::min(length, s.size());
  if (length <= window) return 0;
  const std::size_t n = length - window;
  const std::size_t last = std::min(n, length - 1);  // a window of 0 must not read s[length]
  std::size_t found = n;
  bool armed = false;
  for (std::size_t i = 1; i <= last; ++i) {
    // A dip below -threshold must come first, so small noise about zero does not trigger. At 0.1,
    // the samples -0.2, -0.05, 0.02 trigger at index 2; without the -0.2 they do not.
    if (s[i - 1] < -threshold) armed = true;
    if (s[i - 1] < 0.0f && armed && s[i] >= 0.0f) {
      found = i;
      armed = false;
    }
  }
  return found;
}

Color Meter::segment_color(double md) const {
  const auto& [green, amber, red] = style_.stops;
  if (md <= green.db) return green.color;
  // Getting past the line above means amber.db exceeds green.db here, so the divisor is not zero;
  // the red step works alike.
  if (md <= amber.db) return mix(green.color, amber.color, (md - green.db) / (amber.db - green.db));
  if (md <= red.db) return mix(amber.color, red.color, (md - amber.db) / (red.db - amber.db));
  return red.color;
}

void Meter::draw(draw::PixmapView target, const geom::Rect& rect, const geom::Transform& t,
                 const widget::ControlState&) {
  const MeterLevels& lv = *levels_;
  const int m = style_.segments == 0 ? 1 : style_.segments;
  const float gap = style_.gap;
  // The m - 1 gaps come off first: height 100, 5 segments and a gap of 5 give 16 each.
  const float sh = (rect.h - static_cast<float>(m - 1) * gap) / static_cast<float>(m);
  const float cw = (rect.w - gap) / 2.0f;
  const float step = (style_.top - style_.floor) / static_cast<float>(m);
  for (int column = 0; column < 2; ++column) {
    // A single channel fills both columns. With no channels, present is false and every segment is
    // unlit.
    const unsigned channel = lv.channels == 2 ? static_cast<unsigned>(column) : 0;
    const bool present = channel < lv.channels;
    const float bar = lv.bar[channel];
    const float peak = lv.peak[channel];
    const float x = rect.x + static_cast<float>(column) * (gap + cw);
    for (int i = 0; i < m; ++i) {
      const float lo = style_.floor + static_cast<float>(i) * step;
      const float hi = lo + step;
      const double md = (double{lo} + double{hi}) / 2.0;
      // The bar lights each segment whose lower edge it passes; the peak lights just the one that
      // contains it, with the upper edge included so that neighbours do not both light.
      const bool lit = present && (lo < bar || (lo < peak && peak <= hi));
      const Color c = segment_color(md);
      const Color fill = lit ? c : mix(style_.background, c, style_.unlit_mix);
      const float fi = static_cast<float>(i);
      if (const auto path =
              draw::Path::rect({x, rect.y + rect.h - (fi + 1.0f) * sh - fi * gap, cw, sh})) {
        draw::fill_path(target, *path, widget::solid(fill), t);
      }
    }
  }
}

void Scope::draw(draw::PixmapView target, const geom::Rect& rect, const geom::Transform& t,
                 const widget::ControlState&) {
  const auto read = samples.read();
  const std::span<const float> s = *read;
  const float cy = rect.y + rect.h / 2.0f;
  // Round caps reach half the line width past the ends: keep them inside the rect.
  const float x0 = rect.x + line_width / 2.0f;
  const float x1 = rect.x + rect.w - line_width / 2.0f;
  draw::PathBuilder p;
  if (s.empty()) {
    p.move_to(x0, cy);
    p.line_to(x1, cy);
  } else {
    // Written as a negation so that a NaN range is refused too.
    if (!(range >= 0.0f)) detail::stop("a scope's range is not negative");
    // Leaves a line width free above and below: height 40 and width 2 put a full-range sample 18
    // from the centre. A range of 0 draws a flat line.
    const float k = range > 0.0f ? std::fmax(rect.h / 2.0f - line_width, 0.0f) / range : 0.0f;
    // The max keeps a single sample from dividing by zero.
    const float dx = (x1 - x0) / static_cast<float>(std::max<std::size_t>(s.size() - 1, 1));
    for (std::size_t i = 0; i < s.size(); ++i) {
      // fmin/fmax: a NaN sample draws at the centre.
      const float v = std::fmin(std::fmax(s[i], -range), range);
      const float y = cy - (std::isnan(s[i]) ? 0.0f : v) * k;
      const float x = x0 + static_cast<float>(i) * dx;
      if (i == 0) {
        p.move_to(x, y);
      } else {
        p.line_to(x, y);
      }
    }
  }
  if (const auto path = std::move(p).finish()) {
    draw::stroke_path(target, *path, widget::solid(trace),
                      {line_width, draw::LineCap::Round, draw::LineJoin::Round}, t);
  }
  // Stroked after the trace, so it lies on top where they cross.
  if (centre_line) {
    draw::PathBuilder c;
    c.move_to(rect.x, cy);
    c.line_to(rect.x + rect.w, cy);
    if (const auto path = std::move(c).finish()) {
      draw::stroke_path(target, *path, widget::solid(centre_line->color),
                        {centre_line->width, draw::LineCap::Butt, draw::LineJoin::Miter}, t);
    }
  }
}

}  // namespace quillframe_core::telemetry
