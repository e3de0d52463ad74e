#include "qel7t-engine/qel_dsp/adsr.h"

#include <quillframe-bridge/check.h>
#include <tarsen-dsp/simd.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qel7t_engine::qel_dsp::adsr {
namespace {

float release_coef_of(float release, float rate) {
  const float n = release * rate;
  return std::clamp(1.0f - std::exp(-5.0f / std::fmax(n, 1.0f)), 0.0f, 1.0f);
}

void start_release(AdsrCore& e) {
  if (e.shape == Shape::Exponential) {
    e.release_coef = release_coef_of(e.release, e.rate);
    e.stage = Stage::Release;
    if (e.level <= 0.0001f) {
      e.level = 0.0f;
      e.stage = Stage::Idle;
    }
    return;
  }
  e.release_step = e.level / (e.release * e.rate);
  e.level -= e.release_step;
  e.stage = Stage::Release;
  if (e.level <= 0.0f) {
    e.level = 0.0f;
    e.stage = Stage::Idle;
  }
}

}  // namespace

void AdsrCore::tick_linear(bool gate) {
  switch (stage) {
    case Stage::Idle:
      return;
    case Stage::Attack:
      if (!gate) return start_release(*this);
      level += attack_step;
      if (level >= 1.0f) {
        level = 1.0f;
        stage = Stage::Decay;
      }
      return;
    case Stage::Decay: {
      if (!gate) return start_release(*this);
      const float next = level - decay_step;
      // A step too small to move the level would hold it above the sustain for ever.
      if (next <= sustain || next == level) {
        level = sustain;
        stage = Stage::Sustain;
      } else {
        level = next;
      }
      return;
    }
    case Stage::Sustain:
      level = sustain;
      if (!gate) start_release(*this);
      return;
    case Stage::Release:
      level -= release_step;
      if (level <= 0.0f) {
        level = 0.0f;
        stage = Stage::Idle;
      }
      return;
  }
}

void AdsrCore::tick_exponential(bool gate) {
  switch (stage) {
    case Stage::Idle:
      return;
    case Stage::Attack:
      if (!gate) return start_release(*this);
      level += (1.2f - level) * attack_coef;
      if (level >= 1.0f) {
        level = 1.0f;
        stage = Stage::Decay;
      }
      return;
    case Stage::Decay: {
      if (!gate) return start_release(*this);
      const float next = level + (sustain - level) * decay_coef;
      if (next <= sustain + 0.0001f || next == level) {
        level = sustain;
        stage = Stage::Sustain;
      } else {
        level = next;
      }
      return;
    }
    case Stage::Sustain:
      level = sustain;
      if (!gate) start_release(*this);
      return;
    case Stage::Release:
      level -= level * release_coef;
      if (level <= 0.0001f) {
        level = 0.0f;
        stage = Stage::Idle;
      }
      return;
  }
}

AdsrCore AdsrLanes::get(std::size_t lane) const {
  if (!quillframe_bridge::check::holds(lane < 8, "envelope lane out of range")) return {};
  return AdsrCore{level[lane],   attack_step[lane],  decay_step[lane], sustain[lane],
                  release[lane], release_step[lane], attack_coef[lane], decay_coef[lane],
                  release_coef[lane], rate[lane],    stage[lane],       shape[lane]};
}

void AdsrLanes::set(std::size_t lane, const AdsrCore& c) {
  if (!quillframe_bridge::check::holds(lane < 8, "envelope lane out of range")) return;
  level[lane] = c.level;
  attack_step[lane] = c.attack_step;
  decay_step[lane] = c.decay_step;
  sustain[lane] = c.sustain;
  release[lane] = c.release;
  release_step[lane] = c.release_step;
  attack_coef[lane] = c.attack_coef;
  decay_coef[lane] = c.decay_coef;
  release_coef[lane] = c.release_coef;
  rate[lane] = c.rate;
  stage[lane] = c.stage;
  shape[lane] = c.shape;
}

void AdsrLanes::tick_group(std::size_t group, Shape group_shape, const std::array<std::uint8_t, 8>& gate) {
  using tarsen_dsp::simd::F32x4;
  if (!quillframe_bridge::check::holds(group < 2, "envelope group out of range")) return;
  const std::size_t o = group * 4;

  std::int32_t stage_bytes = 0, gate_bytes = 0;
  static_assert(sizeof(Stage) == 1);
  std::memcpy(&stage_bytes, stage.data() + o, 4);
  std::memcpy(&gate_bytes, gate.data() + o, 4);
  const F32x4 st(_mm_cvtepi32_ps(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(stage_bytes))));
  const F32x4 held = ne(F32x4(_mm_cvtepi32_ps(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(gate_bytes)))), F32x4(0.0f));

  const F32x4 zero(0.0f), one(1.0f);
  const F32x4 is_attack = eq(st, F32x4(1.0f)), is_decay = eq(st, F32x4(2.0f));
  const F32x4 is_sustain = eq(st, F32x4(3.0f)), is_release = eq(st, F32x4(4.0f));
  const F32x4 releasing = andnot(held, is_attack | is_decay | is_sustain);

  const F32x4 lvl = F32x4::loadu(level.data() + o);
  const F32x4 sus = F32x4::loadu(sustain.data() + o);
  F32x4 rel_step = F32x4::loadu(release_step.data() + o);
  F32x4 rel_coef = F32x4::loadu(release_coef.data() + o);

  F32x4 new_level = lvl, new_stage = st;
  const bool exponential = group_shape == Shape::Exponential;

  // Held keys (and Release, which ignores the gate).
  {
    const F32x4 a = exponential ? lvl + (F32x4(1.2f) - lvl) * F32x4::loadu(attack_coef.data() + o)
                                : lvl + F32x4::loadu(attack_step.data() + o);
    const F32x4 a_done = a >= one;
    const F32x4 d = exponential ? lvl + (sus - lvl) * F32x4::loadu(decay_coef.data() + o)
                                : lvl - F32x4::loadu(decay_step.data() + o);
    const F32x4 d_done = (exponential ? d <= sus + F32x4(0.0001f) : d <= sus) | eq(d, lvl);
    const F32x4 r = exponential ? lvl - lvl * rel_coef : lvl - rel_step;
    const F32x4 r_done = exponential ? r <= F32x4(0.0001f) : r <= zero;

    new_level = select(is_attack, select(a_done, one, a), new_level);
    new_stage = select(is_attack & a_done, F32x4(2.0f), new_stage);
    new_level = select(is_decay, select(d_done, sus, d), new_level);
    new_stage = select(is_decay & d_done, F32x4(3.0f), new_stage);
    new_level = select(is_sustain, sus, new_level);
    new_level = select(is_release, select(r_done, zero, r), new_level);
    new_stage = select(is_release & r_done, zero, new_stage);
  }

  // Released keys start the release from the level reached (the sustain level in Sustain).
  if (any(releasing)) {
    const F32x4 base = select(is_sustain, sus, lvl);
    const F32x4 rate4 = F32x4::loadu(rate.data() + o);
    const F32x4 rel = F32x4::loadu(release.data() + o);
    F32x4 after, ends;
    if (exponential) {
      alignas(16) float coefs[4];
      rel_coef.store(coefs);
      const int mask = movemask(releasing);
      for (int k = 0; k < 4; ++k)
        if (mask & (1 << k)) coefs[k] = release_coef_of(release[o + std::size_t(k)], rate[o + std::size_t(k)]);
      rel_coef = F32x4::load(coefs);
      after = base;
      ends = base <= F32x4(0.0001f);
    } else {
      const F32x4 step = base / (rel * rate4);
      rel_step = select(releasing, step, rel_step);
      after = base - step;
      ends = after <= zero;
    }
    new_level = select(releasing, select(ends, zero, after), new_level);
    new_stage = select(releasing, select(ends, zero, F32x4(4.0f)), new_stage);
  }

  new_level.storeu(level.data() + o);
  rel_step.storeu(release_step.data() + o);
  rel_coef.storeu(release_coef.data() + o);
  const __m128i s32 = _mm_cvttps_epi32(new_stage.v);
  const std::int32_t packed = _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(s32, s32), _mm_setzero_si128()));
  std::memcpy(stage.data() + o, &packed, 4);
}

}  // namespace qel7t_engine::qel_dsp::adsr
