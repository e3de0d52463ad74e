// The clocks a bank runs whether its lanes sound or not: LFO 1 with its sample-and-hold
// draws, the oscillators' drift walks and the LFO 1 delay clocks.
//
// An idle block changes nothing but these clocks, and a resting layer sends its banks
// hundreds of idle blocks a second with the same settings. So the idle blocks are kept
// and applied as one run: the first block of a run as any block (it sets each lane's LFO
// increment, the same for the whole run), the others with the phases, walks and clocks
// in registers. Every step is the arithmetic of a single block, in the same order, so a
// run leaves the bits that as many single blocks leave. A run is at most MAX_CLOCK_RUN
// blocks, so applying one costs little wherever it falls, a note's start included.

#include <quillframe-bridge/check.h>
#include <tarsen-dsp/simd.h>

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "qel7t-engine/bank.h"
#include "qel7t-engine/block_params.h"
#include "qel7t-engine/qel_dsp/min_max.h"

namespace qel7t_engine::bank {
namespace {

using tarsen_dsp::simd::F32x4;

float clamp(float x, float lo, float hi) { return qel_dsp::fclamp(x, lo, hi); }

// A phase past 1 cycle: back by one, and a new sample-and-hold value.
void wrap(Lfo1Lane& l) {
  l.phase -= 1.0f;
  l.rng ^= l.rng << 13;
  l.rng ^= l.rng >> 7;
  l.rng ^= l.rng << 17;
  l.sample_hold = static_cast<float>(static_cast<std::int64_t>(l.rng)) * 0x1p-63f;
}

}  // namespace

void RenderBank::advance_clocks(float lfo1_rate, float drift_amount, float nf) {
  // LFO 1, every lane; one increment per 32 frames, in proportion for shorter blocks.
  const auto step = [&](Lfo1Lane& l, float rate) {
    l.inc = rate / l.control_rate;
    l.phase += l.inc * (nf / 32.0f);
    if (l.phase >= 1.0f) wrap(l);
  };
  // Whether any lane's rate modulation has a bit set besides the sign.
  const __m128i magnitude = _mm_set1_epi32(0x7FFFFFFF);
  const __m128i mod_bits = _mm_or_si128(
      _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(lfo1_rate_mod.data())), magnitude),
      _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(lfo1_rate_mod.data() + 4)), magnitude));
  if (_mm_testz_si128(mod_bits, mod_bits)) {
    // No lane's rate is modulated: every m below is ±0, and 1 × rate is rate. The
    // step's arithmetic four lanes at a time, its wraps lane by lane.
    const F32x4 rate(clamp(lfo1_rate, 0.001f, 40.0f));
    const F32x4 part(nf / 32.0f);
    // A lane's control rate and phase sit side by side, and so do its phase and
    // increment: each pair moves as one eight-byte word.
    static_assert(offsetof(Lfo1Lane, phase) == offsetof(Lfo1Lane, control_rate) + sizeof(float) &&
                  offsetof(Lfo1Lane, inc) == offsetof(Lfo1Lane, phase) + sizeof(float));
    const auto pair = [](const float* p) {
      return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
    };
    for (std::size_t g = 0; g < 8; g += 4) {
      Lfo1Lane* l = lfo1.data() + g;
      const __m128 lanes01 = _mm_movelh_ps(pair(&l[0].control_rate), pair(&l[1].control_rate));
      const __m128 lanes23 = _mm_movelh_ps(pair(&l[2].control_rate), pair(&l[3].control_rate));
      const F32x4 control_rate(_mm_shuffle_ps(lanes01, lanes23, _MM_SHUFFLE(2, 0, 2, 0)));
      const F32x4 old_phase(_mm_shuffle_ps(lanes01, lanes23, _MM_SHUFFLE(3, 1, 3, 1)));
      const F32x4 inc = rate / control_rate;
      const F32x4 phase = old_phase + inc * part;
      const __m128 out01 = _mm_unpacklo_ps(phase.v, inc.v), out23 = _mm_unpackhi_ps(phase.v, inc.v);
      _mm_storel_pi(reinterpret_cast<__m64*>(&l[0].phase), out01);
      _mm_storeh_pi(reinterpret_cast<__m64*>(&l[1].phase), out01);
      _mm_storel_pi(reinterpret_cast<__m64*>(&l[2].phase), out23);
      _mm_storeh_pi(reinterpret_cast<__m64*>(&l[3].phase), out23);
      for (int m = movemask(phase >= F32x4(1.0f)); m != 0; m &= m - 1)
        wrap(l[std::countr_zero(static_cast<unsigned>(m))]);
    }
  } else {
    for (std::size_t i = 0; i < 8; ++i) {
      const float m = clamp(lfo1_rate_mod[i], -2.0f, 2.0f);
      // exp2 of 0 is exactly 1: the library call only where the rate is modulated.
      step(lfo1[i], clamp((m == 0.0f ? 1.0f : std::exp2(m)) * lfo1_rate, 0.001f, 40.0f));
    }
  }
  osc1.tick_drift(drift_amount);
  osc2.tick_drift(drift_amount);
}

void RenderBank::hold_delay_clocks(float cap, float dt) {
  for (float& t : since_trigger)
    if (t < cap) {
      const float s = t + dt;
      t = std::isnan(s) ? cap : qel_dsp::fmin(s, cap);
    }
}

void RenderBank::lfo1_run(float nf, std::uint32_t blocks) {
  if (blocks == 0) return;
  // The rates and their modulation hold through an idle run: each lane's increment is
  // the one the run's first block took.
  alignas(16) float phases[8], steps[8];
  for (std::size_t i = 0; i < 8; ++i) {
    phases[i] = lfo1[i].phase;
    steps[i] = lfo1[i].inc * (nf / 32.0f);
  }
  F32x4 p0 = F32x4::load(phases), p1 = F32x4::load(phases + 4);
  const F32x4 d0 = F32x4::load(steps), d1 = F32x4::load(steps + 4), one(1.0f);
  // The steps are positive (or not numbers, which never wrap), so a phase below 1 after
  // four blocks was below 1 after each of them: four blocks at once where none wraps.
  for (std::uint32_t k = 0; k < blocks;) {
    if (k + 4 <= blocks) {
      const F32x4 q0 = p0 + d0 + d0 + d0 + d0, q1 = p1 + d1 + d1 + d1 + d1;
      if (movemask((q0 >= one) | (q1 >= one)) == 0) {
        p0 = q0;
        p1 = q1;
        k += 4;
        continue;
      }
    }
    p0 = p0 + d0;
    p1 = p1 + d1;
    ++k;
    const int wrapped = movemask(p0 >= one) | (movemask(p1 >= one) << 4);
    if (wrapped != 0) {
      p0.store(phases);
      p1.store(phases + 4);
      for (std::size_t i = 0; i < 8; ++i)
        if (wrapped & (1 << i)) {
          lfo1[i].phase = phases[i];
          wrap(lfo1[i]);
          phases[i] = lfo1[i].phase;
        }
      p0 = F32x4::load(phases);
      p1 = F32x4::load(phases + 4);
    }
  }
  p0.store(phases);
  p1.store(phases + 4);
  for (std::size_t i = 0; i < 8; ++i) lfo1[i].phase = phases[i];
}

void RenderBank::hold_delay_clocks_run(float cap, float dt, std::uint32_t blocks) {
  // A clock that has reached its cap stays there: each lane runs only while below it.
  for (float& t : since_trigger)
    for (std::uint32_t k = 0; k < blocks && t < cap; ++k) {
      const float s = t + dt;
      t = std::isnan(s) ? cap : qel_dsp::fmin(s, cap);
    }
}

void RenderBank::catch_up() {
  const std::uint32_t blocks = clock_run_blocks;
  if (blocks == 0) return;
  clock_run_blocks = 0;
  const ClockBlock& c = clock_run;
  advance_clocks(c.lfo1_rate, c.drift, c.nf);
  lfo1_run(c.nf, blocks - 1);
  osc1.tick_drift_run(c.drift, blocks - 1);
  osc2.tick_drift_run(c.drift, blocks - 1);
  hold_delay_clocks_run(c.cap, c.dt(), blocks);
}

void RenderBank::idle_clocks_now(const ClockBlock& block) {
  catch_up();
  advance_clocks(block.lfo1_rate, block.drift, block.nf);
  hold_delay_clocks(block.cap, block.dt());
}

// Inline in the idle steps, which every idle bank takes each block.
[[gnu::always_inline]] inline void RenderBank::idle_clocks(const ClockBlock& block) {
  if (force_per_frame) [[unlikely]] {
    idle_clocks_now(block);
    return;
  }
  // Settings compared bit for bit: a run is only blocks that would step alike.
  // Six floats without padding, three words apiece.
  static_assert(sizeof(ClockBlock) == 3 * sizeof(std::uint64_t));
  const auto word = [](const ClockBlock& c, std::size_t k) {
    std::uint64_t w;
    std::memcpy(&w, reinterpret_cast<const char*>(&c) + k * sizeof w, sizeof w);
    return w;
  };
  const std::uint64_t differ = (word(clock_run, 0) ^ word(block, 0)) | (word(clock_run, 1) ^ word(block, 1)) |
                               (word(clock_run, 2) ^ word(block, 2));
  if (clock_run_blocks != 0 && differ != 0) catch_up();
  clock_run = block;
  if (++clock_run_blocks == MAX_CLOCK_RUN) catch_up();
}

bool RenderBank::start_block(std::uint64_t factor, std::size_t buffer_len) {
  namespace check = quillframe_bridge::check;
  if (!check::holds(factor == 2 || factor == 4 || factor == 8, "oversampling factor is 2, 4 or 8")) return false;
  // The factor is a power of two.
  std::size_t n = buffer_len >> std::countr_zero(factor);
  if (!check::holds(n <= MAX_FRAMES, "control block of at most 32 frames")) n = MAX_FRAMES;
  block_frames = n;
  block_factor = static_cast<std::size_t>(factor);
  return true;
}

[[gnu::always_inline]] inline void RenderBank::idle_block(float lfo1_rate, float drift, float cap, float rate_os) {
  idle_clocks({.lfo1_rate = lfo1_rate,
               .drift = drift,
               .nf = static_cast<float>(block_frames),
               .cap = cap,
               .rate_os = rate_os,
               .factor = static_cast<float>(block_factor)});
}

bool RenderBank::render_sources(const synth::BlockParams& b, const synth::BankVoices& v, std::size_t buffer_len) {
  if (!start_block(b.factor, buffer_len)) return false;
  // An idle bank moves its clocks on and stops here, before the live block's set-up:
  // no lane alive and none triggered, eight one-byte flags apiece read as one word.
  static_assert(sizeof(bool) == 1);
  std::uint64_t alive_word, triggered_word;
  std::memcpy(&alive_word, v.alive.data(), sizeof alive_word);
  std::memcpy(&triggered_word, triggered.data(), sizeof triggered_word);
  if ((alive_word | triggered_word) == 0) {
    idle_block(b.lfo1_rate, b.drift, b.lfo1_delay + b.lfo1_fade, b.rate_os);
    return false;
  }
  return force_per_frame ? render_live<Path::Reference>(b, v, block_frames, block_factor)
                         : render_live<Path::Fast>(b, v, block_frames, block_factor);
}

void RenderBank::rest(const synth::RestParams& r, std::size_t buffer_len) {
  if (start_block(r.factor, buffer_len)) idle_block(r.lfo1_rate, r.drift, r.lfo1_delay + r.lfo1_fade, r.rate_os);
}

}  // namespace qel7t_engine::bank
