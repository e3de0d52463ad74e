#include "qel7t-engine/qel_core_utils/halfband.h"

#include "quillframe-bridge/check.h"

#include <algorithm>
#include <cstddef>

namespace qel7t_engine::qel_core_utils::halfband {

void Oversampler::decimate(std::span<const float> input, std::span<float> output, std::uint64_t factor) {
  const bool known = factor == 2 || factor == 4 || factor == 8;
  const std::size_t need = known ? output.size() * factor : output.size();
  if (!quillframe_bridge::check::holds(input.size() >= need, "decimator input shorter than its output needs")) {
    std::fill(output.begin(), output.end(), 0.0f);
    return;
  }
  const float* in = input.data();
  switch (factor) {
    case 8:
      for (std::size_t j = 0; j < output.size(); ++j, in += 8) {
        const float a0 = hb1.process(in[0], in[1]);
        const float a1 = hb1.process(in[2], in[3]);
        const float a2 = hb1.process(in[4], in[5]);
        const float a3 = hb1.process(in[6], in[7]);
        const float b0 = hb2.process(a0, a1);
        const float b1 = hb2.process(a2, a3);
        output[j] = steep.process(b0, b1);
      }
      break;
    case 4:
      for (std::size_t j = 0; j < output.size(); ++j, in += 4) {
        const float a0 = hb1.process(in[0], in[1]);
        const float a1 = hb1.process(in[2], in[3]);
        output[j] = steep.process(a0, a1);
      }
      break;
    case 2:
      for (std::size_t j = 0; j < output.size(); ++j, in += 2) output[j] = steep.process(in[0], in[1]);
      break;
    default:
      std::copy_n(in, output.size(), output.begin());
      break;
  }
}

}  // namespace qel7t_engine::qel_core_utils::halfband
