#pragma once
// The stereo chorus of the master effects: one modulated delay line per channel, swept
// in opposite directions around 3.505 ms by one triangle LFO, with a slow random drift of
// each delay, a little hiss fed into the lines (growing with the square root of the
// delay, as in a bucket-brigade line) and an equal-power dry/wet mix that glides over
// 30 ms. The wet signal is lifted by 1.15.
//
// Call order: construction (main thread, allocates both lines); then on the audio thread
// `set_params` once per block, `process_frame` or `process_block` for every frame while
// `active()` (on, or the mix still fading out), `reset` from the engine's reset. The
// first `set_params` after construction or `reset` sets the mix at once; later changes
// glide.
//
// Whenever the wet mix is about to rise from exactly 0, the chorus forgets its lines and
// their input fades in with the mix (`kernel::InputFade`): the wet signal grows from
// nothing as the lines fill.

#include "tarsen-dsp/fx/delay_line.h"
#include "tarsen-dsp/fx/kernel.h"

#include <cstddef>
#include <cstdint>

namespace tarsen_dsp::fx::chorus {

// A slow random walk: a new point in -1 .. 1 every 64 samples, joined by straight lines.
struct RandomWalk {
  std::uint32_t seed;
  float value = 0.0f;
  float step = 0.03f;  // largest change per draw
  float prev = 0.0f;
  float next = 0.0f;
  std::uint32_t count = 0;  // 0 .. 63

  float advance();
  // The draw at a count of 0: `prev` takes `next`, `next` a new point.
  void draw();
};

struct ChorusParams {
  std::uint32_t rate_mode = 1;  // 1: rate_hz; otherwise rate_scale x a base rate
  float rate_hz = 0.553f;       // 0.01 .. 12
  float rate_scale = 1.0f;      // 0.5 .. 1.5, times 0.898 Hz (mode_two) or 0.553 Hz
  float depth = 1.0f;           // 0 .. 1 of 1.845 ms
  float mix = 0.5f;             // 0 .. 1
  float noise = 0.0f;           // 0 .. 1 of the hiss level
  float drift = 0.0f;           // 0 .. 1
  float sweep = 0.0f;           // 0 .. 1 of a second, fast saw sweep
  bool on = false;
  bool mode_two = false;
  bool adaa = true;  // saturator kind of both lines
};

class StereoChorus {
 public:
  using Params = ChorusParams;
  using Frame = kernel::Frame;

  explicit StereoChorus(float fs);

  void set_params(const ChorusParams& p);
  Frame process_frame(float left, float right);
  // `process_frame` over n frames in place while `active()`; with the mix settled its
  // gains are worked out once, with the same result.
  void process_block(float* left, float* right, std::size_t n);
  // Both lines silent (zeroed: they are short); the LFOs, walks and mix run on.
  void forget();
  // `forget`, and the LFOs and walks restarted; the mix and switch stay.
  void clear();
  // `clear`, and the mix off at once (the next `set_params` sets it without a glide).
  void reset();

  // On, or the mix not yet faded to 0: the chain must run `process_frame`.
  bool active() const { return wet_.on || wet_.current > 0.0f; }
  float mix() const { return wet_.current; }

 private:
  static constexpr float CENTRE_S = 0.003505f;  // the delays' centre
  static constexpr float INV_CENTRE = 285.3067f;  // 1 / CENTRE_S

  // One frame's delays (seconds) and hiss samples of the two lines.
  struct Modulation {
    float dl, dr, hl, hr;
  };

  static std::uint32_t phase_increment(double hz, double fs);
  // Steps the LFO, sweep, hiss and walks by one frame.
  Modulation modulate();
  // The settled run of `process_block` (mix fixed, gains dry and wet) in AVX2, stage by
  // stage over chunks of frames: modulation, input filters, saturators and stores, reads
  // and output filters, mix. Only where the CPU has AVX2.
  void settled_block_avx2(float* left, float* right, std::size_t n, float dry, float wet);
  // `AdaaTanh::process` frame by frame over v[0 .. n), for the AVX2 run's frames that
  // leave the saturator's series; compiled for the baseline CPU.
  static void saturate_frames(adaa::AdaaTanh& sat, const float* v, float* out, std::size_t n);

  std::uint32_t phase_ = 0;  // one turn is 2^32
  std::uint32_t phase_inc_;
  std::uint32_t sweep_phase_ = 0;
  std::uint32_t sweep_inc_;
  RandomWalk walk_left_{465371137u};
  RandomWalk walk_right_{465371138u};
  std::uint64_t noise_rng_ = 24037;
  delay_line::ModDelayLine left_;
  delay_line::ModDelayLine right_;
  float sample_rate_;
  float depth_s_ = 0.001845f;
  float noise_ = 0.0f;
  float drift_ = 0.0f;
  float sweep_ = 0.0f;
  float rate_norm_;
  kernel::WetMix wet_;
  kernel::InputFade input_;  // into the lines
};

static_assert(kernel::FxKernel<StereoChorus>);

}  // namespace tarsen_dsp::fx::chorus
