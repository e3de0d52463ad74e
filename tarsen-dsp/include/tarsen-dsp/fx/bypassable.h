#pragma once
// A kernel behind a smoothed switch: switched on it clears the kernel and fades its
// output in over about 10 ms; switched off it fades back to the dry signal; off and
// faded it passes blocks untouched without calling the kernel. Fully on, a kernel with
// `process_block(left, right, n)` (equal to `process` frame by frame) gets whole blocks.
//
// A kernel that delays its input by `delay()` frames is silent that long after it is
// cleared: woken, it runs that long behind the dry signal before its fade starts, so the
// fade never lets in the jump from its silence to the delayed signal.
//
// Threads: construction on the main thread (the kernel may allocate there); `set`,
// `process_block` and `reset` on the audio thread, allocating nothing.

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <span>

#include "tarsen-dsp/fx/kernel.h"

namespace tarsen_dsp::fx::kernel {

template <class K>
concept FrameKernel = FxKernel<K> && requires(K k, float left, float right) {
  { k.process(left, right) } -> std::convertible_to<Frame>;
};

template <FrameKernel K>
struct Bypassable {
  explicit Bypassable(float fs) : kernel(fs), wet(smoothing_coef(0.01f, fs)) {}

  // Once per block; the first setting ever jumps.
  void set(bool on) { wet.set(on, 1.0f); }

  // min(left, right) frames in place.
  void process_block(std::span<float> left, std::span<float> right) {
    const std::size_t n = std::min(left.size(), right.size());
    if (!wet.on && !(wet.current > 0.0f)) return;
    if (wet.on && wet.param == 1.0f && wet.current == 1.0f) {
      if (!wet.active) {
        kernel.clear();
        wet.active = true;
        filling = 0;
      }
      if constexpr (requires { kernel.process_block(left.data(), right.data(), n); }) {
        kernel.process_block(left.data(), right.data(), n);
      } else {
        for (std::size_t i = 0; i < n; ++i) {
          const Frame y = kernel.process(left[i], right[i]);
          left[i] = y.left;
          right[i] = y.right;
        }
      }
      return;
    }
    for (std::size_t i = 0; i < n; ++i) {
      if (!wet.on && wet.current <= 0.0f) {
        wet.active = false;
        continue;
      }
      // The kernel starts from silence each time it wakes.
      if (!wet.active) {
        kernel.clear();
        filling = delay_of(kernel);
        wet.active = true;
      }
      if (filling > 0) {
        --filling;
        (void)kernel.process(left[i], right[i]);
        continue;
      }
      wet.current = glide(wet.current, wet.target, wet.coef);
      wet.active = wet.on || wet.current > 0.0f;
      const float m = wet.current;
      if (m == 0.0f) continue;
      const Frame y = kernel.process(left[i], right[i]);
      if (m == 1.0f) {
        left[i] = y.left;
        right[i] = y.right;
      } else {
        left[i] += (y.left - left[i]) * m;
        right[i] += (y.right - right[i]) * m;
      }
    }
  }

  // Kernel cleared, off and silent at once; the next `set` jumps again.
  void reset() {
    kernel.clear();
    wet.reset();
    filling = 0;
  }

  K kernel;
  WetMix wet;
  // Frames the woken kernel still runs unheard, its delay filling.
  std::uint64_t filling = 0;

 private:
  static std::uint64_t delay_of(const K& k) {
    if constexpr (requires { { k.delay() } -> std::convertible_to<std::uint64_t>; })
      return k.delay();
    else
      return 0;
  }
};

}  // namespace tarsen_dsp::fx::kernel
