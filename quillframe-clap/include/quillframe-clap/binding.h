#pragma once
// The checked boundary between the CLAP C callbacks and our code. Every callback runs
// its body through `guarded`: a failure value is reported and becomes the CLAP failure
// result, and a fault (any exception) is caught, reported as "Plugin panicked" and
// never crosses into the host. A fault's own text (a developer stop) also goes to
// standard error after the plug-in id, so it can be read.

#include <clap/ext/gui.h>
#include <clap/ext/params.h>
#include <clap/ext/thread-check.h>
#include <clap/ext/timer-support.h>
#include <clap/host.h>

#include <exception>
#include <string_view>
#include <type_traits>

#include "quillframe-clap/log.h"
#include "quillframe-clap/posix_fd.h"
#include "quillframe-core/result.h"

namespace quillframe_clap::binding {

// The host and the extensions of it that the plug-in uses, each asked once, at the
// instance's init (the first moment CLAP allows it), and kept: a host that answers
// nothing is not asked again. A call made before init sees no extension. Written on the
// main thread at init, read by any thread afterwards.
struct Host {
  const clap_host* host = nullptr;
  const clap_host_log* log = nullptr;
  const clap_host_thread_check* thread_check = nullptr;
  const clap_host_params* params = nullptr;
  const clap_host_gui* gui = nullptr;
  const clap_host_timer_support* timer_support = nullptr;
  const clap_host_posix_fd_support* posix_fd_support = nullptr;

  // One ask for each extension above; a null host, or one without get_extension, offers
  // none. A user of an extension still checks the functions it calls.
  static Host ask(const clap_host* host);
};

// Writes a failure text to the host's "clap.log" when it offers one, else to standard
// error. Safe on any thread; allocates only to terminate the text.
void report(const Host& host, std::string_view message);

// Writes "<plugin id>: <text>" to standard error. Main thread or audio thread alike; a
// null id writes the text alone.
void report_fault(const char* plugin_id, std::string_view text);

// False only where the host offers "clap.thread-check" and says the calling thread is not
// its main thread, or not an audio thread. Any thread.
bool on_main_thread(const Host& host);
bool on_audio_thread(const Host& host);

// Runs `body` and turns what it gives into a CLAP result:
//  - Result<void>: true on success; the error is reported, false.
//  - Result<T>: the value; the error is reported, `fallback`.
//  - anything else: passed through.
// Any exception is reported as "Plugin panicked" and gives `fallback`; a
// std::exception's text also goes to standard error after `plugin_id`.
template <class R, class F>
R guarded(const Host& host, const char* plugin_id, R fallback, F&& body) noexcept {
  try {
    using Out = std::invoke_result_t<F>;
    if constexpr (std::is_same_v<Out, quillframe_core::Result<void>>) {
      auto result = body();
      if (result) return R(true);
      report(host, result.error());
      return fallback;
    } else if constexpr (requires(Out o) { o.ok(); o.error(); o.value(); }) {
      auto result = body();
      if (result) return std::move(result).value();
      report(host, result.error());
      return fallback;
    } else if constexpr (std::is_void_v<Out>) {
      body();
      return fallback;
    } else {
      return body();
    }
  } catch (const std::exception& e) {
    try {
      report(host, "Plugin panicked");
      report_fault(plugin_id, e.what());
    } catch (...) {
    }
    return fallback;
  } catch (...) {
    try {
      report(host, "Plugin panicked");
    } catch (...) {
    }
    return fallback;
  }
}

// For callbacks without a result.
template <class F>
void guarded_void(const Host& host, const char* plugin_id, F&& body) noexcept {
  guarded(host, plugin_id, 0, [&] {
    body();
    return 0;
  });
}

}  // namespace quillframe_clap::binding
