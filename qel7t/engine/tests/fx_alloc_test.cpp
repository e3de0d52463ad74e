// The effects chain allocates nothing after construction. This executable replaces the
// global operator new to count the calls made on the testing thread.
#include "qel7t-engine/fx.h"

#include "dsp_test/ftz.h"
#include "dsp_test/signal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <new>

namespace {

thread_local bool counting = false;
thread_local std::size_t calls = 0;

void* try_allocate(std::size_t size) noexcept {
  if (counting) ++calls;
  return std::malloc(size == 0 ? 1 : size);
}

void* allocate(std::size_t size) {
  void* p = try_allocate(size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
// Every plain form, so no block from one allocator is freed by another.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return try_allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return try_allocate(size); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using qel7t_engine::fx::FxChain;
using qel7t_engine::fx::FxParams;

TEST(FxChainAllocation, NothingAfterConstruction) {
  dsp_test::FlushToZero ftz;
  auto chain = std::make_unique<FxChain>(48000.0f);
  chain->meters = std::make_shared<qel7t_engine::telemetry::EngineMeters>();
  auto l = dsp_test::white_noise(48000, 0.5, 1), r = dsp_test::white_noise(48000, 0.5, 2);
  FxParams p;
  p.chorus_on = p.phaser_on = p.delay_on = p.reverb_on = p.dynamics_on = true;
  p.chorus_mix = p.phaser_mix = p.delay_mix = p.reverb_mix = p.dynamics_mix = 0.5f;
  p.delay_time = 0.3f;
  p.reverb_decay = 2.0f;
  p.dynamics_drive = 6.0f;

  // The count sees an allocation.
  counting = true;
  auto probe = std::make_unique<int>(1);
  counting = false;
  ASSERT_EQ(calls, 1u);
  calls = 0;

  counting = true;
  chain->reset();
  for (std::size_t i = 0; i < l.size(); i += 32) {
    p.quality_high = (i / 4800) % 2 == 1;  // both paths, engaging and fading
    if (i >= 24000) {  // silence, so the skips engage
      std::fill_n(l.begin() + i, 32, 0.0f);
      std::fill_n(r.begin() + i, 32, 0.0f);
    }
    chain->set_params(p);
    chain->process_block(std::span(l).subspan(i, 32), std::span(r).subspan(i, 32));
  }
  counting = false;
  EXPECT_EQ(calls, 0u);
}

}  // namespace
