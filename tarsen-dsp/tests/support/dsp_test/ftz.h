#pragma once
// Flush-to-zero and denormals-are-zero for a test's scope, as the processor sets them
// around every audio block; the previous mode comes back at the end.

#include <xmmintrin.h>

namespace dsp_test {

class FlushToZero {
 public:
  FlushToZero() : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | 0x8040u); }
  ~FlushToZero() { _mm_setcsr(saved_); }
  FlushToZero(const FlushToZero&) = delete;
  FlushToZero& operator=(const FlushToZero&) = delete;

 private:
  unsigned saved_;
};

}  // namespace dsp_test
