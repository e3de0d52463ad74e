#pragma once
// The widgets that show audio telemetry instead of a parameter: the level `Meter` with its
// `Ballistics` (peaks to falling bars and held peaks in dB) and the `Scope` with `trigger`
// (a stable start for its window). They ignore their `ControlState`.
//
// Editor thread: the view's frame tick runs `Ballistics::update` and `trigger`, live
// editor widgets write the shared levels and samples, the compositor draws. Levels and
// samples are shared by reference count between a widget and the one that feeds it.

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "quillframe-core/color.h"
#include "quillframe-core/shared.h"
#include "quillframe-core/widget.h"

namespace quillframe_core::telemetry {

using draw::Color;

inline constexpr float SILENT = -std::numeric_limits<float>::infinity();

struct ColorStop {
  float db = 0.0f;
  Color color;
};

struct MeterStyle {
  Color background = Color::rgba8(20, 18, 19);
  double hold = 1500.0;  // ms a peak stays before it falls
  float floor = -48.0f;  // dB at the bottom
  float top = 6.0f;      // dB at the top
  float gap = 1.0f;      // logical units between segments and between the columns
  std::array<ColorStop, 3> stops = {{{-18.0f, Color::rgba8(47, 196, 75)},
                                     {-6.0f, Color::rgba8(242, 165, 26)},
                                     {0.0f, Color::rgba8(226, 38, 46)}}};
  float unlit_mix = 0.18f;  // how far an unlit segment goes from the background to its colour
  float bar_fall = 24.0f;   // dB per second
  float peak_fall = 24.0f;  // dB per second
  std::uint16_t segments = 27;  // per column
};

// What a meter draws. Levels start at -infinity with no channel seen.
struct MeterLevels {
  unsigned channels = 0;  // 0, 1 or 2
  std::array<float, 2> bar = {SILENT, SILENT};
  std::array<float, 2> peak = {SILENT, SILENT};
};

// The level follower of one meter.
struct Ballistics {
  bool started = false;
  double last_update = 0.0;  // ms
  unsigned channels = 0;     // never decreases, at most 2
  std::array<float, 2> bar = {SILENT, SILENT};
  std::array<float, 2> peak = {SILENT, SILENT};
  std::array<double, 2> hold_start = {0.0, 0.0};  // ms

  // Advances by the linear peaks of `n` channels at `time` ms (a step back in time counts
  // as none). True when the meter should be redrawn: the channel count grew, or a bar or
  // peak moved by 0.05 dB or more.
  bool update(unsigned n, std::array<float, 2> peaks, const MeterStyle& style, double time);
};

// Where a scope window of `window` samples starts in the first `length` samples: the
// last rising zero crossing after a dip below -threshold, else length - window; 0 when
// length <= window. Reads no sample at or beyond min(length, samples.size()).
std::size_t trigger(std::span<const float> samples, std::size_t length, std::size_t window,
                    float threshold);

// Two columns of segments, lit up to the bar and at the held peak; the single channel of
// mono levels shows in both.
class Meter final : public widget::Widget {
 public:
  explicit Meter(MeterStyle style = {},
                 std::shared_ptr<MeterLevels> levels = std::make_shared<MeterLevels>())
      : style_(style), levels_(std::move(levels)) {}

  void draw(draw::PixmapView target, const geom::Rect& rect, const geom::Transform& transform,
            const widget::ControlState& state) override;

  const std::shared_ptr<MeterLevels>& levels() const { return levels_; }
  const MeterStyle& style() const { return style_; }

  // A segment's colour for the middle of its dB band.
  Color segment_color(double mid_db) const;

 private:
  MeterStyle style_;
  std::shared_ptr<MeterLevels> levels_;
};

// Samples shared between the scope and its feeder. Drawing while a change is open is a
// programming fault: it throws the in-use error.
using Samples = shared::Shared<std::vector<float>>;

struct CentreLine {
  Color color;
  float width = 1.0f;
};

// A trace of samples across the rect, `range` at the top and -range at the bottom.
class Scope final : public widget::Widget {
 public:
  std::optional<CentreLine> centre_line;
  Color trace = Color::rgba8(226, 38, 46);
  double capture_interval = 0.0;  // ms between captures; the feeder's, not read here
  float range = 1.0f;
  float trigger_level = 0.01f;  // the feeder's threshold for `trigger`; not read here
  float line_width = 1.0f;
  Samples samples = shared::make<std::vector<float>>("scope samples");

  // A negative or NaN range throws std::logic_error; a range of 0 draws the centre line flat.
  void draw(draw::PixmapView target, const geom::Rect& rect, const geom::Transform& transform,
            const widget::ControlState& state) override;
};

}  // namespace quillframe_core::telemetry
