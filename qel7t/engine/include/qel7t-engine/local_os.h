#pragma once
// The per-frame interface of a kernel that the effects chain can run at the sample rate
// or at twice it. Driven by templates, so the frame loop has no virtual call.

#include <concepts>

#include "tarsen-dsp/fx/kernel.h"

namespace qel7t_engine::local_os {

using Frame = tarsen_dsp::fx::kernel::Frame;

// process(left, right) -> (left, right), once per frame on the audio thread.
template <class K>
concept Kernel = requires(K k, float left, float right) {
  { k.process(left, right) } -> std::convertible_to<Frame>;
};

}  // namespace qel7t_engine::local_os
