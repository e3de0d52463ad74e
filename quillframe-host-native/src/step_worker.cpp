/*
 * Runs work one piece at a time on a thread that the first `start` creates. Under the mutex, work
 * moves from `next_` to the running loop and then to `done_`, where `take` collects it. Newer work
 * replaces what waits or is done, and asks a running piece to stop.
 */
#include "quillframe-host-native/window/step_worker.h"

namespace quillframe_host_native::window {

StepWorker::~StepWorker() {
  {
    const std::lock_guard lock(mutex_);
    quit_ = true;
    stop_.store(true, std::memory_order_relaxed);
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
}

void StepWorker::start(std::unique_ptr<StepWork> work) {
  {
    const std::lock_guard lock(mutex_);
    next_ = std::move(work);
    done_.reset();
    if (running_) stop_.store(true, std::memory_order_relaxed);
  }
  if (!thread_.joinable()) thread_ = std::thread([this] { loop(); });
  wake_.notify_one();
}

std::unique_ptr<StepWork> StepWorker::take() {
  const std::lock_guard lock(mutex_);
  return std::move(done_);
}

bool StepWorker::busy() {
  const std::lock_guard lock(mutex_);
  return next_ || running_ || done_;
}

void StepWorker::loop() {
  std::unique_lock lock(mutex_);
  while (true) {
    wake_.wait(lock, [&] { return quit_ || next_; });
    if (quit_) return;
    std::unique_ptr<StepWork> work = std::move(next_);
    running_ = true;
    // Cleared under the lock together with setting `running_`: a `start` that comes later sees the
    // run and sets the flag again, so its request is not lost.
    stop_.store(false, std::memory_order_relaxed);
    lock.unlock();
    work->run(stop_);
    lock.lock();
    running_ = false;
    // Work handed over meanwhile replaces this.
    if (!next_ && !quit_) done_ = std::move(work);
  }
}

}  // namespace quillframe_host_native::window
