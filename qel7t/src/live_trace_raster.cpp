#include "qel7t/live/trace_raster.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "quillframe-core/num.h"

namespace qel7t::live {

namespace draw = quillframe_core::draw;
using quillframe_core::round_to;

namespace {

// Three passes of a box of 2b + 1 samples; samples outside the list count as 0.
void blur3(std::vector<float>& v, std::int32_t b) {
  const std::size_t n = v.size();
  std::vector<double> sums(n + 1);
  const double width = 2.0 * b + 1.0;
  for (int pass = 0; pass < 3; ++pass) {
    sums[0] = 0.0;
    for (std::size_t k = 0; k < n; ++k) sums[k + 1] = sums[k] + v[k];
    for (std::size_t k = 0; k < n; ++k) {
      const auto lo = static_cast<std::ptrdiff_t>(k) - b;
      const auto hi = static_cast<std::ptrdiff_t>(k) + b + 1;
      const std::size_t from = static_cast<std::size_t>(std::max<std::ptrdiff_t>(lo, 0));
      const std::size_t to = static_cast<std::size_t>(std::min<std::ptrdiff_t>(hi, static_cast<std::ptrdiff_t>(n)));
      v[k] = static_cast<float>((sums[to] - sums[from]) / width);
    }
  }
}

float clamp01(float v) { return std::fmin(1.0f, std::fmax(0.0f, v)); }

// p + k (c - p), rounded half away from zero into 0..255.
std::uint8_t toward(std::uint8_t p, float c, float k) {
  const float v = static_cast<float>(p) + k * (c - static_cast<float>(p));
  return static_cast<std::uint8_t>(std::clamp(round_to<std::int32_t>(v), 0, 255));
}

}  // namespace

GlowShape GlowShape::at(float s) {
  GlowShape g;
  g.r = std::max(round_to<std::int32_t>(2.0f * s), 1);
  g.w = 1.25f * s;
  g.b = 16 * g.r;
  g.extent = 3.0f * static_cast<float>(g.r) + g.w + 2.0f;
  return g;
}

void TraceRaster::make_glow(float s) {
  if (!(s > 0.0f) || !std::isfinite(s)) throw std::invalid_argument("glow scale must be finite and positive");
  const GlowShape shape = GlowShape::at(s);

  // The line's profile across its centre, then blurred.
  const auto n = static_cast<std::size_t>(std::floor(2.0f * shape.extent * STEPS)) + 1;
  const std::size_t c = n / 2;
  std::vector<float> profile(n);
  for (std::size_t k = 0; k < n; ++k) {
    const float off = std::fabs(static_cast<float>(k) - static_cast<float>(c)) / STEPS;
    profile[k] = clamp01(shape.w + 0.5f - off);
  }
  blur3(profile, shape.b);
  glow.assign(n - c, 0.0f);
  for (std::size_t i = 0; i < glow.size(); ++i) glow[i] = std::fmin(1.2f * profile[c + i], 0.4f);
  while (!glow.empty() && glow.back() * 255.0f < 0.5f) glow.pop_back();

  // A step blurred the same way: 0 at its start, 0.5 at 3b, 1 at 6b.
  const auto b = static_cast<std::size_t>(shape.b);
  std::vector<float> step(9 * b + 1, 0.0f);
  std::fill(step.begin() + static_cast<std::ptrdiff_t>(3 * b), step.end(), 1.0f);
  blur3(step, shape.b);
  fade.assign(step.begin(), step.begin() + static_cast<std::ptrdiff_t>(6 * b + 1));
  fade_half = static_cast<float>(3 * b) / STEPS;

  core = 0.75f * s;
  radius = std::fmax(static_cast<float>(glow.size()) - 1.0f, 0.0f) / STEPS;
  radius = std::fmax(radius, core + 1.0f);
  scale = s;
  prepared = true;
}

float TraceRaster::glow_at(float d) const {
  const float k = std::floor(d * STEPS);
  if (!(k < static_cast<float>(glow.size()))) return 0.0f;
  return glow[k < 0.0f ? 0 : static_cast<std::size_t>(k)];
}

float TraceRaster::fade_at(float d) const {
  const float k = std::floor(d * STEPS);
  if (!(k < static_cast<float>(fade.size()))) return 1.0f;
  return fade[k < 0.0f ? 0 : static_cast<std::size_t>(k)];
}

void TraceRaster::build_segments() {
  segments.clear();
  for (std::size_t k = 0; k + 1 < points.size(); ++k) {
    const auto [x0, y0] = points[k];
    const auto [x1, y1] = points[k + 1];
    const float dx = x1 - x0;
    const float dy = y1 - y0;
    segments.push_back({dx, dy, 1.0f / std::fmax(dx * dx + dy * dy, 1e-12f),
                        std::fmin(y0, y1) - radius, std::fmax(y0, y1) + radius});
  }
}

void TraceRaster::paint(draw::PixmapView target, const quillframe_core::geom::PixelRect& clip,
                        std::int32_t origin_x, std::int32_t origin_y) const {
  const std::size_t n = points.size();
  if (n < 2 || segments.size() + 1 != n || clip.w <= 0 || clip.h <= 0) return;
  const float r2 = radius * radius;
  const float x_first = points.front().x;
  const float x_last = points.back().x;
  const std::span<std::uint8_t> bytes = target.bytes();
  const std::size_t stride = std::size_t{target.width()} * 4;
  constexpr std::int32_t BLOCK = 8;

  std::size_t lo = 0;  // the last point left of the column's reach, or 0
  std::size_t hi = 0;  // the first point right of it, or the last point
  for (std::int32_t col = clip.x; col < clip.x + clip.w; ++col) {
    const float px = static_cast<float>(col - origin_x) + 0.5f;
    while (lo + 1 < n && points[lo + 1].x < px - radius) ++lo;
    while (hi + 1 < n && !(points[hi].x > px + radius)) ++hi;
    if (hi <= lo) continue;  // segments lo .. hi - 1

    const float fade_k = fade_at(px - x_first + fade_half) * fade_at(x_last - px + fade_half);
    const float cover = clamp01(px - x_first + 0.5f) * clamp01(x_last - px + 0.5f);

    float band_lo = segments[lo].y_lo;
    float band_hi = segments[lo].y_hi;
    for (std::size_t s = lo + 1; s < hi; ++s) {
      band_lo = std::fmin(band_lo, segments[s].y_lo);
      band_hi = std::fmax(band_hi, segments[s].y_hi);
    }
    const std::int32_t row_from =
        std::max(round_to<std::int32_t>(std::floor(band_lo)) + origin_y, clip.y);
    const std::int32_t row_to =
        std::min(round_to<std::int32_t>(std::ceil(band_hi)) + origin_y, clip.y + clip.h);

    for (std::int32_t block = row_from; block < row_to; block += BLOCK) {
      const std::int32_t rows = std::min(BLOCK, row_to - block);
      const float top = static_cast<float>(block - origin_y) + 0.5f;
      float d2[BLOCK];
      for (float& d : d2) d = r2;
      for (std::size_t s = lo; s < hi; ++s) {
        const Segment& seg = segments[s];
        if (seg.y_hi < top || seg.y_lo > top + static_cast<float>(rows - 1)) continue;
        const float ax = px - points[s].x;
        for (std::int32_t i = 0; i < rows; ++i) {
          const float ay = top + static_cast<float>(i) - points[s].y;
          const float u = clamp01((ax * seg.dx + ay * seg.dy) * seg.inv);
          const float ex = ax - u * seg.dx;
          const float ey = ay - u * seg.dy;
          d2[i] = std::fmin(d2[i], ex * ex + ey * ey);
        }
      }
      for (std::int32_t i = 0; i < rows; ++i) {
        if (!(d2[i] < r2)) continue;
        const float d = std::sqrt(d2[i]);
        const float g = glow_at(d) * fade_k;
        const float k = clamp01(core + 0.5f - d) * cover;
        std::uint8_t* p = bytes.data() + std::size_t(block + i) * stride + std::size_t(col) * 4;
        p[draw::CHANNEL_R] = toward(toward(p[draw::CHANNEL_R], COLOR_R, g), COLOR_R, k);
        p[draw::CHANNEL_G] = toward(toward(p[draw::CHANNEL_G], COLOR_G, g), COLOR_G, k);
        p[draw::CHANNEL_B] = toward(toward(p[draw::CHANNEL_B], COLOR_B, g), COLOR_B, k);
        p[draw::CHANNEL_A] = toward(toward(p[draw::CHANNEL_A], COLOR_A, g), COLOR_A, k);
      }
    }
  }
}

}  // namespace qel7t::live
