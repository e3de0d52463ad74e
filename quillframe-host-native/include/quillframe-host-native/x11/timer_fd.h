#pragma once
// A repeating timer as a file descriptor, for hosts that watch descriptors for the
// plug-in but offer no timer of their own. Main thread; never blocks.

#include <chrono>
#include <cstdint>

#include "quillframe-core/result.h"

namespace quillframe_host_native::x11 {

class TimerFd {
 public:
  static quillframe_core::Result<TimerFd> start(std::chrono::nanoseconds period);
  TimerFd(TimerFd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  TimerFd& operator=(TimerFd&& other) noexcept;
  TimerFd(const TimerFd&) = delete;
  TimerFd& operator=(const TimerFd&) = delete;
  ~TimerFd();

  int fd() const { return fd_; }
  // The periods that have passed since the last call; 0 when none has.
  std::uint64_t take();

 private:
  explicit TimerFd(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace quillframe_host_native::x11
