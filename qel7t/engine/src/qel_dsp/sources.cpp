/*
 * Computes the ring, sub and noise stages for a frame of eight lanes, four at a time, and adds
 * whole runs of noise frames to a buffer. Routines load a group, call an inline kernel and store
 * the result with the advanced state. Phases, generators, filter memories and tanh history belong
 * to the caller and carry over between calls, so a frame must pass through once. The `scalar`
 * functions work on the same state for a single lane, adding in the same order so that rounding
 * agrees.
 */
#include "qel7t-engine/qel_dsp/sources.h"

#include <cmath>

#include "qel_dsp/noise_avx2.h"
#include "qel_dsp/source_kernels.h"

#include <tarsen-dsp/simd_isa.h>

namespace qel7t_engine::qel_dsp {

namespace sk = source_kernels;
using poly::Lanes;
using poly::LANES;
using tarsen_dsp::simd::F32x4;

namespace {
F32x4 ld(const Lanes& a, std::size_t g) { return F32x4::loadu(a.data() + g); }
void st(Lanes& a, std::size_t g, F32x4 v) { v.storeu(a.data() + g); }
}  // namespace

namespace ring {

// Silent whenever either input is zero: with out2 = 0 both diode terms see the same value, and
// with out1 = 0 they see +b and -b, which the even curve maps to the same result.
void ring1(const Lanes& out1, const Lanes& out2, Lanes& ring) {
  for (std::size_t g = 0; g < LANES; g += 4) st(ring, g, sk::ring1(ld(out1, g), ld(out2, g)));
}

void ring2_smooth(Adaa& adaa, std::uint8_t& ready, const Lanes& out1, const Lanes& out2, Lanes& ring) {
  // One flag covers all eight lanes. Priming stores the very product that `process` receives
  // below, so the first call sees no jump from an unrelated earlier input; clearing `ready` primes
  // every lane again.
  if (ready == 0) {
    for (std::size_t l = 0; l < LANES; ++l) adaa[l] = {DRIVE * out2[l], tarsen_dsp::fx::adaa::AdaaTanh{}.prev_f};
    ready = 1;
  }
  for (std::size_t l = 0; l < LANES; ++l) ring[l] = RING2_GAIN * out1[l] * adaa[l].process(DRIVE * out2[l]);
}

// Also plays oscillator 2: its output and the ring modulator both come from the phase before the
// advance, and the phase is stored last. Advancing `osc2` elsewhere for the same frame would move
// it twice.
void ring2_saw(poly::PolyOscillator& osc2, const Lanes& out1, Lanes& out2, Lanes& ring) {
  for (std::size_t g = 0; g < LANES; g += 4) {
    const F32x4 p = ld(osc2.phase, g), i = ld(osc2.inc, g);
    const sk::Squared s = sk::saw_square(p, i);
    st(out2, g, s.out2);
    st(ring, g, (F32x4(RING2_GAIN) * ld(out1, g)) * s.m);
    st(osc2.phase, g, poly::kernels::wrap1(p + i));
  }
}

void ring2_pulse(poly::PolyOscillator& osc2, const Lanes& width2, const Lanes& out1, Lanes& out2, Lanes& ring) {
  for (std::size_t g = 0; g < LANES; g += 4) {
    const F32x4 p = ld(osc2.phase, g), i = ld(osc2.inc, g);
    const sk::Squared s = sk::pulse_square(p, i, ld(width2, g));
    st(out2, g, s.out2);
    st(ring, g, (F32x4(RING2_GAIN) * ld(out1, g)) * s.m);
    st(osc2.phase, g, poly::kernels::wrap1(p + i));
  }
}

namespace scalar {

namespace {
// Distance in samples from the nearest phase wrap, negative before it and positive after, limited
// to 2 either way. With inc = 0.01, p = 0.99 gives -1 and p = 0.3 gives 2. The floor on `inc`
// keeps a zero increment from dividing by zero.
float distance(float p, float inc) {
  const float rcp = 1.0f / (inc > 1e-12f ? inc : 1e-12f);
  const float t = (p >= 0.5f ? p - 1.0f : p) * rcp;
  return t < -2.0f ? -2.0f : (t > 2.0f ? 2.0f : t);
}
// Residual signed for a rising step (+) or a falling one.
float rising(float t) {
  const float r = poly::scalar::step_residual(std::fabs(t));
  return t >= 0.0f ? -r : r;
}
}  // namespace

// At most one side is non-zero. The strict comparisons matter: the polynomial is 0.0061 at u = 0,
// so without them a silent input would leave an offset, and NaN would pass through instead of
// giving 0.
float diode(float v) {
  const auto side = [](float u) {
    const float p = 0.0061f + u * (-0.3828f + u * (0.9589f + u * (-0.3043f + u * (0.0451f + u * -0.0025f))));
    return tarsen_dsp::fx::adaa::pade_tanh(p) / DIODE_GAIN;
  };
  const float pos = v > 0.0f ? side(DIODE_GAIN * v) : 0.0f;
  const float neg = v < 0.0f ? side(-(DIODE_GAIN * v)) : 0.0f;
  return pos + neg;
}

float ring1(float a, float b) { return diode(a + 0.5f * b) - diode(a - 0.5f * b); }

Squared saw_square(float& phase, float inc) {
  const float p = phase;
  const float c = -rising(distance(p, inc));
  const float n = 2.0f * p - 1.0f;
  phase = p + inc >= 1.0f ? p + inc - 1.0f : p + inc;
  return {n + c, tarsen_dsp::fx::adaa::pade_tanh(DRIVE * n) + EDGE * c};
}

Squared pulse_square(float& phase, float inc, float w) {
  const float p = phase;
  const float ca = rising(distance(p, inc));
  // Phase measured from the falling edge at w; p = 0.1 with w = 0.25 gives 0.85, which is 0.15
  // short of the edge.
  const float q0 = (p - w) + 1.0f;
  const float cb = -rising(distance(q0 - std::floor(q0), inc));
  const float sq = p < w ? 1.0f : -1.0f;
  phase = p + inc >= 1.0f ? p + inc - 1.0f : p + inc;
  // Centred on zero for any width: w = 0.25 gives 1.5 before the edge and -0.5 after, and 0.25 x
  // 1.5 - 0.75 x 0.5 = 0. The modulator uses the plain wave `sq` instead.
  const float naive = (1.0f - (w <= p ? 2.0f : 0.0f)) - (2.0f * w - 1.0f);
  return {(naive + cb) + ca, EDGE * ((sq + ca) + cb)};
}

}  // namespace scalar

}  // namespace ring

namespace sub {

// Runs an octave below the master, at half its increment. The kernel advances `p` by reference
// before it computes the wave, so the stored phase is the one just heard.
void process(Lanes& phase, const Lanes& master_inc, Lanes& out) {
  for (std::size_t g = 0; g < LANES; g += 4) {
    F32x4 p = ld(phase, g);
    st(out, g, sk::sub<false>(p, ld(master_inc, g), F32x4(), F32x4()));
    st(phase, g, p);
  }
}

void process_faded(Lanes& phase, const Lanes& master_inc, const Fade& fade, Lanes& out) {
  for (std::size_t g = 0; g < LANES; g += 4) {
    F32x4 p = ld(phase, g);
    st(out, g, sk::sub<true>(p, ld(master_inc, g), ld(fade[0], g), ld(fade[1], g)));
    st(phase, g, p);
  }
}

namespace scalar {

namespace {
float distance(float p, float inc) {
  const float rcp = 1.0f / (inc > 1e-12f ? inc : 1e-12f);
  const float t = (p >= 0.5f ? p - 1.0f : p) * rcp;
  return t < -2.0f ? -2.0f : (t > 2.0f ? 2.0f : t);
}
// Brings x to within half a cycle of zero, then mirrors it into a quarter, where the polynomial is
// used: 0.4 becomes 0.1, and 0.7 becomes -0.3 and then -0.2.
float sine9(float x) {
  float a = x - std::floor(x + 0.5f);
  if (std::fabs(a) > 0.25f) a = std::copysign(0.5f, a) - a;
  const float u = a * 6.2831855f;
  const float u2 = u * u;
  return u * (1.0f + u2 * (-0.16666667f + u2 * (0.008333334f + u2 * (-0.0001984127f + u2 * 2.7557319e-6f))));
}
}  // namespace

float tick(float& phase, float master_inc) {
  const float i = 0.5f * master_inc;
  const float p = phase + i >= 1.0f ? phase + i - 1.0f : phase + i;
  phase = p;
  const float sq = p < 0.5f ? 1.0f : -1.0f;
  const float ta = distance(p, i);
  const float ra = poly::scalar::step_residual(std::fabs(ta));
  const float q0 = p + 0.5f;
  const float tb = distance(q0 - std::floor(q0), i);
  const float rb = poly::scalar::step_residual(std::fabs(tb));
  return (sq + (ta >= 0.0f ? -ra : ra)) + (tb >= 0.0f ? rb : -rb);
}

float tick_faded(float& phase, float master_inc, float mix, float gain) {
  // `tick` has already advanced the phase, so pulse and sine read the same point; mix 0 leaves the
  // pulse and mix 1 gives only the scaled sine.
  const float s = tick(phase, master_inc);
  return s + (gain * (1.2732395f * sine9(phase)) - s) * mix;
}

}  // namespace scalar

}  // namespace sub

namespace noise {

namespace {

// States are kept state by state over the eight lanes, so four lanes load at once.
constexpr std::size_t LP1_S1 = 0, LP1_S2 = 8, LP2_S1 = 16, LP2_S2 = 24, PINK0 = 32;

template <bool Lowpass, Colour C>
void run(const NoiseRate& rate, std::array<std::uint64_t, LANES>& rng, State& s, Lanes& out) {
  for (std::size_t g = 0; g < LANES; g += 4) {
    F32x4 w = sk::noise_raw(rng.data() + g) * F32x4(rate.gain);
    if constexpr (Lowpass) {
      for (std::size_t sec = 0; sec < 2; ++sec) {
        const Biquad& b = (*rate.lowpass)[sec];
        float* s1p = s.data() + (sec == 0 ? LP1_S1 : LP2_S1) + g;
        float* s2p = s.data() + (sec == 0 ? LP1_S2 : LP2_S2) + g;
        const F32x4 s1 = F32x4::loadu(s1p), s2 = F32x4::loadu(s2p);
        // Both states are read before either store: y needs the old s1, and the new s1 needs y and
        // the old s2. The second section then filters the output of the first.
        const F32x4 y = F32x4(b.b0) * w + s1;
        (F32x4(b.b1) * w - F32x4(b.a1) * y + s2).storeu(s1p);
        (F32x4(b.b2) * w - F32x4(b.a2) * y).storeu(s2p);
        w = y;
      }
    }
    if constexpr (C == Colour::Pink) {
      F32x4 sum;
      for (std::size_t k = 0; k < 3; ++k) {
        float* bp = s.data() + PINK0 + 8 * k + g;
        const F32x4 b = F32x4(rate.pink[k].pole) * F32x4::loadu(bp) + F32x4(rate.pink[k].gain) * w;
        b.storeu(bp);
        sum = k == 0 ? b : sum + b;
      }
      w = F32x4(0.11f) * ((sum + F32x4(0.1848f) * w));
    }
    st(out, g, w);
  }
}

}  // namespace

void process(Colour colour, const NoiseRate& rate, std::array<std::uint64_t, LANES>& rng, State& state, Lanes& out) {
  // Without a lowpass its four state rows stay untouched, as the pink rows do for white, and
  // filtering resumes from those old contents when they are next used.
  const bool lp = rate.lowpass.has_value();
  if (colour == Colour::Pink) {
    if (lp) run<true, Colour::Pink>(rate, rng, state, out);
    else run<false, Colour::Pink>(rate, rng, state, out);
  } else {
    if (lp) run<true, Colour::White>(rate, rng, state, out);
    else run<false, Colour::White>(rate, rng, state, out);
  }
}

namespace {
// Each group of four lanes over the whole run, its generators and filter states held in
// registers; per lane the operations of `run`, in its order.
template <bool Lowpass, Colour C>
void add_run(const NoiseRate& rate, std::array<std::uint64_t, LANES>& rng, State& s, float level, float* x,
             std::size_t subs) {
  const F32x4 l(level), gain(rate.gain);
  Biquad b[2]{};
  if constexpr (Lowpass) b[0] = (*rate.lowpass)[0], b[1] = (*rate.lowpass)[1];
  for (std::size_t g = 0; g < LANES; g += 4) {
    alignas(16) std::uint64_t r[4] = {rng[g], rng[g + 1], rng[g + 2], rng[g + 3]};
    F32x4 s1[2], s2[2], pink[3];
    if constexpr (Lowpass)
      for (std::size_t sec = 0; sec < 2; ++sec) {
        s1[sec] = F32x4::loadu(s.data() + (sec == 0 ? LP1_S1 : LP2_S1) + g);
        s2[sec] = F32x4::loadu(s.data() + (sec == 0 ? LP1_S2 : LP2_S2) + g);
      }
    if constexpr (C == Colour::Pink)
      for (std::size_t k = 0; k < 3; ++k) pink[k] = F32x4::loadu(s.data() + PINK0 + 8 * k + g);
    float* xp = x + g;
    // Frames are eight floats apart, so frame k of this group is at x + 8k + g: k = 3 with g = 4
    // covers x[28] to x[31]. The noise is added to what `x` already holds.
    for (std::size_t k = 0; k < subs; ++k, xp += LANES) {
      F32x4 w = sk::noise_raw(r) * gain;
      if constexpr (Lowpass) {
        for (std::size_t sec = 0; sec < 2; ++sec) {
          const F32x4 y = F32x4(b[sec].b0) * w + s1[sec];
          s1[sec] = F32x4(b[sec].b1) * w - F32x4(b[sec].a1) * y + s2[sec];
          s2[sec] = F32x4(b[sec].b2) * w - F32x4(b[sec].a2) * y;
          w = y;
        }
      }
      if constexpr (C == Colour::Pink) {
        F32x4 sum;
        for (std::size_t k3 = 0; k3 < 3; ++k3) {
          pink[k3] = F32x4(rate.pink[k3].pole) * pink[k3] + F32x4(rate.pink[k3].gain) * w;
          sum = k3 == 0 ? pink[k3] : sum + pink[k3];
        }
        w = F32x4(0.11f) * ((sum + F32x4(0.1848f) * w));
      }
      (F32x4::loadu(xp) + l * w).storeu(xp);
    }
    // The kernel advanced only the local copy; without this the next block would repeat the same
    // noise.
    for (std::size_t k = 0; k < 4; ++k) rng[g + k] = r[k];
    if constexpr (Lowpass)
      for (std::size_t sec = 0; sec < 2; ++sec) {
        s1[sec].storeu(s.data() + (sec == 0 ? LP1_S1 : LP2_S1) + g);
        s2[sec].storeu(s.data() + (sec == 0 ? LP1_S2 : LP2_S2) + g);
      }
    if constexpr (C == Colour::Pink)
      for (std::size_t k = 0; k < 3; ++k) pink[k].storeu(s.data() + PINK0 + 8 * k + g);
  }
}
}  // namespace

void add_block(Colour colour, const NoiseRate& rate, std::array<std::uint64_t, LANES>& rng, State& state, float level,
               float* x, std::size_t subs) {
  if (tarsen_dsp::simd::active_isa() == tarsen_dsp::simd::Isa::Avx2)
    return add_block_avx2(colour, rate, rng, state, level, x, subs);
  const bool lp = rate.lowpass.has_value();
  if (colour == Colour::Pink) {
    if (lp) add_run<true, Colour::Pink>(rate, rng, state, level, x, subs);
    else add_run<false, Colour::Pink>(rate, rng, state, level, x, subs);
  } else {
    if (lp) add_run<true, Colour::White>(rate, rng, state, level, x, subs);
    else add_run<false, Colour::White>(rate, rng, state, level, x, subs);
  }
}

namespace scalar {

// Four signed 16-bit pieces sum to between -131072 and 131068, so the result lies in [-2, 2). Zero
// is a fixed point of the shifts: a generator seeded with 0 would stay silent forever.
float raw(std::uint64_t& rng) {
  std::uint64_t x = rng;
  x ^= x << 13;
  x ^= x >> 7;
  x ^= x << 17;
  rng = x;
  const std::uint64_t r = x * 0x2545F4914F6CDD1Dull;
  std::int32_t v = 0;
  for (int piece = 0; piece < 4; ++piece) v += static_cast<std::int16_t>(static_cast<std::uint16_t>(r >> (16 * piece)));
  return static_cast<float>(v) * (1.0f / 65536.0f);
}

float tick(Colour colour, const NoiseRate& rate, std::uint64_t& rng, State& s, std::size_t lane) {
  float w = raw(rng) * rate.gain;
  if (rate.lowpass) {
    for (std::size_t sec = 0; sec < 2; ++sec) {
      const Biquad& b = (*rate.lowpass)[sec];
      float& s1 = s[(sec == 0 ? LP1_S1 : LP2_S1) + lane];
      float& s2 = s[(sec == 0 ? LP1_S2 : LP2_S2) + lane];
      const float y = b.b0 * w + s1;
      s1 = b.b1 * w - b.a1 * y + s2;
      s2 = b.b2 * w - b.a2 * y;
      w = y;
    }
  }
  if (colour == Colour::White) return w;
  float sum = 0.0f;
  for (std::size_t k = 0; k < 3; ++k) {
    float& b = s[PINK0 + 8 * k + lane];
    b = rate.pink[k].pole * b + rate.pink[k].gain * w;
    sum = k == 0 ? b : sum + b;
  }
  return 0.11f * (sum + 0.1848f * w);
}

}  // namespace scalar

}  // namespace noise

}  // namespace qel7t_engine::qel_dsp
