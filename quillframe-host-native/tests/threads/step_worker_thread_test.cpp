// The editor's step worker against the thread that hands work over: work replaced while
// it runs, stopped by the worker's end, and a real zoom step's rasters made on the worker
// and then adopted and drawn on the calling thread. Built for ThreadSanitizer too.

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "held_work.h"
#include "quillframe-core/compositor.h"
#include "quillframe-host-native/window/step_worker.h"
#include "tiny_png.h"

namespace {

using held_work::Gate;
using held_work::HeldWork;
using quillframe_host_native::window::StepWork;
using quillframe_host_native::window::StepWorker;
namespace qc = quillframe_core;

// What the worker finished, waited for without a deadline.
std::unique_ptr<StepWork> wait_taken(StepWorker& worker) {
  std::unique_ptr<StepWork> work;
  while (!(work = worker.take())) std::this_thread::yield();
  return work;
}

TEST(StepWorkerThreads, WorkHandedOverWhileOneRunsReplacesIt) {
  StepWorker worker;
  const auto first = std::make_shared<Gate>(), second = std::make_shared<Gate>(), last = std::make_shared<Gate>();
  worker.start(std::make_unique<HeldWork>(1.25f, first));
  first->wait_started(1);
  worker.start(std::make_unique<HeldWork>(1.5f, second));
  worker.start(std::make_unique<HeldWork>(2.0f, last));
  last->wait_started(1);
  EXPECT_TRUE(worker.busy());
  EXPECT_EQ(worker.take(), nullptr) << "the newest work is still held";
  last->let_go();

  const auto taken = wait_taken(worker);
  EXPECT_EQ(taken->scale(), 2.0f);
  EXPECT_TRUE(static_cast<HeldWork&>(*taken).ran);
  EXPECT_FALSE(worker.busy());
  EXPECT_EQ(worker.take(), nullptr) << "taken once";
  {
    const std::lock_guard lock(first->mutex);
    EXPECT_EQ(first->stopped, 1) << "the work under way was stopped";
  }
  {
    const std::lock_guard lock(second->mutex);
    EXPECT_EQ(second->started, second->stopped) << "replaced before it began, or stopped";
  }
}

// A finished result not taken yet is dropped by the next work handed over.
TEST(StepWorkerThreads, NewWorkDropsAResultNotTakenYet) {
  StepWorker worker;
  const auto gate = std::make_shared<Gate>();
  gate->let_go();
  worker.start(std::make_unique<HeldWork>(1.5f, gate));
  const auto first = wait_taken(worker);
  EXPECT_EQ(first->scale(), 1.5f);
  worker.start(std::make_unique<HeldWork>(2.0f, gate));
  gate->wait_started(2);
  worker.start(std::make_unique<HeldWork>(0.75f, gate));
  EXPECT_EQ(wait_taken(worker)->scale(), 0.75f);
}

// The worker's end stops the work under way and drops the work waiting behind it.
TEST(StepWorkerThreads, TheWorkersEndStopsTheWorkUnderWay) {
  const auto running = std::make_shared<Gate>(), waiting = std::make_shared<Gate>();
  {
    StepWorker worker;
    worker.start(std::make_unique<HeldWork>(1.5f, running));
    running->wait_started(1);
    worker.start(std::make_unique<HeldWork>(2.0f, waiting));
  }
  EXPECT_EQ(running->started, 1);
  EXPECT_EQ(running->stopped, 1);
  EXPECT_EQ(waiting->started, waiting->stopped);
}

// A small faceplate with a page group of two pages, both embedded at scale 1 only, so
// every other zoom step resamples.
constexpr float W = 320.0f;
constexpr float H = 200.0f;
const auto FACE_PNG = tiny_png::solid(320, 200, {60, 120, 30, 255});
const auto PAGE_A = tiny_png::solid(320, 200, {40, 90, 160, 255});
const auto PAGE_B = tiny_png::solid(320, 200, {150, 60, 70, 255});
const std::array<qc::layout::ImageVariant, 1> FACE_V = {{{1.0f, FACE_PNG, {}}}};
const std::array<qc::layout::ImageVariant, 1> PAGE_A_V = {{{1.0f, PAGE_A, {}}}};
const std::array<qc::layout::ImageVariant, 1> PAGE_B_V = {{{1.0f, PAGE_B, {}}}};
const qc::layout::Image FACEPLATE{qc::layout::ImageSource::Embedded, FACE_V, W, H};
const std::array<qc::layout::Image, 2> PAGES = {{{qc::layout::ImageSource::Embedded, PAGE_A_V, W, H},
                                                 {qc::layout::ImageSource::Embedded, PAGE_B_V, W, H}}};
const std::array<qc::layout::PageGroup, 1> GROUPS = {{{"main", PAGES, {20, 60, 280, 120}}}};
const qc::layout::Layout LAYOUT{{}, GROUPS, W, H};

struct Scene {
  qc::raster::EmbeddedRaster face{FACEPLATE, qc::raster::PAGE_FILL};
  qc::compositor::Compositor compositor = qc::compositor::Compositor::with_widgets(LAYOUT, {});

  std::vector<std::uint8_t> picture(float scale) {
    compositor.set_scale(scale);
    compositor.damage_all();
    const auto [w, h] = compositor.frame_size();
    qc::draw::Pixmap target = qc::draw::Pixmap::create(w, h).value();
    compositor.render(target.view(), face, {});
    return {target.bytes().begin(), target.bytes().end()};
  }
};

// The compositor's step as the editor hands it to the worker.
class CompositorWork final : public StepWork {
 public:
  explicit CompositorWork(qc::compositor::Step step) : step(std::move(step)) {}
  float scale() const override { return step.scale(); }
  void run(const std::atomic<bool>& stop) override { step.make(stop); }
  qc::compositor::Step step;
};

std::unique_ptr<StepWork> work_for(Scene& scene, float scale) {
  auto step = scene.compositor.step(scene.face, scale);
  return step ? std::make_unique<CompositorWork>(std::move(*step)) : nullptr;
}

// Each zoom step made on the worker (the one before it handed over first and replaced),
// then adopted and drawn here: the picture is the one drawn without a worker, and the
// drawing decodes nothing more on this thread.
TEST(StepWorkerThreads, AStepMadeOnTheWorkerIsDrawnWholeOnTheCallingThread) {
  StepWorker worker;
  Scene scene;
  scene.picture(1.0f);
  for (const float scale : {0.75f, 1.25f, 1.5f, 2.0f}) {
    SCOPED_TRACE(scale);
    worker.start(work_for(scene, scale == 0.75f ? 2.0f : 0.75f));
    auto work = work_for(scene, scale);
    ASSERT_NE(work, nullptr);
    worker.start(std::move(work));
    auto taken = wait_taken(worker);
    ASSERT_EQ(taken->scale(), scale);
    auto& made = static_cast<CompositorWork&>(*taken);
    ASSERT_TRUE(made.step.made());
    scene.compositor.adopt(std::move(made.step), scene.face);
    taken.reset();  // the worker's surfaces now belong to this thread alone
    const std::uint64_t decodes = scene.face.decodes();
    EXPECT_EQ(scene.picture(scale), Scene().picture(scale));
    EXPECT_EQ(scene.face.decodes(), decodes);
  }
}

// The compositor's step held at its start until the worker's end sets the stop, so the
// end always comes while the step is under way; the gate counts a step that came back
// unmade as stopped.
class StepHeldForTheEnd final : public StepWork {
 public:
  StepHeldForTheEnd(qc::compositor::Step step, std::shared_ptr<Gate> gate)
      : step_(std::move(step)), gate_(std::move(gate)) {}
  float scale() const override { return step_.scale(); }
  void run(const std::atomic<bool>& stop) override {
    {
      std::unique_lock lock(gate_->mutex);
      ++gate_->started;
      gate_->changed.notify_all();
      // The stop is set without the gate's lock: looked at again now and then.
      while (!stop.load()) gate_->changed.wait_for(lock, std::chrono::milliseconds(1));
    }
    step_.make(stop);
    const std::lock_guard lock(gate_->mutex);
    if (!step_.made()) ++gate_->stopped;
  }

 private:
  qc::compositor::Step step_;
  std::shared_ptr<Gate> gate_;
};

// Ended while it makes a step (the editor closed mid-zoom): the step stops and comes back
// unmade, nothing leaks, and the compositor draws as before.
TEST(StepWorkerThreads, TheWorkersEndStopsAStepBeingMade) {
  Scene scene;
  scene.picture(1.0f);
  for (const float scale : {2.0f, 1.5f}) {
    SCOPED_TRACE(scale);
    const auto gate = std::make_shared<Gate>();
    {
      StepWorker worker;
      auto step = scene.compositor.step(scene.face, scale);
      ASSERT_TRUE(step);
      worker.start(std::make_unique<StepHeldForTheEnd>(std::move(*step), gate));
      gate->wait_started(1);
    }
    EXPECT_EQ(gate->started, 1);
    EXPECT_EQ(gate->stopped, 1) << "the step was made in spite of the stop";
  }
  EXPECT_EQ(scene.picture(2.0f), Scene().picture(2.0f));
}

}  // namespace
