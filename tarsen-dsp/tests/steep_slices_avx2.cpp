// The decimator's eight-lane slices run frame by frame, for the tests: compiled with
// AVX2 (see the CMake file), called only where the CPU has it.
#include "tarsen-dsp/steep_avx2.h"

namespace steep_test {

void slices_avx2(tarsen_dsp::steep::SteepDecimatorF32& d, const float* in, float* out, std::size_t n) {
  using namespace tarsen_dsp::steep::avx2;
  for (std::size_t i = 0; i < n; ++i) {
    Pending p = push(d, in[2 * i], in[2 * i + 1]);
    low_sums(p);
    out[i] = output(p);
  }
}

}  // namespace steep_test
