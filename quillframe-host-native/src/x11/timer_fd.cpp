/*
 * Owns a periodic monotonic timer as a file descriptor to poll. start arms it, take collects the
 * expirations since the last read, and moves hand the descriptor on, leaving -1 behind so that it
 * is closed once.
 */
#include "quillframe-host-native/x11/timer_fd.h"

#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace quillframe_host_native::x11 {

quillframe_core::Result<TimerFd> TimerFd::start(std::chrono::nanoseconds period) {
  const int fd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  if (fd < 0) return quillframe_core::fail(std::string("timerfd: ") + std::strerror(errno));
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(period);
  itimerspec spec{};
  spec.it_interval.tv_sec = static_cast<time_t>(seconds.count());
  // The nanoseconds must stay below one second: 1.5 s becomes 1 s and 500,000,000 ns.
  spec.it_interval.tv_nsec = static_cast<long>((period - seconds).count());
  // The first expiry comes after one full period. A zero here, as from a zero period, leaves the
  // timer disarmed.
  spec.it_value = spec.it_interval;
  if (timerfd_settime(fd, 0, &spec, nullptr) != 0) {
    // Saved first, since close may change errno.
    const int error = errno;
    close(fd);
    return quillframe_core::fail(std::string("timerfd: ") + std::strerror(error));
  }
  return TimerFd(fd);
}

TimerFd& TimerFd::operator=(TimerFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

TimerFd::~TimerFd() {
  if (fd_ >= 0) close(fd_);
}

// The descriptor does not block: with no expiry yet the read fails and gives 0. After three missed
// periods it gives 3, and the count restarts.
std::uint64_t TimerFd::take() {
  std::uint64_t expirations = 0;
  if (fd_ < 0 || read(fd_, &expirations, sizeof expirations) != sizeof expirations) return 0;
  return expirations;
}

}  // namespace quillframe_host_native::x11
