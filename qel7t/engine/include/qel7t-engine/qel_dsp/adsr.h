#pragma once
// The voice envelopes: attack, decay, sustain, release, one step per host-rate frame.
//
// Linear shape: constant steps. Exponential shape: one-pole moves, the attack aiming at
// 1.2 so that it reaches 1.0 after the attack's step count (1.2 (1 - 1/6) = 1), the decay
// and release covering all but e^-5 of their way in their step counts. Each step changes
// at most one stage and stores the boundary value it reached; a released gate in Attack,
// Decay or Sustain starts the release from the level reached. A decay step that cannot
// move the level any more (a long decay in float) ends the decay at the sustain level.
//
// `AdsrCore` is one envelope; `AdsrLanes` holds a bank's eight envelopes as structure of
// arrays and steps four at a time with stage masks, giving the bits of `AdsrCore`'s ticks.
//
// `AdsrState` is the part of a lane group (four lanes, or eight over AVX2) a step
// changes, kept in registers across the frames of a block; `step` is one step of it,
// inline and specialised on the shape, the body of `tick_group` too.
//
// Threads: audio thread (set-up also on the main thread inside activate); no allocation.
// Starting a release in the exponential shape takes one exp per lane that starts it.

#include <tarsen-dsp/simd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qel7t_engine::qel_dsp::adsr {

enum class Stage : std::uint8_t { Idle = 0, Attack = 1, Decay = 2, Sustain = 3, Release = 4 };
enum class Shape : std::uint8_t { Linear = 0, Exponential = 1 };

struct AdsrCore {
  float level = 0.0f;         // output, 0..1
  float attack_step = 0.0f;   // linear: rise per step
  float decay_step = 0.0f;    // linear: fall per step
  float sustain = 0.0f;       // 0..1
  float release = 0.0f;       // seconds, spread and scaled, at least 0.0001
  float release_step = 0.0f;  // linear: fall per step, set when the release starts
  float attack_coef = 0.0f;   // exponential: one-pole coefficients
  float decay_coef = 0.0f;
  float release_coef = 0.0f;  // set when the release starts
  float rate = 0.0f;          // steps per second: the host sample rate
  Stage stage = Stage::Idle;
  Shape shape = Shape::Linear;

  void tick_linear(bool gate);
  void tick_exponential(bool gate);
  // The one that matches `shape`.
  void tick(bool gate) { shape == Shape::Exponential ? tick_exponential(gate) : tick_linear(gate); }
};

using Lanes = std::array<float, 8>;

// Eight envelopes, lane i in element i of every field.
struct AdsrLanes {
  alignas(32) Lanes level{};
  alignas(32) Lanes attack_step{};
  alignas(32) Lanes decay_step{};
  alignas(32) Lanes sustain{};
  alignas(32) Lanes release{};
  alignas(32) Lanes release_step{};
  alignas(32) Lanes attack_coef{};
  alignas(32) Lanes decay_coef{};
  alignas(32) Lanes release_coef{};
  alignas(32) Lanes rate{};
  std::array<Stage, 8> stage{};
  std::array<Shape, 8> shape{};

  AdsrCore get(std::size_t lane) const;
  void set(std::size_t lane, const AdsrCore& core);
  // `get` for a caller that holds the lane below 8 already: no check, and inline.
  AdsrCore at(std::size_t lane) const {
    return AdsrCore{level[lane],   attack_step[lane],  decay_step[lane],   sustain[lane],
                    release[lane], release_step[lane], attack_coef[lane],  decay_coef[lane],
                    release_coef[lane], rate[lane],    stage[lane],        shape[lane]};
  }

  // One step of lanes 4 group .. 4 group + 3 (group 0 or 1) in the given shape, which
  // every lane of the bank shares; gate non-zero while the key is held.
  void tick_group(std::size_t group, Shape shape, const std::array<std::uint8_t, 8>& gate);
};

// The exponential release coefficient for a release of `release` seconds at `rate` steps
// per second (one exp).
float release_coef_of(float release, float rate);

// One tick of `e` in shape S while it is in stage ST, and `tick`, one tick in whatever
// stage it is: the body of `AdsrCore`'s ticks, inline for loops that keep a lane's
// envelope in registers (a loop may run a stage until it changes). Code compiled for
// another instruction set passes a tag type of its own as `Isa`, so the linker never swaps
// its copy for another's.
template <Shape S, Stage ST, class Isa = void>
[[gnu::always_inline]] inline void tick_in(AdsrCore& e, bool gate) {
  constexpr bool EXPONENTIAL = S == Shape::Exponential;
  const auto start_release = [&e]() __attribute__((always_inline)) {
    e.stage = Stage::Release;
    if constexpr (EXPONENTIAL) {
      e.release_coef = release_coef_of(e.release, e.rate);
      if (e.level <= 0.0001f) {
        e.level = 0.0f;
        e.stage = Stage::Idle;
      }
    } else {
      e.release_step = e.level / (e.release * e.rate);
      e.level -= e.release_step;
      if (e.level <= 0.0f) {
        e.level = 0.0f;
        e.stage = Stage::Idle;
      }
    }
  };
  if constexpr (ST == Stage::Attack) {
    if (!gate) return start_release();
    if constexpr (EXPONENTIAL) e.level += (1.2f - e.level) * e.attack_coef;
    else e.level += e.attack_step;
    if (e.level >= 1.0f) {
      e.level = 1.0f;
      e.stage = Stage::Decay;
    }
  } else if constexpr (ST == Stage::Decay) {
    if (!gate) return start_release();
    // A step too small to move the level would hold it above the sustain for ever.
    const float next = EXPONENTIAL ? e.level + (e.sustain - e.level) * e.decay_coef : e.level - e.decay_step;
    const bool done = EXPONENTIAL ? next <= e.sustain + 0.0001f : next <= e.sustain;
    if (done || next == e.level) {
      e.level = e.sustain;
      e.stage = Stage::Sustain;
    } else {
      e.level = next;
    }
  } else if constexpr (ST == Stage::Sustain) {
    e.level = e.sustain;
    if (!gate) start_release();
  } else if constexpr (ST == Stage::Release) {
    e.level -= EXPONENTIAL ? e.level * e.release_coef : e.release_step;
    if (EXPONENTIAL ? e.level <= 0.0001f : e.level <= 0.0f) {
      e.level = 0.0f;
      e.stage = Stage::Idle;
    }
  }
}

template <Shape S, class Isa = void>
[[gnu::always_inline]] inline void tick(AdsrCore& e, bool gate) {
  switch (e.stage) {
    case Stage::Idle:
      return;
    case Stage::Attack:
      return tick_in<S, Stage::Attack, Isa>(e, gate);
    case Stage::Decay:
      return tick_in<S, Stage::Decay, Isa>(e, gate);
    case Stage::Sustain:
      return tick_in<S, Stage::Sustain, Isa>(e, gate);
    case Stage::Release:
      return tick_in<S, Stage::Release, Isa>(e, gate);
  }
}

// Level, stage (as a float 0..4), release step and release coefficient of the lanes of
// one group V (four lanes from o, or eight over AVX2).
template <class V>
struct AdsrState {
  V level, stage, release_step, release_coef;
};

// Four lanes from o, with their load and store.
struct AdsrGroup : AdsrState<tarsen_dsp::simd::F32x4> {
  using F32x4 = tarsen_dsp::simd::F32x4;

  static AdsrGroup load(const AdsrLanes& e, std::size_t o) {
    std::int32_t bytes = 0;
    static_assert(sizeof(Stage) == 1);
    std::memcpy(&bytes, e.stage.data() + o, 4);
    return {{F32x4::loadu(e.level.data() + o), F32x4(_mm_cvtepi32_ps(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(bytes)))),
             F32x4::loadu(e.release_step.data() + o), F32x4::loadu(e.release_coef.data() + o)}};
  }
  void store(AdsrLanes& e, std::size_t o) const {
    level.storeu(e.level.data() + o);
    release_step.storeu(e.release_step.data() + o);
    release_coef.storeu(e.release_coef.data() + o);
    const __m128i s32 = _mm_cvttps_epi32(stage.v);
    const std::int32_t packed = _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(s32, s32), _mm_setzero_si128()));
    std::memcpy(e.stage.data() + o, &packed, 4);
  }
};

// The coefficients a step reads, loaded once for many steps.
template <class V>
struct AdsrCoefs {
  V sustain, attack, decay;  // attack and decay: steps (Linear) or coefficients (Exponential)
  template <Shape S>
  static AdsrCoefs load(const AdsrLanes& e, std::size_t o) {
    if constexpr (S == Shape::Exponential)
      return {V::loadu(e.sustain.data() + o), V::loadu(e.attack_coef.data() + o), V::loadu(e.decay_coef.data() + o)};
    else
      return {V::loadu(e.sustain.data() + o), V::loadu(e.attack_step.data() + o), V::loadu(e.decay_step.data() + o)};
  }
};

// One step of the lanes from o of `e` whose state `g` holds; held: a mask, true while the
// key is down.
template <Shape S, class V>
inline void step(const AdsrLanes& e, std::size_t o, const AdsrCoefs<V>& c, V held, AdsrState<V>& g) {
  constexpr bool EXPONENTIAL = S == Shape::Exponential;
  const V zero(0.0f), one(1.0f);
  const V st = g.stage, lvl = g.level;
  const V is_attack = eq(st, V(1.0f)), is_decay = eq(st, V(2.0f));
  const V is_sustain = eq(st, V(3.0f)), is_release = eq(st, V(4.0f));
  const V releasing = andnot(held, is_attack | is_decay | is_sustain);
  const V sus = c.sustain;

  V new_level = lvl, new_stage = st;
  // Held keys (and Release, which ignores the gate).
  {
    V a, d, r, d_done, r_done;
    if constexpr (EXPONENTIAL) {
      a = lvl + (V(1.2f) - lvl) * c.attack;
      d = lvl + (sus - lvl) * c.decay;
      d_done = (d <= sus + V(0.0001f)) | eq(d, lvl);
      r = lvl - lvl * g.release_coef;
      r_done = r <= V(0.0001f);
    } else {
      a = lvl + c.attack;
      d = lvl - c.decay;
      d_done = (d <= sus) | eq(d, lvl);
      r = lvl - g.release_step;
      r_done = r <= zero;
    }
    const V a_done = a >= one;
    new_level = select(is_attack, select(a_done, one, a), new_level);
    new_stage = select(is_attack & a_done, V(2.0f), new_stage);
    new_level = select(is_decay, select(d_done, sus, d), new_level);
    new_stage = select(is_decay & d_done, V(3.0f), new_stage);
    new_level = select(is_sustain, sus, new_level);
    new_level = select(is_release, select(r_done, zero, r), new_level);
    new_stage = select(is_release & r_done, zero, new_stage);
  }

  // Released keys start the release from the level reached (the sustain level in Sustain).
  if (any(releasing)) [[unlikely]] {
    const V base = select(is_sustain, sus, lvl);
    V after, ends;
    if constexpr (EXPONENTIAL) {
      constexpr std::size_t W = sizeof(V) / sizeof(float);
      alignas(32) float coefs[W];
      g.release_coef.storeu(coefs);
      const int mask = movemask(releasing);
      for (std::size_t k = 0; k < W; ++k)
        if (mask & (1 << k)) coefs[k] = release_coef_of(e.release[o + k], e.rate[o + k]);
      g.release_coef = V::loadu(coefs);
      after = base;
      ends = base <= V(0.0001f);
    } else {
      const V step = base / (V::loadu(e.release.data() + o) * V::loadu(e.rate.data() + o));
      g.release_step = select(releasing, step, g.release_step);
      after = base - step;
      ends = after <= zero;
    }
    new_level = select(releasing, select(ends, zero, after), new_level);
    new_stage = select(releasing, select(ends, zero, V(4.0f)), new_stage);
  }
  g.level = new_level;
  g.stage = new_stage;
}

}  // namespace qel7t_engine::qel_dsp::adsr
