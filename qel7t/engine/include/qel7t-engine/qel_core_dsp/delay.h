#pragma once
// Stereo echo of the master effects: a delay time that glides (100 ms) and is read with
// cubic interpolation, a feedback path through a 10 Hz DC blocker and a one-pole damping
// low-pass, and an optional ping-pong crossfeed; equal-power dry/wet mix over 30 ms.
//
// Waking up from fully off (switched off and faded out) forgets every old echo, and so
// does a wet mix about to rise from exactly 0, whose rings' input then fades in with the
// mix (`kernel::InputFade`): the echo grows from nothing one delay time later. To forget
// is not to zero the 4 s rings on the audio thread (megabytes in one frame): each ring
// counts the frames written since and reads any older tap as 0, which is exactly what
// zeroed rings would give.
//
// At rest (`process_block`): once the input has been exactly zero for a whole ring's
// length with every sample written below the rest level (tarsen-dsp/fx/rest.h), and the
// feedback filters are below it too, the delay forgets its memory and skips silent
// blocks, which it would have turned into exact zeros.
//
// Threads: construction on the main thread (allocates about 4 s per channel, rounded up
// to a power of two); everything else on the audio thread, allocation free. Call
// `set_params` once per block, `process` for every frame.

#include "tarsen-dsp/fx/kernel.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qel7t_engine::qel_core_dsp::delay {

// The Catmull-Rom weights of the four samples around a read, from the fraction t between
// the sample d frames old (t = 0) and the one older: a read is
// ((newer * w[0] + at * w[1]) + older * w[2]) + oldest * w[3].
struct CubicWeights {
  float w[4];
  explicit CubicWeights(float t);
};

// One channel's memory. `pos` is the sample written last.
class Ring {
 public:
  explicit Ring(std::uint64_t len) : buf_(len, 0.0f), len_(len), mask_(len - 1) {}

  // Catmull-Rom between the sample d frames old (t = 0) and the one older (t = 1); called
  // before the frame's write, so d gives d + 1 frames from a sample's arrival to its read.
  float read_cubic(float d) const;
  void write(float x) {
    pos_ = (pos_ + 1) & mask_;
    buf_[pos_] = x;
    if (filled_ < len_) ++filled_;
  }
  // out[k] = the sample `oldest` - k frames old, for k < count (0 where none was written
  // since the last `forget`); `oldest` < len.
  void copy_taps(std::uint64_t oldest, std::size_t count, float* out) const;
  // Where `copy_taps`(oldest, count) would copy from, when that is one piece of memory
  // written since the last `forget`; nullptr otherwise.
  const float* taps_in_place(std::uint64_t oldest, std::size_t count) const;
  // `write` of x[0] .. x[n - 1] in turn.
  void write_block(const float* x, std::size_t n);
  // Where the next n `write`s would go, when that is one piece of memory; nullptr otherwise.
  // `wrote`(n) then counts the n samples put there as written.
  float* next_writes(std::size_t n);
  void wrote(std::size_t n);
  // Reads as zeroed from now on, in constant time.
  void forget() { filled_ = 0; }

  std::uint64_t len() const { return len_; }

 private:
  float tap(std::uint64_t age) const { return age < filled_ ? buf_[(pos_ - age) & mask_] : 0.0f; }

  std::vector<float> buf_;
  std::uint64_t len_;
  std::uint64_t mask_;
  std::uint64_t pos_ = 0;
  std::uint64_t filled_ = 0;  // samples written since the last `forget`, up to len
};

struct DelayParams {
  float time_ms = 375.0f;  // 1 .. 4000
  float feedback = 0.45f;  // 0 .. 0.95
  float damping = 0.0f;    // 0 .. 1
  float mix = 1.0f;        // 0 .. 1
  bool on = false;
  bool pingpong = false;
};

class StereoDelay {
 public:
  using Params = DelayParams;
  using Frame = tarsen_dsp::fx::kernel::Frame;

  explicit StereoDelay(float fs);

  void set_params(const DelayParams& p);
  // One frame; passes it unchanged (and keeps its state) while fully off.
  Frame process(float xl, float xr);
  // n frames in place: `process` frame by frame, skipped at rest (see above). With the
  // time and mix settled, runs of frames that read only samples older than the run take
  // their reads together, with the same result.
  void process_block(float* left, float* right, std::size_t n);
  // The rings and the feedback filters read as silent from now on, in constant time.
  void forget();
  // `forget`: forgotten rings read as zeroed ones.
  void clear();
  // `clear`, wet mix off at once, and the next `set_params` jumps to its delay time.
  void reset();

  bool active() const { return wet_.on || wet_.current > 0.0f; }
  // Frames in a row of zero input whose written samples were below the rest level; a
  // cleared delay counts a whole ring.
  std::uint64_t quiet_frames() const { return quiet_; }
  // The last block was skipped at rest.
  bool at_rest() const { return at_rest_; }
  float time_samples() const { return time_.current; }
  float max_delay() const { return max_delay_; }
  float feedback() const { return feedback_; }
  const tarsen_dsp::fx::kernel::WetMix& wet() const { return wet_; }

 private:
  struct DcBlocker {
    float x1 = 0.0f, y1 = 0.0f, r = 0.0f;
  };

  // Frames of one settled run at most.
  static constexpr std::size_t RUN = 32;
  // `process` over n <= RUN frames that read only samples written before them, with the
  // time and the wet mix settled and the mix awake.
  void process_settled(float* left, float* right, std::size_t n);
  // Both channels' feedback samples from the reads: DC blocker, damping, feedback gain.
  void feed_back(const float y[2], float fb[2]);

  Ring ring_l_;
  Ring ring_r_;
  DcBlocker dc_l_;
  DcBlocker dc_r_;
  float damp_state_[2] = {0.0f, 0.0f};
  float damping_ = 0.0f;
  tarsen_dsp::fx::kernel::Smoothed time_;  // samples
  float fs_;
  float max_delay_;
  float feedback_ = 0.45f;
  tarsen_dsp::fx::kernel::WetMix wet_;
  tarsen_dsp::fx::kernel::InputFade input_;  // into the rings
  bool time_initialised_ = true;
  bool pingpong_ = false;
  std::uint64_t quiet_ = 0;  // saturates at the ring length
  bool at_rest_ = false;
};

}  // namespace qel7t_engine::qel_core_dsp::delay
