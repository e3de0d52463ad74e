// Frees the rasteriser's process-wide caches after the last test, so the leak checker
// sees only what the code under test kept.

#include <gtest/gtest.h>

#include "quillframe-core/draw.h"

namespace {

class ReleaseStaticData : public ::testing::Environment {
 public:
  void TearDown() override { quillframe_core::draw::release_static_data(); }
};

[[maybe_unused]] ::testing::Environment* const RELEASE =
    ::testing::AddGlobalTestEnvironment(new ReleaseStaticData);

}  // namespace
