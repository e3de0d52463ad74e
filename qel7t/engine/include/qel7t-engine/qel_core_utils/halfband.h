#pragma once
// Decimation of one oversampled channel back to the host rate.
//
// `HalfbandFir` is a 31-tap half-band low-pass that halves the rate: unit gain at DC,
// ripple below 0.03 dB up to 0.2 of its input rate, -6 dB at a quarter of it and at least
// 56 dB down from 0.32 of it to Nyquist. Its output lags the newest input by 17 input
// samples. `Oversampler` chains two of them with the steep decimator:
//   factor 8: hb1, hb2, steep    factor 4: hb1, steep    factor 2: steep
// Low-frequency latency in host frames: 2.0 at factor 2, 6.24 at 4 and 8.37 at 8.
//
// Threads: audio thread. All state is fixed-size inside the objects; nothing allocates.

#include "tarsen-dsp/steep.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace qel7t_engine::qel_core_utils::halfband {

struct HalfbandFir {
  // Outermost tap pair first; coefs[7] belongs to the taps next to the centre.
  static constexpr std::array<float, 8> COEFS = {-0.00188788003f, 0.00386247993f, -0.00824247021f,
                                                 0.0159471091f,   -0.0286765601f, 0.0507185608f,
                                                 -0.0980159119f,  0.315941751f};
  static constexpr float CENTRE = 0.500705779f;
  static constexpr std::uint64_t MASK = 63;
  // The centre tap sits 16 slots before the first of the two new samples.
  static constexpr std::uint64_t CENTRE_OFFSET = 48;

  std::array<float, 64> ring{};
  std::uint64_t pos = 0;

  // Two input samples (x0 first) in, one output sample out.
  float process(float x0, float x1) {
    const std::uint64_t p = pos;
    ring[p] = x0;
    ring[(p + 1) & MASK] = x1;
    pos = (p + 2) & MASK;
    const std::uint64_t c = (p + CENTRE_OFFSET) & MASK;
    // Two partial sums over the tap pairs, inner pairs first, so the adds do not wait on
    // each other.
    float even = CENTRE * ring[c], odd = 0.0f;
    for (std::uint64_t m = 1; m <= 8; m += 2) {
      even += COEFS[8 - m] * (ring[(c - (2 * m - 1)) & MASK] + ring[(c + (2 * m - 1)) & MASK]);
      odd += COEFS[7 - m] * (ring[(c - (2 * m + 1)) & MASK] + ring[(c + (2 * m + 1)) & MASK]);
    }
    return even + odd;
  }

  // n outputs from 2n inputs (time order): the same as n calls of `process`, four
  // outputs at a time.
  void process_block(const float* in, float* out, std::size_t n);

  void clear() { *this = HalfbandFir{}; }
};

// One channel's decimator for factors 2, 4 and 8; any other factor copies.
struct Oversampler {
  HalfbandFir hb1;
  HalfbandFir hb2;
  tarsen_dsp::steep::SteepDecimatorF32 steep;

  // Fills `output` from factor x output.size() samples of `input` (at least
  // output.size() for a copy). Shorter input is a caller fault: the output is zeroed.
  void decimate(std::span<const float> input, std::span<float> output, std::uint64_t factor);

  void clear() {
    hb1.clear();
    hb2.clear();
    steep.clear();
  }
};

}  // namespace qel7t_engine::qel_core_utils::halfband
