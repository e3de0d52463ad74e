#pragma once
// A worker thread for the frame loop's slow work: making a zoom step's rasters while the
// last whole frame stays on screen. It runs one piece of work at a time, the newest
// handed over; the main thread hands work over and takes it back without waiting for it.
// The work touches only what it owns and static data: never the window, the view or the
// host. Destroying the worker stops the work under way and joins the thread.

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace quillframe_host_native::window {

class StepWork {
 public:
  virtual ~StepWork() = default;
  // The device scale the work makes ready.
  virtual float scale() const = 0;
  // On the worker; stops early soon after `stop` is set.
  virtual void run(const std::atomic<bool>& stop) = 0;
};

class StepWorker {
 public:
  StepWorker() = default;
  StepWorker(const StepWorker&) = delete;
  StepWorker& operator=(const StepWorker&) = delete;
  ~StepWorker();

  // Hands `work` over (the thread starts on first use): work not yet started is dropped,
  // work under way is stopped and its result dropped.
  void start(std::unique_ptr<StepWork> work);
  // The work the thread finished, if any; never waits.
  std::unique_ptr<StepWork> take();
  // Work handed over and not taken back yet.
  bool busy();

 private:
  void loop();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::unique_ptr<StepWork> next_;
  std::unique_ptr<StepWork> done_;
  bool running_ = false;
  bool quit_ = false;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace quillframe_host_native::window
