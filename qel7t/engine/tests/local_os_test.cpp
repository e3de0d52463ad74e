/*
 * Checks at compile time that Kernel accepts a type taking and returning a stereo pair and rejects
 * a mono one, then drives the accepted type through a constrained template with distinct channel
 * values.
 */
#include "qel7t-engine/local_os.h"

#include <gtest/gtest.h>

namespace {

using qel7t_engine::local_os::Frame;
using qel7t_engine::local_os::Kernel;

struct Swap {
  Frame process(float l, float r) { return {r, l}; }
};
struct MonoOnly {
  float process(float x) { return x; }
};
static_assert(Kernel<Swap>);
static_assert(!Kernel<MonoOnly>);

// Drives any kernel through a template, as the chain does.
template <Kernel K>
Frame run(K& k, float l, float r) {
  return k.process(l, r);
}

TEST(LocalOsKernel, TemplatesDriveAKernelFrameByFrame) {
  Swap s;
  const Frame f = run(s, 1.0f, 2.0f);
  EXPECT_EQ(f.left, 2.0f);
  EXPECT_EQ(f.right, 1.0f);
}

}  // namespace
