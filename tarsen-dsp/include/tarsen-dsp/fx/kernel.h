#pragma once
// What every effect kernel shares: the one-pole smoothing coefficient, a gliding
// parameter, the wet-mix record with its smoothing rule, the fade of a memory's input as
// the mix rises from 0, and the kernel interface the effects chain drives by templates
// (no virtual calls).
//
// Header only; plain records, safe on the audio thread, nothing allocates.

#include <cmath>
#include <concepts>

namespace tarsen_dsp::fx::kernel {

// c(t) = 1 - exp(-1 / max(t * fs, 1)) for a time constant of t seconds at rate fs; a
// smoother never moves faster than 1 - 1/e per step.
inline float smoothing_coef(float time_s, float rate) {
  return 1.0f - std::exp(-1.0f / std::fmax(time_s * rate, 1.0f));
}

// One smoothing step: value + (target - value) * coef, landing on the target within
// 1e-6. In float arithmetic a small coefficient stalls short of the target, farther
// away than 1e-6 (at c(0.03 s) and 48 kHz, 4e-5 below 0.6), so a step that no longer
// moves the value lands too.
inline float glide(float value, float target, float coef) {
  const float next = value + (target - value) * coef;
  if (std::fabs(target - next) < 1e-6f || next == value) return target;
  return next;
}

// A parameter that glides to its target and lands on it exactly.
struct Smoothed {
  float current = 0.0f;
  float target = 0.0f;
  float coef = 1.0f;

  // Once per frame or per block, as the owner says.
  void step() { current = glide(current, target, coef); }
};

// The wet mix of an effect: glides towards `param` while on and towards 0 while off.
// The first update jumps, so a stage switched on at load does not fade in.
struct WetMix {
  float current = 0.0f;
  float target = 0.0f;
  float coef = 1.0f;
  float param = 1.0f;
  bool on = false;
  bool initialised = false;
  // After each step: on, or still fading out.
  bool active = false;

  WetMix() = default;
  explicit WetMix(float coef_) : coef(coef_) {}

  // On a parameter update. The mix is limited to [0, 1] (NaN gives 0).
  void set(bool on_, float mix) {
    on = on_;
    param = std::fmin(std::fmax(mix, 0.0f), 1.0f);
    target = on ? param : 0.0f;
    if (!initialised) {
      current = target;
      initialised = true;
    }
  }

  // Once per frame.
  void step() {
    current = glide(current, target, coef);
    active = on || current > 0.0f;
  }

  // Off and silent at once; the next update jumps again.
  void reset() {
    current = 0.0f;
    target = 0.0f;
    on = false;
    initialised = false;
    active = false;
  }
};

// The gain into an effect's memory (its delay lines), for a wet mix that rises from
// exactly 0: switched on, or its mix opened from 0 while on. Nothing the memory holds has
// been heard then, so its owner forgets it, and the gain fades in from 0 with the mix's
// glide: the wet signal grows from nothing as the memory fills. A memory that took the
// held signal at once would give it out as a step one delay later, after the mix had
// faded in, and one that kept a tail or the signal would bring it in with the mix's
// first steep steps.
struct InputFade {
  float gain = 1.0f;

  // After `WetMix::set` on each parameter update: true when the mix is about to rise
  // from exactly 0, and the gain starts again from 0; the owner then forgets its memory.
  [[nodiscard]] bool restart(const WetMix& mix) {
    if (!(mix.current == 0.0f && mix.target > 0.0f)) return false;
    gain = 0.0f;
    return true;
  }

  // Once per frame, at the mix's pace.
  void step(const WetMix& mix) { gain = glide(gain, 1.0f, mix.coef); }

  bool settled() const { return gain == 1.0f; }

  void reset() { gain = 1.0f; }
};

// One stereo frame through a kernel.
struct Frame {
  float left = 0.0f;
  float right = 0.0f;
};

// An effect kernel, in call order: built for a sample rate (main thread, may allocate
// its memory); `clear` zeroes its signal memory and restarts its oscillators (a kernel
// with delay lines may also `forget` them, quickly enough for a running block, in
// constant time where they are long: they read as silent from then on, and the
// oscillators run on); `set_params` stores the kernel's own parameter record without
// touching signal memory unless the kernel says so; `reset` clears and also turns the
// wet mix off. Everything after construction runs on the audio thread and allocates
// nothing.
template <class K>
concept FxKernel = std::constructible_from<K, float> && requires(K k, const typename K::Params& p) {
  k.clear();
  k.set_params(p);
  k.reset();
};

}  // namespace tarsen_dsp::fx::kernel
