#pragma once
// The last stage of the output path: a stereo look-ahead peak limiter.
//
// The audio is delayed by 2 ms. The largest absolute sample of either channel over the
// delayed frame and the 2 ms after it (a sliding-window maximum) sets a target gain that
// brings that peak to the ceiling 0.931 (about -0.62 dBFS); the gain falls towards it with
// a 2 ms attack and recovers with a 100 ms release. The delayed frame times the gain is
// finally limited to +-1.0.
//
// The attack is exponential, so it has not fully arrived when a sudden peak leaves the
// delay (a lone full-scale sample after silence leaves at about 0.956 at 48 kHz): the
// final +-1.0 limit catches what is left. That is the intended trade: a soft gain curve,
// and a hard guarantee only at full scale.
//
// At rest a block is passed as it is, without running: once the input has been +0 for as
// long as the window and the delay reach back, with the gain where a step towards 1 leaves
// it, a block of +0 comes out as +0 and changes nothing a later block can see (the window
// and the delays hold zeros only, wherever their positions stand).
//
// Threads: construction on the main thread (allocates its five buffers, sized for the
// sample rate); `process`, `clear` and `reset` on the audio thread, allocation free.

#include "tarsen-dsp/fx/kernel.h"
#include "tarsen-dsp/fx/rest.h"
#include "tarsen-dsp/min_max.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarsen_dsp::fx::limiter {

namespace detail {
// 0.05 s of history plus one, the capacity every ring of the limiter starts from.
inline std::size_t history_len(float fs) {
  return static_cast<std::size_t>(std::floor(std::fmax(0.0f, 0.05f * fs))) + 1;
}
}  // namespace detail

// Sliding-window maximum by the monotonic-queue method: amortised O(1) per push however
// long the window. `order` holds time indices whose values fall from front to back.
class PeakWindow {
 public:
  PeakWindow(std::size_t capacity, std::uint64_t span)
      : values_(std::bit_ceil(capacity == 0 ? std::size_t{1} : capacity), 0.0f),
        order_(values_.size(), 0),
        values_mask_(values_.size() - 1),
        order_mask_(order_.size() - 1),
        count_(1),  // one zero entry; behaves as empty since every peak is at least 0
        span_(span < 1 ? 1 : (span > values_.size() ? values_.size() : span)) {}

  // Adds the newest peak and returns the maximum of the last `span` peaks.
  float push(float p) {
    if (stale_) [[unlikely]]
      rebuild();
    newest_ = (newest_ + 1) & values_mask_;
    values_[newest_] = p;
    if (count_ > 0 && order_[head_] == ((newest_ - span_) & values_mask_)) {
      head_ = (head_ + 1) & order_mask_;
      --count_;
    }
    // >= keeps the newest of equal peaks, which expires last.
    while (count_ > 0 && p >= values_[order_[(head_ + count_ - 1) & order_mask_]]) --count_;
    order_[(head_ + count_) & order_mask_] = newest_;
    ++count_;
    return values_[order_[head_]];
  }

  // n pushes at once where nothing in the window, before or after them, is above `bound`
  // (so nothing is NaN, and no push would return more than `bound`): true, and the
  // window as the n calls of `push` leave it. Otherwise false, and nothing has changed.
  // Only the values move; the queue is rebuilt from them at the next `push`.
  bool push_run_at_most(const float* p, std::size_t n, float bound) {
    return push_checked_run(p, n, bound, all_at_most(p, n, bound));
  }

  // The same for a run the caller has checked: `run_at_most` says whether every p[i] is
  // at most `bound` (none NaN).
  bool push_checked_run(const float* p, std::size_t n, float bound, bool run_at_most) {
    if (!run_at_most || n > values_.size()) return false;
    // After a run the window holds only values a run has checked.
    if (!stale_) {
      const std::uint64_t oldest = (newest_ + 1 - span_) & values_mask_;
      const std::size_t first = std::min<std::size_t>(span_, values_.size() - oldest);
      if (!all_at_most(values_.data() + oldest, first, bound) || !all_at_most(values_.data(), span_ - first, bound))
        return false;
    }
    const std::uint64_t at = (newest_ + 1) & values_mask_;
    const std::size_t first = std::min<std::size_t>(n, values_.size() - at);
    std::copy_n(p, first, values_.data() + at);
    std::copy_n(p + first, n - first, values_.data());
    newest_ = (newest_ + n) & values_mask_;
    stale_ = stale_ || n > 0;
    return true;
  }

  void clear() {
    std::fill(values_.begin(), values_.end(), 0.0f);
    newest_ = 0;
    head_ = 0;
    count_ = 0;
    stale_ = false;
  }

  std::uint64_t span() const { return span_; }

 private:
  // No x[i] above `bound` and none NaN.
  static bool all_at_most(const float* x, std::size_t n, float bound) {
    __m128 over = _mm_setzero_ps();
    const __m128 b = _mm_set1_ps(bound);
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) over = _mm_or_ps(over, _mm_cmpnle_ps(_mm_loadu_ps(x + i), b));
    bool any = _mm_movemask_ps(over) != 0;
    for (; i < n; ++i) any = any || !(x[i] <= bound);
    return !any;
  }

  // The queue from the window's values after runs (no NaN among them): the strict
  // suffix maxima of the last `span` values, oldest first, as the pushes would leave it
  // (each push drops from the back every entry not above it, and the oldest as it leaves).
  // Out of line, so that `push` stays small enough to inline into the per-frame loops.
  [[gnu::noinline]] void rebuild() {
    stale_ = false;
    head_ = 0;
    count_ = 0;
    float top = 0.0f;
    for (std::uint64_t age = 0; age < span_; ++age) {
      const std::uint64_t at = (newest_ - age) & values_mask_;
      if (count_ == 0 || values_[at] > top) {
        top = values_[at];
        order_[count_++] = at;
      }
    }
    std::reverse(order_.begin(), order_.begin() + static_cast<std::ptrdiff_t>(count_));
  }

  std::vector<float> values_;
  std::vector<std::uint64_t> order_;
  std::uint64_t values_mask_;
  std::uint64_t newest_ = 0;
  std::uint64_t order_mask_;
  std::uint64_t head_ = 0;
  std::uint64_t count_;
  std::uint64_t span_;
  bool stale_ = false;  // runs have moved the values since the queue was built
};

// Peak detector and gain.
struct LimiterCore {
  static constexpr float CEILING = 0.931f;

  explicit LimiterCore(float fs)
      : lookahead(static_cast<std::uint64_t>(std::floor(std::fmax(0.0f, 0.002f * fs)))),
        window(detail::history_len(fs), lookahead + 1),
        attack(1.0f - std::exp(-1.0f / std::fmax(0.002f * fs, 1.0f))),
        release(1.0f - std::exp(-1.0f / std::fmax(0.1f * fs, 1.0f))) {}

  // Takes one frame's peak, returns the gain for the frame leaving the delay.
  float step(float peak) {
    const float m = window.push(peak);
    const float t = m > CEILING ? tarsen_dsp::fmin(tarsen_dsp::fmax(CEILING / m, 0.0f), 1.0f) : 1.0f;
    return glide(t);
  }

  // The gain's step towards target t.
  float glide(float t) {
    gain += (t - gain) * (gain > t ? attack : release);
    return gain;
  }

  std::uint64_t lookahead;  // samples: 2 ms
  PeakWindow window;
  float gain = 1.0f;
  float attack;
  float release;
};

// A plain delay line; the limiter reads it `delay` frames behind the write.
class LimiterRing {
 public:
  explicit LimiterRing(std::size_t capacity)
      : buffer_(std::bit_ceil(capacity < 2 ? std::size_t{2} : capacity), 0.0f), mask_(buffer_.size() - 1) {}

  // Writes x, then returns the sample written `delay` frames before it.
  float push_and_read(float x, std::uint64_t delay) {
    buffer_[pos_] = x;
    pos_ = (pos_ + 1) & mask_;
    return buffer_[(pos_ - 1 - delay) & mask_];
  }

  // n calls of `push_and_read` at once. n is at most size() - delay, so no write of the
  // run overtakes a read. The samples read stay where they lie in the ring when they do
  // not wrap (valid until the next write), else they are copied into `scratch`; returns
  // where they are.
  const float* push_and_view_run(const float* x, float* scratch, std::size_t n, std::uint64_t delay) {
    copy_ring(x, n, pos_);
    const std::uint64_t from = (pos_ - delay) & mask_;
    pos_ = (pos_ + n) & mask_;
    const std::size_t first = std::min<std::size_t>(n, buffer_.size() - from);
    if (first == n) return buffer_.data() + from;
    std::copy_n(buffer_.data() + from, first, scratch);
    std::copy_n(buffer_.data(), n - first, scratch + first);
    return scratch;
  }

  // Where n writes from the current position and n reads `delay` behind it all lie in
  // the ring without wrapping: the write and read positions, else nulls. The caller
  // writes x[k] to write[k] before it reads read[k], then calls `advance(n)`; that is n
  // calls of `push_and_read` (n is at most size() - delay).
  struct Straight {
    float* write;
    const float* read;
  };
  Straight straight(std::size_t n, std::uint64_t delay) {
    const std::uint64_t from = (pos_ - delay) & mask_;
    if (pos_ + n > buffer_.size() || from + n > buffer_.size()) return {nullptr, nullptr};
    return {buffer_.data() + pos_, buffer_.data() + from};
  }
  void advance(std::size_t n) { pos_ = (pos_ + n) & mask_; }

  void clear() {
    std::fill(buffer_.begin(), buffer_.end(), 0.0f);
    pos_ = 0;
  }

  std::size_t size() const { return buffer_.size(); }

 private:
  // x[0..n) into the ring from position at, wrapping once at most (n <= size()).
  void copy_ring(const float* x, std::size_t n, std::uint64_t at) {
    const std::size_t first = std::min<std::size_t>(n, buffer_.size() - at);
    std::copy_n(x, first, buffer_.data() + at);
    std::copy_n(x + first, n - first, buffer_.data());
  }

  std::vector<float> buffer_;
  std::uint64_t mask_;
  std::uint64_t pos_ = 0;
};

class StereoLimiter {
 public:
  // No parameters: the effect interface's record is empty.
  struct Params {};

  explicit StereoLimiter(float fs)
      : delay_left_(detail::history_len(fs)), delay_right_(detail::history_len(fs)), core_(fs) {
    const std::uint64_t longest = delay_left_.size() - 2;
    delay_ = core_.lookahead < 1 ? 1 : (core_.lookahead > longest ? longest : core_.lookahead);
    rest_after_ = std::max<std::uint64_t>(core_.window.span(), delay_ + 1);
    zero_run_ = rest_after_;
  }

  using Frame = kernel::Frame;

  Frame process(float l, float r) {
    const bool zero = std::bit_cast<std::uint32_t>(l) == 0u && std::bit_cast<std::uint32_t>(r) == 0u;
    zero_run_ = zero ? std::min(zero_run_ + 1, rest_after_) : 0;
    const float dl = delay_left_.push_and_read(l, delay_);
    const float dr = delay_right_.push_and_read(r, delay_);
    // fmax: a NaN on one side takes the other side's peak.
    const float g = core_.step(tarsen_dsp::fmax(std::fabs(l), std::fabs(r)));
    return {limit(dl * g), limit(dr * g)};
  }

  // n frames in place: the same as `process` frame by frame. Runs of at most RUN frames,
  // each in three passes: the peaks (with the delays and a unit-gain output where neither
  // ring wraps), the window and the gain, which carry from frame to frame, in one loop,
  // and the output where the run is not at unit gain.
  void process_block(float* left, float* right, std::size_t n) {
    if (rests(left, right, n)) return;
    const std::size_t frames = n;
    __m128i bits = _mm_setzero_si128();  // every input sample's bits, or-ed
    const std::size_t longest = delay_left_.size() - delay_;
    while (n > 0) {
      const std::size_t count = std::min({n, RUN, longest});
      const auto way_l = delay_left_.straight(count, delay_);
      const auto way_r = delay_right_.straight(count, delay_);
      const Run run{left, right, count, way_l, way_r, way_l.write != nullptr && way_r.write != nullptr};
      alignas(16) float gain[RUN];
      const bool above = peaks(run, gain, bits);
      const bool unit = gains(gain, count, above);
      output(run, gain, unit);
      left += count;
      right += count;
      n -= count;
    }
    const bool zero = _mm_testz_si128(bits, bits) != 0;
    zero_run_ = zero ? std::min<std::uint64_t>(zero_run_ + frames, rest_after_) : 0;
  }

  void set_params(const Params&) {}

  // Zeroed delays, an empty window and unit gain; sizes and coefficients stay.
  void clear() {
    delay_left_.clear();
    delay_right_.clear();
    core_.window.clear();
    core_.gain = 1.0f;
    zero_run_ = rest_after_;
  }
  void reset() { clear(); }

  std::uint64_t delay() const { return delay_; }
  float gain() const { return core_.gain; }

 private:
  static constexpr std::size_t RUN = 64;
  // One run of a block: its frames, and where they go into the rings and the delayed
  // ones are read where neither ring wraps in the run (`straight`).
  struct Run {
    float* left;
    float* right;
    std::size_t count;
    LimiterRing::Straight way_l, way_r;
    bool straight;
  };

  // At rest (see the top): a block of +0 passes as it is. Only a limiter that may rest
  // scans the block; otherwise whether it is +0 is gathered with the peaks.
  [[gnu::always_inline]] bool rests(const float* left, const float* right, std::size_t n) const {
    return zero_run_ >= rest_after_ && core_.gain + (1.0f - core_.gain) * core_.release == core_.gain &&
           rest::all_plus_zero(left, right, n);
  }

  // limit() four lanes at a time: min and max give their second operand unless the first
  // is below (above) it, so a NaN passes.
  static __m128 limit4(__m128 v) { return _mm_max_ps(_mm_set1_ps(-1.0f), _mm_min_ps(_mm_set1_ps(1.0f), v)); }

  // The run's peaks into `gain`, its input bits or-ed into `bits`; true where a peak is
  // above the ceiling or NaN. Where neither ring wraps in the run, the frames go into the
  // rings and the delayed ones come out at unit gain in the same pass (each read after
  // the writes it may see); a run that turns out not to be at unit gain writes its output
  // again in `output`.
  [[gnu::always_inline]] bool peaks(const Run& run, float* gain, __m128i& bits) {
    float* const left = run.left;
    float* const right = run.right;
    const std::size_t count = run.count, whole = count & ~std::size_t{3};
    const __m128 sign = _mm_set1_ps(-0.0f), ceiling = _mm_set1_ps(LimiterCore::CEILING), one = _mm_set1_ps(1.0f);
    __m128 over = _mm_setzero_ps();
    auto peaks4 = [&](std::size_t i, __m128 l, __m128 r) {
      bits = _mm_or_si128(bits, _mm_castps_si128(_mm_or_ps(l, r)));
      const __m128 peak = fmax4(_mm_andnot_ps(sign, l), _mm_andnot_ps(sign, r));
      over = _mm_or_ps(over, _mm_cmpnle_ps(peak, ceiling));
      _mm_store_ps(gain + i, peak);
    };
    const bool straight = run.straight;
    if (straight) {
      for (std::size_t i = 0; i < whole; i += 4) {
        const __m128 l = _mm_loadu_ps(left + i), r = _mm_loadu_ps(right + i);
        peaks4(i, l, r);
        _mm_storeu_ps(run.way_l.write + i, l);
        _mm_storeu_ps(run.way_r.write + i, r);
        _mm_storeu_ps(left + i, limit4(_mm_mul_ps(_mm_loadu_ps(run.way_l.read + i), one)));
        _mm_storeu_ps(right + i, limit4(_mm_mul_ps(_mm_loadu_ps(run.way_r.read + i), one)));
      }
    } else {
      for (std::size_t i = 0; i < whole; i += 4) peaks4(i, _mm_loadu_ps(left + i), _mm_loadu_ps(right + i));
    }
    bool above = _mm_movemask_ps(over) != 0;
    for (std::size_t i = whole; i < count; ++i) {
      const std::uint32_t both = std::bit_cast<std::uint32_t>(left[i]) | std::bit_cast<std::uint32_t>(right[i]);
      bits = _mm_or_si128(bits, _mm_cvtsi32_si128(static_cast<int>(both)));
      gain[i] = tarsen_dsp::fmax(std::fabs(left[i]), std::fabs(right[i]));
      above = above || !(gain[i] <= LimiterCore::CEILING);
      if (straight) {
        run.way_l.write[i] = left[i];
        run.way_r.write[i] = right[i];
        left[i] = limit(run.way_l.read[i] * 1.0f);
        right[i] = limit(run.way_r.read[i] * 1.0f);
      }
    }
    return above;
  }

  // The window and the gain over the run's peaks, the gains left in `gain`; true where the
  // run is at unit gain: frames whose window stays under the ceiling keep it exactly 1
  // (1 + 0 x coefficient), and only the window moves. From unit gain the frames keep it
  // until the window goes over; then the gain steps frame by frame.
  [[gnu::always_inline]] bool gains(float* gain, std::size_t count, bool above) {
    const __m128 attack = _mm_set_ss(core_.attack);
    const __m128 release = _mm_set_ss(core_.release);
    __m128 g = _mm_set_ss(core_.gain);
    std::size_t i = 0;
    const bool unit = core_.gain == 1.0f && core_.window.push_checked_run(gain, count, LimiterCore::CEILING, !above);
    if (unit) {
      i = count;
    } else if (core_.gain == 1.0f) {
      for (; i < count; ++i) {
        const float m = core_.window.push(gain[i]);
        if (m > LimiterCore::CEILING) {
          gain[i] = m;
          break;
        }
        gain[i] = 1.0f;
      }
      if (i < count) {
        // The window went over: this frame's maximum is pushed already.
        step_gain(g, gain[i], attack, release);
        _mm_store_ss(gain + i, g);
        ++i;
      }
    }
    for (; i < count; ++i) {
      step_gain(g, core_.window.push(gain[i]), attack, release);
      _mm_store_ss(gain + i, g);
    }
    core_.gain = _mm_cvtss_f32(g);
    return unit;
  }

  // The delayed frames times the gains into the run's frames, unless the peaks' pass
  // wrote them already at unit gain.
  [[gnu::always_inline]] void output(const Run& run, const float* gain, bool unit) {
    if (run.straight) {
      delay_left_.advance(run.count);
      delay_right_.advance(run.count);
      if (!unit) write_out(run, run.way_l.read, run.way_r.read, gain, false);
    } else {
      alignas(16) float scratch_left[RUN];
      alignas(16) float scratch_right[RUN];
      const float* dl = delay_left_.push_and_view_run(run.left, scratch_left, run.count, delay_);
      const float* dr = delay_right_.push_and_view_run(run.right, scratch_right, run.count, delay_);
      write_out(run, dl, dr, gain, unit);
    }
  }
  // The delayed frames dl and dr times the gains; a unit run's gains are 1, taken as a
  // constant.
  [[gnu::always_inline]] static void write_out(const Run& run, const float* dl, const float* dr, const float* gain,
                                               bool unit) {
    float* const left = run.left;
    float* const right = run.right;
    const std::size_t count = run.count, whole = count & ~std::size_t{3};
    const __m128 one = _mm_set1_ps(1.0f);
    for (std::size_t i = 0; i < whole; i += 4) {
      const __m128 gv = unit ? one : _mm_load_ps(gain + i);
      _mm_storeu_ps(left + i, limit4(_mm_mul_ps(_mm_loadu_ps(dl + i), gv)));
      _mm_storeu_ps(right + i, limit4(_mm_mul_ps(_mm_loadu_ps(dr + i), gv)));
    }
    for (std::size_t i = whole; i < count; ++i) {
      const float gi = unit ? 1.0f : gain[i];
      left[i] = limit(dl[i] * gi);
      right[i] = limit(dr[i] * gi);
    }
  }

  // `LimiterCore::step` after its window push: the gain in a register (the output
  // stores could alias it in memory), the coefficient picked without a branch.
  static void step_gain(__m128& g, float m, __m128 attack, __m128 release) {
    const __m128 t = _mm_set_ss(m > LimiterCore::CEILING
                                    ? tarsen_dsp::fmin(tarsen_dsp::fmax(LimiterCore::CEILING / m, 0.0f), 1.0f)
                                    : 1.0f);
    const __m128 coef = _mm_blendv_ps(release, attack, _mm_cmpgt_ss(g, t));
    g = _mm_add_ss(g, _mm_mul_ss(_mm_sub_ss(t, g), coef));
  }

  // The last guard: +-1.0 (a NaN sample passes as it is).
  static float limit(float v) { return v < -1.0f ? -1.0f : (v > 1.0f ? 1.0f : v); }

  LimiterRing delay_left_;
  LimiterRing delay_right_;
  LimiterCore core_;
  std::uint64_t delay_;  // the look-ahead, within what the rings hold
  std::uint64_t rest_after_;  // frames of +0 input after which +0 blocks pass as they are
  std::uint64_t zero_run_;    // frames of +0 input in a row, up to `rest_after_`
};

static_assert(kernel::FxKernel<StereoLimiter>);

}  // namespace tarsen_dsp::fx::limiter
