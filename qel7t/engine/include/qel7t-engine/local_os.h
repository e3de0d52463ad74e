#pragma once
// The per-frame interface of a kernel that the effects chain can run at the sample rate
// or at twice it, and `Local2x`, the stage that does so. Driven by templates, so the
// frame loop has no virtual call.
//
// Threads: `Local2x` is built on the main thread (its kernels may allocate there);
// everything else runs on the audio thread and allocates nothing.

#include <algorithm>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <numbers>

#include "tarsen-dsp/fx/kernel.h"
#include "tarsen-dsp/fx/rest.h"
#include "tarsen-dsp/min_max.h"
#include "tarsen-dsp/steep.h"

namespace qel7t_engine::local_os {

using Frame = tarsen_dsp::fx::kernel::Frame;

// process(left, right) -> (left, right), once per frame on the audio thread.
template <class K>
concept Kernel = requires(K k, float left, float right) {
  { k.process(left, right) } -> std::convertible_to<Frame>;
};

// What `Local2x` needs to know of a kernel beyond `Kernel`; specialised per kernel:
//   static bool on(const K&);               its switch
//   static float wet(const K&);             its wet mix as it is now
//   static void hand_over(K& to, const K& from);  `to` takes the running state
//   static bool settled_silent(const K&);   signal memory silent, mixes settled
//   static bool settled_mix(const K&);      its wet mix is at its target
template <class K>
struct Doubling;

template <class K>
concept Doublable = Kernel<K> && std::constructible_from<K, float> &&
                    requires(K& to, const K& from) {
                      { Doubling<K>::on(from) } -> std::convertible_to<bool>;
                      { Doubling<K>::wet(from) } -> std::convertible_to<float>;
                      Doubling<K>::hand_over(to, from);
                      { Doubling<K>::settled_silent(from) } -> std::convertible_to<bool>;
                      { Doubling<K>::settled_mix(from) } -> std::convertible_to<bool>;
                    };

// A kernel at fs (`k1`) and at 2 fs (`k2`, between a steep interpolator and decimator),
// with a 10 ms raised-cosine crossfade between the two paths. The doubled path warms up
// for 43 frames (the filters' delay plus margin) before the fade starts, and whichever
// instance takes over first copies the running state of the other.
template <Doublable K>
struct Local2x {
  using Traits = Doubling<K>;
  // Frames of warm-up after the frame that engages the doubled path.
  static constexpr std::uint32_t WARMUP = 42;
  static constexpr std::uint32_t SILENT_MAX = 128;

  explicit Local2x(float fs) : step(1.0f / (0.01f * fs)), k1(fs), k2(2.0f * fs) {}

  tarsen_dsp::steep::SteepDecimatorF32 dec_l, dec_r;
  tarsen_dsp::steep::SteepInterpolatorF32 int_l, int_r;
  float pos = 0.0f;
  float step;
  std::uint32_t warmup = 0;
  std::uint32_t silent = 0;
  K k1;
  K k2;
  bool use_2x = false;
  bool engaged = false;

  // The stage does something this frame (otherwise it passes its input).
  bool live() const { return pos > 0.0f || engaged || Traits::on(k1) || Traits::wet(k1) > 0.0f; }

  // The instance whose output is heard alone when nothing is fading.
  K& active() { return pos == 1.0f ? k2 : k1; }
  const K& active() const { return pos == 1.0f ? k2 : k1; }

  // A whole silent block may be skipped: the path is settled and the kernel silent.
  bool can_skip() const {
    const K& a = active();
    if (use_2x) {
      if (warmup > 0) return false;
      if (!Traits::on(a) && Traits::wet(a) <= 0.0f) {
        if (pos != 0.0f || engaged) return false;
      } else if (pos != 1.0f) {
        return false;
      }
    } else if (warmup != 0 || pos != 0.0f || engaged) {
      return false;
    }
    return silent >= SILENT_MAX && Traits::settled_silent(a);
  }

  // `process` over n frames in place while `live()`. On the plain path with nothing
  // requested or fading and the kernel's mix settled, the kernel takes the whole block
  // (its own `process_block` where it has one), with the same result.
  void process_block(float* left, float* right, std::size_t n) {
    if (!use_2x && !engaged && pos == 0.0f && warmup == 0 && live() && Traits::settled_mix(k1)) {
      std::size_t zeros = 0;  // trailing frames silent on both channels
      while (zeros < n && left[n - 1 - zeros] == 0.0f && right[n - 1 - zeros] == 0.0f) ++zeros;
      silent = zeros == n ? std::min<std::uint32_t>(silent + std::uint32_t(std::min<std::size_t>(n, SILENT_MAX)), SILENT_MAX)
                          : std::uint32_t(std::min<std::size_t>(zeros, SILENT_MAX));
      if constexpr (requires { k1.process_block(left, right, n); }) {
        k1.process_block(left, right, n);
      } else {
        tarsen_dsp::fx::rest::run_frames(k1, left, right, n);
      }
      return;
    }
    for (std::size_t i = 0; i < n && live(); ++i) {
      const Frame y = process(left[i], right[i]);
      left[i] = y.left;
      right[i] = y.right;
    }
  }

  // Path state only; the kernels are reset by their owner.
  void reset_path() {
    pos = 0.0f;
    warmup = 0;
    silent = 0;
    engaged = false;
  }

  // One frame of the stage.
  Frame process(float xl, float xr) {
    if (!live()) return {xl, xr};
    silent = xl == 0.0f && xr == 0.0f ? std::min(silent + 1, SILENT_MAX) : 0;

    const float p0 = pos;
    bool wants = false;
    if (use_2x) {
      const K& a = p0 > 0.0f || engaged ? k2 : k1;
      wants = Traits::on(a) || Traits::wet(a) > 0.0f;
      if (wants && !engaged) {
        Traits::hand_over(k2, k1);
        dec_l.clear();
        dec_r.clear();
        int_l.clear();
        int_r.clear();
        engaged = true;
        warmup = WARMUP;
      } else if (warmup > 0) {
        --warmup;
      } else if (wants) {
        pos = tarsen_dsp::fmin(pos + step, 1.0f);
      } else {
        pos = tarsen_dsp::fmax(pos - step, 0.0f);
      }
    } else if (warmup > 0) {
      --warmup;
    } else {
      pos = tarsen_dsp::fmax(pos - step, 0.0f);
    }

    Frame y1{xl, xr};
    if (pos < 1.0f) {
      // The plain instance sat idle while the doubled one ran alone.
      if (p0 >= 1.0f) Traits::hand_over(k1, k2);
      y1 = k1.process(xl, xr);
    }
    if (!engaged) return y1;

    const auto l = int_l.process(xl);
    const auto r = int_r.process(xr);
    const Frame a = k2.process(l.y0, r.y0);
    const Frame b = k2.process(l.y1, r.y1);
    const Frame y2{dec_l.process(a.left, b.left), dec_r.process(a.right, b.right)};
    // Disengage only once the fade-out has fully landed on the plain path.
    if (!wants && warmup == 0 && pos == 0.0f) {
      engaged = false;
      return y1;
    }
    // Warming up: the plain output exactly, whatever the doubled path holds.
    if (pos == 0.0f) return y1;
    const float w = 0.5f - 0.5f * std::cos(std::numbers::pi_v<float> * pos);
    return {y1.left + w * (y2.left - y1.left), y1.right + w * (y2.right - y1.right)};
  }
};

}  // namespace qel7t_engine::local_os
