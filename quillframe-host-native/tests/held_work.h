#pragma once
// Step work that holds the worker until the test lets it go, so a test decides what is
// under way when it hands other work over or ends the worker.

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "quillframe-host-native/window/step_worker.h"

namespace held_work {

using quillframe_host_native::window::StepWork;

struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  bool open = false;
  int started = 0;  // works that began to run
  int stopped = 0;  // works that saw their stop before the gate opened

  void let_go() {
    {
      const std::lock_guard lock(mutex);
      open = true;
    }
    changed.notify_all();
  }
  // Until `count` works have begun.
  void wait_started(int count) {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return started >= count; });
  }
};

class HeldWork final : public StepWork {
 public:
  HeldWork(float scale, std::shared_ptr<Gate> gate) : scale_(scale), gate_(std::move(gate)) {}
  float scale() const override { return scale_; }
  void run(const std::atomic<bool>& stop) override {
    std::unique_lock lock(gate_->mutex);
    ++gate_->started;
    gate_->changed.notify_all();
    // The stop is set without the gate's lock: looked at again now and then.
    while (!gate_->open && !stop.load()) {
      gate_->changed.wait_for(lock, std::chrono::milliseconds(1));
    }
    if (!gate_->open) ++gate_->stopped;
    ran = true;
  }
  bool ran = false;

 private:
  float scale_;
  std::shared_ptr<Gate> gate_;
};

}  // namespace held_work
