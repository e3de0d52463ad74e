#pragma once
// The instruction set a test forces for its scope: whatever was active comes back when the
// guard goes, also when a failed ASSERT returns early, so a forced path never leaks into
// the tests that run after it in the same binary.

#include <tarsen-dsp/simd_isa.h>

namespace dsp_test {

class IsaGuard {
 public:
  using Isa = tarsen_dsp::simd::Isa;

  IsaGuard() = default;
  // Forces `isa` at once; `ok()` says whether it could (false for AVX2 where the CPU
  // lacks it).
  explicit IsaGuard(Isa isa) : ok_(force(isa)) {}
  ~IsaGuard() { tarsen_dsp::simd::force_isa(was_); }
  IsaGuard(const IsaGuard&) = delete;
  IsaGuard& operator=(const IsaGuard&) = delete;

  // Forces another set while the guard holds; false, and no change, where the CPU lacks it.
  bool force(Isa isa) { return tarsen_dsp::simd::force_isa(isa); }
  bool ok() const { return ok_; }

 private:
  Isa was_ = tarsen_dsp::simd::active_isa();
  bool ok_ = true;
};

}  // namespace dsp_test
