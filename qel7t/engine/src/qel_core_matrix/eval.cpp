/*
 * Evaluates a modulation matrix for a bank of eight lanes, or for one lane where only Amp is
 * needed. `mod_sources` and `bank_sources` first gather the source values into a snapshot indexed
 * by source number minus one. `evaluate_routes` then adds each route's depth, scale and curved
 * source into its destination row, leaving Amp out. Amp slots go through `amp_routes` once and
 * then `evaluate_amp`, which separates plain envelope weights from the rest. The four-lane and
 * scalar forms apply the same steps in the same order, so a change to one belongs in the other.
 */
#include "qel7t-engine/qel_core_matrix/eval.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "quillframe-bridge/check.h"
#include "tarsen-dsp/simd.h"

namespace qel7t_engine::qel_core_matrix::eval {

using slot::CurveGroup;
using slot::CurveShape;
using slot::ModSource;
using slot::ScaleMode;
using tarsen_dsp::simd::F32x4;
namespace simd = tarsen_dsp::simd;
using quillframe_bridge::check::holds;

namespace {

// 0..1 with the four-lane clamp's rules: NaN gives 0, −0 gives +0.
float clamp01(float x) { return x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f; }

// Turns a source value into a factor of 0..1: the mode maps and clamps it, then the shape bends
// it. With ToUnipolar, an input of 0 becomes 0.5, which Exp turns into 0.25 and Log into 0.707.
// Clamping first means that the square root gets no negative or NaN input.
float scale_value(ScaleMode mode, CurveShape shape, float x) {
  float s = 0.0f;
  switch (mode) {
    case ScaleMode::Clamp: s = clamp01(x); break;
    case ScaleMode::ToUnipolar: s = clamp01((x + 1.0f) * 0.5f); break;
    case ScaleMode::Abs: s = clamp01(std::fabs(x)); break;
    // Uses just the upper half of the range: inputs up to 0.5 give 0, and 0.75 gives 0.5.
    case ScaleMode::BipolarStretch: s = clamp01(2.0f * x - 1.0f); break;
  }
  switch (shape) {
    case CurveShape::Lin: return s;
    case CurveShape::Exp: return s * s;
    case CurveShape::Log: return std::sqrt(s);
  }
  return s;
}

// Eight lanes as two four-lane groups, each step applied to both: one dispatch per route.
struct Lanes8 {
  F32x4 lo, hi;
  // Aligned loads: `p` must lie on a 16-byte boundary and have eight floats behind it.
  static Lanes8 load(const float* p) { return {F32x4::load(p), F32x4::load(p + 4)}; }
  template <class F>
  Lanes8 map(F f) const {
    return {f(lo), f(hi)};
  }
};

// The scalar `scale_value` for eight lanes. Mode and shape are shared by the lanes, so each switch
// runs once and only the arithmetic is per lane.
[[gnu::always_inline]] inline Lanes8 scale_value(ScaleMode mode, CurveShape shape, Lanes8 x) {
  const F32x4 zero(0.0f), one(1.0f), half(0.5f), two(2.0f);
  Lanes8 s;
  switch (mode) {
    case ScaleMode::Clamp: s = x.map([&](F32x4 v) { return simd::clamp(v, zero, one); }); break;
    case ScaleMode::ToUnipolar: s = x.map([&](F32x4 v) { return simd::clamp((v + one) * half, zero, one); }); break;
    case ScaleMode::Abs: s = x.map([&](F32x4 v) { return simd::clamp(simd::abs(v), zero, one); }); break;
    case ScaleMode::BipolarStretch: s = x.map([&](F32x4 v) { return simd::clamp(two * v - one, zero, one); }); break;
  }
  switch (shape) {
    case CurveShape::Lin: return s;
    case CurveShape::Exp: return s.map([](F32x4 v) { return v * v; });
    case CurveShape::Log: return s.map([](F32x4 v) { return simd::sqrt(v); });
  }
  return s;
}

// The group remaps the range before the shape bends it. Nothing is clamped here, unlike in
// `scale_value`, so values beyond -1..1 pass through and can grow under Exp.
[[gnu::always_inline]] inline Lanes8 apply_curve(CurveGroup group, CurveShape shape, Lanes8 x) {
  const F32x4 one(1.0f), half(0.5f), two(2.0f);
  switch (group) {
    case CurveGroup::Plain: break;
    case CurveGroup::Bipolar: x = x.map([&](F32x4 v) { return two * v - one; }); break;
    case CurveGroup::Abs: x = x.map([](F32x4 v) { return simd::abs(v); }); break;
    case CurveGroup::Unipolar: x = x.map([&](F32x4 v) { return (v + one) * half; }); break;
  }
  switch (shape) {
    case CurveShape::Lin: return x;
    case CurveShape::Exp: return x.map([](F32x4 v) { return v * simd::abs(v); });
    // The root is taken of the magnitude and the sign put back, so -0.25 gives -0.5 rather than
    // NaN.
    case CurveShape::Log: return x.map([](F32x4 v) { return simd::copysign(simd::sqrt(simd::abs(v)), v); });
  }
  return x;
}

// A route the evaluation may index with; a failed check drops the route (release).
bool route_in_range(const slot::Route& r) {
  // These fields are already zero-based and index the snapshot and sum rows directly. The scale
  // source is tested only when the route has one, since it is not read otherwise.
  return holds(r.source < SOURCES, "route source below 12") &&
         holds(r.dest < DESTS, "route destination below 15") &&
         holds(!r.has_scale || r.scale_source < SOURCES, "route scale source below 12");
}

// Amp goes by `evaluate_amp`, which follows the envelopes per frame: its row is not summed.
constexpr std::uint8_t AMP_ROW = static_cast<std::uint8_t>(slot::ModDest::Amp) - 1;

std::span<const slot::Route> checked_routes(const slot::RouteList& routes) {
  // The result is not used: the `min` below is what bounds the span when the count is too large.
  // The span points into `routes`, which must outlive it.
  holds(routes.count <= slot::RouteList::CAPACITY, "route count within the list");
  return {routes.routes.data(), std::min<std::size_t>(routes.count, slot::RouteList::CAPACITY)};
}

}  // namespace

// Keeps the sign through both bent shapes. Bipolar with Exp takes 0.25 to -0.5 and then to -0.25;
// squaring alone would lose the minus.
float apply_curve(CurveGroup group, CurveShape shape, float x) {
  switch (group) {
    case CurveGroup::Plain: break;
    case CurveGroup::Bipolar: x = 2.0f * x - 1.0f; break;
    case CurveGroup::Abs: x = std::fabs(x); break;
    case CurveGroup::Unipolar: x = (x + 1.0f) * 0.5f; break;
  }
  switch (shape) {
    case CurveShape::Lin: return x;
    case CurveShape::Exp: return x * std::fabs(x);
    case CurveShape::Log: return std::copysign(std::sqrt(std::fabs(x)), x);
  }
  return x;
}

// Zero until the delay has passed, then a straight rise to one over `fade`. With delay 0.5 and
// fade 2, a time of 1.5 gives 0.5.
float lfo1_fade_factor(float since_trigger, float delay, float fade) {
  if (delay > since_trigger) return 0.0f;
  // Avoids dividing by zero. It comes after the delay test, so a zero fade still waits for the
  // delay and then jumps to full.
  if (fade <= 0.0f) return 1.0f;
  return std::fmin((since_trigger - delay) / fade, 1.0f);
}

SourceSnapshot mod_sources(const LaneInputs& lane, const LayerInputs& layer) {
  const float fade = lfo1_fade_factor(lane.since_trigger, layer.lfo1_delay, layer.lfo1_fade);
  // The order is the contract: `evaluate_amp` reads entry `source - 1`, so these values must
  // follow the order of ModSource. The key counts octaves from 60: 72 gives 1 and 48 gives -1.
  return SourceSnapshot{
      lane.env1,
      lane.env2,
      lane.lfo1 * fade,
      layer.lfo2,
      lane.velocity,
      (static_cast<float>(lane.key) - 60.0f) / 12.0f,
      layer.mod_wheel,
      layer.pitch_bend,
      lane.pressure,
      lane.note_random,
      layer.spread * lane.stack_pos,
      lane.stack_pos,
  };
}

BankSnapshots bank_sources(const BankInputs& lanes, const LayerInputs& layer) {
  // Every row is written below: no clearing first.
  BankSnapshots out{BankSnapshots::Unset{}};
  // Source numbers start at one here, so row 0 belongs to number 1.
  const auto row = [&](ModSource s) -> float* { return out.value[static_cast<std::size_t>(s) - 1]; };
  // The inputs may be unaligned, while the snapshot rows are stored and later loaded as aligned.
  const auto copy = [](float* to, const float* from) {
    F32x4::loadu(from).store(to);
    F32x4::loadu(from + 4).store(to + 4);
  };
  copy(row(ModSource::Env1), lanes.env1);
  copy(row(ModSource::Env2), lanes.env2);
  copy(row(ModSource::Velocity), lanes.velocity);
  copy(row(ModSource::Aftertouch), lanes.pressure);
  copy(row(ModSource::NoteRnd), lanes.note_random);
  copy(row(ModSource::StackPos), lanes.stack_pos);
  for (std::size_t g = 0; g < LANES; g += 4) {
    std::int32_t bytes;
    // Copies four key bytes at once without needing alignment. They are widened as unsigned, so a
    // byte above 127 does not turn negative.
    std::memcpy(&bytes, lanes.key + g, 4);
    const F32x4 key = simd::to_float(simd::I32x4(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(bytes))));
    ((key - F32x4(60.0f)) / F32x4(12.0f)).store(row(ModSource::Key) + g);
    F32x4(layer.lfo2).store(row(ModSource::Lfo2) + g);
    F32x4(layer.mod_wheel).store(row(ModSource::ModWheel) + g);
    F32x4(layer.pitch_bend).store(row(ModSource::PitchWheel) + g);
    (F32x4(layer.spread) * F32x4::loadu(lanes.stack_pos + g)).store(row(ModSource::Spread) + g);
  }
  // lfo1_fade_factor four lanes at a time. Its fade test is the same for every lane;
  // `min` gives its second operand for a NaN quotient, as fmin(NaN, 1) gives 1.
  const F32x4 delay(layer.lfo1_delay), fade(layer.lfo1_fade), one(1.0f);
  // Written as a negated test so that a NaN fade takes the division, as it does in the scalar
  // function.
  const bool rise = !(layer.lfo1_fade <= 0.0f);
  for (std::size_t g = 0; g < LANES; g += 4) {
    const F32x4 since = F32x4::loadu(lanes.since_trigger + g);
    // Lanes still inside their delay get a negative quotient here; the `andnot` below turns their
    // factor into zero.
    const F32x4 factor = rise ? simd::min((since - delay) / fade, one) : one;
    (F32x4::loadu(lanes.lfo1 + g) * andnot(delay > since, factor)).store(row(ModSource::Lfo1) + g);
  }
  return out;
}

// A route adds depth * scale * curved source to all eight lanes of its destination. Depth 0.5,
// scale 0.5 and a plain linear source of 0.8 add 0.2. Routes to the same destination add up in
// list order, which matters for float rounding.
DestSums evaluate_routes(const slot::RouteList& routes, const BankSnapshots& snapshots) {
  // Cleared by plain stores: the library's fill of 480 bytes costs more per block.
  DestSums sums{DestSums::Unset{}};
  const F32x4 zero(0.0f);
#pragma GCC unroll 15
  for (auto& row : sums.value) {
    zero.store(row);
    zero.store(row + 4);
  }
  for (const slot::Route& r : checked_routes(routes)) {
    // The Amp test comes first, so Amp routes are passed over without a range check and their row
    // stays zero.
    if (r.dest == AMP_ROW || !route_in_range(r)) continue;
    Lanes8 term{F32x4(r.depth), F32x4(r.depth)};
    if (r.has_scale) {
      // The scale multiplies the depth before the source does. Another grouping could round
      // differently from the scalar form.
      const Lanes8 scale = scale_value(r.scale_mode, r.scale_shape, Lanes8::load(snapshots.value[r.scale_source]));
      term = {term.lo * scale.lo, term.hi * scale.hi};
    }
    const Lanes8 y = apply_curve(r.curve_group, r.curve_shape, Lanes8::load(snapshots.value[r.source]));
    float* sum = sums.value[r.dest];
    (F32x4::load(sum) + term.lo * y.lo).store(sum);
    (F32x4::load(sum + 4) + term.hi * y.hi).store(sum + 4);
  }
  return sums;
}

// One lane at a time with the scalar helpers, grouped as (depth * scale) * y like the four-lane
// form, so the two can be compared.
DestSums evaluate_routes_scalar(const slot::RouteList& routes, const BankSnapshots& snapshots) {
  // Not the `Unset` constructor: the loop only adds, so the rows have to start cleared.
  DestSums sums;
  for (const slot::Route& r : checked_routes(routes)) {
    if (r.dest == AMP_ROW || !route_in_range(r)) continue;
    for (std::size_t lane = 0; lane < LANES; ++lane) {
      float term = r.depth;
      if (r.has_scale) {
        term = term * scale_value(r.scale_mode, r.scale_shape, snapshots.value[r.scale_source][lane]);
      }
      const float y = apply_curve(r.curve_group, r.curve_shape, snapshots.value[r.source][lane]);
      sums.value[r.dest][lane] = sums.value[r.dest][lane] + term * y;
    }
  }
  return sums;
}

// Keeps the slots that are on, aim at Amp, and have a source and a non-zero depth, in slot order.
AmpRoutes amp_routes(std::span<const slot::MatrixSlot> slots) {
  AmpRoutes out;
  for (const slot::MatrixSlot& s : slots) {
    if (s.dest != slot::ModDest::Amp || !s.on || s.source == ModSource::None) continue;
    // A NaN depth is not zero: it stays an entry, as in the route list.
    if (s.depth == 0.0f) continue;
    // A full list ends the scan, so later slots add neither an entry nor an envelope flag.
    if (!holds(out.count < out.entries.size(), "at most 16 Amp entries")) break;
    out.entries[out.count++] = AmpEntry{s.depth,       s.source,      s.scale_by,   s.curve_group,
                                        s.scale_group, s.curve_shape, s.scale_shape};
    // Set for any curve, so the flag can be true while the envelope's weight stays zero: a bent
    // envelope entry goes into `amp_static` instead.
    out.env1_to_amp = out.env1_to_amp || s.source == ModSource::Env1;
    out.env2_to_amp = out.env2_to_amp || s.source == ModSource::Env2;
  }
  return out;
}

// A plain linear envelope entry yields a weight without the envelope's value, so the envelope can
// be applied later at a finer rate. Other entries are evaluated from the snapshot and summed into
// `amp_static`.
AmpLevels evaluate_amp(const AmpRoutes& routes, const SourceSnapshot& lane) {
  AmpLevels out;
  const std::size_t count = std::min<std::size_t>(routes.count, routes.entries.size());
  for (std::size_t i = 0; i < count; ++i) {
    const AmpEntry& e = routes.entries[i];
    // Number zero wraps to 255 here, which the range check below rejects.
    const auto source0 = static_cast<std::uint8_t>(static_cast<std::uint8_t>(e.source) - 1);
    const auto scale0 = static_cast<std::uint8_t>(static_cast<std::uint8_t>(e.scale_by) - 1);
    const bool scaled = e.scale_by != ModSource::None;
    if (!holds(source0 < SOURCES && (!scaled || scale0 < SOURCES), "Amp entry sources in range")) {
      continue;
    }
    const slot::ScaleMode mode = slot::scale_mode_of(e.scale_group, scale0);
    const float scale = scaled ? scale_value(mode, e.scale_shape, lane[scale0]) : 1.0f;
    const float g = scale * e.depth;
    const bool lin = e.curve_group == CurveGroup::Plain && e.curve_shape == CurveShape::Lin;
    // Depth 0.5 with scale 0.5 adds 0.25 to the weight whatever the envelope's level. A bent or
    // remapped envelope is not proportional to its level, so it cannot be reduced to a weight.
    if (lin && e.source == ModSource::Env1) {
      out.env1_weight += g;
    } else if (lin && e.source == ModSource::Env2) {
      out.env2_weight += g;
    } else {
      out.amp_static += g * apply_curve(e.curve_group, e.curve_shape, lane[source0]);
    }
  }
  return out;
}

// The single-lane `evaluate_amp` across the bank. Entry choices are shared by the lanes, but
// weights can differ per lane because the scale source does.
BankAmpLevels evaluate_amp(const AmpRoutes& routes, const BankSnapshots& snapshots) {
  // Every row is stored at the end.
  BankAmpLevels out{BankAmpLevels::Unset{}};
  const std::size_t count = std::min<std::size_t>(routes.count, routes.entries.size());
  Lanes8 amp_static{}, env1{}, env2{};
  const auto add = [](Lanes8& to, Lanes8 x) { to = {to.lo + x.lo, to.hi + x.hi}; };
  for (std::size_t i = 0; i < count; ++i) {
    const AmpEntry& e = routes.entries[i];
    const auto source0 = static_cast<std::uint8_t>(static_cast<std::uint8_t>(e.source) - 1);
    const auto scale0 = static_cast<std::uint8_t>(static_cast<std::uint8_t>(e.scale_by) - 1);
    const bool scaled = e.scale_by != ModSource::None;
    if (!holds(source0 < SOURCES && (!scaled || scale0 < SOURCES), "Amp entry sources in range")) continue;
    const F32x4 depth(e.depth);
    // The factor of one stands for the scalar form's scale of 1.0 on unscaled entries.
    Lanes8 weight{F32x4(1.0f) * depth, F32x4(1.0f) * depth};
    if (scaled) {
      const slot::ScaleMode mode = slot::scale_mode_of(e.scale_group, scale0);
      const Lanes8 scale = scale_value(mode, e.scale_shape, Lanes8::load(snapshots.value[scale0]));
      weight = {scale.lo * depth, scale.hi * depth};
    }
    const bool lin = e.curve_group == CurveGroup::Plain && e.curve_shape == CurveShape::Lin;
    if (lin && e.source == ModSource::Env1) {
      add(env1, weight);
    } else if (lin && e.source == ModSource::Env2) {
      add(env2, weight);
    } else {
      // Reads the source row only for entries that are not plain envelope weights.
      const Lanes8 y = apply_curve(e.curve_group, e.curve_shape, Lanes8::load(snapshots.value[source0]));
      add(amp_static, {weight.lo * y.lo, weight.hi * y.hi});
    }
  }
  // Lanes 0-3 go to the start of each row and lanes 4-7 four floats on; together the six stores
  // fill the rows left unset above, even when there are no entries.
  amp_static.lo.store(out.amp_static);
  amp_static.hi.store(out.amp_static + 4);
  env1.lo.store(out.env1_weight);
  env1.hi.store(out.env1_weight + 4);
  env2.lo.store(out.env2_weight);
  env2.hi.store(out.env2_weight + 4);
  return out;
}

}  // namespace qel7t_engine::qel_core_matrix::eval
