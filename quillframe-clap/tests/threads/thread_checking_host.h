#pragma once
// A host stand-in that offers "clap.thread-check": its main thread is the one that made
// it, its audio thread the one that says so (`audio`); any other thread is neither.
// "clap.log" may be written from any thread; main-thread callbacks asked for are counted.

#include <clap/ext/thread-check.h>
#include <clap/host.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "quillframe-clap/log.h"

namespace thread_checking_host {

struct ThreadCheckingHost {
  ThreadCheckingHost();
  static ThreadCheckingHost& of(const clap_host* h) {
    return *static_cast<ThreadCheckingHost*>(h->host_data);
  }
  std::vector<std::string> lines() {
    std::lock_guard lock(mutex);
    return log;
  }

  const std::thread::id main = std::this_thread::get_id();
  std::atomic<std::thread::id> audio{};
  std::atomic<int> callbacks{0};
  std::mutex mutex;
  std::vector<std::string> log;
  clap_host host{};
};

inline constexpr clap_host_thread_check THREADS{
    [](const clap_host* h) { return std::this_thread::get_id() == ThreadCheckingHost::of(h).main; },
    [](const clap_host* h) { return std::this_thread::get_id() == ThreadCheckingHost::of(h).audio.load(); }};
inline constexpr clap_host_log LOG{[](const clap_host* h, clap_log_severity, const char* m) {
  auto& self = ThreadCheckingHost::of(h);
  std::lock_guard lock(self.mutex);
  self.log.emplace_back(m);
}};

inline ThreadCheckingHost::ThreadCheckingHost() {
  host.host_data = this;
  host.get_extension = [](const clap_host*, const char* id) -> const void* {
    if (std::strcmp(id, CLAP_EXT_THREAD_CHECK) == 0) return &THREADS;
    if (std::strcmp(id, CLAP_EXT_LOG) == 0) return &LOG;
    return nullptr;
  };
  host.request_callback = [](const clap_host* h) { ++of(h).callbacks; };
}

}  // namespace thread_checking_host
