/*
 * Draws random numbers, shapes them and writes them into one layer's parameter values, as steps
 * for the recipes to call. Sound owns the values and borrows the generator. Matrix routes go
 * through slot(), which hands out slots in order, so earlier calls decide which slots later ones
 * get. Some steps read what is already written: pulse_width() the wave, sync() and cross_mod()
 * oscillator 1's octave, glide() the voice mode.
 */
#include "random_sound.h"

#include <math.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>

#include "qel7t/params.h"

namespace qel7t::random {

std::uint32_t nearest_within(float v, float lo, float hi) {
  // The constant sits just under one half so that the largest float below 0.5 stays at 0: adding a
  // full 0.5 to it would round up to 1.0 and truncate to 1.
  const float r = std::trunc(v + std::copysign(0.49999997f, v));
  // A NaN comes out as lo, since fmax returns its other argument, so the cast still gets a number.
  return static_cast<std::uint32_t>(std::fmin(std::fmax(r, lo), hi));
}

float expmap(float lo, float hi, float t) { return pow_f(hi / lo, t) * lo; }
float exp2_f(float x) { return ::exp2f(x); }
float exp10_f(float x) { return ::powf(10.0f, x); }
float pow_f(float x, float y) { return ::powf(x, y); }

Sound::Sound(std::size_t layer, std::vector<float> values, Rng& rng)
    : layer_(layer), values_(std::move(values)), rng_(rng) {}

std::uint64_t row_of(std::size_t layer, ParamId p) {
  using Rows = std::array<std::array<std::uint64_t, qel7t_engine::params::PARAM_COUNT>, 2>;
  static const Rows rows = [] {
    Rows r{};
    for (std::size_t l = 0; l < 2; ++l)
      for (std::size_t i = 0; i < qel7t_engine::params::PARAM_COUNT; ++i)
        r[l][i] = qel7t_engine::params::clap_id_of(l, *ParamId::from_index(i));
    return r;
  }();
  return rows.at(layer)[p.index()];
}

float& Sound::at(ParamId p) {
  const std::uint64_t row = row_of(layer_, p);
  if (row >= values_.size()) throw std::logic_error("qel-7t has 395 params");
  return values_[row];
}

float& Sound::slot_row(std::uint32_t slot, SlotField field) {
  return values_.at(matrix_row(static_cast<std::uint32_t>(layer_), slot - 1, field));
}

float& Sound::slot_depth(std::uint32_t slot) {
  const auto p = ParamId::slot_depth(slot - 1);
  if (!p) throw std::logic_error("16 slots have depths");
  return at(*p);
}

float& Sound::arp(ArpField field) {
  return values_.at(arp_row(static_cast<std::uint32_t>(layer_), field));
}

float Sound::jitter(float x) {
  float t = u() * 0.2f;
  t = t + -0.1f;
  t = t + x;
  return std::fmin(std::fmax(0.0f, t), 1.0f);
}

float Sound::fresh(float lo, float hi) {
  const float b = u();
  return lerp(lo, hi, jitter(b));
}

void Sound::pulse_width(int osc) {
  const ParamId wave = osc == 1 ? id::OSC1_WAVE : id::OSC2_WAVE;
  const ParamId pw = osc == 1 ? id::OSC1_PW : id::OSC2_PW;
  if (at(wave) == label::PULSE) at(pw) = uniform(0.2f, 0.5f);
}

// Needs at least one row, since index() takes a remainder by the count. The row's flip is not read
// here, so the depth keeps the sign of its range.
void Sound::extra_route(std::span<const Route> rows) {
  const Route& r = rows[index(rows.size())];
  const float depth = fresh(r.min, r.max);
  slot(r.source, r.dest, r.curve, ModSource::None, depth);
}

// Both rows store positions, with zero at 4 for octaves and 7 for semitones: an interval of 1 and
// -3 is stored as 5 and 4.
void Sound::osc2_interval(std::int8_t octaves, std::int8_t semitones, float fine) {
  at(id::OSC2_OCTAVE) = static_cast<std::int8_t>(octaves + 4);
  at(id::OSC2_COARSE) = static_cast<std::int8_t>(semitones + 7);
  at(id::OSC2_FINE) = fine;
}

void Sound::slot(ModSource source, ModDest dest, std::uint8_t curve, ModSource scale_by, float depth) {
  const std::uint32_t s = next_slot_;
  // next_slot_ counts from 0 and starts at 3, so routes fill slots 4 to 16. The fourteenth and
  // later are dropped without an error, their draws already spent by the caller.
  if (s > 15) return;
  next_slot_ = s + 1;
  const std::uint32_t n = s + 1;
  slot_row(n, SlotField::On) = 1;
  slot_row(n, SlotField::Source) = row_value(source);
  slot_row(n, SlotField::Dest) = row_value(dest);
  slot_row(n, SlotField::Curve) = curve;
  slot_row(n, SlotField::ScaleBy) = row_value(scale_by);
  slot_row(n, SlotField::ScaleCurve) = 0;
  slot_depth(n) = std::fmin(1.0f, std::fmax(-1.0f, depth));
}

std::int8_t Sound::osc1_octave_offset() {
  const float o = std::fmin(std::fmax(at(id::OSC1_OCTAVE) - 4.0f, -128.0f), 127.0f);
  return static_cast<std::int8_t>(o);
}

void Sound::sync(bool lfo, float amount) {
  at(id::CROSS_MOD_TYPE) = label::SYNC;
  // Read before oscillator 1's octave is overwritten below. With octave row 3, o is -1, oscillator
  // 2 gets 3, and a jump of 1 and 7 puts oscillator 1 at 4 and 14.
  const std::int8_t o = osc1_octave_offset();
  osc2_interval(o, 0, 0.0f);
  const Interval jump = pick<Interval>(
      {{{0, 5}, 1}, {{0, 7}, 2}, {{1, -3}, 1}, {{1, 0}, 3}, {{1, 4}, 1}, {{1, 7}, 1}});
  at(id::OSC1_OCTAVE) = static_cast<std::int8_t>(o + jump.octaves + 4);
  at(id::OSC1_COARSE) = static_cast<std::int8_t>(jump.semitones + 7);
  at(id::OSC1_LEVEL) = uniform(0.7f, 0.9f);
  at(id::OSC2_LEVEL) = times_u(0.2f);
  if (jump.octaves != 0 && !chance(0.8f)) return;
  const float j = jitter(amount);
  if (lfo) {
    slot(ModSource::Lfo2, ModDest::CrossModSweep, curve::LIN, ModSource::None, lerp(0.05f, 0.15f, j));
  } else {
    slot(ModSource::Env1, ModDest::CrossModSweep, curve::LIN, ModSource::None, lerp(0.12f, 0.4f, j));
  }
}

void Sound::cross_mod(float a, float b, float c, bool lfo, float amount) {
  enum Kind { none, with_sync, fm, ring };
  // The weight left for no cross modulation: 0.2, 0.3 and 0.1 leave 0.4. Weights adding up to more
  // than 1 leave 0.
  float e = 1.0f - a;
  e = e - b;
  e = e - c;
  e = std::fmax(e, 0.0f);
  const Kind kind = pick<Kind>({{none, e}, {with_sync, a}, {fm, b}, {ring, c}});
  switch (kind) {
    case none: return;
    case with_sync: sync(lfo, amount); return;
    case fm: {
      at(id::CROSS_MOD_TYPE) = label::FM;
      if (chance(0.5f)) {
        const float u1 = u();
        at(id::OSC1_WAVE) = 3.0f * u1 < 2.0f ? label::SINE : label::TRIANGLE;
        const float u2 = u();
        at(id::OSC2_WAVE) = 4.0f * u2 < 3.0f ? label::SINE : label::TRIANGLE;
      }
      const std::int8_t o = osc1_octave_offset();
      const Interval jump =
          pick<Interval>({{{0, 0}, 3}, {{1, 0}, 3}, {{1, 7}, 1}, {{2, 0}, 1}, {{-1, 0}, 1}});
      const float fine = chance(0.3f) ? uniform(-4.0f, 4.0f) : 0.0f;
      osc2_interval(static_cast<std::int8_t>(o + jump.octaves), jump.semitones, fine);
      at(id::OSC2_LEVEL) = 0.0f;
      at(id::CROSS_MOD_AMOUNT) = lerp(0.03f, 0.25f, jitter(amount));
      if (chance(0.7f)) slot(ModSource::Env1, ModDest::CrossModAmt, curve::LIN, ModSource::None, lerp(0.03f, 0.1f, jitter(amount)));
      return;
    }
    case ring: {
      const float u1 = u();
      at(id::CROSS_MOD_TYPE) = 2.0f * u1 < 1.0f ? label::RING_1 : label::RING_2;
      const std::int8_t o = osc1_octave_offset();
      const Interval jump = pick<Interval>({{{0, 7}, 1}, {{1, 0}, 2}, {{1, 7}, 1}});
      const float fine = uniform(-3.0f, 3.0f);
      osc2_interval(static_cast<std::int8_t>(o + jump.octaves), jump.semitones, fine);
      at(id::OSC1_LEVEL) = 1.0f;
      at(id::OSC2_LEVEL) = uniform(0.2f, 0.45f);
      return;
    }
  }
}

void Sound::glide(float p, float t_min, float t_max, float p_legato) {
  if (chance(p)) {
    const float x = u();
    at(id::PORTAMENTO_TIME) = pow_f(t_max / t_min, x) * t_min;
  }
  // The legato draw happens only in solo, so the voice mode has to be written before this call.
  if (at(id::VOICE_MODE) >= 0.5f) at(id::LEGATO) = u() < p_legato ? 1.0f : 0.0f;
}

void Sound::motion(std::span<const Route> candidates, float amount, float count) {
  // Spreads amount * count by 0.3 either way before rounding: amount 0.5 with count 3 gives 1.2 to
  // 1.8, so one or two routes.
  float v = u() * 0.6f;
  v = v - 0.3f;
  v = v + amount * count;
  const std::uint32_t n = nearest_within(v, 0.0f, count);
  Route pool[5];
  std::size_t size = std::min<std::size_t>(candidates.size(), 5);
  std::copy_n(candidates.begin(), size, pool);
  const std::size_t routes = std::min<std::size_t>(n, size);
  for (std::size_t k = 0; k < routes; ++k) {
    const std::size_t i = index(size);
    const Route r = pool[i];
    // The last entry fills the gap, so no candidate is taken twice. The pool cannot run empty, as
    // routes is at most its starting size.
    pool[i] = pool[size - 1];
    --size;
    float depth = lerp(r.min, r.max, jitter(amount));
    if (r.flip == 1 && chance(0.5f)) depth = -depth;
    slot(r.source, r.dest, r.curve, ModSource::None, depth);
  }
}

void Sound::vibrato(bool mod_wheel, float depth, float rate_min, float rate_max, float delay) {
  // Slot 2 lies below the ones slot() hands out. Only its scaling and depth are written, so its
  // source and destination must already be in the values.
  slot_row(2, SlotField::ScaleBy) = row_value(mod_wheel ? ModSource::ModWheel : ModSource::None);
  slot_depth(2) = depth;
  at(id::LFO1_SHAPE) = label::LFO_SINE;
  at(id::LFO1_RATE) = uniform(rate_min, rate_max);
  at(id::LFO1_DELAY_TIME) = delay;
  if (delay > 0.0f) at(id::LFO1_FADE) = delay;
}

void Sound::voicing(float voice, std::initializer_list<Weighted<float>> widths, float amount) {
  at(id::VOICE_MODE) = voice;
  const float w = pick(widths);
  at(id::STACK_WIDTH) = w;
  if (w > 0.0f) {
    at(id::UNISON_DETUNE) = jitter(amount) * 16.0f + 6.0f;
    at(id::SPREAD) = lerp(0.3f, 0.9f, jitter(amount));
  }
  if (w >= 2.0f && chance(0.3f)) {
    const float u1 = u();
    at(id::STACK_DISTRIB) = 2.0f * u1 < 1.0f ? 1.0f : 2.0f;
  }
}

}  // namespace qel7t::random
