#pragma once
// The editor's mirror of the engine's telemetry, with the meter ballistics: the scope
// trace, the engine values, the last frame, and one level follower per meter control.
//
// It lives in the editor state for the life of the instance and is filled only while the
// editor window ticks: each view tick runs `step` over the link's telemetry reader. The
// live meters and scopes (and the product's own displays) read it and watch its
// generation and snapshot counters to know when to draw again.
//
// Main thread only. `Live`'s construction allocates its buffers; `step` allocates only
// when the trace is first filled or a frame arrives.

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "quillframe-bridge/telemetry.h"
#include "quillframe-core/color.h"
#include "quillframe-core/layout.h"
#include "quillframe-core/telemetry.h"

namespace quillframe::editor::live {

namespace telemetry = quillframe_core::telemetry;
using quillframe_core::draw::Color;
using quillframe_core::layout::ControlId;

// Samples of the scope window cut from the ring.
inline constexpr std::size_t TRACE_LEN = 1024;

// What every live scope is drawn with; the feeder's fields (capture interval, trigger
// level) are read here, the rest by the scope widget.
struct ScopeStyle {
  std::optional<telemetry::CentreLine> centre_line;
  Color trace = Color::rgba8(226, 38, 46);
  double capture_interval = 0.0;  // ms between captures
  float range = 1.0f;             // full-scale amplitude
  float trigger_level = 0.01f;
  float line_width = 1.0f;  // points; also the trace's distance from the top and bottom
};

// Where a meter's levels come from.
struct MeterSource {
  enum class Kind : std::uint8_t {
    Output = 0,      // the output's channel peaks
    EnginePair = 1,  // one engine meter pair, as two channels
  };
  Kind kind = Kind::Output;
  std::uint32_t pair = 0;  // for EnginePair; 4 or more reads as silence

  static constexpr MeterSource output() { return {}; }
  static constexpr MeterSource engine_pair(std::uint32_t i) { return {Kind::EnginePair, i}; }
  friend bool operator==(const MeterSource&, const MeterSource&) = default;
};

struct MeterEntry {
  MeterSource source;
  telemetry::Ballistics ballistics;
  // The levels as last shown, and a counter raised each time they change.
  telemetry::MeterLevels snapshot;
  std::uint64_t snapshots = 0;
  ControlId control;
};

class Live {
 public:
  // One meter entry per meter control of the layout, in layout order, each reading the
  // output peaks. Allocates.
  explicit Live(const quillframe_core::layout::Layout& layout);

  // One telemetry step of a view tick at editor time `now` (ms): scope capture and
  // trigger, engine values, frame, output peaks, the four engine pairs, then the meters'
  // ballistics into their snapshots.
  void step(quillframe_bridge::telemetry::TelemetryReader& reader, double now);

  // The entry of a meter control (the first), or null.
  MeterEntry* meter(ControlId control);
  const MeterEntry* meter(ControlId control) const;

  // Editor time of the last scope capture.
  std::optional<double> last_capture;
  // The scope window shown: empty until the first capture, then TRACE_LEN samples.
  std::vector<float> trace;
  std::vector<MeterEntry> meters;
  // The last telemetry frame's words.
  std::vector<std::uint32_t> frame;
  ScopeStyle scope_style;
  // The editor's copy of the scope ring, oldest sample first.
  std::vector<float> mirror = std::vector<float>(quillframe_bridge::telemetry::SCOPE_LEN, 0.0f);
  telemetry::MeterStyle meter_style;
  std::uint64_t trace_generation = 0;
  std::uint64_t captures = 0;
  // Engine meter pairs 0..3 taken at the last step.
  std::array<std::pair<float, float>, quillframe_bridge::telemetry::METER_PAIRS> engine_pairs{};
  std::array<float, quillframe_bridge::telemetry::ENGINE_VALUES> engine_values{};
  std::uint64_t values_generation = 0;
  std::uint64_t frame_generation = 0;

 private:
  void capture(quillframe_bridge::telemetry::TelemetryReader& reader, double now);
};

}  // namespace quillframe::editor::live
