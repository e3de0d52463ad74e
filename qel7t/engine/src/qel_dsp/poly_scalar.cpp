// Plain one-lane forms of the oscillator routines, lane by lane with ordinary branches.
// They are the reference the eight-lane code is tested against, so they keep its
// operation order (no contraction, float throughout).

#include "qel7t-engine/qel_dsp/poly.h"

#include <cmath>

namespace qel7t_engine::qel_dsp::poly::scalar {
namespace {

// A negative x just below zero rounds to exactly 1 rather than staying under it; `wrap_distance`
// maps that 1 to distance 0, the same as phase 0.
float frac(float x) { return x - std::floor(x); }
// Takes off one cycle at most, so the sum of phase and increment must stay below 2.
float wrap1(float x) { return x >= 1.0f ? x - 1.0f : x; }
// As the SSE min/max: the second operand on NaN.
float min_f(float a, float b) { return a < b ? a : b; }
float max_f(float a, float b) { return a > b ? a : b; }
float clamp_f(float x, float lo, float hi) { return min_f(max_f(x, lo), hi); }
// The floor keeps a zero increment finite, at 1e12. A NaN increment takes the floor too, because
// `max_f` returns its second operand then.
float recip_inc(float i) { return 1.0f / max_f(i, 1e-12f); }

// With an increment of 0.01, phase 0.99 gives -1 and phase 0.005 gives 0.5. The clamp at 2 is
// where both residuals reach zero, so distant phases get no correction.
float wrap_distance(float p, float rcp) {
  const float before = p >= 0.5f ? p - 1.0f : p;
  return clamp_f(before * rcp, -2.0f, 2.0f);
}

}  // namespace

float sine(float p) {
  const float g = 1.0f - 4.0f * std::fabs(frac(p + 0.25f) - 0.5f);
  const float g2 = g * g;
  return g * (1.5707964f +
              g2 * (-0.6459641f + g2 * (0.079692625f + g2 * (-0.004681754f + g2 * (0.00016044118f + g2 * -3.598843e-6f)))));
}

namespace {

// Shapes the sine by a polynomial in s with no fourth-power term, using the lane's own
// coefficients. Phase modulation bypasses it and calls `sine` directly.
float profiled_sine(const PolyOscillator& o, std::size_t n, float p) {
  const float s = sine(p);
  return o.sine_c0[n] + s * (o.sine_c1[n] + s * (o.sine_c2[n] + s * (o.sine_c3[n] + (s * s) * o.sine_c5[n])));
}

float naive_triangle(float x) { return 1.0f - 4.0f * std::fabs(x - 0.5f); }
float naive_saw(float x) { return 2.0f * x - 1.0f; }
// Subtracting 2w - 1 removes the mean: at w = 0.25 the levels are 1.5 and -0.5, which average to
// zero over the cycle.
float naive_pulse(float x, float w) { return (1.0f - (w <= x ? 2.0f : 0.0f)) - (2.0f * w - 1.0f); }

// The slope turns from -4 to 4 per cycle at the wrap and back at 0.5, a change of 8k per sample,
// hence the shared factor and the opposite signs.
float triangle_value(float p, float k, float rcp) {
  const float ta = (p - (p >= 0.5f ? 1.0f : 0.0f)) * rcp;
  const float tb = (p - 0.5f) * rcp;
  return naive_triangle(p) + (8.0f * k) * (ramp_residual(min_f(std::fabs(ta), 2.0f)) -
                                           ramp_residual(min_f(std::fabs(tb), 2.0f)));
}

// A falling step of 2 at the wrap (t >= 0 after it).
float wrap_step(float t) {
  const float r = step_residual(std::fabs(t));
  return t >= 0.0f ? r : -r;
}

// At p = 0 the naive -1 plus a residual of 1 gives 0, halfway through the fall from 1 to -1.
float saw_value(float p, float rcp) { return naive_saw(p) + wrap_step(wrap_distance(p, rcp)); }

// Shifting the phase by w puts the falling edge at the wrap, so one distance routine serves both
// edges. The rising edge at the real wrap takes the opposite sign.
float pulse_value(float p, float w, float rcp) {
  const float tq = wrap_distance(frac((p - w) + 1.0f), rcp);
  return (naive_pulse(p, w) + wrap_step(tq)) - wrap_step(wrap_distance(p, rcp));
}

float wave_value(const PolyOscillator& o, std::size_t n, Wave wave, float p, float k, float w) {
  switch (wave) {
    case Wave::Sine: return profiled_sine(o, n, p);
    case Wave::Triangle: return triangle_value(p, k, recip_inc(k));
    case Wave::Saw: return saw_value(p, recip_inc(k));
    case Wave::Pulse: return pulse_value(p, w, recip_inc(k));
  }
  return 0.0f;
}

float sine9(float x) {
  float a = x - std::floor(x + 0.5f);
  // Folds about the quarter cycle, keeping the sign: 0.4 becomes 0.1, which has the same sine.
  if (std::fabs(a) > 0.25f) a = std::copysign(0.5f, a) - a;
  const float u = a * 6.2831855f;
  const float u2 = u * u;
  return u * (1.0f + u2 * (-0.16666667f + u2 * (0.008333334f + u2 * (-0.0001984127f + u2 * 2.7557319e-6f))));
}

// Steps stay uncorrected here because `process_sync` adds their residuals through `Due`;
// band-limiting here as well would correct them twice.
float slave_raw(const PolyOscillator& o, std::size_t n, Wave wave, float x, float w) {
  switch (wave) {
    case Wave::Sine: return profiled_sine(o, n, x);
    case Wave::Triangle: return naive_triangle(x);
    case Wave::Saw: return naive_saw(x);
    case Wave::Pulse: return naive_pulse(x, w);
  }
  return 0.0f;
}

struct Due {
  float now = 0.0f, d1 = 0.0f, d2 = 0.0f, d3 = 0.0f;
  // Residuals are added before the step and subtracted after it, so a rising step has positive a.
  // At x = 0.5, d1 and d2 get about 0.401a and -0.401a.
  void add(float x, float a) {
    const float u = 1.0f - x;
    now = now + a * ((u * u) * (u * u) * (1.0f / 12.0f));
    d1 = d1 + a * step_residual(x);
    d2 = d2 - a * step_residual(u);
    d3 = d3 - a * ((x * x) * (x * x) * (1.0f / 12.0f));
  }
};

float carrier_naive(Wave wave, float x, float w) {
  switch (wave) {
    case Wave::Sine: return sine(x);
    case Wave::Triangle: return naive_triangle(x);
    case Wave::Saw: return naive_saw(x);
    case Wave::Pulse: return naive_pulse(x, w);
  }
  return 0.0f;
}

float carrier_slope(Wave wave, float x) {
  switch (wave) {
    case Wave::Sine: return 6.2831855f * sine(x + 0.25f);
    case Wave::Triangle: return x >= 0.5f ? -4.0f : 4.0f;
    case Wave::Saw: return 2.0f;
    case Wave::Pulse: return 0.0f;
  }
  return 0.0f;
}

float edge_correction(Wave wave1, float t, float before, float after, float p1, float i1, float d, float v,
                      float w1) {
  // Steps the carrier back to its unmodulated phase at the instant of the edge; a negative t steps
  // it forward.
  const float pe = p1 - i1 * t;
  const float pb = frac(pe + d * before);
  const float pa = frac(pe + d * after);
  const float h = carrier_naive(wave1, pa, w1) - carrier_naive(wave1, pb, w1);
  // One v serves both sides, since a saw or pulse modulator has the same slope before and after
  // its jump.
  const float k = (carrier_slope(wave1, pa) - carrier_slope(wave1, pb)) * v;
  const float e = std::fabs(t);
  const float hr = (h * 0.5f) * step_residual(e);
  return (t < 0.0f ? hr : -hr) + k * ramp_residual(e);
}

}  // namespace

// Expects e in [0, 2]; past 2 the outer piece would grow again. It runs from 1 at e = 0 through
// 1/12 at e = 1, where the pieces meet, to 0 at e = 2.
float step_residual(float e) {
  if (e < 1.0f) return ((2.0f / 3.0f - e * 0.25f) * (e * e) - 4.0f / 3.0f) * e + 1.0f;
  const float u = 2.0f - e;
  return (u * u) * (u * u) * (1.0f / 12.0f);
}

// Same range as `step_residual`, for a change of slope instead of height: 7/30 at 0, 1/120 at the
// joint, 0 at 2.
float ramp_residual(float e) {
  if (e < 1.0f) return (((0.025f * e - 1.0f / 12.0f) * (e * e) + 1.0f / 3.0f) * e - 0.5f) * e + 7.0f / 30.0f;
  const float u = 2.0f - e;
  return (u * u) * (u * u) * u * (1.0f / 120.0f);
}

void process(PolyOscillator& o, Wave wave, const Lanes& width, Lanes& out) {
  for (std::size_t n = 0; n < LANES; ++n) {
    const float p = o.phase[n], i = o.inc[n];
    out[n] = wave_value(o, n, wave, p, i, width[n]);
    o.phase[n] = wrap1(p + i);
  }
}

void fade(const PolyOscillator& o, Wave wave, const Lanes& width, const std::array<Lanes, 2>& amounts,
          Lanes& out) {
  if (wave == Wave::Sine) return;
  for (std::size_t n = 0; n < LANES; ++n) {
    // `process` has already advanced the phase, so one increment is taken off to recover the phase
    // of the sample in `out`.
    const float r = frac(o.phase[n] - o.inc[n]);
    float f = 0.0f;
    if (wave == Wave::Triangle) f = -0.8105694f * sine9(r + 0.25f);
    if (wave == Wave::Saw) f = -0.63661975f * sine9(r);
    if (wave == Wave::Pulse) {
      const float half = width[n] * 0.5f;
      f = 1.2732395f * sine9((r - half) + 0.25f) * sine9(half);
    }
    // amounts[0] blends from the existing sample (0) to the wave's fundamental (1), which
    // amounts[1] scales.
    out[n] = out[n] + (amounts[1][n] * f - out[n]) * amounts[0][n];
  }
}

void process_sync(PolyOscillator& o1, PolyOscillator& o2, Wave wave1, Wave wave2, const Lanes& width1,
                  const Lanes& width2, Lanes& out1, Lanes& out2) {
  for (std::size_t n = 0; n < LANES; ++n) {
    const float p1 = o1.phase[n], i1 = o1.inc[n], p2 = o2.phase[n], i2 = o2.inc[n], w1 = width1[n];
    const bool primed = o1.primed[n] != 0.0f;

    const float y2 = wave_value(o2, n, wave2, p2, i2, width2[n]);
    // The slave's correction reaches one sample back, so both outputs run one sample late. The
    // first, unprimed call outputs the current values, and the next repeats them from `held`.
    out2[n] = primed ? o2.held[n] : y2;
    o2.held[n] = y2;

    const float y1 = slave_raw(o1, n, wave1, p1, w1);

    const float s = p2 + i2;
    const bool wrapped = s >= 1.0f;
    o2.phase[n] = wrapped ? s - 1.0f : s;
    // The part of the interval to the next sample that lies before the master's wrap.
    const float w = clamp_f(1.0f - (s - 1.0f) * recip_inc(i2), 0x1p-126f, 1.0f);
    // Slave steps later than the restart never happen, so they are tested against w when the
    // master wraps. With p2 = 0.95 and i2 = 0.1, w is 0.5.
    const float limit = wrapped ? w : 1.0f;
    const float rcp1 = recip_inc(i1);

    Due due;
    if (wrapped) {
      const float ps = wrap1(p1 + i1 * w);
      // If the slave wrapped before the restart, ps is already past that wrap, so this height
      // excludes the slave's own step, which is added separately below.
      due.add(w, (slave_raw(o1, n, wave1, 0.0f, w1) - slave_raw(o1, n, wave1, ps, w1)) * 0.5f);
    }
    const float ws = (1.0f - p1) * rcp1;
    // The test that wraps ps above (and the phase advance below without a restart).
    const bool own = p1 + i1 * limit >= 1.0f;
    if (wave1 == Wave::Saw && own) due.add(clamp_f(ws, 0.0f, 1.0f), -1.0f);
    if (wave1 == Wave::Pulse) {
      const float to_edge = w1 * rcp1;
      if (own) due.add(clamp_f(ws, 0.0f, 1.0f), 1.0f);
      const float wp = (w1 - p1) * rcp1;
      if (p1 < w1 && wp <= limit) due.add(clamp_f(wp, 0.0f, 1.0f), -1.0f);
      // The falling edge can follow the slave's wrap within one interval: p1 = 0.9, i1 = 0.4 and
      // w1 = 0.1 give ws = 0.25 and wc = 0.5.
      const float wc = ws + to_edge;
      if (own && wc <= limit) due.add(clamp_f(wc, 0.0f, 1.0f), -1.0f);
      const float wd = w + to_edge;
      if (wrapped && wd <= 1.0f) due.add(clamp_f(wd, 0.0f, 1.0f), -1.0f);
    }

    out1[n] = (primed ? o1.held[n] + o1.blep_1[n] : y1) + due.now;
    // Multiplying by an unprimed 0 discards residuals left from earlier use.
    const float pr = o1.primed[n];
    o1.blep_1[n] = pr * o1.blep_2[n] + due.d1;
    o1.blep_2[n] = pr * o1.blep_3[n] + due.d2;
    o1.blep_3[n] = due.d3;
    o1.held[n] = y1;
    // After a restart the slave has run from phase 0 for only the remaining 1 - w of the interval.
    o1.phase[n] = wrapped ? (1.0f - w) * i1 : wrap1(p1 + i1);
    o1.primed[n] = 1.0f;
  }
}

void process_pm(PolyOscillator& o1, PolyOscillator& o2, const Lanes& depth, Wave wave1, Wave wave2,
                const Lanes& width1, const Lanes& width2, Lanes& out1, Lanes& out2) {
  for (std::size_t n = 0; n < LANES; ++n) {
    const float p1 = o1.phase[n], i1 = o1.inc[n], p2 = o2.phase[n], i2 = o2.inc[n];
    const float w1 = width1[n], w2 = width2[n], d = depth[n];

    // Distances of 2 mean no edge nearby. For saw and pulse, m stays naive so that its jump is
    // exact and `edge_correction` can account for it.
    float y2 = 0.0f, m = 0.0f, slope = 0.0f, t = 2.0f, tq = 2.0f;
    switch (wave2) {
      case Wave::Sine:
        y2 = m = sine(p2);
        slope = 6.2831855f * sine(p2 + 0.25f);
        break;
      case Wave::Triangle:
        y2 = m = triangle_value(p2, i2, recip_inc(i2));
        slope = p2 >= 0.5f ? -4.0f : 4.0f;
        break;
      case Wave::Saw:
        t = wrap_distance(p2, recip_inc(i2));
        m = naive_saw(p2);
        y2 = m + wrap_step(t);
        slope = 2.0f;
        break;
      case Wave::Pulse:
        t = wrap_distance(p2, recip_inc(i2));
        tq = wrap_distance(frac((p2 - w2) + 1.0f), recip_inc(i2));
        m = naive_pulse(p2, w2);
        y2 = (m + wrap_step(tq)) - wrap_step(t);
        slope = 0.0f;
        break;
    }
    out2[n] = y2;
    o2.phase[n] = wrap1(p2 + i2);

    const float v = i1 + (d * slope) * i2;
    // Modulation can run the carrier backwards, but edge distances need only the speed. The cap
    // keeps the four-sample correction span within one cycle.
    const float e = min_f(std::fabs(v), 0.25f);
    const float rcp = recip_inc(e);
    const float q = frac(p1 + d * m);
    float y1 = 0.0f;
    switch (wave1) {
      case Wave::Sine: y1 = sine(q); break;
      case Wave::Triangle: y1 = triangle_value(q, e, rcp); break;
      case Wave::Saw: y1 = saw_value(q, rcp); break;
      case Wave::Pulse: y1 = pulse_value(q, w1, rcp); break;
    }
    // Only i1 advances the stored phase; the modulation offset is applied afresh to each sample
    // and never accumulates.
    o1.phase[n] = wrap1(p1 + i1);

    if (wave2 == Wave::Saw && std::fabs(t) < 2.0f)
      y1 = y1 + edge_correction(wave1, t, 1.0f, -1.0f, p1, i1, d, v, w1);
    // One near edge triggers both corrections; the other, at distance 2, contributes zero.
    if (wave2 == Wave::Pulse && (std::fabs(t) < 2.0f || std::fabs(tq) < 2.0f)) {
      const float a0 = naive_pulse(0.0f, w2);
      y1 = y1 + edge_correction(wave1, t, a0 - 2.0f, a0, p1, i1, d, v, w1);
      const float low = -2.0f * w2;
      y1 = y1 + edge_correction(wave1, tq, low + 2.0f, low, p1, i1, d, v, w1);
    }
    out1[n] = y1;
  }
}

}  // namespace qel7t_engine::qel_dsp::poly::scalar
